// Abort in mid-job through the recovery command: the real recovery job and
// progress dialog, Abort clicked while files are being copied. The dialog never
// closes before the job has ended, and then says how many files were written and
// that the job was stopped. With the confirmation on, the job is held between
// files while "Are you sure you want to stop recovery?" is open (the real box,
// answered through the active modal window): No lets it go on to its end, Yes
// stops it there.
// (The explorer's roads over the fixture images: tests/mainframe/explorer/ExplorerEndToEndTest.)
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include <filesystem>

#include "app/MessageBox.h"
#include "dialogs/RecoveryCommands.h"
#include "dialogs/RecoveryProgressDlg.h"
#include "support/QtTestRegistry.h"
#include "support/Screenshot.h"
#include "tests/dialogs/RecoveryWorld.h"

namespace {

QString Text(QWidget* dialog, int id) { return controls::FindControlAs<QLabel>(dialog, id)->text(); }

int FilesIn(const std::string& folder) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.is_regular_file()) ++n;
  return n;
}

}  // namespace

class RecoveryAbortTest : public QObject {
  Q_OBJECT

 private slots:
  void AbortInMidJobOnASlowVolumeStopsAndLeavesNoThread() {
    test::RecoveryWorld world;
    std::vector<std::uint8_t> data(1 << 20, 0x5A);
    auto volume = world.MemoryVolume(data, std::chrono::milliseconds(60));
    CRecoveryCommands::Selection selection;
    for (int i = 0; i < 12; ++i) {
      const std::u16string name = platform::Utf8ToUtf16("part" + std::to_string(i) + ".bin");
      selection.push_back({volume, world.Add(*volume, 10 + i, name, 4096 + i * 65536, 60000)});
    }
    world.Settings().SetConfirmRecoveryAbort(0);
    bool aliveAfterAbort = false;
    QString endText;
    test::WhenModal<CRecoveryProgressDlg>([&](CRecoveryProgressDlg* progress) {
      auto* timer = new QTimer(progress);
      QObject::connect(timer, &QTimer::timeout, progress, [&, progress, timer] {
        if (!progress->IsEnded()) {
          if (RecoveryJob().CurrentIndex() < 2 || aliveAfterAbort) return;
          test::ClickControl(progress, 2);
          // The dialog stays until the job has ended.
          aliveAfterAbort = progress->isVisible();
          return;
        }
        timer->stop();
        endText = Text(progress, CRecoveryProgressDlg::IDC_CURRENT_OBJECT);
        test::ClickControl(progress, 1);
      });
      timer->start(10);
    });
    QCOMPARE(CRecoveryCommands::StartRecovery(&world.top, selection), 2);
    QVERIFY(aliveAfterAbort);
    QVERIFY(!RecoveryJob().IsThreadAlive());
    QVERIFY(world.Logged(u"Recovery aborted."));
    const int written = RecoveryJob().SuccessCount();
    QVERIFY(written >= 2);
    QVERIFY(written < 12);
    QCOMPARE(endText, QStringLiteral("Recovery aborted. %1 of 12 files recovered.").arg(written));
    QVERIFY(world.Logged(platform::Utf8ToUtf16("Recovery: " + std::to_string(written) + " of 12 files recovered.")));
    QVERIFY(!world.Logged(u"Recovery completed."));
    QCOMPARE(world.App().Progress().recoveryRunning.load(), 0);
  }

  // Six files; the third one's read hangs until released, so that Abort is
  // clicked while the job is in it. The question is then open while the job
  // finishes that file: it writes no further one until the answer.
  void TheQuestionHoldsTheCopyBetweenFiles_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("No: the job goes on") << false;
    QTest::newRow("Yes: the job stops") << true;
  }
  void TheQuestionHoldsTheCopyBetweenFiles() {
    QFETCH(bool, yes);
    test::RecoveryWorld world;
    std::vector<std::uint8_t> data(1 << 20);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 31 + i / 509);
    auto device = std::make_shared<MemoryBlockDevice>(data);
    device->InjectFault(2 * 16, MemoryBlockDevice::Fault::Hang);  // inside the third file
    auto volume = world.MemoryVolume({});
    volume->SetDeviceOpener([device](int&) -> std::shared_ptr<IBlockDevice> { return device; });
    volume->SetReadWaitPerSector(std::chrono::milliseconds(CVolume::kMaxReadWaitMs));
    CRecoveryCommands::Selection selection;
    for (int i = 0; i < 6; ++i)
      selection.push_back({volume, world.Add(*volume, 10 + i, platform::Utf8ToUtf16("f" + std::to_string(i) + ".bin"),
                                             i * 8192, 4096)});
    const std::string out = app::QStringToPath(app::ToQString(world.Settings().DestinationFolder()));
    world.Settings().SetConfirmRecoveryAbort(1);
    // The real message box, as a person sees it.
    const app::MessageBoxHandler scripted = app::SetMessageBoxHandler(nullptr);

    CRecovery& job = RecoveryJob();
    QString question, countWhileAsked, endText;
    int filesWhileAsked = -1;
    bool abortClicked = false, released = false, answered = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        // The question is up: the file being copied is finished, no next one begun.
        question = box->text();
        if (!released) {
          // The third file's read goes on (and no later read hangs: it may not
          // have begun yet).
          released = true;
          device->ClearFaults();
          device->ReleaseHangs();
        }
        if (!job.IsWaitingOnHold() || answered) return;
        answered = true;
        auto* progress = test::ShownWindow<CRecoveryProgressDlg>();
        progress->UpdateProgress();  // a tick of its timer, now that the job is held
        countWhileAsked = Text(progress, CRecoveryProgressDlg::IDC_OBJECTS_DONE);
        filesWhileAsked = FilesIn(out);
        test::SaveScreenshot(box, QStringLiteral("dialogs"), QStringLiteral("recovery_abort_question"));
        QTest::mouseClick(box->button(yes ? QMessageBox::Yes : QMessageBox::No), Qt::LeftButton);
        return;
      }
      auto* progress = qobject_cast<CRecoveryProgressDlg*>(modal);
      if (!progress) return;
      if (!progress->IsEnded()) {
        // Abort while the job is in the third file's read.
        if (!abortClicked && job.CurrentIndex() == 2) {
          abortClicked = true;
          QTimer::singleShot(0, progress, [progress] { test::ClickControl(progress, 2); });
        }
        return;
      }
      driver.stop();
      endText = Text(progress, CRecoveryProgressDlg::IDC_CURRENT_OBJECT);
      test::SaveScreenshot(progress, QStringLiteral("dialogs"),
                           yes ? QStringLiteral("recovery_progress_239_aborted")
                               : QStringLiteral("recovery_progress_239_completed"));
      test::ClickControl(progress, 1);
    });
    driver.start(20);
    const int result = CRecoveryCommands::StartRecovery(&world.top, selection);
    app::SetMessageBoxHandler(scripted);

    QCOMPARE(question, QStringLiteral("Are you sure you want to stop recovery?"));
    QCOMPARE(countWhileAsked, QStringLiteral("3 of 6"));
    QCOMPARE(filesWhileAsked, 3);
    QVERIFY(!job.IsThreadAlive());
    QVERIFY(!job.IsHeld());
    if (yes) {
      QCOMPARE(result, 2);
      QCOMPARE(job.SuccessCount(), 3);
      QCOMPARE(FilesIn(out), 3);
      QCOMPARE(endText, QStringLiteral("Recovery aborted. 3 of 6 files recovered."));
      const auto lines = world.Computer().GetLog().Lines();
      QCOMPARE(lines[lines.size() - 2], std::u16string(u"Recovery aborted."));
      QCOMPARE(lines.back(), std::u16string(u"Recovery: 3 of 6 files recovered."));
    } else {
      QCOMPARE(result, 1);
      QCOMPARE(job.SuccessCount(), 6);
      QCOMPARE(FilesIn(out), 6);
      QCOMPARE(endText, QStringLiteral("Recovery completed. 6 of 6 files recovered."));
      QVERIFY(!world.Logged(u"Recovery aborted."));
      QCOMPARE(world.Computer().GetLog().Lines().back(), std::u16string(u"Recovery completed."));
    }
  }
};
VANDREL_QT_TEST(RecoveryAbortTest);

#include "RecoveryAbortTest.moc"
