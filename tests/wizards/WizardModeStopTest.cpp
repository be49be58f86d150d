// What the wizard does when the person changes their mind or the destination
// can't take the files, with the auto-pilot on:
//   - Stop during the sector pass asks "Are you sure you want to stop scanning?"
//     (the real box, answered through the active modal window) while the pass
//     goes on, held at a read that blocks until released. No: the pass runs to its
//     end and the auto-pilot goes on to the summary. Yes: the pass ends with
//     "Operation aborted. Incomplete drive analysis!", the page shows where it
//     stopped, and the auto-pilot halts there saying so. The pass ending by itself
//     while the question is open: the box closes itself, the page shows the whole
//     pass, and the auto-pilot halts (the person asked to stop).
//   - A destination that can't take a file is refused on the destination page;
//     one where a folder of the found files can't take them lets the others be
//     written, says how many failed and why, and halts the auto-pilot on its page;
//     the summary counts the files written;
//   - a recovery from Step 6 that writes some or none of its files ends with the
//     progress dialog's bar at the files written and the summary headed by how it
//     ended.
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTest>

#include <cstring>
#include <filesystem>

#include "app/MessageBox.h"
#include "app/QtText.h"
#include "controls/Label.h"
#include "engine/device/MemoryBlockDevice.h"
#include "engine/records/AppSettings.h"
#include "engine/records/ProgramLog.h"
#include "support/QtTestRegistry.h"
#include "support/Screenshot.h"
#include "support/UnwritableFolderRows.h"
#include "tests/wizards/WizardModeTestSupport.h"
#include "wizards/WizardModeLogEdit.h"
#include "wizards/WizardModeProgressPage.h"
#include "wizards/WizardModeResultsPage.h"
#include "wizards/WizardMode_Finish.h"
#include "wizards/WizardMode_Step3.h"
#include "wizards/WizardMode_Step4.h"
#include "wizards/WizardMode_Step5.h"
#include "wizards/WizardMode_Step7.h"

namespace {

enum Page { kStep0, kStep1, kStep2, kStep3, kStep4, kStep5, kStep6, kStep7, kStep8, kFinish };

using test::LabelText;

// The program's log lines.
std::vector<std::u16string> Lines() { return g_Computer->GetLog().Lines(); }
bool Logged(std::u16string_view text) {
  for (const std::u16string& line : Lines())
    if (line.find(text) != std::u16string::npos) return true;
  return false;
}
// The index of the last line holding `text`, -1 when none does.
int LastLine(std::u16string_view text) {
  const auto lines = Lines();
  for (int i = int(lines.size()) - 1; i >= 0; --i)
    if (lines[std::size_t(i)].find(text) != std::u16string::npos) return i;
  return -1;
}

// Lets a held read go, and no later read hang (the read may not have begun yet).
void LetGo(MemoryBlockDevice& device) {
  device.ClearFaults();
  device.ReleaseHangs();
}

// fat16.img as the wizard's drive, its reads through a device whose fourth 2 MB
// block (free space) blocks until released.
std::shared_ptr<CVolume> HeldFat16(std::shared_ptr<MemoryBlockDevice>& device) {
  device = std::make_shared<MemoryBlockDevice>(test::FileBytes(test::FixtureImage("fat16.img")));
  device->InjectFault(3 * 4096 + 8, MemoryBlockDevice::Fault::Hang);
  std::shared_ptr<CVolume> v = g_Computer->OpenImageFile(platform::Utf8ToUtf16(test::FixtureImage("fat16.img")));
  if (!v) return nullptr;
  v->SetDeviceOpener([device](int&) -> std::shared_ptr<IBlockDevice> { return device; });
  v->SetReadWaitPerSector(std::chrono::milliseconds(CVolume::kMaxReadWaitMs));
  v->Close();
  g_Computer->SetSelectedVolume(v);
  g_Computer->SetAnalysedVolume(v);
  g_Computer->SetScannedVolume(v);
  return v;
}

}  // namespace

class WizardModeStopTest : public QObject {
  Q_OBJECT

 private slots:
  void StopAsksAndThePassGoesOnUntilYes_data() {
    QTest::addColumn<int>("answer");  // 0 No, 1 Yes, 2 none: the pass ends first
    QTest::newRow("No") << 0;
    QTest::newRow("Yes") << 1;
    QTest::newRow("the pass ends while asked") << 2;
  }
  void StopAsksAndThePassGoesOnUntilYes() {
    QFETCH(int, answer);
    test::WizardModeWorld w;
    QVERIFY(w.Start());
    w.Settings().SetConfirmScanAbort(1);
    w.Settings().SetAutoRecover(1);
    w.Settings().SetDestinationFolder(app::ToU16(QString::fromStdString(w.out.path() + "/")));
    std::shared_ptr<MemoryBlockDevice> device;
    std::shared_ptr<CVolume> v = HeldFat16(device);
    QVERIFY(v);
    struct Release {
      std::shared_ptr<MemoryBlockDevice>& device;
      ~Release() { LetGo(*device); }
    } release{device};
    // The sector pass alone, started by its page and held at the fourth block.
    w.sheet->Step5()->SetStartPending(false);
    QVERIFY(w.sheet->SetActivePage(int(kStep7)));
    CWizardMode_Step7* step7 = w.sheet->Step7();
    QTRY_VERIFY_WITH_TIMEOUT(GetScanProgress().current.load() >= 3 * 4096 / 2, 20000);
    QVERIFY(GetScanProgress().IsRunning());

    // Stop: the real question, answered through the active modal window.
    const app::MessageBoxHandler scripted = app::SetMessageBoxHandler(nullptr);
    QString question;
    bool runningWhileAsked = false, abortWhileAsked = true, answeredLate = false;
    QPointer<QMessageBox> shown;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box && !shown) {
        shown = box;
        question = box->text();
        QApplication::processEvents();
        // The pass goes on while the question is open; nothing is said stopped.
        runningWhileAsked = GetScanProgress().IsRunning() && v->IsAnalysing();
        abortWhileAsked = Logged(u"Operation aborted");
        test::SaveScreenshot(w.sheet, QStringLiteral("wizards"), QStringLiteral("wizard_step7_stop_question"));
        if (answer == 2) {
          LetGo(*device);  // nobody answers: the pass ends by itself
          QTimer::singleShot(30000, box, [box, &answeredLate] {
            answeredLate = true;
            box->done(QMessageBox::No);
          });
        } else {
          QTest::mouseClick(box->button(answer == 1 ? QMessageBox::Yes : QMessageBox::No), Qt::LeftButton);
        }
      }
    });
    driver.start(20);
    QVERIFY(w.Click(CWizardModeProgressPage::IDC_STOP));
    driver.stop();
    app::SetMessageBoxHandler(scripted);
    QCOMPARE(question, QStringLiteral("Are you sure you want to stop scanning?"));
    QVERIFY(runningWhileAsked);
    QVERIFY(!abortWhileAsked);

    if (answer == 0) {
      // No: the pass runs on; released, it ends by itself and the auto-pilot
      // goes on to the summary.
      QVERIFY(GetScanProgress().IsRunning());
      QCOMPARE(LabelText(step7, CWizardModeProgressPage::IDC_STATUS), QStringLiteral("Busy"));
      LetGo(*device);
      QTRY_VERIFY_WITH_TIMEOUT(w.Page() == int(kFinish), 120000);
      RecoveryJob().Join();
      QVERIFY(!Logged(u"Operation aborted"));
      QVERIFY(!Logged(u"Auto pilot:"));
      QCOMPARE(LabelText(w.sheet->ActivePage(), CWizardMode_Finish::IDC_RECOVERED),
               QString::number(test::FilesUnder(w.out.path()).size()));
      return;
    }
    // Released, the read in hand completes; a stopped pass reads no further block.
    if (answer == 1) LetGo(*device);
    QVERIFY(w.WaitForPassEnd());
    QTest::qWait(2 * CWizardModeProgressPage::kTimerPeriodMs);
    // The auto-pilot halts on this page, says why, and recovers nothing.
    QCOMPARE(w.Page(), int(kStep7));
    QVERIFY(!Logged(u"Recovery started."));
    QVERIFY(test::FilesUnder(w.out.path()).empty());
    step7->LogEdit()->Flush();
    const QString pageLog = step7->LogEdit()->toPlainText();
    const qint64 current = LabelText(step7, CWizardMode_Step7::IDC_CURRENT_CLUSTER).toLongLong();
    const qint64 total = LabelText(step7, CWizardMode_Step7::IDC_TOTAL_CLUSTERS).toLongLong();
    QProgressBar* bar = step7->Bar();
    QVERIFY(total > 0);
    test::SaveScreenshot(w.sheet, QStringLiteral("wizards"),
                         answer == 1 ? QStringLiteral("wizard_step7_stopped") : QStringLiteral("wizard_step7_ended_at_stop"));
    if (answer == 1) {
      // Yes: the pass's last line says it was aborted; the page shows where.
      const int aborted = LastLine(u"Operation aborted. Incomplete drive analysis!");
      QVERIFY(aborted >= 0);
      QVERIFY(aborted > LastLine(u"Analysis duration:"));
      QVERIFY(pageLog.contains(QStringLiteral("Operation aborted. Incomplete drive analysis!")));
      QVERIFY(pageLog.contains(QString::fromStdU16String(CWizardModeProgressPage::kAutoPilotStoppedText)));
      QVERIFY2(current > 0 && current < total, qPrintable(QStringLiteral("%1 of %2").arg(current).arg(total)));
      QVERIFY(bar->value() > 0 && bar->value() < bar->maximum());
    } else {
      // The pass ended by itself while the question was open: the box closed by
      // itself, the whole pass shows, nothing says it was aborted.
      QVERIFY(!answeredLate);
      QVERIFY(!Logged(u"Operation aborted"));
      QVERIFY(pageLog.contains(QString::fromStdU16String(CWizardModeProgressPage::kAutoPilotHaltedText)));
      QCOMPARE(current, total);
      QCOMPARE(bar->value(), bar->maximum());
    }
  }

  // The destination page refuses a folder no file can be written into; a
  // destination where one folder of the found files can't take them lets the
  // others be written, and its message halts the auto-pilot on the file-system
  // pass's page. The summary counts the files written.
  void AnUnwritableDestinationIsRefusedAndAFailedFileHaltsTheAutoPilot_data() {
    test::AddUnwritableFolderRows();
  }
  void AnUnwritableDestinationIsRefusedAndAFailedFileHaltsTheAutoPilot() {
    test::WizardModeWorld w;
    const std::string locked = w.out / "locked";
    const std::string good = w.out / "good";
    std::filesystem::create_directories(locked);
    std::filesystem::create_directories(good + "/Old Projects");
    VANDREL_UNWRITABLE_FOLDER(lockedFolder, locked);
    test::UnwritableFolder lockedInside(good + "/Old Projects", test::UnwritableFolder::Way(way));
    QVERIFY(lockedInside.Made());
    const QString why = QString::fromLocal8Bit(std::strerror(lockedFolder.Errno()));

    QVERIFY(w.Start());
    QVERIFY(w.ClickNext());
    QVERIFY(w.LoadImage("fat16.img"));
    QTRY_VERIFY(w.NextEnabled());
    QVERIFY(w.ClickNext());
    QVERIFY(w.ClickNext());
    QVERIFY(w.ClickNext());
    QCOMPARE(w.Page(), int(kStep4));
    QVERIFY(w.Click(CWizardMode_Step4::IDC_AUTO_RECOVER));
    QVERIFY(w.Type(CWizardMode_Step4::IDC_DESTINATION, QString::fromStdString(locked + "/")));
    QVERIFY(w.ClickNext());
    // Refused on the page, saying why.
    QCOMPARE(w.Page(), int(kStep4));
    QCOMPARE(w.boxes.shown.size(), 1);
    QCOMPARE(w.boxes.shown[0].text, QStringLiteral("\nCan't write into folder:\n\"%1/\"\n\n%2")
                                        .arg(QString::fromStdString(locked), why));

    // A destination that takes files, but not in its folder "Old Projects".
    QVERIFY(w.Type(CWizardMode_Step4::IDC_DESTINATION, QString::fromStdString(good + "/")));
    QVERIFY(w.ClickNext());
    QCOMPARE(w.Page(), int(kStep5));
    // The pass, then the auto-pilot's recovery: its end says how many files failed
    // and why, and the wizard stays on this page.
    QTRY_VERIFY_WITH_TIMEOUT(w.boxes.shown.size() == 2, 60000);
    QVERIFY(w.WaitForPassEnd());
    RecoveryJob().Join();
    QTest::qWait(300);
    QCOMPARE(w.Page(), int(kStep5));
    const QString box = w.boxes.shown[1].text;
    QVERIFY2(box.startsWith(QStringLiteral("3 of ")) && box.contains(QStringLiteral(" files could not be recovered: ") + why),
             qPrintable(box));
    const std::set<std::string> written = test::FilesUnder(good);
    QVERIFY(!written.empty());
    for (const std::string& f : written) QVERIFY2(f.rfind("Old Projects/", 0) != 0, f.c_str());
    QCOMPARE(RecoveryJob().FailedCount(), 3);
    QCOMPARE(w.sheet->RecoveredCount(), int(written.size()));
    QVERIFY(!Logged(u"Recovery completed."));

    // On by hand to the summary: it counts the files written.
    QVERIFY(w.ClickNext());
    QCOMPARE(w.Page(), int(kStep6));
    w.Settings().SetAutoRecover(0);
    QVERIFY(w.ClickNext());
    QCOMPARE(w.Page(), int(kStep7));
    QVERIFY(w.WaitForPassEnd());
    QVERIFY(w.ClickNext());
    QVERIFY(w.ClickNext());
    QCOMPARE(w.Page(), int(kFinish));
    QCOMPARE(LabelText(w.sheet->ActivePage(), CWizardMode_Finish::IDC_RECOVERED), QString::number(written.size()));
  }

  // A recovery from Step 6 where a folder of the found files can't take them: the
  // progress dialog ends with its total bar at the files written (never full for
  // a part of them), and the summary's heading says how the recovery ended.
  void APartialRecoveryShowsWhatWasWritten_data() {
    QTest::addColumn<QString>("chosen");  // what is selected on Step 6
    QTest::newRow("some files written") << QStringLiteral(".");
    QTest::newRow("none written") << QStringLiteral("Old Projects");
  }
  void APartialRecoveryShowsWhatWasWritten() {
    QFETCH(QString, chosen);
    test::WizardModeWorld w;
    const std::string good = w.out / "good";
    std::filesystem::create_directories(good + "/Old Projects");
    std::unique_ptr<test::UnwritableFolder> locked;
    for (const test::UnwritableFolder::Way way : test::UnwritableFolder::kWays) {
      locked = std::make_unique<test::UnwritableFolder>(good + "/Old Projects", way);
      if (locked->Made()) break;
    }
    if (!locked->Made()) QSKIP(qPrintable(QString::fromStdString("no way to make a folder refuse files: " + locked->Why())));

    QVERIFY(w.Start());
    QVERIFY(w.ClickNext());
    QVERIFY(w.LoadImage("fat16.img"));
    QTRY_VERIFY(w.NextEnabled());
    QVERIFY(w.ClickNext());
    QVERIFY(w.ClickNext());
    QVERIFY(w.ClickNext());
    QVERIFY(w.Type(CWizardMode_Step4::IDC_DESTINATION, QString::fromStdString(good + "/")));
    QVERIFY(w.ClickNext());
    QVERIFY(w.WaitForPassEnd());
    QVERIFY(w.ClickNext());
    QCOMPARE(w.Page(), int(kStep6));
    CVolumeExploreView& view6 = w.Step6AtRoot();
    if (chosen == QStringLiteral(".")) {
      // Everything in the root folder: its first row clicked, then Ctrl+A.
      QCOMPARE(test::WizardModeWorld::ClickListRows(view6, {QStringLiteral("Old Projects")}), 1);
      QTest::keyClick(view6.List(), Qt::Key_A, Qt::ControlModifier);
      QVERIFY(view6.List()->selectionModel()->selectedRows().size() > 1);
    } else {
      QCOMPARE(test::WizardModeWorld::ClickListRows(view6, {chosen}), 1);
    }

    // Recover...: the options dialog's OK, then the progress dialog as it ends.
    const auto options = test::WhenShown<COnRecoveryDlg>([](COnRecoveryDlg* dialog) {
      QTest::mouseClick(controls::FindControlAs<QPushButton>(dialog, 1), Qt::LeftButton);
    });
    int barValue = -1, barMaximum = -1;
    QString done;
    QTimer atTheEnd;
    QObject::connect(&atTheEnd, &QTimer::timeout, [&] {
      auto* progress = test::ShownTopLevel<CRecoveryProgressDlg>();
      if (!progress || !progress->IsEnded() || !progress->isVisible() || barValue >= 0) return;
      auto* bar = controls::FindControlAs<QProgressBar>(progress, CRecoveryProgressDlg::IDC_TOTAL_BAR);
      barValue = bar->value();
      barMaximum = bar->maximum();
      done = LabelText(progress, CRecoveryProgressDlg::IDC_OBJECTS_DONE);
      test::SaveScreenshot(progress, QStringLiteral("wizards"),
                           chosen == QStringLiteral(".") ? QStringLiteral("recovery_progress_partial")
                                                         : QStringLiteral("recovery_progress_none_written"));
      QTest::mouseClick(controls::FindControlAs<QPushButton>(progress, 1), Qt::LeftButton);
    });
    atTheEnd.start(20);
    const int runs = w.recoveriesEnded;
    QVERIFY(w.Click(CWizardModeResultsPage::IDC_RECOVER));
    QTRY_VERIFY_WITH_TIMEOUT(w.recoveriesEnded > runs && !test::ShownTopLevel<CRecoveryProgressDlg>(), 60000);
    RecoveryJob().Join();
    CRecovery& job = RecoveryJob();
    const int written = int(test::FilesUnder(good).size());
    QCOMPARE(job.SuccessCount(), written);
    QCOMPARE(job.FailedCount(), 3);
    QCOMPARE(done, QStringLiteral("%1 of %2").arg(written).arg(job.FileCount()));
    QCOMPARE(barMaximum, job.FileCount());
    QCOMPARE(barValue, written);
    QVERIFY(barValue < barMaximum);

    // On to the summary (the passes' questions answered Yes).
    QVERIFY(w.ClickNext());
    QCOMPARE(w.Page(), int(kStep7));
    QVERIFY(w.WaitForPassEnd());
    QVERIFY(w.ClickNext());
    QVERIFY(w.ClickNext());
    QCOMPARE(w.Page(), int(kFinish));
    QCOMPARE(LabelText(w.sheet->ActivePage(), CWizardMode_Finish::IDC_RECOVERED), QString::number(written));
    const QString heading = w.sheet->Finish()->HeaderTitle();
    QCOMPARE(heading, QStringLiteral("Step 9 of 9: Recovery %1: %2 of %3 files recovered")
                          .arg(written == 0 ? QStringLiteral("failed") : QStringLiteral("incomplete"))
                          .arg(written)
                          .arg(job.FileCount()));
    QVERIFY(!test::SaveScreenshot(w.sheet, "wizards",
                                  written == 0 ? "wizard_finish_none_written" : "wizard_finish_partial")
                 .isEmpty());
  }
};

VANDREL_QT_TEST(WizardModeStopTest);
#include "WizardModeStopTest.moc"
