// The data viewer's reader on a drive where one sector's read hangs: a page read in
// hand gives up when the person picks another object or closes the viewer, so neither
// waits for the drive's time-outs and the sector-by-sector salvage after them (which
// would ask the hung sector once more), and the program's end does not either.
#include <QtTest>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

#include "engine/device/MemoryBlockDevice.h"
#include "engine/records/ProgramLog.h"
#include "engine/store/FoundObject.h"
#include "engine/volume/Volume.h"
#include "mainframe/panes/ObjectDataReader.h"
#include "support/QtTestRegistry.h"

namespace {

constexpr std::uint64_t kHungSector = 64;  // the first object's data

struct HangingDrive {
  std::shared_ptr<MemoryBlockDevice> device;
  std::shared_ptr<CVolume> volume;

  HangingDrive() {
    std::vector<std::uint8_t> bytes(256 * 1024);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
    device = std::make_shared<MemoryBlockDevice>(std::move(bytes));
    device->SetMayBlock(true);
    device->InjectFault(kHungSector, MemoryBlockDevice::Fault::Hang);
    volume = std::make_shared<CVolume>(CVolume::kPhysicalDrive);
    auto opened = device;
    volume->SetDeviceOpener([opened](int&) { return opened; });
    volume->SetReadRetries(0);
    volume->QueryInformation();
  }
  ~HangingDrive() { device->ReleaseHangs(); }

  static FoundObject Raw(std::int64_t sector, std::int64_t size) {
    FoundObject o;
    o.flags = OBJ_DELETED | OBJ_RAW | OBJ_NAMED;
    o.SetName(u"photo.jpg");
    o.offset = sector * 512;
    o.size = size;
    return o;
  }
};

}  // namespace

class DataReaderThreads : public QObject {
  Q_OBJECT

 private slots:
  void init() { g_Log = &log_; }
  void cleanup() { g_Log = nullptr; }

  // The hung read gives way to the next object, whose page then arrives while the
  // drive still hangs where the first one lies.
  void ANewObjectIsReadWhileTheOldOnesReadStillHangs() {
    HangingDrive drive;
    std::atomic<std::uint64_t> pageOf{0};
    std::atomic<std::int64_t> read{-1};
    CObjectDataReader reader(
        [&](CObjectDataReader::Page page) {
          if (page.generation != pageOf.load()) return;
          read.store(page.read);
        },
        [](std::uint64_t, ObjectRunList) {});
    pageOf.store(reader.SetObject(drive.volume, HangingDrive::Raw(kHungSector, 4096), 4096));
    reader.WantPages(0, 0);
    QVERIFY(drive.device->WaitHanging(1, std::chrono::seconds(20)));
    pageOf.store(reader.SetObject(drive.volume, HangingDrive::Raw(256, 4096), 4096));
    reader.WantPages(0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(read.load(), std::int64_t(4096), 20000);
    // The old page's read gave up: its salvage never asked the hung sector again.
    QCOMPARE(drive.device->Hanging(), 1);
    QCOMPARE(drive.device->HangsCompleted(), std::uint64_t(0));
  }

  // Closing the viewer during a hung read: the reader's thread ends without waiting
  // for the drive, and the program's end joins nothing left behind.
  void ClosingDuringAHungReadLeavesNoThreadToWaitFor() {
    HangingDrive drive;
    {
      CObjectDataReader reader([](CObjectDataReader::Page) {}, [](std::uint64_t, ObjectRunList) {});
      reader.SetObject(drive.volume, HangingDrive::Raw(kHungSector, 4096), 4096);
      reader.WantPages(0, 0);
      QVERIFY(drive.device->WaitHanging(1, std::chrono::seconds(20)));
    }
    auto joined = std::async(std::launch::async, [] { CObjectDataReader::JoinLeftThreads(); });
    QVERIFY(joined.wait_for(std::chrono::seconds(20)) == std::future_status::ready);
    QCOMPARE(drive.device->Hanging(), 1);
    QCOMPARE(drive.device->HangsCompleted(), std::uint64_t(0));
  }

 private:
  ProgramLog log_;
};

VANDREL_QT_TEST(DataReaderThreads);

#include "DataReaderThreadsTest.moc"
