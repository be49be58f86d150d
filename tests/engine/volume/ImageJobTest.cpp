/*
 * Runs ImageJob on its worker thread against an in-memory device of 10,000 patterned sectors. It
 * checks the copied bytes, the messages a RecordingNotifier collects, the ProgramLog lines and the
 * job's counters. The cases cover unreadable sectors, an unknown size, cancellation and settling
 * of partial images, and destinations the job must refuse. SetUp installs the log and notifier
 * globally and TearDown cancels the job before removing them. Run starts the job and joins it, so
 * every check after Run sees a finished job.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/device/MemoryBlockDevice.h"
#include "engine/records/Messages.h"
#include "engine/records/Notifier.h"
#include "engine/records/ProgramLog.h"
#include "engine/volume/DeviceMatch.h"
#include "engine/volume/ImageJob.h"
#include "engine/volume/Volume.h"
#include "platform/Text.h"
#include "support/FileBytes.h"
#include "support/Sha256.h"
#include "support/TempDir.h"

namespace {

// Byte i holds (sector × 7 + i mod 251) mod 256, so neighbouring sectors differ and a sector at a
// wrong offset shows. Example: byte 0 is 0, while byte 512 (sector 1) is 7 + 10 = 17.
std::vector<std::uint8_t> Pattern(std::size_t sectors) {
  std::vector<std::uint8_t> data(sectors * 512);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t((i / 512) * 7 + i % 251);
  return data;
}

using test::ReadFile;

struct ImageJobThreads : ::testing::Test {
  test::TempDir dir;
  ProgramLog log;
  RecordingNotifier notifier;
  // 10,000 sectors of 512 bytes, 5,120,000 bytes in all, shared with every source opener below.
  std::shared_ptr<MemoryBlockDevice> device = std::make_shared<MemoryBlockDevice>(Pattern(10000));
  std::shared_ptr<CVolume> source = std::make_shared<CVolume>(CVolume::kImageFile);
  ImageJob job;

  void SetUp() override {
    log.SetTimeStamps(false);
    g_Log = &log;
    SetNotifier(&notifier);
    // The source stands for an image file (a regular file), so any folder may hold the copy.
    std::ofstream(dir / "source.dsk") << "";
    source->SetDevicePath(platform::Utf8ToUtf16(dir / "source.dsk"));
    // The opener ignores its int& argument and hands out the same memory device on every open.
    source->SetDeviceOpener([this](int&) { return device; });
    source->SetReadRetries(0);
    // The job takes its length from here; the unknown-size test sets it to zero.
    source->UpdateInfo([](VolumeInfo& v) { v.geometry.totalSectors = 10000; });
    job.source = source;
    job.notifyTarget = 77;
  }
  void TearDown() override {
    // Cancel comes first so a job a test left running stops before the notifier and log it writes
    // to are unset.
    job.Cancel();
    SetNotifier(nullptr);
    g_Log = nullptr;
  }
  void Run(const std::string& path) {
    job.imagePath = platform::Utf8ToUtf16(path);
    ASSERT_TRUE(job.Start());
    job.Join();
  }
  std::int64_t DoneStatus() {
    auto done = notifier.Messages(WM_IMAGE_DONE);
    // -1000 stands for zero or several done messages, so either one fails against any real status.
    return done.size() == 1 ? done[0].wParam : -1000;
  }
};

}  // namespace

// 10,000 sectors in chunks of 4096 are 4096 + 4096 + 1808: three chunks, three progress messages.
TEST_F(ImageJobThreads, CopiesEverySectorInChunksOf4096) {
  Run(dir / "copy.dsk");
  EXPECT_EQ(ReadFile(dir / "copy.dsk"), std::vector<std::uint8_t>(device->Data(), device->Data() + device->Size()));
  EXPECT_EQ(ReadFile(dir / "copy.dsk").size(), 5120000u);
  auto progress = notifier.Messages(WM_IMAGE_PROGRESS);
  EXPECT_EQ(progress.size(), 3u);
  for (auto& m : progress) EXPECT_EQ(m.target, 77u);
  EXPECT_EQ(DoneStatus(), 0);
  EXPECT_EQ(notifier.Count(WM_IMAGE_ERROR), 0u);
  EXPECT_EQ(job.running.load(), 0);
  EXPECT_EQ(job.currentSector.load(), 10000);
}

// 0x1388 in the expected log line is sector 5000 in hex; the short read at 9000 falls in the third
// chunk (8192 onward).
TEST_F(ImageJobThreads, UnreadableSectorsAreZeroAndLaterSectorsKeepTheirOffsets) {
  device->InjectFault(5000, MemoryBlockDevice::Fault::Error);
  device->InjectFault(9000, MemoryBlockDevice::Fault::Short);  // the chunk read ends there
  Run(dir / "bad.dsk");
  std::vector<std::uint8_t> image = ReadFile(dir / "bad.dsk");
  ASSERT_EQ(image.size(), 5120000u);
  std::vector<std::uint8_t> expected(device->Data(), device->Data() + device->Size());
  std::fill_n(expected.begin() + 5000 * 512, 512, 0);
  std::fill_n(expected.begin() + 9000 * 512, 512, 0);
  EXPECT_EQ(image, expected);  // the sectors after 9000 were read one by one
  EXPECT_EQ(job.unreadSectors.load(), 2);
  EXPECT_EQ(DoneStatus(), 0);
  bool logged = false;
  for (auto& l : log.Lines()) logged |= l == u"ERR: Image_Create: Can't read sector: 0x1388";
  EXPECT_TRUE(logged);
}

// Each fault kind runs once; faults and messages are cleared, and the log line count is noted, so
// only this pass is checked.
TEST_F(ImageJobThreads, EightUnreadableSectorsAreExactlyTheZerosOfTheImageAndTheEndSaysSo) {
  for (auto fault : {MemoryBlockDevice::Fault::Error, MemoryBlockDevice::Fault::Short}) {
    SCOPED_TRACE(fault == MemoryBlockDevice::Fault::Error ? "I/O error" : "short read");
    device->ClearFaults();
    notifier.Clear();
    const std::size_t before = log.LineCount();
    for (std::uint64_t s = 6000; s < 6008; ++s) device->InjectFault(s, fault);
    Run(dir / "eight.dsk");
    std::vector<std::uint8_t> expected(device->Data(), device->Data() + device->Size());
    std::fill_n(expected.begin() + 6000 * 512, 8 * 512, 0);
    EXPECT_TRUE(ReadFile(dir / "eight.dsk") == expected);
    EXPECT_EQ(job.unreadSectors.load(), 8);
    auto done = notifier.Messages(WM_IMAGE_DONE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].wParam, 0);
    // The eight sectors 6000 to 6007 must come out as one log line (0x1770 is 6000) plus a summary
    // naming 8 of 10000.
    EXPECT_EQ(done[0].lParam, 8);  // never a clean copy without saying how many sectors are zeros
    const auto lines = log.Lines();
    std::vector<std::u16string> errors;
    for (std::size_t i = before; i < lines.size(); ++i)
      if (lines[i].rfind(u"ERR: Image_Create", 0) == 0) errors.push_back(lines[i]);
    EXPECT_EQ(errors, (std::vector<std::u16string>{
                          u"ERR: Image_Create: Can't read sector: 0x1770 (8 sectors)",
                          u"ERR: Image_Create: 8 of 10000 sectors could not be read and are zeros in the image"}));
  }
}

// With neither sector count nor byte count, the job ends with EINVAL and one error message, and no
// file is created.
TEST_F(ImageJobThreads, ASourceOfUnknownSizeGivesNoImage) {
  source->UpdateInfo([](VolumeInfo& v) {
    v.geometry.totalSectors = 0;
    v.totalBytes = 0;
  });
  Run(dir / "empty.dsk");
  EXPECT_EQ(DoneStatus(), EINVAL);
  EXPECT_EQ(notifier.Count(WM_IMAGE_ERROR), 1u);
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.dsk"));
  bool logged = false;
  for (auto& l : log.Lines()) logged |= l.find(u"is not known: no image is written") != std::u16string::npos;
  EXPECT_TRUE(logged);
}

// The hang at 8500 lies in the third chunk. When the second progress message arrives, 2 × 4096 =
// 8192 sectors are written, and 8192 of 10000 appears as 81%.
TEST_F(ImageJobThreads, ACancelledImageSaysHowFarItGotAndNeverKeepsTheImagesName) {
  // Cancelled in its third chunk (its read hangs), then settled: removed, kept
  // under a name that says it is incomplete (a free one: nothing is replaced), or
  // left to the job's end, which removes it.
  enum class Settle { Remove, Keep, KeepBesideAnother, JobsEnd };
  for (Settle settle : {Settle::Remove, Settle::Keep, Settle::KeepBesideAnother, Settle::JobsEnd}) {
    SCOPED_TRACE(int(settle));
    notifier.Clear();
    const std::size_t firstLine = log.Lines().size();
    auto said = [&](std::u16string_view text) {
      const auto lines = log.Lines();
      std::size_t n = 0;
      for (std::size_t i = firstLine; i < lines.size(); ++i) n += lines[i].find(text) != std::u16string::npos;
      return n;
    };
    device->ClearFaults();
    device->InjectFault(8500, MemoryBlockDevice::Fault::Hang);
    // A name per settle keeps the passes' files apart in the one folder.
    const std::string name = "partial " + std::to_string(int(settle));
    auto localJob = std::make_unique<ImageJob>();
    localJob->source = source;
    localJob->notifyTarget = 77;
    localJob->imagePath = platform::Utf8ToUtf16(dir / (name + ".dsk"));
    // Occupying the "(incomplete)" name forces the kept file to "(incomplete 2)" and leaves this
    // file untouched.
    if (settle == Settle::KeepBesideAnother) std::ofstream(dir / (name + " (incomplete).dsk")) << "another";
    ASSERT_TRUE(localJob->Start());
    while (notifier.Count(WM_IMAGE_PROGRESS) < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(localJob->HasIncompleteImage());  // still running
    localJob->Cancel();  // the hanging read gives up at once
    EXPECT_EQ(localJob->running.load(), 0);
    auto done = notifier.Messages(WM_IMAGE_DONE);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].wParam, ECANCELED);
    // 2 × 4096 × 512 = 4,194,304 bytes, the two finished chunks.
    EXPECT_EQ(ReadFile(dir / (name + ".dsk")).size(), 2u * 4096 * 512);
    EXPECT_TRUE(localJob->HasIncompleteImage());
    EXPECT_EQ(said(u"cancelled after 8192 of 10000 sectors (81%)"), 1u);

    std::u16string kept;
    switch (settle) {
      case Settle::Remove:
        EXPECT_EQ(localJob->SettleIncomplete(false), u"");
        break;
      case Settle::Keep:
      case Settle::KeepBesideAnother:
        kept = localJob->SettleIncomplete(true);
        break;
      case Settle::JobsEnd:
        // Destroying the job settles the image by removing it, as the "was removed" line below
        // shows.
        localJob.reset();
        break;
    }
    if (localJob) {
      EXPECT_FALSE(localJob->HasIncompleteImage());
    }
    EXPECT_FALSE(std::filesystem::exists(dir / (name + ".dsk")));
    if (settle == Settle::Keep) {
      EXPECT_EQ(kept, platform::Utf8ToUtf16(dir / (name + " (incomplete).dsk")));
    } else if (settle == Settle::KeepBesideAnother) {
      EXPECT_EQ(kept, platform::Utf8ToUtf16(dir / (name + " (incomplete 2).dsk")));
      std::ifstream other(dir / (name + " (incomplete).dsk"));
      EXPECT_EQ(std::string((std::istreambuf_iterator<char>(other)), {}), "another");
    }
    if (!kept.empty()) {
      EXPECT_EQ(ReadFile(platform::Utf16ToUtf8(kept)).size(), 2u * 4096 * 512);
    }
    // kept is empty for Remove and JobsEnd, so exactly one removal or keep line is expected per
    // pass.
    EXPECT_EQ(said(kept.empty() ? u"was removed" : u"was kept as"), 1u);
  }
}

// The marker goes before the file name's last extension. A dot in a folder name or a name that is
// only ".dsk" counts as no extension, and in card.img.dsk only .dsk moves.
TEST(ImageJob, TheIncompleteNameGoesBeforeTheExtension) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"/a/Image from drive 0.dsk", u"/a/Image from drive 0 (incomplete).dsk"},
      {u"/a/card.img.dsk", u"/a/card.img (incomplete).dsk"},
      {u"/a/noextension", u"/a/noextension (incomplete)"},
      {u"/a.b/noextension", u"/a.b/noextension (incomplete)"},
      {u"/a/.dsk", u"/a/.dsk (incomplete)"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(ImageJob::IncompleteName(path), expected);
}

TEST_F(ImageJobThreads, ACancelRightAfterTheStartIsHonoured) {
  // The writer is held in the source's open until the cancel has cleared the flag,
  // so the cancel always comes before its first chunk, however the threads run.
  std::atomic<bool> opened{false}, go{false};
  source->SetDeviceOpener([this, &opened, &go](int&) -> std::shared_ptr<IBlockDevice> {
    opened.store(true);
    while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return device;
  });
  job.imagePath = platform::Utf8ToUtf16(dir / "never.dsk");
  ASSERT_TRUE(job.Start());
  // Cancel runs on its own thread so the main thread stays free to release the held opener.
  std::thread cancel([this] { job.Cancel(); });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits until the opener is entered and running is 0, or at most 10 seconds, before releasing
  // the opener.
  while ((!opened.load() || job.running.load() != 0) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  go.store(true);
  cancel.join();
  EXPECT_EQ(DoneStatus(), ECANCELED);
  EXPECT_EQ(notifier.Count(WM_IMAGE_PROGRESS), 0u);
}

// Each refused path must end with the given status and no progress, so nothing was written.
TEST_F(ImageJobThreads, PathsThatMustNotBeWrittenAreRefused) {
  // A missing folder.
  Run(dir / "missing/folder/x.dsk");
  auto errors = notifier.Messages(WM_IMAGE_ERROR);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].lParam, ENOENT);
  EXPECT_EQ(DoneStatus(), ENOENT);

  // A device node, a link, a FIFO nobody reads (no wait for a reader) and the source
  // image itself.
  std::ofstream(dir / "target.txt") << "keep me";
  ASSERT_EQ(symlink((dir / "target.txt").c_str(), (dir / "link.dsk").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo.dsk").c_str(), 0600), 0);
  struct Case {
    std::string path;
    int error;
  } cases[] = {{"/dev/null", EINVAL},
               {dir / "link.dsk", ELOOP},
               {dir / "fifo.dsk", ENXIO},
               {dir / "source.dsk", EINVAL}};
  for (auto& c : cases) {
    notifier.Clear();
    Run(c.path);
    EXPECT_EQ(DoneStatus(), c.error) << c.path;
    EXPECT_EQ(notifier.Count(WM_IMAGE_PROGRESS), 0u) << c.path;
  }
  std::ifstream in(dir / "target.txt");
  std::string kept((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(kept, "keep me");
  // A refused file was never the job's image: nothing of it is settled or removed.
  EXPECT_FALSE(job.HasIncompleteImage());
  EXPECT_TRUE(std::filesystem::exists(dir / "source.dsk"));
}

namespace {

// A read-only loop device over a file, detached again at the end; empty where this
// machine does not allow one (no root, no loop driver: CI containers).
class LoopDevice {
 public:
  // Takes the node from the first output line of losetup. A non-zero exit status clears it, and
  // trailing newlines and spaces are stripped.
  explicit LoopDevice(const std::string& file) {
    const std::string cmd = "losetup --find --show --read-only '" + file + "' 2>/dev/null";
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char line[256] = {};
      if (fgets(line, sizeof line, p)) node_ = line;
      if (pclose(p) != 0) node_.clear();
    }
    while (!node_.empty() && (node_.back() == '\n' || node_.back() == ' ')) node_.pop_back();
  }
  // Detaches only a device this object attached.
  ~LoopDevice() {
    if (!node_.empty()) std::system(("losetup --detach '" + node_ + "' 2>/dev/null").c_str());
  }
  const std::string& node() const { return node_; }

 private:
  std::string node_;
};

}  // namespace

// The card is 16,384 sectors, 8 MiB, reached through a real loop device.
TEST_F(ImageJobThreads, AnImageIsNeverWrittenOverTheFileBehindTheLoopDeviceItCopies) {
  // 16,384 sectors of a card image, seen through a loop device.
  const std::vector<std::uint8_t> card = Pattern(16384);
  {
    std::ofstream out(dir / "card.img", std::ios::binary);
    out.write(reinterpret_cast<const char*>(card.data()), std::streamsize(card.size()));
  }
  const std::string before = test::Sha256(card.data(), card.size());
  LoopDevice loop(dir / "card.img");
  if (loop.node().empty()) GTEST_SKIP() << "this machine does not allow a loop device (losetup needs root)";

  auto drive = std::make_shared<CVolume>(CVolume::kPhysicalDrive);
  drive->SetDevicePath(platform::Utf8ToUtf16(loop.node()));
  // The drive's geometry comes from the loop device itself, not from a set value.
  ASSERT_EQ(drive->QueryInformation(), 1);
  ASSERT_EQ(drive->Geometry().totalSectors, 16384);
  job.source = drive;
  ASSERT_EQ(link((dir / "card.img").c_str(), (dir / "other name.img").c_str()), 0);
  // Both the file's own name and a hard link to it must give EPERM, and the card's hash must stay
  // unchanged after each try.
  for (const std::string& path : {dir / "card.img", dir / "other name.img"}) {
    SCOPED_TRACE(path);
    notifier.Clear();
    Run(path);
    EXPECT_EQ(DoneStatus(), EPERM);
    EXPECT_EQ(notifier.Count(WM_IMAGE_PROGRESS), 0u);
    const std::vector<std::uint8_t> after = ReadFile(dir / "card.img");
    EXPECT_EQ(test::Sha256(after.data(), after.size()), before);
  }
  // The recovery's destination check refuses a folder through the file as well.
  EXPECT_EQ(MatchDestination(dir / "card.img/recovered", *drive, platform::BlockDeviceTree()), DeviceMatch::Same);

  // Beside it the image is made, and is the card's copy.
  notifier.Clear();
  // Beside the card the copy is made, and it must match the card byte for byte while the card
  // itself stays unchanged.
  Run(dir / "copy.dsk");
  EXPECT_EQ(DoneStatus(), 0);
  EXPECT_TRUE(ReadFile(dir / "copy.dsk") == card);
  const std::vector<std::uint8_t> after = ReadFile(dir / "card.img");
  EXPECT_EQ(test::Sha256(after.data(), after.size()), before);
}
