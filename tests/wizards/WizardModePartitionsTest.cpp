// Partitions on the drive page: a whole-disk image with an MBR shows its
// partitions beneath it, and an unmounted partition of a disk (a fake sysfs, proc
// and dev tree whose device nodes are image files) is listed under its disk by its
// device node; either is chosen by a click and Next, and its file-system pass
// lists its named files, the deleted ones included.
//
// File systems of whole disks, in both modes: a card formatted without a partition
// table is a logical drive beneath its disk, and its files (deleted ones too) are
// recovered byte-exact whether its logical drive or its disk is chosen, and listed
// by the main window's analysis; a bare NTFS volume whose first sector is gone
// gives the same file-system pass on the drive page as in the main window, loaded
// as an image or seen as a disk.
#include <QSignalSpy>
#include <QTest>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "mainframe/frame/MainFrame.h"
#include "support/FakeBlockTree.h"
#include "support/ManifestFiles.h"
#include "support/QtTestRegistry.h"
#include "support/Screenshot.h"
#include "tests/wizards/WizardModeTestSupport.h"
#include "wizards/WizardMode_Step4.h"
#include "wizards/WizardMode_Step5.h"

namespace {

// The files the fixture's file-system pass must list (empty files are not).
std::set<std::string> ExpectedNames(const std::string& fixture, int* deleted) {
  std::set<std::string> out;
  const nlohmann::json manifest = test::FixtureManifest(fixture);
  for (const auto& o : manifest["objects"]) {
    if (o["type"] != "file" || o["first_cluster"] == 0) continue;
    out.insert(test::FatListedName(o));
    if (o["state"] == "deleted") ++*deleted;
  }
  return out;
}

std::set<std::string> StoredNames(CVolume& v) {
  std::set<std::string> out;
  const FoundObjectStore::ReadView view = v.Store().Read();
  for (std::size_t i = 0; i < view.Count(); ++i) out.insert(platform::Utf16ToUtf8(std::u16string(view.At(i)->Name())));
  return out;
}

// The tree item whose shown name starts with `prefix`, anywhere below `parent`.
QModelIndex FindItem(CFilesTreeModel& model, const QModelIndex& parent, const QString& prefix) {
  if (model.canFetchMore(parent)) model.fetchMore(parent);
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex child = model.index(row, 0, parent);
    if (child.data().toString().startsWith(prefix)) return child;
    if (QModelIndex deeper = FindItem(model, child, prefix); deeper.isValid()) return deeper;
  }
  return {};
}

// Clicks the item, Next, and the following pages up to the file-system pass, which
// runs to its end; the destination page gets `destination` typed when one is given.
// The chosen volume.
std::shared_ptr<CVolume> ChooseAndScan(test::WizardModeWorld& w, const QModelIndex& item,
                                       const std::string& destination = {}) {
  test::WizardModeWorld::ClickTreeItem(*w.sheet->Step1()->View(), item);
  if (!w.NextEnabled() || !w.ClickNext()) return nullptr;
  std::shared_ptr<CVolume> chosen = CWizardMode_Main::CurrentVolume();
  for (int page = 2; page < 5; ++page) {
    if (page == 4 && !destination.empty() && !w.Type(CWizardMode_Step4::IDC_DESTINATION, QString::fromStdString(destination)))
      return nullptr;
    if (!w.ClickNext()) return nullptr;
  }
  if (w.Page() != 5 || !w.WaitForPassEnd()) return nullptr;
  return chosen;
}

// F5 in a drive tree, as a person refreshes it: the tree rebuilt from the drive
// list read anew (the fake tree's, once the sources are set).
bool Rescan(CVolumeExploreView& view) {
  if (!QTest::qWaitFor([&] { return !view.IsRescanning(); }, 20000)) return false;
  QSignalSpy rebuilt(&view, &CVolumeExploreView::driveTreeRefreshed);
  view.Tree()->setFocus();
  QTest::keyClick(view.Tree(), Qt::Key_F5);
  return QTest::qWaitFor([&] { return rebuilt.count() > 0 && !view.IsRescanning(); }, 20000);
}

// A whole disk of the fake tree whose node is `image` (a link to it), without
// partitions, as a card reader or a loop device gives it.
void WholeDisk(test::FakeBlockTree& tree, const std::string& name, const std::string& numbers, const std::string& image) {
  std::filesystem::create_symlink(image, tree.dev(name));
  tree.Disk(name, numbers, std::filesystem::file_size(image) / 512, true, "Card Reader");
}

QString Joined(const std::vector<std::string>& lines) {
  QStringList out;
  for (const std::string& l : lines) out << QString::fromStdString(l);
  return out.join(QStringLiteral("; "));
}

bool Logged(std::u16string_view text) {
  for (const std::u16string& line : g_Computer->GetLog().Lines())
    if (line.find(text) != std::u16string::npos) return true;
  return false;
}

// The main window opened from the wizard, its drive tree listing the drives.
CMainFrame* SwitchToMainWindow(test::WizardModeWorld& w) {
  if (!w.sheet->OnCommand(mainframe::ID_MODE_EXPLORER)) return nullptr;
  CMainFrame* frame = nullptr;
  if (!QTest::qWaitFor([&] { return (frame = qobject_cast<CMainFrame*>(g_App->TopWindow())) != nullptr; }, 10000))
    return nullptr;
  (void)QTest::qWaitForWindowExposed(frame);
  return frame;
}

// "Start Analyzing" from the item's menu in the main window's drive tree; true
// once the analysis of `volume` has ended and its end is handled.
bool AnalyseFromMenu(CMainFrame& frame, const std::shared_ptr<CVolume>& volume) {
  CFilesTreeView& tree = *frame.ExploreView()->Tree();
  QModelIndex item;
  if (!QTest::qWaitFor([&] { return (item = tree.Model()->IndexOfNode(volume->DeviceNodeId())).isValid(); }, 10000))
    return false;
  if (!test::ChooseFromMenu(tree, item, mainframe::ID_START_ANALYSIS, test::Opener::RightClick)) return false;
  return QTest::qWaitFor(
      [&] {
        return g_Computer->AnalysedVolume() == volume && !volume->HasAnalysisThread() &&
               !GetScanProgress().IsRunning() && volume->GetState() == CVolume::kReady;
      },
      120000);
}

}  // namespace

class WizardModePartitionsTest : public QObject {
  Q_OBJECT

 private slots:
  void APartitionInsideAWholeDiskImage() {
    test::WizardModeWorld w;
    std::vector<test::FixtureDiskPiece> pieces = {{"fat16", 0x06}, {"fat12", 0x01}};
    const std::string disk = w.out / "card.dsk";
    QVERIFY(test::MakeFixtureDisk(disk, pieces));
    QVERIFY(w.Start());
    QVERIFY(w.ClickNext());
    QVERIFY(w.LoadImage(disk));
    std::shared_ptr<CVolume> image = w.sheet->Step1()->SelectedDrive();
    QVERIFY(image);
    CFilesTreeModel& model = *w.sheet->Step1()->View()->Tree()->Model();
    const QModelIndex imageItem = model.IndexOfNode(image->DeviceNodeId());
    QVERIFY(imageItem.isValid());
    // Both partitions beneath the image, by their places on it.
    const QString second = QStringLiteral("Volume at: %1").arg(pieces[1].start * 512);
    QTRY_VERIFY(FindItem(model, imageItem, QStringLiteral("Volume at: %1").arg(pieces[0].start * 512)).isValid());
    const QModelIndex item = FindItem(model, imageItem, second);
    QVERIFY(item.isValid());
    QCOMPARE(model.parent(item), imageItem);

    std::shared_ptr<CVolume> chosen = ChooseAndScan(w, item);
    QVERIFY(chosen);
    QCOMPARE(chosen->GetParentVolume(), image);
    int deleted = 0;
    const std::set<std::string> expected = ExpectedNames("fat12", &deleted);
    QVERIFY(deleted > 0);
    const std::set<std::string> stored = StoredNames(*chosen);
    for (const std::string& name : expected) QVERIFY2(stored.count(name), name.c_str());
  }

  void AnUnmountedPartitionOfADisk() {
    // The fake tree outlives the program, whose drive list reads it to the end.
    test::FakeBlockTree tree;
    test::WizardModeWorld w;
    std::vector<test::FixtureDiskPiece> pieces = {{"fat12", 0x01}};
    const std::string disk = tree.dev("sdc");
    QVERIFY(test::MakeFixtureDisk(disk, pieces));
    std::ifstream in(disk, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    tree.Disk("sdc", "8:32", bytes.size() / 512, true, "Card Reader");
    tree.Partition("sdc", "sdc1", "8:33", 1, std::uint64_t(pieces[0].start), std::uint64_t(pieces[0].sectors));
    std::ofstream(tree.dev("sdc1"), std::ios::binary)
        .write(bytes.data() + pieces[0].start * 512, std::streamsize(pieces[0].sectors * 512));
    QVERIFY(w.Start());
    g_Computer->Volumes().SetSources(tree.Tree());
    QVERIFY(w.ClickNext());
    // The rescan the page started may have read the machine's own tree: F5 reads the fake one.
    QTRY_VERIFY(!w.sheet->Step1()->View()->IsRescanning());
    QSignalSpy rebuilt(w.sheet->Step1()->View(), &CVolumeExploreView::driveTreeRefreshed);
    w.sheet->Step1()->View()->Tree()->setFocus();
    QTest::keyClick(w.sheet->Step1()->View()->Tree(), Qt::Key_F5);
    QVERIFY(w.sheet->Step1()->View()->IsRescanning());
    QTRY_VERIFY(rebuilt.count() > 0);
    CFilesTreeModel& model = *w.sheet->Step1()->View()->Tree()->Model();
    const QModelIndex item =
        FindItem(model, w.sheet->Step1()->View()->Tree()->MyComputerItem(), QString::fromStdString(tree.dev("sdc1")));
    QVERIFY(item.isValid());
    // Beneath its disk.
    std::shared_ptr<CVolume> diskVolume = model.VolumeOfItem(model.parent(item));
    QVERIFY(diskVolume);
    QCOMPARE(platform::Utf16ToUtf8(diskVolume->Info().devicePath), disk);

    std::shared_ptr<CVolume> chosen = ChooseAndScan(w, item);
    QVERIFY(chosen);
    QCOMPARE(chosen->GetKind(), CVolume::kLogicalDrive);
    int deleted = 0;
    const std::set<std::string> expected = ExpectedNames("fat12", &deleted);
    const std::set<std::string> stored = StoredNames(*chosen);
    for (const std::string& name : expected) QVERIFY2(stored.count(name), name.c_str());
  }

  void ACardWithoutAPartitionTable_data() {
    QTest::addColumn<bool>("disk");
    QTest::newRow("its logical drive") << false;
    QTest::newRow("its disk") << true;
  }
  void ACardWithoutAPartitionTable() {
    QFETCH(bool, disk);
    test::FakeBlockTree tree;
    test::WizardModeWorld w;
    WholeDisk(tree, "sdc", "8:32", test::FixtureImage("superfloppy.img"));
    QVERIFY(w.Start());
    g_Computer->Volumes().SetSources(tree.Tree());
    QVERIFY(w.ClickNext());
    CVolumeExploreView& view = *w.sheet->Step1()->View();
    QVERIFY(Rescan(view));
    CFilesTreeModel& model = *view.Tree()->Model();
    // Its logical drive, by its device node and label, beneath its disk.
    const QModelIndex item = FindItem(model, view.Tree()->MyComputerItem(), QString::fromStdString(tree.dev("sdc")));
    QVERIFY(item.isValid());
    QCOMPARE(item.data().toString(), QString::fromStdString(tree.dev("sdc") + " (CARD)"));
    const QModelIndex diskItem = model.parent(item);
    std::shared_ptr<CVolume> diskVolume = model.VolumeOfItem(diskItem);
    QVERIFY(diskVolume);
    QCOMPARE(diskVolume->GetKind(), CVolume::kPhysicalDrive);
    if (!disk) {
      test::WizardModeWorld::ClickTreeItem(view, item);
      QVERIFY(!test::SaveScreenshot(w.sheet, "wizards", "wizard_step1_card_without_table").isEmpty());
    }

    std::shared_ptr<CVolume> chosen = ChooseAndScan(w, disk ? diskItem : item, w.out.path() + "/");
    QVERIFY(chosen);
    QCOMPARE(chosen->GetKind(), disk ? CVolume::kPhysicalDrive : CVolume::kLogicalDrive);
    QCOMPARE(chosen->GetFileSystemName(), u"FAT32");
    QVERIFY(!Logged(u"No file system detected"));

    // Everything below the root, recovered by clicks on the results page.
    QVERIFY(w.ClickNext());
    QCOMPARE(w.Page(), 6);
    CVolumeExploreView& results = *w.sheet->Step6()->View();
    const QModelIndex root = test::WizardModeWorld::TreeChild(results, results.Tree()->AnalysedVolumeItem(), QStringLiteral("."));
    QVERIFY(root.isValid());
    test::WizardModeWorld::ClickTreeItem(results, root);
    QVERIFY(w.RecoverByClicks());
    const nlohmann::json manifest = test::FixtureManifest("superfloppy");
    const test::FilesByPath written = test::WrittenFiles(w.out.path());
    const auto missing = test::MissingFiles(written, manifest);
    QVERIFY2(missing.empty(), qPrintable(Joined(missing)));
    QCOMPARE(written.size(), manifest["files"].size());
  }

  void ACardWithoutAPartitionTableInTheMainWindow() {
    test::FakeBlockTree tree;
    test::WizardModeWorld w(true);
    WholeDisk(tree, "sdc", "8:32", test::FixtureImage("superfloppy.img"));
    QVERIFY(w.Start());
    g_Computer->Volumes().SetSources(tree.Tree());
    CMainFrame* frame = SwitchToMainWindow(w);
    QVERIFY(frame);
    QVERIFY(Rescan(*frame->ExploreView()));
    CFilesTreeModel& model = *frame->ExploreView()->Tree()->Model();
    const QModelIndex item =
        FindItem(model, frame->ExploreView()->Tree()->MyComputerItem(), QString::fromStdString(tree.dev("sdc")));
    QVERIFY(item.isValid());
    std::shared_ptr<CVolume> card = model.VolumeOfItem(item);
    QVERIFY(card);
    QCOMPARE(card->GetKind(), CVolume::kLogicalDrive);
    QVERIFY(AnalyseFromMenu(*frame, card));
    const auto missing = test::MissingFiles(test::ListedFiles(*card), test::FixtureManifest("superfloppy"));
    QVERIFY2(missing.empty(), qPrintable(Joined(missing)));
  }

  void AVolumeWhoseFirstSectorIsGone_data() {
    QTest::addColumn<bool>("disk");
    QTest::newRow("loaded as an image") << false;
    QTest::newRow("seen as a disk") << true;
  }
  void AVolumeWhoseFirstSectorIsGone() {
    QFETCH(bool, disk);
    test::TempDir dir;
    const std::string image = dir / "ntfs without boot sector.img";
    std::filesystem::copy_file(test::FixtureImage("ntfs.img"), image);
    {
      std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
      const std::string zeros(512, '\0');
      f.write(zeros.data(), 512);
    }
    test::FakeBlockTree tree;
    test::WizardModeWorld w(true);
    if (disk) WholeDisk(tree, "sdd", "8:48", image);
    QVERIFY(w.Start());
    g_Computer->Volumes().SetSources(tree.Tree());
    QVERIFY(w.ClickNext());
    CVolumeExploreView& view = *w.sheet->Step1()->View();
    CFilesTreeModel& model = *view.Tree()->Model();
    QModelIndex item;
    if (disk) {
      QVERIFY(Rescan(view));
      for (const auto& v : g_Computer->Volumes().Volumes())
        if (v->GetKind() == CVolume::kPhysicalDrive && platform::Utf16ToUtf8(v->GetPath()) == tree.dev("sdd"))
          item = model.IndexOfNode(v->DeviceNodeId());
      // The first sector names nothing: no logical drive of its own.
      QVERIFY(!FindItem(model, view.Tree()->MyComputerItem(), QString::fromStdString(tree.dev("sdd"))).isValid());
    } else {
      QVERIFY(w.LoadImage(image));
      // Named from the copy at its end as soon as it is opened.
      QCOMPARE(w.sheet->Step1()->SelectedDrive()->GetFileSystemName(), u"NTFS");
      item = model.IndexOfNode(w.sheet->Step1()->SelectedDrive()->DeviceNodeId());
    }
    QVERIFY(item.isValid());
    std::shared_ptr<CVolume> chosen = ChooseAndScan(w, item);
    QVERIFY(chosen);
    QCOMPARE(chosen->GetFileSystemName(), u"NTFS");
    QVERIFY(!Logged(u"No file system detected"));
    const test::FilesByPath wizard = test::ListedFiles(*chosen);
    // Every file by its path (a file of two hard links is listed by its first name,
    // which is not the path the manifest gives).
    const nlohmann::json manifest = test::FixtureManifest("ntfs");
    for (const auto& o : manifest["objects"]) {
      if (o["type"] != "file" || o.contains("hard_links")) continue;
      const std::string path = o["path"].get<std::string>().substr(1);
      QVERIFY2(wizard.count(path), path.c_str());
    }

    // The main window's analysis of the same node lists the same.
    CMainFrame* frame = SwitchToMainWindow(w);
    QVERIFY(frame);
    g_App->Settings().SetSignaturePass(0);
    QVERIFY(AnalyseFromMenu(*frame, chosen));
    QVERIFY(test::ListedFiles(*chosen) == wizard);
  }

  // A partition the sector pass finds joins the drive page's tree as it is found,
  // whichever page shows.
  void AFoundPartitionJoinsTheDrivePageAtOnce() {
    test::WizardModeWorld w;
    QVERIFY(w.Start());
    QVERIFY(w.ClickNext());
    QVERIFY(w.LoadImage("fat16.img"));
    std::shared_ptr<CVolume> image = w.sheet->Step1()->SelectedDrive();
    QVERIFY(image);
    QVERIFY(w.ClickNext());
    QCOMPARE(w.Page(), 2);
    FoundObject partition;
    partition.parentId = image->DeviceNodeId();
    partition.offset = 64 * 512;
    partition.size = 1024 * 512;
    partition.typeId = 0x06;
    std::shared_ptr<CVolume> found = g_Computer->AddPartitionVolume(partition);
    QVERIFY(found);
    CFilesTreeModel& model = *w.sheet->Step1()->View()->Tree()->Model();
    QTRY_VERIFY(model.IndexOfNode(found->DeviceNodeId()).isValid());
    QCOMPARE(model.parent(model.IndexOfNode(found->DeviceNodeId())), model.IndexOfNode(image->DeviceNodeId()));
  }
};

VANDREL_QT_TEST(WizardModePartitionsTest);
#include "WizardModePartitionsTest.moc"
