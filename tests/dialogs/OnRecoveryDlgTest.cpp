// The recovery options dialog (237): Browse and its trailing separator, OK with a
// destination on the source drive (a fake device tree) and with a good one, the
// settings it edits and the one it leaves alone, and its look.
#include <QCheckBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTextBrowser>
#include <QTest>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <filesystem>

#include "app/HelpWindow.h"
#include "controls/Bitmaps.h"
#include "controls/Label.h"
#include "dialogs/OnRecoveryDlg.h"
#include "support/FakeBlockTree.h"
#include "support/QtTestRegistry.h"
#include "support/Screenshot.h"
#include "support/UnwritableFolderRows.h"
#include "tests/dialogs/RecoveryWorld.h"

namespace {

// A block device node of this machine, to stand for the drive being recovered
// from (the fake tree says which disk it belongs to).
std::string AnyBlockNode() {
  // Stays empty when /dev can't be opened or holds no block node, and the caller then skips its
  // test.
  std::string found;
  if (DIR* d = opendir("/dev")) {
    // Takes the first block node that readdir yields, in directory order, so the node chosen can
    // differ between machines; the test uses only its st_rdev.
    while (dirent* e = readdir(d)) {
      const std::string path = std::string("/dev/") + e->d_name;
      struct stat st{};
      // stat follows symlinks, so a link in /dev that points at a block device also counts.
      if (stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
        found = path;
        break;
      }
    }
    closedir(d);
  }
  return found;
}

// Formats a device number as major:minor; for example, major 8 and minor 1 give "8:1", the same
// form the fake tree's Disk and Partition calls are given literally further down.
std::string DevText(dev_t dev) { return std::to_string(major(dev)) + ":" + std::to_string(minor(dev)); }

}  // namespace

class OnRecoveryDlgTest : public QObject {
  Q_OBJECT

 private slots:
  // Each row pairs what the folder picker returns with what the field must then show: a separator
  // is added only when one is missing, root stays "/", and an empty pick leaves the starting
  // folder.
  void BrowseAppendsOneSeparator_data() {
    QTest::addColumn<QString>("picked");
    QTest::addColumn<QString>("shown");
    QTest::newRow("folder") << "/out" << "/out/";
    QTest::newRow("folder with separator") << "/out/" << "/out/";
    QTest::newRow("root") << "/" << "/";
    QTest::newRow("picker cancelled") << "" << "/start/here/";
  }
  void BrowseAppendsOneSeparator() {
    QFETCH(QString, picked);
    QFETCH(QString, shown);
    test::RecoveryWorld world;
    world.Settings().SetDestinationFolder(u"/start/here/");
    // Queues the one answer the world's picker gives to the Browse click below.
    world.picks.push_back(picked);
    COnRecoveryDlg dialog(&world.top);
    dialog.show();
    auto* edit = controls::FindControlAs<QLineEdit>(&dialog, COnRecoveryDlg::IDC_DESTINATION);
    QVERIFY(edit);
    QCOMPARE(edit->text(), QStringLiteral("/start/here/"));
    test::ClickControl(&dialog, COnRecoveryDlg::IDC_BROWSE);
    // The picker is opened exactly once, with an empty title, starting at the stored folder.
    QCOMPARE(world.pickerTitles, QStringList{QString()});  // no title text
    QCOMPARE(world.pickerStarts, QStringList{QStringLiteral("/start/here/")});
    QCOMPARE(edit->text(), shown);
    // Browse writes the settings at once, since no OK is pressed in this test.
    QCOMPARE(app::ToQString(world.Settings().DestinationFolder()), shown);
    QVERIFY(dialog.isVisible());
  }

  // Settings still hold 1 here, so if Browse reloaded the controls from settings it would check
  // the box again and lose the user's unstored toggle.
  void BrowseKeepsAnUnsavedCheckBoxChange() {
    test::RecoveryWorld world;
    world.Settings().SetKeepFolderStructure(1);
    world.picks.push_back(QStringLiteral("/elsewhere"));
    COnRecoveryDlg dialog(&world.top);
    dialog.show();
    auto* keep = controls::FindControlAs<QCheckBox>(&dialog, COnRecoveryDlg::IDC_KEEP_FOLDER_STRUCTURE);
    QVERIFY(keep && keep->isChecked());
    test::Click(keep);
    QVERIFY(!keep->isChecked());
    test::ClickControl(&dialog, COnRecoveryDlg::IDC_BROWSE);
    QVERIFY(!keep->isChecked());
  }

  void OkOnTheSourceDriveStaysOpenAndAGoodDestinationPostsOnce() {
    test::RecoveryWorld world;
    const std::string node = AnyBlockNode();
    struct stat destination{}, source{};
    // Skips rather than fails where no block node exists or the node can't be stat'ed.
    if (node.empty() || stat(node.c_str(), &source) != 0) QSKIP("no block device node to stand for the source");
    // A device with major 0 is treated as lying on no block device, which no disk entry in a fake
    // tree could match.
    if (stat(world.dir.path().c_str(), &destination) != 0 || major(destination.st_dev) == 0)
      QSKIP("the temporary folder lies on no block device here");

    // The fake tree: the source node is a partition of the disk the destination
    // lies on.
    test::FakeBlockTree same;
    // Disk vdz is keyed by the device the temporary folder lies on, and vdz1 by the node's st_rdev
    // (the device it is, not the one it lies on), so destination and source resolve to one disk.
    same.Disk("vdz", DevText(destination.st_dev), 1 << 20);
    same.Partition("vdz", "vdz1", DevText(source.st_rdev), 1, 2048, 1 << 19);
    world.Computer().SetBlockDeviceTree(same.Tree());
    // The scanned volume is the source: a physical drive whose path is the chosen block node.
    auto disk = std::make_shared<CVolume>(CVolume::kPhysicalDrive);
    disk->SetDevicePath(platform::Utf8ToUtf16(node));
    world.Computer().SetScannedVolume(disk);

    // Both start at 1 so the second half can tell which of them the dialog changes.
    world.Settings().SetAutoRecover(1);
    world.Settings().SetKeepFolderStructure(1);
    COnRecoveryDlg dialog(&world.top);
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    auto* edit = controls::FindControlAs<QLineEdit>(&dialog, COnRecoveryDlg::IDC_DESTINATION);
    // A folder that does not exist yet under the temporary folder, which the fake tree puts on the
    // source's disk.
    const QString typed = QString::fromStdString(world.dir / "on the source");
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    // Toggles keep-folder-structure from 1 to 0; the accepted OK below must store this 0.
    test::ClickControl(&dialog, COnRecoveryDlg::IDC_KEEP_FOLDER_STRUCTURE);
    test::ClickControl(&dialog, 1);
    // Gives any queued close or recovery request time to arrive before asserting that none did.
    QTest::qWait(50);
    QVERIFY(dialog.isVisible());
    QCOMPARE(finished.count(), 0);
    QCOMPARE(edit->text(), typed);
    QCOMPARE(world.top.startRecovery, 0);
    // Exactly one message box was shown, and it must be the same-drive warning.
    QCOMPARE(world.boxes.shown.size(), 1);
    QVERIFY(world.boxes.shown[0].text.startsWith(QStringLiteral("The distination folder is on the same drive")));
    // The refused OK must not create the typed folder.
    QVERIFY(!std::filesystem::exists(world.dir / "on the source"));

    // The source now on another disk: the folder is made, the recovery asked for
    // once, and the wizard's AutoRecover left as it was.
    test::FakeBlockTree other;
    // Same destination disk, but the source partition now hangs under a second disk sdq, so the
    // two drives differ.
    other.Disk("vdz", DevText(destination.st_dev), 1 << 20);
    other.Disk("sdq", "259:77", 1 << 20);
    other.Partition("sdq", "sdq1", DevText(source.st_rdev), 1, 2048, 1 << 19);
    world.Computer().SetBlockDeviceTree(other.Tree());
    const QString good = QString::fromStdString(world.dir / "good/place");
    edit->selectAll();
    QTest::keyClicks(edit, good);
    test::ClickControl(&dialog, 1);
    // QTRY polls because the recovery request may arrive only once the event loop runs, not inside
    // the click.
    QTRY_COMPARE(world.top.startRecovery, 1);
    QCOMPARE(finished.count(), 1);
    // Result 1 is QDialog::Accepted.
    QCOMPARE(finished.at(0).at(0).toInt(), 1);
    // OK creates the missing folder, including its intermediate level.
    QVERIFY(std::filesystem::is_directory(world.dir / "good/place"));
    QCOMPARE(app::ToQString(world.Settings().DestinationFolder()), good);
    QCOMPARE(world.Settings().KeepFolderStructure(), 0);
    QCOMPARE(world.Settings().AutoRecover(), 1);
    // Waits again to show the request is not repeated.
    QTest::qWait(50);
    QCOMPARE(world.top.startRecovery, 1);
    // Drops the volume this test set on the computer.
    world.Computer().SetScannedVolume(nullptr);
  }

  // A folder no file can be written into is refused at OK, saying why, before
  // any recovery starts; the dialog stays open with the user's text.
  void OkOnAFolderThatCantTakeFilesStaysOpenAndSaysWhy_data() {
    test::AddUnwritableFolderRows();
  }
  void OkOnAFolderThatCantTakeFilesStaysOpenAndSaysWhy() {
    test::RecoveryWorld world;
    const std::string folder = world.dir / "locked";
    std::filesystem::create_directories(folder);
    // Makes the folder unwritable for the current row; locked.Errno() then gives the error used to
    // build the expected reason below.
    VANDREL_UNWRITABLE_FOLDER(locked, folder);
    COnRecoveryDlg dialog(&world.top);
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    auto* edit = controls::FindControlAs<QLineEdit>(&dialog, COnRecoveryDlg::IDC_DESTINATION);
    // The typed text ends in a separator, and the message must quote it exactly as typed.
    const QString typed = QString::fromStdString(folder + "/");
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    test::ClickControl(&dialog, 1);
    QTest::qWait(50);
    QVERIFY(dialog.isVisible());
    QCOMPARE(finished.count(), 0);
    QCOMPARE(edit->text(), typed);
    QCOMPARE(world.top.startRecovery, 0);
    QCOMPARE(world.boxes.shown.size(), 1);
    // The reason is the C library's text for that errno, decoded as local 8-bit text.
    const QString why = QString::fromLocal8Bit(std::strerror(locked.Errno()));
    // Expected layout: a leading newline, the quoted path, a blank line, then the reason.
    QCOMPARE(world.boxes.shown[0].text, QStringLiteral("\nCan't write into folder:\n\"%1\"\n\n%2").arg(typed, why));
    QCOMPARE(world.boxes.shown[0].caption, QStringLiteral("Error"));
    // The same reason must also reach the log.
    QVERIFY(world.Logged(app::ToU16(why)));
    // The folder must still be empty after the refusal.
    QVERIFY(std::filesystem::is_empty(folder));
  }

  void CancelPostsNothingAndKeepsTheSettings() {
    test::RecoveryWorld world;
    world.Settings().SetDestinationFolder(u"/kept/");
    COnRecoveryDlg dialog(&world.top);
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    auto* edit = controls::FindControlAs<QLineEdit>(&dialog, COnRecoveryDlg::IDC_DESTINATION);
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("/typed"));
    // Control 2 cancels; finished fires synchronously, with result 0 (Rejected).
    test::ClickControl(&dialog, 2);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    // The typed /typed is discarded, and the stored folder stays /kept/.
    QCOMPARE(world.Settings().DestinationFolder(), u"/kept/");
    // Waits so that a late recovery request would be caught.
    QTest::qWait(20);
    QCOMPARE(world.top.startRecovery, 0);
  }

  // Help and F1 (with the focus in the folder's field) open the dialog's topic,
  // and the dialog stays open.
  void HelpAndFOneOpenTheDialogsTopic() {
    test::RecoveryWorld world;
    COnRecoveryDlg dialog(&world.top);
    dialog.show();
    // F1 needs the dialog to be the active window, so the key reaches the focused field.
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    auto* edit = controls::FindControlAs<QLineEdit>(&dialog, COnRecoveryDlg::IDC_DESTINATION);
    // The first pass presses F1 in the field and the second clicks the Help button; each pass
    // starts with no help window.
    for (bool key : {true, false}) {
      // Destroying first ensures the window checked below was opened by this pass's key or click.
      CHelpWindow::Destroy();
      if (key) {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_F1);
      } else {
        test::ClickControl(&dialog, COnRecoveryDlg::IDC_HELP_BUTTON);
      }
      QTRY_VERIFY(CHelpWindow::Instance()->isVisible());
      QCOMPARE(CHelpWindow::Instance()->CurrentTopic(), QStringLiteral("files/basics.recovery.html"));
      QCOMPARE(CHelpWindow::Instance()->Browser()->source().fragment(), QStringLiteral("options"));
      QVERIFY(dialog.isVisible());
      // Reactivates the dialog, because the help window may have taken activation and the next
      // pass's F1 needs the dialog active.
      dialog.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&dialog));
    }
    // Leaves no help window behind for later tests.
    CHelpWindow::Destroy();
  }

  void LooksAsItShould() {
    test::RecoveryWorld world;
    // The header bitmap must load and be 480 by 60.
    const QPixmap header = controls::Bitmap(COnRecoveryDlg::kHeaderBitmap);
    QVERIFY(!header.isNull());
    QCOMPARE(header.size(), QSize(480, 60));
    world.Settings().SetDestinationFolder(u"/home/user/Recovered Files/");
    COnRecoveryDlg dialog(&world.top);
    auto* title = controls::FindControlAs<controls::CLabel>(&dialog, COnRecoveryDlg::IDC_TITLE);
    QVERIFY(title);
    QCOMPARE(title->Text(), QStringLiteral("Recover files"));
    QVERIFY(title->Transparent());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Recover"));
    // Each id must be present; QVERIFY2 names the one that is missing.
    for (int id : {1032, 1034, 1113, 1060, 1, 2, 9})
      QVERIFY2(controls::FindControl(&dialog, id), qPrintable(QString::number(id)));
    // Control 1185 must not exist in this dialog.
    QVERIFY(!controls::FindControl(&dialog, 1185));
    // The screenshot helper's result must be non-empty.
    QVERIFY(!test::SaveScreenshot(&dialog, QStringLiteral("dialogs"), QStringLiteral("recover_options_237")).isEmpty());
  }
};
VANDREL_QT_TEST(OnRecoveryDlgTest);

#include "OnRecoveryDlgTest.moc"
