// The main window's commands for volumes that open the volume dialogs: the
// virtual drive dialog (32784, which no menu offers) for the selected drive, and
// over the real engine "Create Drive Image..." (32782), "Properties" (32872, from
// the drive's popup) and
// "Information..." (32797) on the FAT16 fixture and the image made of it, and the
// warning before "Try To Open..." (32809).
#include <QCheckBox>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <fstream>

#include "app/Formatting.h"
#include "app/QtText.h"
#include "controls/ControlId.h"
#include "dialogs/DialogsRegistration.h"
#include "dialogs/DlgTryOpen.h"
#include "dialogs/FileInformationViewDlg.h"
#include "dialogs/FormParts.h"
#include "dialogs/VolumeImage_CreateDlg.h"
#include "dialogs/VolumeInformationDlg.h"
#include "dialogs/VolumeInformationDlg_General.h"
#include "dialogs/VolumeVirtualDlg.h"
#include "engine/records/AppSettings.h"
#include "engine/records/ScanProgress.h"
#include "engine/volume/Volume.h"
#include "mainframe/explorer/FilesListModel.h"
#include "mainframe/explorer/FilesListView.h"
#include "mainframe/explorer/FilesTreeModel.h"
#include "mainframe/explorer/FilesTreeView.h"
#include "mainframe/explorer/VolumeInfoView.h"
#include "mainframe/frame/VolumeExploreView.h"
#include "platform/ByteOrder.h"
#include "platform/Text.h"
#include "search/RecoveryJobs.h"
#include "mainframe/frame/CommandTable.h"
#include "mainframe/frame/FrameActions.h"
#include "support/ContextMenu.h"
#include "support/Fixtures.h"
#include "support/QtTestRegistry.h"
#include "support/Screenshot.h"
#include "support/Sha256.h"
#include "tests/dialogs/DialogsTestSupport.h"
#include "tests/mainframe/frame/FrameTestSupport.h"

namespace {

// Reads the whole file into memory and hashes it, so the copy can be checked byte for byte against
// the hash the fixture's manifest records.
std::string Sha256Of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
  return test::Sha256(data.data(), data.size());
}

}  // namespace

class VolumeCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void CreateDriveImagePropertiesAndInformation() {
    test::FrameWorld world;
    CMainFrame* frame = world.Open(CApp::MODE_MAIN_LEGEND);
    QVERIFY(frame);
    frame->resize(1000, 700);
    world.Idle();
    CVolumeExploreView* explorer = frame->ExploreView();
    const std::string fixture = test::FixtureImage("fat16.img");
    // Opens the image directly through the computer object, bypassing the menu. RefreshTree below
    // then gives it a node to select.
    auto source = world.computer->OpenImageFile(platform::Utf8ToUtf16(fixture));
    QVERIFY(source);
    explorer->RefreshTree();
    explorer->SelectDeviceNode(source->DeviceNodeId());
    // The image's node shows the volume information view.
    QCOMPARE(explorer->CurrentView(), int(CVolumeExploreView::VIEW_VOLUME_INFO_2));
    const auto rows = explorer->VolumeInfoView()->ShownRows();
    // The row's label carries a leading space, and the row must match both label and value.
    QVERIFY(std::find(rows.begin(), rows.end(), CVolumeInfoView::Row(QStringLiteral(" File System"),
                                                                     QStringLiteral("FAT16"))) != rows.end());
    QVERIFY(!test::SaveScreenshot(frame, QStringLiteral("mainframe"), QStringLiteral("explorer_volume_info_image"))
                 .isEmpty());

    // "Create Drive Image...": the copy is made, opened, listed and selected.
    test::TempDir dir;
    const QString target = QString::fromStdString(dir / "copy.dsk");
    // Replaces the save-file dialog with a picker that always returns target. It is reset to
    // nullptr right after the command, so later code gets the normal picker.
    CVolumeImage_CreateDlg::SetSavePathPicker([&](QWidget*, const QString&) { return target; });
    test::OnNextModal([](QDialog* d) {
      auto* button = controls::FindControlAs<QPushButton>(d, CVolumeImage_CreateDlg::IDC_CLOSE);
      // The close button reading "OK" marks the copy as finished; the handler allows it 30
      // seconds.
      QVERIFY(QTest::qWaitFor([&] { return button->text() == QStringLiteral("OK"); }, 30000));
      QTest::mouseClick(button, Qt::LeftButton);
    });
    frame->OnCommand(32782);
    CVolumeImage_CreateDlg::SetSavePathPicker(nullptr);
    // The copy's SHA-256 must equal the manifest's hash of the fixture image, so the copy is
    // identical to its source.
    QCOMPARE(Sha256Of(target.toStdString()), test::FixtureManifest("fat16")["image"]["sha256"].get<std::string>());
    std::shared_ptr<CVolume> image;
    for (const auto& v : world.computer->Volumes().Volumes())
      if (v->GetPath() == app::ToU16(target)) image = v;
    QVERIFY(image);
    // The new image is both selected and present in the tree.
    QCOMPARE(explorer->LastSelectedNode(), image->DeviceNodeId());
    QVERIFY(explorer->Tree()->Model()->IndexOfNode(image->DeviceNodeId()).isValid());

    // "Properties" of the new image: three pages, FAT16, its label and serial.
    std::uint8_t boot[512];
    QCOMPARE(image->ReadSectors(boot, 0, 1), std::int64_t(512));
    // The FAT16 volume serial is the 32-bit little-endian value at byte 39 of the boot sector,
    // written in uppercase hex with no padding. For example, 0x1234ABCD reads "1234ABCD", and
    // 0x0000ABCD reads "ABCD".
    const QString serial = QString::number(platform::LeView(boot, 512).U32(39), 16).toUpper();
    int pages = 0;
    QString fileSystem, label, shownSerial;
    // The handler records the page count and three fields of the General page, then rejects the
    // sheet. The comparisons wait until the menu has returned.
    test::OnNextModal([&](QDialog* d) {
      auto* sheet = qobject_cast<CVolumeInformationDlg*>(d);
      QVERIFY(sheet);
      pages = sheet->PageCount();
      using G = CVolumeInformationDlg_General;
      fileSystem = dialogs::InfoText(sheet->GeneralPage(), G::IDC_FILE_SYSTEM);
      label = dialogs::InfoText(sheet->GeneralPage(), G::IDC_LABEL).trimmed();
      shownSerial = dialogs::InfoText(sheet->GeneralPage(), G::IDC_SERIAL);
      sheet->reject();
    }, 3000);
    // Reached as a person does: the Disk menu offers it while the drive is
    // selected, and the popup opened on the drive's row (the same menu) runs it.
    world.Idle();
    // Idling first lets the Disk menu update for the selected image, so its Properties action is
    // checked as enabled and named.
    QVERIFY(frame->Actions()->MenuAction(32872)->isEnabled());
    QCOMPARE(frame->Actions()->MenuAction(32872)->text(), QStringLiteral("Properties"));
    const test::MenuResult menu =
        test::ContextMenu(explorer->Tree(), explorer->Tree()->Model()->IndexOfNode(image->DeviceNodeId()), 32872);
    QVERIFY(menu.opened);
    QVERIFY(menu.chosen);
    QCOMPARE(pages, 3);
    QCOMPARE(fileSystem, QStringLiteral("FAT16"));
    QCOMPARE(label, QStringLiteral("VANDREL16"));
    QCOMPARE(shownSerial, serial);

    // The image analysed; "Information..." on its deleted file.
    frame->OnCommand(32774);
    // Waits for both the image's analysis thread and the global scan progress, as the frame test
    // helper does, and gives up after 60 seconds.
    QVERIFY(test::WaitUntil([&] { return !image->HasAnalysisThread() && !GetScanProgress().IsRunning(); }, 60000));
    CVolume::JoinAnalysisThreads();
    QCoreApplication::processEvents();
    explorer->FlushFoundObjects();
    std::int64_t handle = -1;
    {
      // Each read view is held only inside its block. Among stored objects with that name, the
      // handle of the last one is kept.
      const FoundObjectStore::ReadView view = image->Store().Read();
      for (std::size_t i = 0; i < view.Count(); ++i)
        if (view.At(i)->Name() == u"deleted file.txt") handle = view.HandleAt(i);
    }
    QVERIFY(handle >= 0);
    // Its row in the root folder's list picked: the list is what Information acts on.
    {
      std::int64_t root = -1;
      {
        const FoundObjectStore::ReadView view = image->Store().Read();
        root = view.HandleOf(view.FindFolderById(view.RootFolderId()));
      }
      // Selects the root folder so the list shows its objects, then picks the deleted file's row.
      // Focusing the list makes the command act on that selection.
      explorer->SelectObject(root);
      explorer->List()->SelectRow(explorer->List()->Model()->RowOf(handle));
      explorer->OnViewFocused(explorer->List());
    }
    nlohmann::json expected;
    const nlohmann::json manifest = test::FixtureManifest("fat16");
    // The expected values come from the manifest entry whose path is "/deleted file.txt".
    for (const auto& o : manifest["objects"])
      if (o["path"] == "/deleted file.txt") expected = o;
    // Converts Unix seconds to a file time and formats it the same way the dialog does, so the
    // strings can be compared exactly.
    const auto time = [](const nlohmann::json& seconds) {
      return FormatFileTime(platform::FileTimeFromUnix(seconds.get<std::int64_t>()));
    };
    QMap<int, QString> shown;
    test::OnNextModal([&](QDialog* d) {
      QVERIFY(qobject_cast<CFileInformationViewDlg*>(d));
      // Events are processed before the fields are read.
      QCoreApplication::processEvents();
      using F = CFileInformationViewDlg;
      for (int id : {F::IDC_NAME, F::IDC_SIZE, F::IDC_CREATED, F::IDC_MODIFIED, F::IDC_ACCESSED, F::IDC_STATUS})
        shown[id] = dialogs::InfoText(d, id);
      d->accept();
    });
    frame->OnCommand(32797);
    using F = CFileInformationViewDlg;
    QCOMPARE(shown[F::IDC_NAME], QStringLiteral("deleted file.txt"));
    QCOMPARE(shown[F::IDC_STATUS], QStringLiteral("Deleted"));
    // Size is compared as a plain number with no thousands grouping.
    QCOMPARE(shown[F::IDC_SIZE], QString::number(expected["size"].get<int>()));
    QCOMPARE(shown[F::IDC_CREATED], time(expected["created_utc"]));
    QCOMPARE(shown[F::IDC_MODIFIED], time(expected["modified_utc"]));
    QCOMPARE(shown[F::IDC_ACCESSED], time(expected["accessed_utc"]));

    // "Try To Open..." on the file: the warning first; Cancel with "Don't show this
    // warning again." checked opens nothing and stores the check; then the copy
    // goes straight on.
    RegisterDialogs(*world.app);
    QStringList opened;
    // Records each URL the program asks to open and reports success, so nothing is launched
    // outside the test.
    world.app->Callbacks().SetOpenHandler([&](const QUrl& url) {
      opened << url.toString();
      return true;
    });
    // Sets the stored choice to 0 so the first Try To Open shows the warning.
    Settings().SetNoTryOpenWarning(0);
    std::int64_t rootHandle = -1;
    {
      const FoundObjectStore::ReadView view = image->Store().Read();
      rootHandle = view.HandleOf(view.FindFolderById(view.RootFolderId()));
    }
    explorer->SelectObject(rootHandle);
    CFilesListModel& list = *explorer->List()->Model();
    int row = -1;
    for (int r = 0; r < list.rowCount(); ++r)
      if (list.index(r, 0).data().toString() == QStringLiteral("deleted file.txt")) row = r;
    QVERIFY(row >= 0);
    explorer->List()->SelectRow(row);
    explorer->OnViewFocused(explorer->List());
    bool warned = false;
    test::OnNextModal([&](QDialog* d) {
      warned = qobject_cast<CDlgTryOpen*>(d) != nullptr;
      auto* box = controls::FindControlAs<QCheckBox>(d, CDlgTryOpen::IDC_DONT_SHOW);
      // Clicks near the box's left edge at half its height to tick it, then clicks control 2,
      // which cancels.
      QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
      QTest::mouseClick(controls::FindControlAs<QPushButton>(d, 2), Qt::LeftButton);
    });
    frame->OnCommand(32809);
    QVERIFY(warned);
    TryOpenJob().Join();
    // Cancel opened nothing but still stored the ticked check as 1.
    QCOMPARE(TryOpenJob().SuccessCount(), 0);
    QCOMPARE(Settings().NoTryOpenWarning(), 1);
    // With the check stored, the second run shows no modal dialog and goes straight on to open one
    // file.
    frame->OnCommand(32809);
    QVERIFY(!QApplication::activeModalWidget());
    TryOpenJob().Join();
    QVERIFY(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 20000));
    QCOMPARE(TryOpenJob().SuccessCount(), 1);
    QCOMPARE(opened.size(), 1);
    // Answers Yes to any message box that deleting the temporary files raises, after which no
    // temporary files remain.
    test::ScriptedBoxes cleanupBoxes(Answer::Yes);
    TryOpenJob().DeleteTemporaryFiles();
    QVERIFY(TryOpenJob().TemporaryFiles().empty());
  }

  void PropertiesOfTheCardShowItsOwnFreeSpace() {
    // The card fixture (an MBR and one FAT32 partition) opened; "Properties" from
    // the popup of the partition and of the whole card. The partition's free space
    // is what its FAT counts free (the clusters whose entry is 0, counted here from
    // the fixture's bytes), before the analysis and after it; the whole card, which
    // holds no file system, shows no OEM ID and no free space.
    test::FrameWorld world;
    CMainFrame* frame = world.Open(CApp::MODE_MAIN_LEGEND);
    QVERIFY(frame);
    frame->resize(1000, 700);
    world.Idle();
    CVolumeExploreView* explorer = frame->ExploreView();
    auto card = world.computer->OpenImageFile(platform::Utf8ToUtf16(test::FixtureImage("card.img")));
    QVERIFY(card);
    std::shared_ptr<CVolume> partition;
    for (const auto& v : world.computer->Volumes().Volumes())
      if (v->GetKind() == CVolume::kFoundPartition && v->DeviceNode()->parentId == card->DeviceNodeId()) partition = v;
    QVERIFY(partition);
    explorer->RefreshTree();
    // The card's row opened, as its expander opens it: the partition's row below it.
    explorer->Tree()->expand(explorer->Tree()->Model()->IndexOfNode(card->DeviceNodeId()));
    world.Idle();
    QVERIFY(explorer->Tree()->Model()->IndexOfNode(partition->DeviceNodeId()).isValid());

    // The FAT's own count.
    const std::vector<std::uint8_t> bytes = test::FixtureBytes("card.img");
    // The partition begins at sector 2048 of the card, and its boot sector is read there.
    const std::size_t start = 2048 * 512;
    const platform::LeView boot(bytes.data() + start, 512);
    // These are standard FAT32 boot-sector offsets: byte 14 holds reserved sectors, 16 the FAT
    // count, 32 total sectors, 36 sectors per FAT and 13 sectors per cluster.
    const std::uint32_t reserved = boot.U16(14), fats = boot.U8(16), perFat = boot.U32(36), total = boot.U32(32);
    const std::uint32_t perCluster = boot.U8(13);
    // Data clusters are the sectors left after the reserved area and all FATs, divided by the
    // cluster size. For example, 1000 total, 32 reserved and 2 FATs of 8 sectors at 4 sectors per
    // cluster give (1000 - 32 - 16) / 4 = 238.
    const std::uint32_t clusters = (total - reserved - fats * perFat) / perCluster;
    const platform::LeView fat(bytes.data() + start + std::size_t(reserved) * 512, std::size_t(perFat) * 512);
    std::int64_t freeClusters = 0;
    // Data clusters are numbered from 2. Each FAT32 entry is 4 bytes with the top 4 bits masked
    // off, and an entry of 0 means free.
    for (std::uint32_t c = 2; c < clusters + 2; ++c) freeClusters += (fat.U32(std::size_t(c) * 4) & 0x0FFFFFFF) == 0;
    // The fixture must have some clusters used and some free, or the check would not tell a real
    // count from 0 or from the whole disk.
    QVERIFY(freeClusters > 0 && freeClusters < clusters);
    // Free bytes are free clusters × sectors per cluster × 512, grouped as the dialog groups them.
    QString freeBytes = QString::number(freeClusters * perCluster * 512);
    GroupThousands(freeBytes);

    using G = CVolumeInformationDlg_General;
    // Queues a handler that reads four General fields, saves a screenshot when a name is given and
    // rejects the sheet. It then opens the popup on the volume's row and picks Properties.
    auto properties = [&](const std::shared_ptr<CVolume>& volume, const QString& shot) {
      QMap<int, QString> shown;
      test::OnNextModal([&](QDialog* d) {
        auto* sheet = qobject_cast<CVolumeInformationDlg*>(d);
        QVERIFY(sheet);
        for (int id : {G::IDC_FILE_SYSTEM, G::IDC_OEM_ID, G::IDC_TOTAL_SPACE, G::IDC_FREE_SPACE})
          shown[id] = dialogs::InfoText(sheet->GeneralPage(), id);
        if (!shot.isEmpty()) test::SaveScreenshot(sheet, QStringLiteral("mainframe"), shot);
        sheet->reject();
      }, 3000);
      world.Idle();
      const test::MenuResult menu =
          test::ContextMenu(explorer->Tree(), explorer->Tree()->Model()->IndexOfNode(volume->DeviceNodeId()), 32872);
      // QVERIFY returns nothing on failure, which cannot compile in a lambda that returns a QMap,
      // so the check is wrapped in its own void lambda.
      [&] { QVERIFY(menu.chosen); }();
      return shown;
    };

    QMap<int, QString> shown = properties(partition, QStringLiteral("volume_information_card_partition"));
    QCOMPARE(shown[G::IDC_FILE_SYSTEM], QStringLiteral("FAT32"));
    QCOMPARE(shown[G::IDC_OEM_ID], QStringLiteral("mkfs.fat"));
    // Only the ending is compared, since the figure before the bracket is a rounded size.
    QVERIFY2(shown[G::IDC_FREE_SPACE].endsWith(QStringLiteral(" (") + freeBytes + QStringLiteral(" bytes)")),
             qPrintable(shown[G::IDC_FREE_SPACE] + QStringLiteral(" / ") + freeBytes));

    shown = properties(card, QStringLiteral("volume_information_card_disk"));
    QCOMPARE(shown[G::IDC_OEM_ID], QString());
    QCOMPARE(shown[G::IDC_FREE_SPACE], QString());
    // 40 MB here is 40 × 1024 × 1024 = 41 943 040 bytes, grouped with spaces.
    QCOMPARE(shown[G::IDC_TOTAL_SPACE], QStringLiteral("40 MB (41 943 040 bytes)"));

    // Analysed, the partition's figure is its table's count again (nothing kept
    // from before: the count is forgotten first).
    partition->UpdateInfo([](VolumeInfo& i) { i.freeBytes = -1; });
    explorer->SelectDeviceNode(partition->DeviceNodeId());
    world.Idle();
    // Analysis starts from the toolbar with the partition selected, and the test waits for both
    // the thread and the scan progress as before.
    QVERIFY(test::ClickToolButton(frame, mainframe::ID_START_ANALYSIS));
    QVERIFY(test::WaitUntil([&] { return !partition->HasAnalysisThread() && !GetScanProgress().IsRunning(); }, 60000));
    CVolume::JoinAnalysisThreads();
    world.Idle();
    // An empty name means no screenshot is taken this time.
    shown = properties(partition, QString());
    QVERIFY2(shown[G::IDC_FREE_SPACE].endsWith(QStringLiteral(" (") + freeBytes + QStringLiteral(" bytes)")),
             qPrintable(shown[G::IDC_FREE_SPACE]));
  }

  void NoDialogsWithoutTheirSelection() {
    test::FrameWorld world;
    CMainFrame* frame = world.Open(CApp::MODE_MAIN_LEGEND);
    QVERIFY(frame);
    // No device node and no object selected: nothing opens.
    for (int id : {32782, 32872, 32797}) {
      frame->OnCommand(id);
      QVERIFY(!QApplication::activeModalWidget());
    }
  }

  void VirtualDriveForTheSelectedDrive() {
    test::FrameWorld world;
    CMainFrame* frame = world.Open(CApp::MODE_MAIN_LEGEND);
    QVERIFY(frame);
    auto drive = std::make_shared<CVolume>(CVolume::kPhysicalDrive);
    // A drive with no device behind it, only a total size, is enough for the dialog. 500 107 862
    // 016 bytes divided by 10^9 is 500.107..., shown as "500.1 GB".
    drive->UpdateInfo([](VolumeInfo& i) { i.totalBytes = 500107862016; });
    world.computer->SetSelectedVolume(drive);
    QString scale;
    bool shown = false;
    test::OnNextModal([&](QDialog* d) {
      shown = qobject_cast<CVolumeVirtualDlg*>(d) != nullptr;
      scale = controls::FindControlAs<QLabel>(d, CVolumeVirtualDlg::IDC_DRIVE_SIZE)->text();
      // The size label is read before control 2 closes the dialog.
      QTest::mouseClick(controls::FindControlAs<QPushButton>(d, 2), Qt::LeftButton);
    });
    frame->OnCommand(32784);
    QVERIFY(shown);
    QCOMPARE(scale, QStringLiteral("500.1 GB"));
  }

  void NothingWithoutADrive() {
    test::FrameWorld world;
    CMainFrame* frame = world.Open(CApp::MODE_MAIN_LEGEND);
    QVERIFY(frame);
    // Neither the My Computer entry nor an empty selection is a drive, so the virtual drive
    // command must open nothing for either.
    world.computer->SetSelectedVolume(world.computer->MyComputer());
    frame->OnCommand(32784);
    QVERIFY(!QApplication::activeModalWidget());
    world.computer->SetSelectedVolume(nullptr);
    frame->OnCommand(32784);
    QVERIFY(!QApplication::activeModalWidget());
  }
};
VANDREL_QT_TEST(VolumeCommandsTest);

#include "VolumeCommandsTest.moc"
