#include "engine/volume/ConfigFolderGuard.h"

#include <mutex>

#include "engine/records/ProgramLog.h"
#include "engine/volume/Volume.h"
#include "platform/BlockDevices.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Text.h"

namespace {

std::mutex g_mutex;
ConfigFolderGuard::Matcher g_matcher;
int g_configHolds = 0;
int g_logHolds = 0;

DeviceMatch Match(const std::string& folder, const CVolume& volume) {
  ConfigFolderGuard::Matcher matcher;
  {
    std::lock_guard lock(g_mutex);
    matcher = g_matcher;
  }
  if (matcher) return matcher(folder, volume);
  return MatchDestination(folder, volume, platform::BlockDeviceTree());
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

ConfigFolderGuard::ConfigFolderGuard(const CVolume& volume) {
  // Each count is raised, and the guard's flag set, only once its hold is up: a step
  // that throws leaves nothing raised that the destructor would not lower.
  try {
    const std::string folder = platform::ConfigDir();
    const std::string logFile = platform::Utf16ToUtf8(Log().FilePath());
    const bool config = Match(folder, volume) != DeviceMatch::Different;
    const bool log = !logFile.empty() && (FolderOf(logFile) == folder
                                              ? config
                                              : Match(FolderOf(logFile), volume) != DeviceMatch::Different);
    if (!config && !log) return;
    bool first = false;
    {
      // The count and the hold change together (see the release).
      std::lock_guard lock(g_mutex);
      first = g_configHolds == 0 && g_logHolds == 0;
      if (config) {
        if (g_configHolds == 0) platform::HoldRegistryWritesBelow(folder);
        ++g_configHolds;
        config_ = true;
      }
      if (log) {
        if (g_logHolds == 0) Log().HoldFile(true);
        ++g_logHolds;
        log_ = true;
      }
    }
    if (first)
      Log().Info(platform::Format(u"The program's settings and log lie on %s, which is being read: nothing is written "
                                  u"there until that work ends; changes are kept until then",
                                  volume.GetDisplayName()));
  } catch (...) {
    // The holds that are up stay until the guard goes; the note is only not said.
  }
}

ConfigFolderGuard::~ConfigFolderGuard() {
  // The count and the hold change together, under the lock: a guard made while the
  // last one goes either finds the hold still up or puts it up again once the held
  // changes are written, never in between.
  std::lock_guard lock(g_mutex);
  if (config_ && --g_configHolds == 0) platform::HoldRegistryWritesBelow({});
  if (log_ && --g_logHolds == 0) Log().HoldFile(false);
}

void ConfigFolderGuard::SetMatcher(Matcher matcher) {
  std::lock_guard lock(g_mutex);
  g_matcher = std::move(matcher);
}

bool ConfigFolderGuard::ConfigHeld() {
  std::lock_guard lock(g_mutex);
  return g_configHolds > 0;
}

bool ConfigFolderGuard::LogHeld() {
  std::lock_guard lock(g_mutex);
  return g_logHolds > 0;
}
