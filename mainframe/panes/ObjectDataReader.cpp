/*
 * Each reader has one worker thread. The thread waits on the shared State for work and does that
 * work outside the state's mutex: first the object's data runs, then its pages one at a time. The
 * reader and its thread each hold the State through a shared_ptr, so a thread left behind by the
 * destructor still works on valid state. SetObject and WantPages only record a request and wake
 * the thread. Results, tagged with their generation, go out through the callbacks under
 * callbackMutex, and the destructor closes that mutex's gate before it stops the thread.
 */
#include "mainframe/panes/ObjectDataReader.h"

#include <algorithm>

#include "engine/device/TimedReader.h"
#include "engine/records/ProgramLog.h"
#include "engine/volume/Volume.h"

struct CObjectDataReader::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable ended;
  // stop asks Run's loop to end. finished is the last thing Run sets, and the destructor waits on
  // `ended` for it.
  bool stop = false;
  bool finished = false;
  // What a read in hand watches: the reader is closing, or a newer object was asked
  // for. Either way the read's result would be dropped, so it gives up at once.
  std::atomic<bool> closing{false};
  // latest mirrors generation for the read's stop test, which runs without taking the mutex.
  std::atomic<std::uint64_t> latest{0};

  // The current object and what is asked of it.
  std::uint64_t generation = 0;
  // A null volume stands for no object: size is then 0 and no runs are asked for.
  std::shared_ptr<CVolume> volume;
  FoundObject record;
  std::u16string name;
  std::uint64_t size = 0;
  bool runsWanted = false;
  bool pagesWanted = false;
  // The page range still to read, nextPage..lastPage inclusive. Run moves it on by one page per
  // turn.
  std::uint64_t nextPage = 0;
  std::uint64_t lastPage = 0;
  std::uint64_t pagesRead = 0;

  // Callbacks, used under `callbackMutex` while `open`.
  std::mutex callbackMutex;
  bool open = true;
  PageFn onPage;
  RunsFn onRuns;
};

namespace {

std::mutex leftMutex;
std::vector<std::thread>& LeftThreads() {
  // Allocated and never destroyed, so JoinLeftThreads can still use the list while statics are
  // being torn down.
  static auto* threads = new std::vector<std::thread>();
  return *threads;
}

}  // namespace

CObjectDataReader::CObjectDataReader(PageFn onPage, RunsFn onRuns) : state_(std::make_shared<State>()) {
  state_->onPage = std::move(onPage);
  state_->onRuns = std::move(onRuns);
  // The thread gets its own reference to the state. The callbacks are stored before it starts.
  thread_ = std::thread(&CObjectDataReader::Run, state_);
}

CObjectDataReader::~CObjectDataReader() {
  {
    // Closing the callbacks first, under their mutex, waits out any callback in progress. From
    // here on no callback runs.
    std::lock_guard lock(state_->callbackMutex);
    state_->open = false;
  }
  // Makes a read in hand give up through Run's ReadStop.
  state_->closing.store(true);
  std::unique_lock lock(state_->mutex);
  state_->stop = true;
  state_->wake.notify_all();
  // wait_for returns false once kStopWait passes without Run having set finished.
  const bool ended = state_->ended.wait_for(lock, kStopWait, [&] { return state_->finished; });
  lock.unlock();
  if (ended) {
    thread_.join();
  } else {
    std::lock_guard left(leftMutex);
    // The thread is still busy. It is moved to the program-wide list, keeps running on its own
    // reference to the state, and JoinLeftThreads joins it later.
    LeftThreads().push_back(std::move(thread_));
  }
}

void CObjectDataReader::JoinLeftThreads() {
  std::vector<std::thread> threads;
  {
    std::lock_guard left(leftMutex);
    // The list is swapped out under the lock and joined outside it, so a reader that ends
    // meanwhile can add its thread without waiting for these joins.
    threads.swap(LeftThreads());
  }
  for (std::thread& t : threads)
    if (t.joinable()) t.join();
}

std::uint64_t CObjectDataReader::SetObject(std::shared_ptr<CVolume> volume, const FoundObject& record,
                                           std::uint64_t size) {
  std::lock_guard lock(state_->mutex);
  State& s = *state_;
  // The state starts at generation 0, so the first object gets 1. Storing it in latest makes a
  // read still going for the older object stop.
  ++s.generation;
  s.latest.store(s.generation);
  s.volume = std::move(volume);
  s.record = record;
  s.name.assign(record.Name());
  // The name is kept in the state and given back to the record from there. Run does the same with
  // a local copy before it reads.
  s.record.SetName(s.name);
  s.size = s.volume ? size : 0;
  s.runsWanted = s.volume != nullptr;
  // Any page range of the old object is dropped, so WantPages must be called again for the new
  // one.
  s.pagesWanted = false;
  s.wake.notify_all();
  return s.generation;
}

void CObjectDataReader::WantPages(std::uint64_t first, std::uint64_t last) {
  std::lock_guard lock(state_->mutex);
  State& s = *state_;
  if (!s.volume || s.size == 0) return;
  // Pages rounded up: a size of 10000 gives 3 pages, so last is clamped to 2. A request for 5..9
  // then has first > last and is ignored.
  const std::uint64_t pages = (s.size + kPageSize - 1) / kPageSize;
  last = std::min(last, pages - 1);
  if (first > last) return;
  s.nextPage = first;
  s.lastPage = last;
  s.pagesWanted = true;
  s.wake.notify_all();
}

std::uint64_t CObjectDataReader::Generation() const {
  std::lock_guard lock(state_->mutex);
  return state_->generation;
}

std::uint64_t CObjectDataReader::PagesRead() const {
  std::lock_guard lock(state_->mutex);
  return state_->pagesRead;
}

void CObjectDataReader::Run(std::shared_ptr<State> state) {
  State& s = *state;
  std::atomic<std::uint64_t> reading{0};
  // A read on a dying drive gives up when its result is no longer wanted, so that
  // neither the next object nor the program's end waits for its time-outs.
  const ReadStop stop([&s, &reading] { return s.closing.load() || s.latest.load() != reading.load(); });
  for (;;) {
    std::unique_lock lock(s.mutex);
    s.wake.wait(lock, [&] { return s.stop || s.runsWanted || s.pagesWanted; });
    if (s.stop) break;
    const std::uint64_t generation = s.generation;
    reading.store(generation);
    const std::shared_ptr<CVolume> volume = s.volume;
    FoundObject record = s.record;
    const std::u16string name = s.name;
    record.SetName(name);
    // Runs come before pages. After them the loop goes round again, and only then are pages
    // served.
    if (s.runsWanted) {
      s.runsWanted = false;
      lock.unlock();
      ObjectRunList runs;
      try {
        // On an exception the runs stay empty, and the callback still gets them.
        runs = volume->GetObjectDataRuns(record);
      } catch (...) {
        Log().Error(u"DataViewer.Runs.except");
      }
      std::lock_guard cb(s.callbackMutex);
      if (s.open && s.onRuns) s.onRuns(generation, std::move(runs));
      continue;
    }
    // One page, then look again: a newer request wins over the rest of this one.
    const std::uint64_t index = s.nextPage;
    // The range is advanced under the lock, so a WantPages call before the next turn replaces what
    // is left of it.
    if (s.nextPage >= s.lastPage) s.pagesWanted = false;
    else ++s.nextPage;
    const std::uint64_t size = s.size;
    lock.unlock();
    Page page;
    page.generation = generation;
    page.index = index;
    const std::uint64_t at = index * kPageSize;
    if (at < size) {
      // The last page is short. With a size of 10000, page 2 starts at 8192 and holds 1808 bytes.
      const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(kPageSize, size - at));
      page.bytes.assign(count, 0);
      try {
        // On an exception read stays 0 and the bytes stay zeros.
        page.read = volume->ReadObjectData(record, page.bytes.data(), std::int64_t(at), count);
      } catch (...) {
        Log().Error(u"DataViewer.Read.except");
      }
    }
    {
      std::lock_guard count(s.mutex);
      ++s.pagesRead;
    }
    std::lock_guard cb(s.callbackMutex);
    if (s.open && s.onPage) s.onPage(std::move(page));
  }
  std::lock_guard lock(s.mutex);
  // Set under the mutex so the destructor's wait_for sees it together with the notify.
  s.finished = true;
  s.ended.notify_all();
}
