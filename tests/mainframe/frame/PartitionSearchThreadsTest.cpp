// Disk > Search Lost Drives in the main window, over the real signature search:
// the search ends (by itself, or by Stop while a read hangs), the partitions it
// found are in the drive tree under their drive, the log says how many it found,
// and every command follows: Analyze, Rescan Drives and Find are on again, Stop
// off, the status reads "Ready" and the progress bar is gone.
#include <QProgressBar>
#include <QRegularExpression>

#include <filesystem>
#include <fstream>

#include "engine/device/MemoryBlockDevice.h"
#include "engine/records/AppSettings.h"
#include "engine/records/ScanProgress.h"
#include "engine/volume/Volume.h"
#include "mainframe/explorer/FilesTreeModel.h"
#include "mainframe/explorer/FilesTreeView.h"
#include "mainframe/frame/CommandTable.h"
#include "mainframe/frame/FrameStatusBar.h"
#include "platform/Text.h"
#include "support/Fixtures.h"
#include "support/QtTestRegistry.h"
#include "support/Screenshot.h"
#include "tests/mainframe/frame/FrameTestSupport.h"

class PartitionSearchThreads : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { GetScanProgress().running.store(0); }

  void TheSearchEndsAndEveryCommandFollows_data() {
    QTest::addColumn<QString>("image");      // a fixture, or "lost": FAT16 at 1 MiB behind no table
    QTest::addColumn<bool>("stop");          // Stop while a read of the search hangs
    QTest::addColumn<int>("found");          // drives the log says were found
    QTest::addColumn<QStringList>("nodes");  // the items under the drive's item at the end
    QTest::newRow("GPT disk") << "gpt.img" << false << 2
                              << QStringList{"Volume at: 1048576", "Volume at: 38797312"};
    QTest::newRow("plain FAT32") << "fat32.img" << false << 0 << QStringList{};
    QTest::newRow("a lost FAT16 behind no table") << "lost" << false << 1 << QStringList{"Volume at: 1048576"};
    QTest::newRow("stopped in a read that hangs") << "gpt.img" << true << -1
                                                  << QStringList{"Volume at: 1048576", "Volume at: 38797312"};
  }
  void TheSearchEndsAndEveryCommandFollows() {
    QFETCH(QString, image);
    QFETCH(bool, stop);
    QFETCH(int, found);
    QFETCH(QStringList, nodes);
#if defined(__SANITIZE_THREAD__)
    // The search's threads run at the lowest priority, and a whole search of a
    // large image under ThreadSanitizer on a loaded machine takes minutes: the
    // small lost drive and the stop in a hanging read take the same hand-overs.
    if (!stop && image != "lost") QSKIP("a whole search of a large image: left to the other builds");
#endif
    test::FrameWorld world;
    Settings().SetConfirmScanAbort(0);
    test::SignatureSearch search(*world.computer);
    CMainFrame* frame = world.Open(32839);
    QVERIFY(frame);
    frame->resize(1000, 700);
    world.Idle();
    test::TempDir dir;
    std::string path;
    if (image == "lost") {
      std::vector<std::uint8_t> bytes(1 << 20);
      const std::vector<std::uint8_t> fat = test::FixtureBytes("fat16.img");
      bytes.insert(bytes.end(), fat.begin(), fat.end());
      path = dir / "lost drive.img";
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  std::streamsize(bytes.size()));
    } else {
      path = test::FixtureImage(image.toStdString());
    }
    std::shared_ptr<CVolume> volume;
    std::shared_ptr<MemoryBlockDevice> device;
    if (stop) {
      // The image read from memory, opened as an image file is: listed, then set
      // up (its table walked); a sector some blocks into the search then hangs.
      device = std::make_shared<MemoryBlockDevice>(test::FixtureBytes(image.toStdString()));
      volume = std::make_shared<CVolume>(CVolume::kImageFile);
      volume->SetDevicePath(platform::Utf8ToUtf16(path));
      volume->SetDeviceOpener([device](int&) { return device; });
      volume->SetDeviceNodeId(world.computer->NewObjectId());
      world.computer->Volumes().Add(volume);
      volume->BootSetup();
      volume->SetState(CVolume::kReady);
      device->InjectFault(4 * 2048 + 7, MemoryBlockDevice::Fault::Hang);
    } else {
      volume = world.computer->OpenImageFile(platform::Utf8ToUtf16(path));
    }
    QVERIFY(volume);
    CVolumeExploreView* explorer = frame->ExploreView();
    explorer->RefreshTree();
    explorer->SelectDeviceNode(volume->DeviceNodeId());
    world.Idle();

    QVERIFY(test::ClickMenuItem(frame, mainframe::ID_SEARCH_LOST_DRIVES));
    if (stop) {
      QVERIFY(test::WaitUntil([&] { return device->Hanging() > 0; }));
      world.Idle();
      QVERIFY(test::ToolButton(frame, mainframe::ID_STOP_ANALYSIS)->isEnabled());
      QVERIFY(!test::ToolButton(frame, mainframe::ID_START_ANALYSIS)->isEnabled());
      QVERIFY(test::ClickToolButton(frame, mainframe::ID_STOP_ANALYSIS));
    }
    QVERIFY(test::WaitUntil([&] { return !volume->HasAnalysisThread() && !GetScanProgress().IsRunning(); }, 120000));
    QVERIFY(test::WaitUntil([&] { return frame->StatusText() == QStringLiteral("Ready"); }, 20000));
    if (device) {
      device->ClearFaults();
      device->ReleaseHangs();
    }
    world.Idle();
    QTest::qWait(300);  // the ends have been handled
    world.Idle();

    QCOMPARE(volume->GetState(), int(CVolume::kReady));
    QVERIFY(!frame->StatusBar()->ProgressBar()->isVisible());
    QCOMPARE(frame->StatusText(), QStringLiteral("Ready"));
    QVERIFY(!test::ToolButton(frame, mainframe::ID_STOP_ANALYSIS)->isEnabled());
    for (int id : {mainframe::ID_START_ANALYSIS, mainframe::ID_RESCAN_DRIVES, mainframe::ID_VIEW_SEARCH})
      QVERIFY2(test::ToolButton(frame, id)->isEnabled(), qPrintable(QString::number(id)));
    const std::string name = std::filesystem::path(path).filename().string();
    if (found >= 0)
      QVERIFY(world.Logged(platform::Utf8ToUtf16("The search for lost drives on " + name + " found " +
                                                 std::to_string(found) + " drive(s)")));
    if (stop) {
      // Stopped, it never says it completed nor what it "found": from its first
      // line on, its count line and its drives say it was stopped, and the last
      // line says it was aborted.
      QVERIFY(test::WaitUntil([&] { return world.Logged(u"Operation aborted. Incomplete drive analysis!"); }));
      QStringList lines;
      for (const auto& l : world.computer->GetLog().Lines()) lines << QString::fromStdU16String(l);
      const int from = lines.lastIndexOf(QRegularExpression(QStringLiteral("Starting drive sector analysis.*")));
      QVERIFY(from >= 0);
      const QStringList search = lines.mid(from);
      for (const QString& line : search) {
        QVERIFY2(!line.contains(QStringLiteral("completed")), qPrintable(line));
        QVERIFY2(!line.contains(QStringLiteral(" found ")) || line.contains(QStringLiteral("was stopped")),
                 qPrintable(line));
      }
      QCOMPARE(search.last(), QStringLiteral("Operation aborted. Incomplete drive analysis!"));
      QVERIFY(!search.filter(QStringLiteral("The search for lost drives on %1 was stopped: ")
                                 .arg(QString::fromStdString(name)))
                   .isEmpty());
    }

    // The partitions are listed under their drive.
    CFilesTreeModel& model = *explorer->Tree()->Model();
    const QModelIndex drive = model.IndexOfNode(volume->DeviceNodeId());
    QVERIFY(drive.isValid());
    QStringList shown;
    for (int row = 0; row < model.rowCount(drive); ++row)
      if (model.IsDevice(model.index(row, 0, drive))) shown << model.index(row, 0, drive).data().toString();
    shown.sort();
    QCOMPARE(shown, nodes);
    if (image == "lost")
      QVERIFY(!test::SaveScreenshot(frame, QStringLiteral("mainframe"), QStringLiteral("lost_drive_found")).isEmpty());

    // The drive can be analysed afterwards: the small one to its end, a large
    // one until its pass is under way (then stopped).
    QVERIFY(test::ClickToolButton(frame, mainframe::ID_START_ANALYSIS));
    if (image != "lost") {
      QVERIFY(test::WaitUntil([&] { return world.Logged(u"Beginning file system analysis."); }, 120000));
      test::ClickToolButton(frame, mainframe::ID_STOP_ANALYSIS);  // off again when the pass was quicker
    }
    QVERIFY(test::WaitUntil([&] { return !volume->HasAnalysisThread() && !GetScanProgress().IsRunning(); }, 120000));
    if (image == "lost")
      QVERIFY(world.Logged(platform::Utf8ToUtf16("Analysis of " + std::filesystem::path(path).filename().string() +
                                                 " completed")));
  }
};

VANDREL_QT_TEST(PartitionSearchThreads);
#include "PartitionSearchThreadsTest.moc"
