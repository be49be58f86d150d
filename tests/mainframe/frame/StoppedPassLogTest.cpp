// Stop Analyzing in the main window while a pass works, held at a read that blocks
// until released: in the file-system pass and in the sector pass. What the log
// says, in the program's log and in the window's log box: from the stopped pass's
// first line on nothing says "completed"; its count line says it stopped, and the
// last line says the analysis was aborted.
#include <QComboBox>

#include "engine/records/AppSettings.h"
#include "engine/records/ScanProgress.h"
#include "engine/volume/Volume.h"
#include "mainframe/frame/CommandTable.h"
#include "mainframe/panes/LogView.h"
#include "platform/Text.h"
#include "support/HeldDrive.h"
#include "support/QtTestRegistry.h"
#include "support/Screenshot.h"
#include "tests/mainframe/frame/FrameTestSupport.h"

class StoppedPassLogThreads : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { GetScanProgress().running.store(0); }

  void AStoppedPassNeverSaysItCompleted_data() {
    QTest::addColumn<qint64>("heldSector");  // the read that blocks: where the pass is stopped
    QTest::addColumn<QString>("passStart");  // the stopped pass's first line
    // fat16.img: its root folder at sector 66; free space from 2 MB on.
    QTest::newRow("in the file-system pass") << qint64(66) << "Beginning file system analysis.";
    QTest::newRow("in the sector pass") << qint64(3 * 4096 + 8) << "Starting drive sector analysis";
  }
  void AStoppedPassNeverSaysItCompleted() {
    QFETCH(qint64, heldSector);
    QFETCH(QString, passStart);
    test::FrameWorld world;
    Settings().SetConfirmScanAbort(0);
    test::SignatureSearch search(*world.computer);
    CMainFrame* frame = world.Open(32839);
    QVERIFY(frame);
    frame->resize(1000, 700);
    world.Idle();
    std::shared_ptr<CVolume> volume =
        world.computer->OpenImageFile(platform::Utf8ToUtf16(test::FixtureImage("fat16.img")));
    QVERIFY(volume);
    test::HeldDrive held(*volume, test::FixtureBytes("fat16.img"), heldSector);
    CVolumeExploreView* explorer = frame->ExploreView();
    explorer->RefreshTree();
    explorer->SelectDeviceNode(volume->DeviceNodeId());
    world.Idle();
    const std::size_t firstLine = world.computer->GetLog().Lines().size();

    QVERIFY(test::ClickToolButton(frame, mainframe::ID_START_ANALYSIS));
    QVERIFY(test::WaitUntil([&] { return held.Holding(); }, 60000));
    world.Idle();
    QVERIFY(test::ClickToolButton(frame, mainframe::ID_STOP_ANALYSIS));
    held.LetGo();
    QVERIFY(test::WaitUntil([&] { return !volume->HasAnalysisThread() && !GetScanProgress().IsRunning(); }, 60000));
    QVERIFY(test::WaitUntil([&] { return world.Logged(u"Operation aborted. Incomplete drive analysis!"); }));
    world.Idle();

    const auto all = world.computer->GetLog().Lines();
    QStringList lines;
    for (std::size_t i = firstLine; i < all.size(); ++i) lines << QString::fromStdU16String(all[i]);
    int from = -1;
    for (int i = 0; i < lines.size() && from < 0; ++i)
      if (lines[i].contains(passStart)) from = i;
    QVERIFY2(from >= 0, qPrintable(lines.join(QLatin1Char('\n'))));
    const QStringList stopped = lines.mid(from);
    for (const QString& line : stopped) QVERIFY2(!line.contains(QStringLiteral("completed")), qPrintable(line));
    QVERIFY2(!stopped.filter(QStringLiteral("Analysis stopped. Found ")).isEmpty(),
             qPrintable(stopped.join(QLatin1Char('\n'))));
    QCOMPARE(stopped.last(), QStringLiteral("Operation aborted. Incomplete drive analysis!"));

    // The window's log box: the newest line on top says aborted; below it, down to
    // the pass's first line, nothing says completed.
    CLogView* box = frame->LogWindow();
    QVERIFY(box);
    box->ApplyPending();
    QVERIFY(box->count() > 0);
    QVERIFY(box->itemText(0).contains(QStringLiteral("Operation aborted. Incomplete drive analysis!")));
    for (int i = 0; i < box->count() && !box->itemText(i).contains(passStart); ++i)
      QVERIFY2(!box->itemText(i).contains(QStringLiteral("completed")), qPrintable(box->itemText(i)));
    if (heldSector != 66) {
      QVERIFY(
          !test::SaveScreenshot(frame, QStringLiteral("mainframe"), QStringLiteral("analysis_stopped_log")).isEmpty());
    }
  }
};

VANDREL_QT_TEST(StoppedPassLogThreads);
#include "StoppedPassLogTest.moc"
