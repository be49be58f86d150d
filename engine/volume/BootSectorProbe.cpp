#include "engine/volume/BootSectorProbe.h"

#include <sys/stat.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/device/FileBlockDevice.h"
#include "engine/volume/Volume.h"

namespace BootSectorProbe {
namespace {

bool ReadsBootSector(const std::string& node) {
  int error = 0;
  std::shared_ptr<FileBlockDevice> device = FileBlockDevice::Open(node, error);
  if (!device) return false;
  std::array<std::uint8_t, 512> sector{};
  if (device->ReadAt(sector.data(), sector.size(), 0) != std::int64_t(sector.size())) return false;
  return CVolume::IsSoundBootSector(sector.data());
}

// One probe on its thread; it lives as long as the thread or the waiter needs it.
struct Run {
  bool done = false;
  bool answer = false;
};

struct State {
  std::mutex mutex;
  std::condition_variable ended;
  std::map<std::string, std::shared_ptr<Run>> running;  // by node
  std::map<std::string, bool> last;                     // the last answer of each node
};

State& Shared() {
  static State* state = new State;  // probe threads may outlive every static
  return *state;
}

}  // namespace

std::vector<bool> Probe(const std::vector<std::string>& nodes, std::chrono::milliseconds wait) {
  std::vector<bool> out(nodes.size(), false);
  State& s = Shared();
  std::vector<std::shared_ptr<Run>> runs(nodes.size());
  std::vector<char> settled(nodes.size(), 0);  // answered without a thread
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    struct stat st{};
    if (stat(nodes[i].c_str(), &st) != 0 || S_ISREG(st.st_mode)) {
      settled[i] = 1;
      out[i] = S_ISREG(st.st_mode) && ReadsBootSector(nodes[i]);
      continue;
    }
    std::lock_guard lock(s.mutex);
    std::shared_ptr<Run>& run = s.running[nodes[i]];
    if (run) continue;  // an earlier probe of it has not ended: not one more
    run = std::make_shared<Run>();
    runs[i] = run;
    try {
      std::thread([node = nodes[i], run] {
        const bool answer = ReadsBootSector(node);
        State& state = Shared();
        {
          std::lock_guard lock(state.mutex);
          run->answer = answer;
          run->done = true;
        }
        state.ended.notify_all();
      }).detach();
    } catch (...) {
      s.running.erase(nodes[i]);
      runs[i].reset();
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::unique_lock lock(s.mutex);
  s.ended.wait_until(lock, deadline, [&] {
    for (const auto& r : runs)
      if (r && !r->done) return false;
    return true;
  });
  // The answers that came, also of probes an earlier call left running; the others
  // stand as last time.
  for (auto it = s.running.begin(); it != s.running.end();) {
    if (it->second->done) {
      s.last[it->first] = it->second->answer;
      it = s.running.erase(it);
    } else {
      ++it;
    }
  }
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (settled[i]) continue;
    if (auto it = s.last.find(nodes[i]); it != s.last.end()) out[i] = it->second;
  }
  return out;
}

int Pending() {
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  int n = 0;
  for (const auto& [node, run] : s.running) n += !run->done;
  return n;
}

}  // namespace BootSectorProbe
