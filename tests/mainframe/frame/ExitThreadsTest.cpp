// Disk > Exit while work runs, answered as a person answers the exit question:
// the question names the running work; Yes stops it (the pass with its search
// workers, the partition search, a drive waiting in the queue, a recovery) and the
// window closes without waiting for a read that hangs; nothing starts afterwards;
// No changes nothing. The work is held by drives whose reads block until released,
// so that it runs for as long as the test needs, whatever the machine's speed.
#include <QMessageBox>
#include <QTimer>

#include "engine/device/MemoryBlockDevice.h"
#include "engine/records/AppSettings.h"
#include "engine/records/ScanProgress.h"
#include "engine/volume/DeviceMatch.h"
#include "engine/volume/Volume.h"
#include "mainframe/frame/CommandTable.h"
#include "platform/Text.h"
#include "search/Recovery.h"
#include "search/RecoveryJobs.h"
#include "support/Fixtures.h"
#include "support/QtTestRegistry.h"
#include "tests/mainframe/frame/FrameTestSupport.h"

namespace {

// The FAT16 fixture as an image file "held.img" whose device is in memory, listed
// in the drive list.
std::shared_ptr<CVolume> HeldImage(test::FrameWorld& world, const std::shared_ptr<MemoryBlockDevice>& device) {
  auto v = std::make_shared<CVolume>(CVolume::kImageFile);
  v->SetDevicePath(u"/held/held.img");
  v->SetDeviceOpener([device](int&) { return device; });
  v->SetReadRetries(0);
  v->SetDeviceNodeId(world.computer->NewObjectId());
  v->QueryInformation();
  v->BootSetup();
  v->SetState(CVolume::kReady);
  world.computer->Volumes().Add(v);
  return v;
}

// The next exit question, answered `answer` from a timer (the box runs its own
// event loop); its text and detail are kept.
struct ExitQuestion {
  QString text;
  QString detail;
  bool asked = false;
  explicit ExitQuestion(QMessageBox::StandardButton answer) { Arm(answer, 3000); }
  void Arm(QMessageBox::StandardButton answer, int tries) {
    QTimer::singleShot(10, [this, answer, tries] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) {
        if (tries > 0) Arm(answer, tries - 1);
        return;
      }
      asked = true;
      text = box->text();
      detail = box->informativeText();
      QTest::mouseClick(box->button(answer), Qt::LeftButton);
    });
  }
};

}  // namespace

class ExitStopsTheWorkThreads : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() {
    GetScanProgress().running.store(0);
    RecoveryJob().SetDestinationMatcher(nullptr);
  }

  void TheExitQuestionNamesTheWorkAndYesStopsIt_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("work");
    QTest::addColumn<bool>("analysedBefore");  // another drive analysed to its end first
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("detail");
    const QString analysis = QStringLiteral("The analysis of held.img is running.\n");
    const QString end = QStringLiteral("Exiting stops this work.");
    QTest::newRow("analysis held in a read") << 32839 << "analysis" << false << true << analysis + end;
    QTest::newRow("analysis, data viewer, a drive analysed before")
        << 32842 << "analysis" << true << true << analysis + end;
    QTest::newRow("signature pass with two search workers") << 32839 << "sectors" << false << true << analysis + end;
    QTest::newRow("analysis and a drive waiting in the queue")
        << 32841 << "queue" << true << true << analysis + "1 more drive waits to be analysed.\n" + end;
    QTest::newRow("partition search")
        << 32839 << "partitions" << false << true << "The search for lost drives on held.img is running.\n" + end;
    QTest::newRow("recovery") << 32842 << "recovery" << false << true
                              << "A recovery is copying files (1 of 1).\n" + end;
    QTest::newRow("No changes nothing") << 32839 << "analysis" << true << false << analysis + end;
  }
  void TheExitQuestionNamesTheWorkAndYesStopsIt() {
    QFETCH(int, mode);
    QFETCH(QString, work);
    QFETCH(bool, analysedBefore);
    QFETCH(bool, yes);
    QFETCH(QString, detail);
    test::FrameWorld world;
    Settings().SetConfirmExit(1);
    Settings().SetConfirmScanAbort(1);
    Settings().SetExitProcessOnQuit(0);
    Settings().SetAutoContinueQueue(1);
    Settings().SetSearchThreads(2);
    test::SignatureSearch search(*world.computer);
    CMainFrame* frame = world.Open(mode);
    QVERIFY(frame);
    world.Idle();
    CVolumeExploreView* explorer = frame->ExploreView();
    if (analysedBefore) QVERIFY(test::AnalyseImage(world, frame, "fat12.img"));

    auto device = std::make_shared<MemoryBlockDevice>(test::FixtureBytes("fat16.img"));
    std::shared_ptr<CVolume> held = HeldImage(world, device);
    std::shared_ptr<CVolume> waiting;
    explorer->RefreshTree();
    explorer->SelectDeviceNode(held->DeviceNodeId());
    world.Idle();
    test::TempDir out("vandrel-exit-recovery-");
    if (work == "recovery") {
      // Its files found first; then the copy of one of them hangs in its data.
      QVERIFY(test::ClickToolButton(frame, mainframe::ID_START_ANALYSIS));
      QVERIFY(test::WaitUntil([&] { return !held->HasAnalysisThread() && !GetScanProgress().IsRunning(); }));
      FoundObject* file = nullptr;
      {
        const FoundObjectStore::ReadView view = held->Store().Read();
        for (std::size_t i = 0; i < view.Count() && !file; ++i)
          if (view.At(i)->Name() == u"README.TXT") file = view.At(i);
      }
      QVERIFY(file);
      device->InjectFault(std::uint64_t(file->offset / 512), MemoryBlockDevice::Fault::Hang);
      Settings().SetDestinationFolder(platform::Utf8ToUtf16(out.path() + "/"));
      CRecovery& job = RecoveryJob();
      job.SetDestinationMatcher([](const std::string&, const CVolume&) { return DeviceMatch::Different; });
      QVERIFY(job.SetSelection(held, {file}));
      QVERIFY(job.StartRecovery());
    } else if (work == "sectors") {
      // The last sector, which only the sector pass reads.
      device->InjectFault(device->Size() / 512 - 1, MemoryBlockDevice::Fault::Hang);
      QVERIFY(test::ClickToolButton(frame, mainframe::ID_START_ANALYSIS));
    } else if (work == "partitions") {
      device->InjectFault(device->Size() / 512 - 1, MemoryBlockDevice::Fault::Hang);
      QVERIFY(test::ClickMenuItem(frame, mainframe::ID_SEARCH_LOST_DRIVES));
    } else {
      device->InjectFault(0, MemoryBlockDevice::Fault::Hang);  // its first read
      QVERIFY(test::ClickToolButton(frame, mainframe::ID_START_ANALYSIS));
      if (work == "queue") {
        waiting = world.computer->OpenImageFile(platform::Utf8ToUtf16(test::FixtureImage("fat16.img")));
        QVERIFY(waiting);
        explorer->RefreshTree();
        explorer->SelectDeviceNode(waiting->DeviceNodeId());
        world.Idle();
        // Analyze is off while a drive is analysed: the queue is the engine's.
        QCOMPARE(world.computer->StartAnalysis(waiting), 0);
      }
    }
    // The work is held in its read now.
    QVERIFY(test::WaitUntil([&] { return device->Hanging() > 0; }));
    if (work == "queue") QCOMPARE(world.computer->Queue().size(), std::size_t(2));
    const std::size_t abortedBefore = world.LogCount(u"Operation aborted. Incomplete drive analysis!");

    ExitQuestion question(yes ? QMessageBox::Yes : QMessageBox::No);
    QVERIFY(test::ClickMenuItem(frame, 57665));
    QVERIFY(test::WaitUntil([&] { return question.asked; }));
    QCOMPARE(question.text, QStringLiteral("Are you sure you want to exit the application?"));
    QCOMPARE(question.detail, detail);

    if (!yes) {
      // Kept: the window, the work and its read.
      QTest::qWait(200);
      QVERIFY(frame->isVisible());
      QVERIFY(!world.app->IsQuitting());
      QVERIFY(held->IsAnalysing());
      QVERIFY(GetScanProgress().IsRunning());
      QCOMPARE(world.LogCount(u"Operation aborted. Incomplete drive analysis!"), abortedBefore);
      QCOMPARE(world.computer->FinishAnalysis(held, true), 1);
      device->ReleaseHangs();
      QVERIFY(test::WaitUntil([&] { return !held->HasAnalysisThread(); }));
      return;
    }

    // Closed while the drive still holds the read: the close did not wait for it.
    QVERIFY(test::WaitUntil([&] { return !frame->isVisible(); }));
    QVERIFY(world.app->IsQuitting());
    QVERIFY(device->Hanging() > 0);
    QCOMPARE(device->HangsCompleted(), std::uint64_t(0));
    QVERIFY(!GetScanProgress().IsRunning());
    QVERIFY(world.computer->Queue().empty());

    // Whatever did not end within its wait ends once the read returns; nothing
    // else starts, neither the drive that waited nor the pass of a recovery.
    device->ReleaseHangs();
    QVERIFY(test::WaitUntil([&] { return !held->HasAnalysisThread() && !RecoveryJob().IsThreadAlive(); }));
    CVolume::JoinAnalysisThreads();
    QTest::qWait(300);  // the ends have been handled
    QVERIFY(!GetScanProgress().IsRunning());
    QVERIFY(!CVolume::ThreadVolume());
    if (waiting) {
      QVERIFY(!waiting->HasAnalysisThread());
      QVERIFY(!world.Logged(u"Initializing drive fat16.img"));
    }
    if (work != "recovery") {
      if (work != "partitions")
        QCOMPARE(world.LogCount(u"Operation aborted. Incomplete drive analysis!"), abortedBefore + 1);
      QVERIFY(!world.Logged(u"Analysis of held.img completed"));
    }
  }
};

VANDREL_QT_TEST(ExitStopsTheWorkThreads);
#include "ExitThreadsTest.moc"
