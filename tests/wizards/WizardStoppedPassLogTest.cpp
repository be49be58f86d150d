// Stop in the wizard while a pass works, held at a read that blocks until
// released: the file-system pass of Step 5 and the sector pass of Step 7, each
// reached by clicks and stopped with its Stop button (the question answered Yes).
// What each page's log shows, and the program's log: from the pass's first line
// on nothing says "completed"; its count line says it stopped, and its last line
// says the analysis was aborted.
#include <QTest>

#include "engine/records/AppSettings.h"
#include "engine/records/ProgramLog.h"
#include "support/HeldDrive.h"
#include "support/QtTestRegistry.h"
#include "support/Screenshot.h"
#include "tests/wizards/WizardModeTestSupport.h"
#include "wizards/WizardModeLogEdit.h"
#include "wizards/WizardModeProgressPage.h"
#include "wizards/WizardMode_Step3.h"
#include "wizards/WizardMode_Step4.h"
#include "wizards/WizardMode_Step5.h"
#include "wizards/WizardMode_Step7.h"

namespace {

enum Page { kStep0, kStep1, kStep2, kStep3, kStep4, kStep5, kStep6, kStep7 };

// The lines of `lines` from the last one holding `start` on.
QStringList From(const QStringList& lines, const QString& start) {
  for (int i = int(lines.size()) - 1; i >= 0; --i)
    if (lines[i].contains(start)) return lines.mid(i);
  return {};
}

// A stopped pass's lines: nothing says completed, the count line says stopped,
// the last says aborted. The drive watch's lines (this machine's drives coming
// and going meanwhile) are no part of the pass.
void CheckStopped(QStringList pass, const char* where) {
  pass.removeIf([](const QString& line) {
    return line.endsWith(QStringLiteral("Medium connected!")) || line.endsWith(QStringLiteral("Medium removed!"));
  });
  QVERIFY2(!pass.isEmpty(), where);
  for (const QString& line : pass) QVERIFY2(!line.contains(QStringLiteral("completed")), qPrintable(line));
  QVERIFY2(!pass.filter(QStringLiteral("Analysis stopped. Found ")).isEmpty(), qPrintable(pass.join('\n')));
  QCOMPARE(pass.last(), QStringLiteral("Operation aborted. Incomplete drive analysis!"));
}

QStringList ProgramLogLines() {
  QStringList lines;
  for (const auto& l : g_Computer->GetLog().Lines()) lines << QString::fromStdU16String(l);
  return lines;
}

QStringList PageLog(CWizardModeProgressPage* page) {
  page->LogEdit()->Flush();
  return page->LogEdit()->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

class WizardStoppedPassLogTest : public QObject {
  Q_OBJECT

 private slots:
  void AStoppedPassNeverSaysItCompleted() {
    test::WizardModeWorld w;  // its boxes answer Yes: the stop question too
    QVERIFY(w.Start());
    w.Settings().SetConfirmScanAbort(1);
    w.Settings().SetAutoRecover(0);
    QVERIFY(w.ClickNext());
    QCOMPARE(w.Page(), int(kStep1));
    QVERIFY(w.LoadImage("fat16.img"));
    QTRY_VERIFY(w.NextEnabled());
    QVERIFY(w.ClickNext());
    QCOMPARE(w.Page(), int(kStep2));
    // The loaded drive read from memory, where a read can be held: first the root
    // folder (sector 66), which the file-system pass reads.
    std::shared_ptr<CVolume> volume = CWizardMode_Main::CurrentVolume();
    QVERIFY(volume);
    test::HeldDrive held(*volume, test::FileBytes(test::FixtureImage("fat16.img")), 66);
    // Stop clicked while the pass is held; its end awaited, then its lines looked at.
    auto stopHeldPass = [&](const QString& passStart, const QString& shot) {
      QTRY_VERIFY_WITH_TIMEOUT(held.Holding(), 60000);
      QVERIFY(w.Click(CWizardModeProgressPage::IDC_STOP));
      held.LetGo();
      QVERIFY(w.WaitForPassEnd());
      QTest::qWait(2 * CWizardModeProgressPage::kTimerPeriodMs);
      auto* page = static_cast<CWizardModeProgressPage*>(w.sheet->ActivePage());
      CheckStopped(From(PageLog(page), passStart), "the page's log");
      CheckStopped(From(ProgramLogLines(), passStart), "the program's log");
      QVERIFY(!test::SaveScreenshot(w.sheet, QStringLiteral("wizards"), shot).isEmpty());
    };

    QVERIFY(w.ClickNext());
    QCOMPARE(w.Page(), int(kStep3));
    QVERIFY(w.Click(CWizardMode_Step3::IDC_FREE_SPACE));
    QVERIFY(w.ClickNext());
    QCOMPARE(w.Page(), int(kStep4));
    QVERIFY(w.Type(CWizardMode_Step4::IDC_DESTINATION, QString::fromStdString(w.out.path() + "/")));
    QVERIFY(w.ClickNext());
    QCOMPARE(w.Page(), int(kStep5));

    // Step 5: the file-system pass held at the root folder, then Stop.
    stopHeldPass(QStringLiteral("Beginning file system analysis."), QStringLiteral("wizard_step5_stopped"));
    if (QTest::currentTestFailed()) return;

    // Step 7: the sector pass held in the free space (its fourth 2 MB block).
    held.Hold(3 * 4096 + 8);
    QVERIFY(w.ClickNext());
    QCOMPARE(w.Page(), int(kStep6));
    QVERIFY(w.ClickNext());  // "go on to the deep scan anyway?" Yes
    QCOMPARE(w.Page(), int(kStep7));
    stopHeldPass(QStringLiteral("Starting drive sector analysis"), QStringLiteral("wizard_step7_stopped_log"));
  }
};

VANDREL_QT_TEST(WizardStoppedPassLogTest);
#include "WizardStoppedPassLogTest.moc"
