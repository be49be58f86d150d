#pragma once
// Drive image creation: a raw copy of every sector of a volume into one file
// without a header (a ".dsk" image), written on a thread of its own in chunks of
// 4,096 sectors. The job reports to its window (the `notifyTarget` receiver) with
// WM_IMAGE_PROGRESS after each chunk, WM_IMAGE_ERROR (lParam the errno, its text
// what failed and why) when the image can't be made or written, and
// WM_IMAGE_DONE at the end with wParam the status: 0 when the image is complete,
// otherwise the errno of the failure (ECANCELED when it was cancelled), so that a
// failed image is never taken for a complete one; lParam is the number of sectors
// that could not be read and are zeros in the image (0 for a clean copy; the log
// says so too). A source of unknown or zero size gives no image.
//
// The image is never written over its source: a destination on the drive being
// imaged, the source's own file, or the file behind a loop device being imaged is
// refused (MatchImagePath).
//
// The dialog that owns the job reads the counters on its timer and cancels by
// clearing the running flag; every read, retry and salvaged sector of the writer
// looks at it (ReadStop), so the writer ends at once and posts WM_IMAGE_DONE.
// Cancel() clears the flag and joins the writer.
//
// A failure is logged with what failed and the system's reason, and posted as
// WM_IMAGE_ERROR once the writer has stopped (so that the log has said how far
// it got), just before WM_IMAGE_DONE.
//
// An image that was begun and not completed (cancelled, or a write that failed)
// never keeps the image's name: the writer logs how far it got, and the owner
// settles the file (SettleIncomplete): removed, or kept under a name that says it
// is incomplete. A job that ends without its owner settling it removes it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/FileTime.h"

class CVolume;

struct ImageJob {
  static constexpr std::int64_t kChunkSectors = 4096;

  ImageJob() = default;
  ~ImageJob();
  ImageJob(const ImageJob&) = delete;
  ImageJob& operator=(const ImageJob&) = delete;

  // Set by the starter before the thread runs; the thread clears it at its end.
  std::atomic<std::int32_t> running{0};
  std::uint64_t notifyTarget = 0;
  std::shared_ptr<CVolume> source;
  std::u16string imagePath;
  std::atomic<std::int64_t> totalSectors{0};
  std::atomic<std::int64_t> currentSector{0};
  // Sectors that could not be read and were written as zeros.
  std::atomic<std::int64_t> unreadSectors{0};
  // 0 complete, otherwise an errno; valid once running is 0 after a start.
  std::atomic<int> status{0};
  platform::FileTime startTime = 0;
  std::chrono::steady_clock::time_point startTick{};

  // Starts the writer; false when one is running already, there is no source or
  // the thread can't be made (then nothing runs and nothing is posted).
  bool Start();
  // Clears the running flag and waits for the writer to end.
  void Cancel();
  // Waits for the writer to end by itself.
  void Join();

  // Whether the writer has ended (or was never started) leaving an image file it
  // began and did not complete, not settled yet.
  bool HasIncompleteImage() const;
  // The first name an incomplete image is offered under: " (incomplete)" before
  // the file name's extension ("Image from drive 0 (incomplete).dsk"), or after a
  // name without one.
  static std::u16string IncompleteName(const std::u16string& path);
  // The numbered names go up to " (incomplete 999)".
  static constexpr int kMaxIncompleteNumber = 999;
  // The name an incomplete image would be kept under now: IncompleteName, or the
  // first of " (incomplete 2)" .. " (incomplete 999)" that no file has, as long
  // as the file system takes it. Empty, with the reason in `why`, when no name
  // can be made (every one is taken, or the name is too long for the file system).
  std::u16string IncompleteKeepName(std::u16string* why) const;
  struct Settled {
    std::u16string keptAs;   // the path it was kept under; empty when removed
    std::u16string failure;  // what went otherwise than asked, for the window; empty when nothing did
  };
  // Settles an incomplete image once the writer has ended: removed, or with
  // `keep` renamed to exactly `keepAs` (the name IncompleteKeepName offered;
  // empty: the one it gives now) without ever replacing a file. When it can't have
  // that name (taken meanwhile, refused by the file system, or no name could be
  // made) it is removed: it never stays under the image's own name. Logged either
  // way; nothing happens when there is nothing to settle.
  Settled SettleIncomplete(bool keep, const std::u16string& keepAs = {});

 private:
  void Run();
  std::thread thread_;
  // The writer truncated the image file: it is this job's, complete or not.
  std::atomic<bool> madeImage_{false};
  bool settled_ = false;
};
