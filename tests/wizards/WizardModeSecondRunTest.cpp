// The wizard's second run, reached as a person reaches it:
//   - the run started again: "start recovery from begining?" (Step5's Back)
//     answered Yes after the abandoned run had recovered two files on Step 6 and
//     perhaps run its sector pass (to its end, or stopped); the new run with the
//     auto-pilot runs both passes afresh, their logs holding only the new lines,
//     and the summary counts the new run's files only, equal to those written;
//   - Step 1 after a run: a device that went away while another page showed is no
//     longer listed, and every row of the drive tree has its name and its icon.
#include <QIcon>
#include <QSignalSpy>
#include <QTest>

#include <fstream>

#include "engine/records/AppSettings.h"
#include "mainframe/explorer/FilesTreeModel.h"
#include "mainframe/explorer/FilesTreeView.h"
#include "support/FakeBlockTree.h"
#include "support/HeldDrive.h"
#include "support/QtTestRegistry.h"
#include "support/Screenshot.h"
#include "tests/wizards/WizardModeTestSupport.h"
#include "wizards/WizardModeLogEdit.h"
#include "wizards/WizardModeProgressPage.h"
#include "wizards/WizardModeResultsPage.h"
#include "wizards/WizardMode_Finish.h"
#include "wizards/WizardMode_Step4.h"
#include "wizards/WizardMode_Step5.h"
#include "wizards/WizardMode_Step7.h"

namespace {

enum Page { kStep0, kStep1, kStep2, kStep3, kStep4, kStep5, kStep6, kStep7, kStep8, kFinish };

using test::LabelText;

QString PageLog(CWizardModeProgressPage* page) {
  page->LogEdit()->Flush();
  return page->LogEdit()->toPlainText();
}

// Every row below `parent`, fetched as a person opens them.
void Rows(CFilesTreeModel& model, const QModelIndex& parent, QList<QModelIndex>& out) {
  if (model.canFetchMore(parent)) model.fetchMore(parent);
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex child = model.index(row, 0, parent);
    out << child;
    Rows(model, child, out);
  }
}

}  // namespace

class WizardModeSecondRunTest : public QObject {
  Q_OBJECT

 private slots:
  void StartingAgainRunsEveryPassAfresh_data() {
    QTest::addColumn<int>("from");  // the abandoned run's last page
    QTest::addColumn<bool>("stopped");  // its sector pass was stopped
    QTest::newRow("from Step 6") << int(kStep6) << false;
    QTest::newRow("from Step 7, its pass ended") << int(kStep7) << false;
    QTest::newRow("from Step 7, its pass stopped") << int(kStep7) << true;
  }
  void StartingAgainRunsEveryPassAfresh() {
    QFETCH(int, from);
    QFETCH(bool, stopped);
    test::WizardModeWorld w;
    QVERIFY(w.Start());
    w.Settings().SetConfirmScanAbort(0);
    QVERIFY(w.ClickNext());
    QVERIFY(w.LoadImage("fat16.img"));
    QTRY_VERIFY(w.NextEnabled());
    QVERIFY(w.ClickNext());
    QCOMPARE(w.Page(), int(kStep2));
    std::shared_ptr<CVolume> volume = CWizardMode_Main::CurrentVolume();
    QVERIFY(volume);
    // The drive's reads through memory, where the sector pass can be held in the
    // free space (its fourth 2 MB block) until let go.
    test::HeldDrive held(*volume, test::FileBytes(test::FixtureImage("fat16.img")), stopped ? 3 * 4096 + 8 : -1);
    QVERIFY(w.ClickNext());
    QVERIFY(w.ClickNext());
    QCOMPARE(w.Page(), int(kStep4));
    const std::string first = w.out / "first";
    QVERIFY(w.Type(CWizardMode_Step4::IDC_DESTINATION, QString::fromStdString(first + "/")));
    QVERIFY(w.ClickNext());
    QVERIFY(w.WaitForPassEnd());

    // The abandoned run: two files recovered on Step 6.
    QVERIFY(w.ClickNext());
    QCOMPARE(w.Page(), int(kStep6));
    CVolumeExploreView& view6 = w.Step6AtRoot();
    QCOMPARE(test::WizardModeWorld::ClickListRows(view6, {QStringLiteral("deleted file.txt"), QStringLiteral("README.TXT")}),
             2);
    QVERIFY(w.RecoverByClicks());
    QCOMPARE(w.sheet->RecoveredCount(), 2);
    QCOMPARE(int(test::FilesUnder(first).size()), 2);
    CWizardMode_Step5* step5 = w.sheet->Step5();
    CWizardMode_Step7* step7 = w.sheet->Step7();
    if (from == int(kStep7)) {
      QVERIFY(w.ClickNext());
      QCOMPARE(w.Page(), int(kStep7));
      if (stopped) {
        // Held at the block: the pass is running when Stop is clicked.
        QTRY_VERIFY_WITH_TIMEOUT(held.Holding(), 30000);
        QVERIFY(GetScanProgress().IsRunning());
        QVERIFY(w.Click(CWizardModeProgressPage::IDC_STOP));
        held.device->ReleaseHangs();
      }
      QVERIFY(w.WaitForPassEnd());
      QTRY_VERIFY(PageLog(step7).contains(QStringLiteral("Analysis duration:")));
      QCOMPARE(PageLog(step7).contains(QStringLiteral("Operation aborted.")), stopped);
      QVERIFY(w.ClickBack());
      QCOMPARE(w.Page(), int(kStep6));
    }
    // Back to the file-system pass's page, whose Back asks; Yes starts again.
    QVERIFY(w.ClickBack());
    QCOMPARE(w.Page(), int(kStep5));
    const int asked = int(w.boxes.shown.size());
    QVERIFY(w.ClickBack());
    QCOMPARE(int(w.boxes.shown.size()), asked + 1);
    QCOMPARE(w.boxes.shown.last().text, LangString(223));
    QCOMPARE(w.Page(), int(kStep2));
    QVERIFY(step5->StartPending());
    QVERIFY(step7->StartPending());
    QVERIFY(PageLog(step5).isEmpty());
    QVERIFY(PageLog(step7).isEmpty());
    QCOMPARE(w.sheet->RecoveredCount(), 0);

    // The new run: the auto-pilot into a new folder, the whole road by itself.
    held.LetGo();
    QVERIFY(w.ClickNext());
    QVERIFY(w.ClickNext());
    QCOMPARE(w.Page(), int(kStep4));
    QVERIFY(w.Click(CWizardMode_Step4::IDC_AUTO_RECOVER));
    const std::string second = w.out / "second";
    QVERIFY(w.Type(CWizardMode_Step4::IDC_DESTINATION, QString::fromStdString(second + "/")));
    QVERIFY(w.ClickNext());
    QCOMPARE(w.Settings().AutoRecover(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(w.Page() == int(kFinish), 120000);
    RecoveryJob().Join();

    // Each pass ran again, and its log holds the new pass alone.
    const QString log5 = PageLog(step5);
    const QString log7 = PageLog(step7);
    QCOMPARE(log5.count(QStringLiteral("Beginning file system analysis.")), 1);
    QCOMPARE(log7.count(QStringLiteral("Starting drive sector analysis")), 1);
    QCOMPARE(log7.count(QStringLiteral("Analysis completed.")), 1);
    QVERIFY(!log7.contains(QStringLiteral("Operation aborted.")));
    QCOMPARE(LabelText(step7, CWizardModeProgressPage::IDC_FILES_FOUND),
             QString::number(volume->SectorPassCounters().files.load()));

    // The summary: this run's files, those written into the new folder.
    QWidget* finish = w.sheet->ActivePage();
    const std::set<std::string> written = test::FilesUnder(second);
    QVERIFY(written.size() >= 2);
    QCOMPARE(LabelText(finish, CWizardMode_Finish::IDC_RECOVERED), QString::number(written.size()));
    QCOMPARE(LabelText(finish, CWizardMode_Finish::IDC_FOUND),
             QString::number(volume->FileSystemPassCounters().files.load() + volume->SectorPassCounters().files.load()));
    QCOMPARE(w.sheet->Finish()->HeaderTitle(), QStringLiteral("Step 9 of 9: Recovery completed"));
    if (from == int(kStep7) && !stopped) {
      QVERIFY(!test::SaveScreenshot(w.sheet, "wizards", "wizard_finish_after_restart").isEmpty());
      // Step 7 as it shows after the new run: its own pass.
      QVERIFY(w.ClickBack());
      QVERIFY(w.ClickBack());
      QCOMPARE(w.Page(), int(kStep7));
      QVERIFY(!GetScanProgress().IsRunning());
      QVERIFY(!test::SaveScreenshot(w.sheet, "wizards", "wizard_step7_after_restart").isEmpty());
    }
  }

  // A card reader that goes away while the sector pass's page shows: when the
  // person comes back to Step 1 ("Process Another Drive"), the reader is no
  // longer listed, and every row of the tree, the loaded image's rows included,
  // shows its name and its icon.
  void TheDriveTreeAfterARunShowsWhatIsThere() {
    // The fake tree outlives the program, whose drive list reads it to the end.
    test::FakeBlockTree tree;
    test::WizardModeWorld w;
    const std::vector<std::uint8_t> card = test::FileBytes(test::FixtureImage("fat16.img"));
    std::ofstream(tree.dev("sdc"), std::ios::binary)
        .write(reinterpret_cast<const char*>(card.data()), std::streamsize(card.size()));
    tree.Disk("sdc", "8:32", card.size() / 512, true, "Card Reader");
    QVERIFY(w.Start());
    g_Computer->Volumes().SetSources(tree.Tree());
    QVERIFY(w.ClickNext());
    CVolumeExploreView& view1 = *w.sheet->Step1()->View();
    // The rescan the page started may have read the machine's own tree: F5 reads the fake one.
    QTRY_VERIFY(!view1.IsRescanning());
    QSignalSpy rebuilt(&view1, &CVolumeExploreView::driveTreeRefreshed);
    view1.Tree()->setFocus();
    QTest::keyClick(view1.Tree(), Qt::Key_F5);
    QTRY_VERIFY(rebuilt.count() > 0 && !view1.IsRescanning());
    std::shared_ptr<CVolume> reader;
    for (const auto& v : g_Computer->Volumes().Volumes())
      if (v->GetKind() == CVolume::kPhysicalDrive && platform::Utf16ToUtf8(v->Info().devicePath) == tree.dev("sdc"))
        reader = v;
    QVERIFY(reader);
    CFilesTreeModel& model = *view1.Tree()->Model();
    QVERIFY(model.IndexOfNode(reader->DeviceNodeId()).isValid());

    // The first run: the card image, loaded, through its sector pass.
    QVERIFY(w.LoadImage("card.img"));
    QTRY_VERIFY(w.NextEnabled());
    QVERIFY(w.ClickNext());
    QVERIFY(w.ClickNext());
    QVERIFY(w.ClickNext());
    QVERIFY(w.Type(CWizardMode_Step4::IDC_DESTINATION, QString::fromStdString(w.out.path() + "/")));
    QVERIFY(w.ClickNext());
    QCOMPARE(w.Page(), int(kStep5));
    QVERIFY(w.WaitForPassEnd());
    QVERIFY(w.ClickNext());
    QVERIFY(w.ClickNext());  // nothing recovered: the question, answered Yes
    QCOMPARE(w.Page(), int(kStep7));
    QVERIFY(w.WaitForPassEnd());

    // The reader goes: the drive list is read again and the change is posted.
    const QString readerName = model.IndexOfNode(reader->DeviceNodeId()).data().toString();
    tree.Unplug("sdc");
    g_Computer->Volumes().OnDeviceChange({});
    QTRY_VERIFY(!g_Computer->Volumes().FindByNodeId(reader->DeviceNodeId()));
    QTest::qWait(100);

    QVERIFY(w.ClickNext());
    QVERIFY(w.ClickNext());
    QCOMPARE(w.Page(), int(kFinish));
    QVERIFY(w.Click(CWizardMode_Finish::IDC_ANOTHER_DRIVE));
    QCOMPARE(w.Page(), int(kStep1));
    QApplication::processEvents();
    QVERIFY2(!model.IndexOfNode(reader->DeviceNodeId()).isValid(), qPrintable(readerName));
    const auto everyRowNamed = [&model] {
      QList<QModelIndex> rows;
      Rows(model, QModelIndex(), rows);
      QVERIFY(rows.size() >= 3);
      for (const QModelIndex& row : rows) {
        const QString name = row.data(Qt::DisplayRole).toString();
        QVERIFY2(!name.isEmpty(),
                 qPrintable(QStringLiteral("row %1 below %2").arg(row.row()).arg(row.parent().data().toString())));
        QVERIFY2(!row.data(Qt::DecorationRole).value<QIcon>().isNull(), qPrintable(name));
      }
    };
    everyRowNamed();
    if (QTest::currentTestFailed()) return;

    // A second run on the same partition, chosen with the first run's finds open
    // beneath it (choosing it clears them): back on this page its rows are those of
    // the second run, each with its name and icon.
    std::shared_ptr<CVolume> partition = g_Computer->AnalysedVolume();
    QVERIFY(partition);
    const QModelIndex item = model.IndexOfNode(partition->DeviceNodeId());
    QVERIFY(item.isValid());
    view1.Tree()->expand(item);
    QTRY_VERIFY(model.rowCount(item) > 0);
    test::WizardModeWorld::ClickTreeItem(view1, item);
    QTRY_VERIFY(w.NextEnabled());
    QVERIFY(w.ClickNext());
    QVERIFY(w.ClickNext());
    QVERIFY(w.ClickNext());
    QVERIFY(w.ClickNext());
    QCOMPARE(w.Page(), int(kStep5));
    QVERIFY(w.WaitForPassEnd());
    QVERIFY(w.ClickNext());
    QVERIFY(w.ClickNext());
    QCOMPARE(w.Page(), int(kStep7));
    QVERIFY(w.WaitForPassEnd());
    QVERIFY(w.ClickNext());
    QVERIFY(w.ClickNext());
    QVERIFY(w.Click(CWizardMode_Finish::IDC_ANOTHER_DRIVE));
    QCOMPARE(w.Page(), int(kStep1));
    QApplication::processEvents();
    everyRowNamed();
    if (QTest::currentTestFailed()) return;
    view1.Tree()->expandAll();
    QVERIFY(!test::SaveScreenshot(w.sheet, "wizards", "wizard_step1_second_run").isEmpty());
  }
};

VANDREL_QT_TEST(WizardModeSecondRunTest);
#include "WizardModeSecondRunTest.moc"
