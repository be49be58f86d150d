// A stop reaches every read of the work it stops, on whichever thread the read
// runs: the sector pass's manager and each of its search workers (their block
// reads, the salvage of a block that fails, the format walks), the image writer,
// the recovery and "try to open". Each work is started over a drive whose reads
// hang until the test lets them go, and stopped as a person does (the stop
// command, or leaving the program) while they hang: the stop returns and every
// thread of the work has ended, with the reads still hanging in the drive.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>

#include "BuiltinTypesFixture.h"
#include "engine/records/Messages.h"
#include "engine/volume/ImageJob.h"
#include "platform/Text.h"
#include "search/RecoveryJobs.h"
#include "support/StoreRoot.h"
#include "support/TempDir.h"

using namespace std::chrono_literals;

namespace {

constexpr std::int64_t kSectors = 4096;      // a 2 MB drive
constexpr std::int64_t kBlockSectors = 128;  // the search's 64 KB blocks
// However loaded the machine, a stop that does not wait for the drive returns well
// within this; one that waits for it never does while the reads hang.
constexpr auto kBound = 20s;

enum class Work { SectorPass, ImageWriter, Recovery, TryOpen };
enum class Hang {
  Runs,     // every read from the second block on hangs
  Salvage,  // from the second block on, each block's first sector fails at once and
            // the rest hangs: a run's read fails and its salvage hangs sector by sector
};
enum class Stop { Command, Exit };

struct StopCase {
  const char* name;
  Work work;
  int workers;  // search workers of the sector pass
  Hang hang;
  Stop stop;
  int hanging;  // reads that hang in the work before it is stopped
};

std::ostream& operator<<(std::ostream& out, const StopCase& c) { return out << c.name; }

class StopThreads : public test::BuiltinTypesComputerFixture, public ::testing::WithParamInterface<StopCase> {
 protected:
  void SetUp() override {
    BuiltinTypesComputerFixture::SetUp();
    settings.SetSearchBufferSize(int(kBlockSectors * 512));
    settings.SetConfirmScanAbort(0);
    settings.SetDestinationFolder(platform::Utf8ToUtf16(dir / "out"));
    settings.SetTempFolder(platform::Utf8ToUtf16(dir / "tmp"));

    std::vector<std::uint8_t> bytes(std::size_t(kSectors) * 512, 0x11);
    // A PNG in the last sector of the first block, whose second chunk lies beyond it:
    // the walk that finds its end reads on into the blocks that hang.
    const std::uint8_t png[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0, 0, 0, 0, 0,
                                0, 0, 0x10, 0, 'I', 'D', 'A', 'T'};
    std::copy(std::begin(png), std::end(png), bytes.begin() + (kBlockSectors - 1) * 512);
    device = std::make_shared<MemoryBlockDevice>(std::move(bytes));
    // The source stands for an image file (a regular file), so any folder may hold
    // the copies.
    std::ofstream(dir / "source.dsk") << "";
    volume = std::make_shared<CVolume>(CVolume::kImageFile);
    volume->SetDevicePath(platform::Utf8ToUtf16(dir / "source.dsk"));
    auto d = device;
    volume->SetDeviceOpener([d](int&) { return d; });
    volume->SetDeviceNodeId(computer->NewObjectId());
    volume->QueryInformation();
    volume->UpdateInfo([](VolumeInfo& info) { info.geometry.totalClusters = kSectors; });
    // A read that hangs is never ended by its time-out while the test runs.
    volume->SetReadWaitPerSector(15000ms);
    test::AddRootFolder(volume->Store());
    computer->Volumes().Add(volume);
  }
  void TearDown() override {
    device->ClearFaults();
    device->ReleaseHangs();
    image.Cancel();
    BuiltinTypesComputerFixture::TearDown();
  }

  void MakeReadsHang(Hang hang) {
    for (std::int64_t s = kBlockSectors; s < kSectors; ++s)
      device->InjectFault(std::uint64_t(s), hang == Hang::Salvage && s % kBlockSectors == 0
                                                ? MemoryBlockDevice::Fault::Error
                                                : MemoryBlockDevice::Fault::Hang);
  }
  // A file that lies where the reads hang.
  FoundObject* FileWhereTheReadsHang() {
    FoundObject o;
    o.id = 5;
    o.parentId = 0;
    o.flags = OBJ_NAMED;
    o.SetName(u"photo.jpg");
    o.offset = kBlockSectors * 512;
    o.size = 64 * 1024;
    return volume->Store().RegisterObject(o);
  }

  void Start(const StopCase& c) {
    switch (c.work) {
      case Work::SectorPass:
        settings.SetSearchThreads(c.workers);
        ASSERT_TRUE(volume->StartAnalyseSectors(CVolume::kLostFileSearch));
        break;
      case Work::ImageWriter:
        image.source = volume;
        image.imagePath = platform::Utf8ToUtf16(dir / "copy.dsk");
        ASSERT_TRUE(image.Start());
        break;
      case Work::Recovery:
      case Work::TryOpen: {
        CRecovery& job = c.work == Work::Recovery ? RecoveryJob() : TryOpenJob();
        ASSERT_TRUE(job.SetSelection(volume, {FileWhereTheReadsHang()}));
        ASSERT_TRUE(c.work == Work::Recovery ? job.StartRecovery() : job.StartTryOpen());
        break;
      }
    }
  }
  // Stops the work as a person does, and waits for its threads.
  void StopAndWait(const StopCase& c) {
    if (c.stop == Stop::Exit) {
      // Leaving the program: the computer's end stops and joins everything.
      computer.reset();
      return;
    }
    switch (c.work) {
      case Work::SectorPass:
        computer->FinishAnalysis(volume, false);
        CVolume::JoinAnalysisThreads();
        break;
      case Work::ImageWriter:
        image.Cancel();
        break;
      case Work::Recovery:
      case Work::TryOpen: {
        CRecovery& job = c.work == Work::Recovery ? RecoveryJob() : TryOpenJob();
        job.StopRecovery();
        job.Join();
        break;
      }
    }
  }

  test::TempDir dir;
  std::shared_ptr<MemoryBlockDevice> device;
  std::shared_ptr<CVolume> volume;
  ImageJob image;
};

}  // namespace

TEST_P(StopThreads, TheStopReturnsAndTheWorksThreadsEndWhileTheReadsStillHang) {
  const StopCase& c = GetParam();
  MakeReadsHang(c.hang);
  Start(c);
  ASSERT_TRUE(device->WaitHanging(c.hanging, kBound)) << device->Hanging() << " reads hang";

  auto stopped = std::async(std::launch::async, [&] { StopAndWait(c); });
  const bool returned = stopped.wait_for(kBound) == std::future_status::ready;
  const int stillHanging = device->Hanging();
  // Let the drive answer, so that a stop that waits for it ends too.
  device->ClearFaults();
  device->ReleaseHangs();
  stopped.wait();
  EXPECT_TRUE(returned) << "the stop waited for reads that hang";
  EXPECT_GE(stillHanging, 1);

  if (c.work == Work::SectorPass) {
    EXPECT_FALSE(volume->HasAnalysisThread());
    EXPECT_EQ(ui.Count(WM_SECTOR_PASS_DONE), 1u);
  }
  if (c.stop == Stop::Exit) return;  // the log and the jobs went with the computer
  switch (c.work) {
    case Work::SectorPass:
      break;
    case Work::ImageWriter:
      EXPECT_EQ(image.running.load(), 0);
      EXPECT_EQ(image.status.load(), ECANCELED);
      break;
    case Work::Recovery:
    case Work::TryOpen: {
      CRecovery& job = c.work == Work::Recovery ? RecoveryJob() : TryOpenJob();
      EXPECT_FALSE(job.IsThreadAlive());
      // The file the stop cut short is not taken for a recovered one.
      EXPECT_EQ(job.SuccessCount(), 0);
      EXPECT_TRUE(Logged(u"Recovery aborted."));
      break;
    }
  }
  // What the stop left unread is not said to be unreadable (a block that fails
  // before its salvage is).
  if (c.hang == Hang::Runs) {
    EXPECT_EQ(LogCount(u"read sector"), 0u);
    EXPECT_EQ(LogCount(u"unreadable"), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Works, StopThreads,
    ::testing::Values(
        // One worker: the manager reads the blocks, the worker's walk reads on.
        StopCase{"SectorPassOneWorker", Work::SectorPass, 1, Hang::Runs, Stop::Command, 2},
        // Several: the workers read blocks themselves.
        StopCase{"SectorPassTwoWorkers", Work::SectorPass, 2, Hang::Runs, Stop::Command, 2},
        StopCase{"SectorPassEightWorkers", Work::SectorPass, 8, Hang::Runs, Stop::Command, 8},
        StopCase{"SectorPassTwoWorkersSalvaging", Work::SectorPass, 2, Hang::Salvage, Stop::Command, 2},
        StopCase{"ExitDuringASectorPassOfEightWorkers", Work::SectorPass, 8, Hang::Runs, Stop::Exit, 8},
        StopCase{"ImageWriter", Work::ImageWriter, 0, Hang::Runs, Stop::Command, 1},
        StopCase{"ImageWriterSalvaging", Work::ImageWriter, 0, Hang::Salvage, Stop::Command, 1},
        StopCase{"Recovery", Work::Recovery, 0, Hang::Runs, Stop::Command, 1},
        StopCase{"RecoverySalvaging", Work::Recovery, 0, Hang::Salvage, Stop::Command, 1},
        StopCase{"TryToOpen", Work::TryOpen, 0, Hang::Runs, Stop::Command, 1},
        StopCase{"ExitDuringARecovery", Work::Recovery, 0, Hang::Runs, Stop::Exit, 1}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });
