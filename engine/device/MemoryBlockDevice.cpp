/*
 * Implements an in-memory block device whose reads can fail, stop short or hang on chosen 512-byte
 * sectors, and which can answer cached reads from a prefix of its data. The fault map, hang time
 * and release generation share one mutex with ReadAt, while the counters and the cache limit are
 * atomics read without it. A hung read sleeps on the condition variable until ReleaseHangs bumps
 * the generation or the hang time passes.
 */
#include "engine/device/MemoryBlockDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

MemoryBlockDevice::MemoryBlockDevice(std::vector<std::uint8_t> data, DeviceInfo info)
    : data_(std::move(data)), info_(info) {
  // The size in the device info always follows the data, whatever the caller passed in.
  info_.sizeBytes = data_.size();
}

MemoryBlockDevice::MemoryBlockDevice(const std::uint8_t* data, std::size_t size, DeviceInfo info)
    : MemoryBlockDevice(std::vector<std::uint8_t>(data, data + size), info) {}

DeviceInfo MemoryBlockDevice::Query() const { return info_; }

std::int64_t MemoryBlockDevice::ReadCached(void* buffer, std::size_t length, std::uint64_t offset) {
  const std::uint64_t cached = cachedBytes_.load();
  // Calls made before SetCachedBytes are not counted in CachedReadCalls.
  if (cached == kNoCache) return -EOPNOTSUPP;
  cachedCalls_.fetch_add(1);
  const std::uint64_t end = std::min<std::uint64_t>(cached, data_.size());
  // With 4096 cached bytes on a 10000-byte device, offset 4000 with length 500 copies 96 bytes.
  // Offset 5000 gives -EAGAIN, and offset 10000 or beyond gives 0, as at the device's end.
  if (length == 0 || offset >= data_.size()) return 0;
  if (offset >= end) return -EAGAIN;
  const std::size_t n = std::size_t(std::min<std::uint64_t>(length, end - offset));
  std::memcpy(buffer, data_.data() + offset, n);
  return std::int64_t(n);
}

void MemoryBlockDevice::InjectFault(std::uint64_t sector, Fault fault) {
  std::lock_guard lock(mutex_);
  if (fault == Fault::None)
    faults_.erase(sector);
  else
    faults_[sector] = fault;
  // Once set, mayBlock_ stays true: erasing the hang or calling ClearFaults does not reset it.
  if (fault == Fault::Hang) mayBlock_.store(true);
}

void MemoryBlockDevice::ClearFaults() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

void MemoryBlockDevice::SetHangTime(std::chrono::milliseconds time) {
  std::lock_guard lock(mutex_);
  hangTime_ = time;
}

void MemoryBlockDevice::ReleaseHangs() {
  {
    std::lock_guard lock(mutex_);
    // Each hung read compares against the generation it saw on entry, so this wakes only reads
    // already hanging; reads that arrive later hang again.
    ++releaseGeneration_;
  }
  released_.notify_all();
}

std::int64_t MemoryBlockDevice::ReadAt(void* buffer, std::size_t length, std::uint64_t offset) {
  readCalls_.fetch_add(1);
  if (offset >= data_.size() || length == 0) return 0;
  std::size_t n = std::min<std::uint64_t>(length, data_.size() - offset);
  {
    std::unique_lock lock(mutex_);
    // For example, offset 1000 with n 2000 covers sectors 1 to 5.
    const std::uint64_t first = offset / 512, last = (offset + n - 1) / 512;
    // Only the lowest faulted sector in the span is acted on; any later faults in the same read
    // are ignored.
    auto it = faults_.lower_bound(first);
    if (it != faults_.end() && it->first <= last) {
      switch (it->second) {
        case Fault::Error:
          return -EIO;
        case Fault::Short: {
          const std::uint64_t stop = it->first * 512;
          // With a Short fault at sector 3 in that read, stop is 1536 and n becomes 536. A Short
          // fault on the read's first sector gives n 0.
          n = stop > offset ? std::size_t(stop - offset) : 0;
          break;
        }
        case Fault::Hang: {
          const std::uint64_t generation = releaseGeneration_;
          auto released = [&] { return releaseGeneration_ != generation; };
          hangsWaiting_.fetch_add(1);
          // A negative hang time, the default, waits until released. Otherwise the wait also ends
          // after hangTime_, and either way the read then completes normally.
          if (hangTime_.count() < 0)
            released_.wait(lock, released);
          else
            released_.wait_for(lock, hangTime_, released);
          hangsWaiting_.fetch_sub(1);
          lock.unlock();
          std::memcpy(buffer, data_.data() + offset, n);
          hangsCompleted_.fetch_add(1);
          return std::int64_t(n);
        }
        case Fault::None:
          break;
      }
    }
  }
  // n is 0 when a Short fault falls on the read's first sector, and then nothing is copied.
  if (n) std::memcpy(buffer, data_.data() + offset, n);
  return std::int64_t(n);
}
