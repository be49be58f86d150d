// What was found on every drive stays in the drive tree when the tree is rebuilt:
// two images loaded and analysed through the Disk menu and the toolbar, then the
// tree rebuilt by another image loaded, an image created, a device arriving and
// Rescan Drives. Each analysed drive still opens to its folders and its folders
// list their files, not only the drive analysed last. A drive that really went
// away is said in the log, and the others keep their finds.
#include <QPushButton>
#include <QSignalSpy>

#include <sys/socket.h>
#include <unistd.h>

#include "app/QtText.h"
#include "controls/ControlId.h"
#include "dialogs/VolumeImage_CreateDlg.h"
#include "engine/device/MemoryBlockDevice.h"
#include "engine/records/ScanProgress.h"
#include "engine/volume/Volume.h"
#include "mainframe/explorer/FilesListModel.h"
#include "mainframe/explorer/FilesListView.h"
#include "mainframe/explorer/FilesTreeModel.h"
#include "mainframe/explorer/FilesTreeView.h"
#include "mainframe/frame/CommandTable.h"
#include "platform/Text.h"
#include "platform/UeventMonitor.h"
#include "support/Fixtures.h"
#include "support/QtTestRegistry.h"
#include "support/Screenshot.h"
#include "tests/mainframe/frame/FrameTestSupport.h"

namespace {

// Scans every listed volume and returns the first whose path equals the given UTF-8 path after
// conversion to UTF-16. It returns nullptr when none matches, which the callers use to show that a
// load or a create added no drive.
std::shared_ptr<CVolume> VolumeAt(test::FrameWorld& world, const std::string& path) {
  for (const auto& v : world.computer->Volumes().Volumes())
    if (v->GetPath() == platform::Utf8ToUtf16(path)) return v;
  return nullptr;
}

// Disk > Load Drive Image..., the name typed into the open dialog.
std::shared_ptr<CVolume> LoadImage(test::FrameWorld& world, CMainFrame* frame, const std::string& path) {
  // The answer is queued before the menu is clicked because the open dialog is modal and would
  // block the click until it closes.
  bool answered = false;
  test::AnswerPathDialog(QString::fromStdString(path), &answered);
  // Gives nullptr when the menu item could not be clicked, or when the path dialog never appeared
  // to take the answer. Otherwise the result is whatever volume the load listed under that path,
  // which may also be nullptr.
  if (!test::ClickMenuItem(frame, mainframe::ID_LOAD_IMAGE) || !answered) return nullptr;
  return VolumeAt(world, path);
}

// The loaded image analysed from the toolbar (its node is selected after the load).
bool AnalyseSelected(test::FrameWorld& world, CMainFrame* frame, const std::shared_ptr<CVolume>& volume) {
  // Idles first so the toolbar reflects the node the load just selected; otherwise Start Analysis
  // may still be disabled when it is clicked.
  world.Idle();
  if (!test::ClickToolButton(frame, mainframe::ID_START_ANALYSIS)) return false;
  // Both the volume's own thread and the program-wide scan progress must be finished. Waiting on
  // only one could read the tree while finds are still arriving. The wait gives up after 60
  // seconds.
  if (!test::WaitUntil([&] { return !volume->HasAnalysisThread() && !GetScanProgress().IsRunning(); }, 60000))
    return false;
  // After the threads are joined, queued events are delivered and the explorer's found objects are
  // flushed. Only then does OpenDrive read a tree that holds everything the analysis found.
  CVolume::JoinAnalysisThreads();
  QCoreApplication::processEvents();
  frame->ExploreView()->FlushFoundObjects();
  return true;
}

// What the tree shows of a drive as a person opens it: the folders of its root
// folder, and the rows of the list for its "Documents" folder.
struct Shown {
  QStringList folders;
  // -1 remains when the drive's node, its "." root folder or a "Documents" folder is missing. A
  // positive count therefore proves the whole path was found.
  int documentsRows = -1;
};
// Expands the drive's node, finds the child named "." (the last one, if several match) and expands
// it. It then records the names of the folders below it in row order. Selecting "Documents" makes
// the list show that folder, and its row count is read straight after the selection with no idling
// in between. A node without children, meaning one with nothing found, returns the empty Shown at
// once.
Shown OpenDrive(CMainFrame* frame, const std::shared_ptr<CVolume>& volume) {
  Shown shown;
  CVolumeExploreView* explorer = frame->ExploreView();
  CFilesTreeView* tree = explorer->Tree();
  CFilesTreeModel& model = *tree->Model();
  const QModelIndex node = model.IndexOfNode(volume->DeviceNodeId());
  if (!node.isValid() || !model.hasChildren(node)) return shown;
  tree->ExpandItem(node);
  QModelIndex root;
  for (int row = 0; row < model.rowCount(node); ++row)
    if (model.index(row, 0, node).data().toString() == QStringLiteral(".")) root = model.index(row, 0, node);
  if (!root.isValid() || !model.hasChildren(root)) return shown;
  tree->ExpandItem(root);
  for (int row = 0; row < model.rowCount(root); ++row) {
    const QModelIndex folder = model.index(row, 0, root);
    shown.folders << folder.data().toString();
    if (folder.data().toString() == QStringLiteral("Documents")) {
      tree->SelectItem(folder);
      shown.documentsRows = explorer->List()->Model()->rowCount();
    }
  }
  return shown;
}

}  // namespace

class TreeRebuildTest : public QObject {
  Q_OBJECT

 private slots:
  // Clears the global running count after each test. A test that failed mid-analysis would
  // otherwise leave IsRunning true and stall the next test's waits.
  void cleanup() { GetScanProgress().running.store(0); }

  void EveryAnalysedDriveKeepsItsFindsInARebuild_data() {
    // Each row names one way of rebuilding the tree; the test body branches on this string.
    QTest::addColumn<QString>("rebuild");
    QTest::newRow("another image loaded") << "load";
    QTest::newRow("an image created") << "create";
    QTest::newRow("a device arrived") << "device";
    QTest::newRow("Rescan Drives") << "rescan";
  }
  void EveryAnalysedDriveKeepsItsFindsInARebuild() {
    QFETCH(QString, rebuild);
    int fds[2];
    // The test writes kernel events into fds[1], and the frame world reads them from fds[0].
    // SEQPACKET keeps each event a single message.
    QCOMPARE(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    test::FrameWorld world(platform::MakePrefixedSocketSource(fds[0]));
    // A fixed disk is added to the fake device tree so the first Refresh lists at least one volume
    // before the frame opens.
    world.tree.Disk("sda", "8:0", 4096, false, "Fixed Disk");
    QVERIFY(world.computer->Volumes().Refresh(false) >= 1);
    CMainFrame* frame = world.Open(32839);
    QVERIFY(frame);
    frame->resize(1000, 700);
    world.Idle();
    frame->ExploreView()->RefreshTree();

    // Two images are loaded and analysed in turn. Because b is analysed last, a still showing its
    // finds afterwards proves that more than the last analysed drive survives.
    auto a = LoadImage(world, frame, test::FixtureImage("fat16.img"));
    QVERIFY(a);
    QVERIFY(AnalyseSelected(world, frame, a));
    auto b = LoadImage(world, frame, test::FixtureImage("fat12.img"));
    QVERIFY(b);
    QVERIFY(AnalyseSelected(world, frame, b));
    const Shown beforeA = OpenDrive(frame, a);
    const Shown beforeB = OpenDrive(frame, b);
    QVERIFY(beforeA.folders.contains(QStringLiteral("Documents")));
    QVERIFY(beforeA.documentsRows > 0);
    QVERIFY(beforeB.documentsRows > 0);

    // The spy is created before any trigger so a rebuild signalled during the trigger itself is
    // still counted.
    QSignalSpy rebuilt(frame->ExploreView(), &CVolumeExploreView::driveTreeRefreshed);
    test::TempDir dir;
    if (rebuild == "load") {
      QVERIFY(LoadImage(world, frame, test::FixtureImage("fat32.img")));
    } else if (rebuild == "create") {
      // Selects b so the create command images b rather than the node the load left selected.
      frame->ExploreView()->SelectDeviceNode(b->DeviceNodeId());
      world.Idle();
      bool answered = false;
      test::AnswerPathDialog(QString::fromStdString(dir / "copy.dsk"), &answered);
      // OK, once the image is complete.
      QTimer okWhenDone;
      // Polls every 20 ms for the create dialog. Once its close button reads "OK", the poll stops
      // and clicks it once. This is needed because ClickMenuItem does not return while the
      // dialog's modal loop runs.
      QObject::connect(&okWhenDone, &QTimer::timeout, [&okWhenDone] {
        auto* d = qobject_cast<CVolumeImage_CreateDlg*>(QApplication::activeModalWidget());
        auto* button = d ? controls::FindControlAs<QPushButton>(d, CVolumeImage_CreateDlg::IDC_CLOSE) : nullptr;
        if (!button || button->text() != QStringLiteral("OK")) return;
        okWhenDone.stop();
        QTest::mouseClick(button, Qt::LeftButton);
      });
      okWhenDone.start(20);
      QVERIFY(test::ClickMenuItem(frame, mainframe::ID_CREATE_IMAGE));
      QVERIFY(answered);
      QVERIFY(VolumeAt(world, dir / "copy.dsk"));
    } else if (rebuild == "device") {
      // The card reader enters the fake device tree before its "add" event is sent, so the rescan
      // the event causes can find it. The whole event must go in one send.
      world.tree.Disk("sdc", "8:32", 1024, true, "Card Reader");
      const std::string event = test::KernelEvent("add", "sdc");
      QCOMPARE(send(fds[1], event.data(), event.size(), 0), ssize_t(event.size()));
    } else {
      QVERIFY(test::ClickToolButton(frame, mainframe::ID_RESCAN_DRIVES));
    }
    // Every branch ends in at least one driveTreeRefreshed signal; the wait uses WaitUntil's
    // default timeout.
    QVERIFY(test::WaitUntil([&] { return rebuilt.count() >= 1; }));
    world.Idle();

    // Both drives open to what was found on them, as before.
    const Shown afterA = OpenDrive(frame, a);
    const Shown afterB = OpenDrive(frame, b);
    QCOMPARE(afterA.folders, beforeA.folders);
    QCOMPARE(afterA.documentsRows, beforeA.documentsRows);
    QCOMPARE(afterB.folders, beforeB.folders);
    QCOMPARE(afterB.documentsRows, beforeB.documentsRows);
    // A screenshot is taken for one row only, and its path must be non-empty.
    if (rebuild == "load")
      QVERIFY(!test::SaveScreenshot(frame, QStringLiteral("mainframe"), QStringLiteral("tree_rebuilt")).isEmpty());
    // None of these rebuilds removed a drive, so no "is gone" line may appear in the log.
    QVERIFY(!world.Logged(u" is gone"));
    world.computer->Volumes().StopDeviceWatch();
    close(fds[1]);
  }

  void ADriveThatWentAwayIsSaidInTheLog() {
    int fds[2];
    QCOMPARE(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    test::FrameWorld world(platform::MakePrefixedSocketSource(fds[0]));
    // A card reader whose card holds the FAT16 fixture, read from memory.
    const std::vector<std::uint8_t> card = test::FixtureBytes("fat16.img");
    // The disk's size in 512-byte sectors comes from the fixture's length.
    world.tree.Disk("sdc", "8:32", card.size() / 512, true, "Card Reader");
    // Each device the volumes list opens is served by a memory block device holding the fixture's
    // bytes. The reader thus holds a real FAT16 volume without any hardware.
    world.computer->Volumes().SetDeviceOpeners([&card](const DriveSource&) -> CVolumesList::DeviceOpener {
      auto device = std::make_shared<MemoryBlockDevice>(card);
      return [device](int&) { return device; };
    });
    QVERIFY(world.computer->Volumes().Refresh(false) >= 1);
    CMainFrame* frame = world.Open(32839);
    QVERIFY(frame);
    world.Idle();
    CVolumeExploreView* explorer = frame->ExploreView();
    explorer->RefreshTree();
    std::shared_ptr<CVolume> reader;
    for (const auto& v : world.computer->Volumes().Volumes())
      if (v->GetKind() == CVolume::kPhysicalDrive) reader = v;
    QVERIFY(reader);
    // The reader was not loaded through the menu, so its node is selected by hand before the
    // toolbar analysis.
    explorer->SelectDeviceNode(reader->DeviceNodeId());
    QVERIFY(AnalyseSelected(world, frame, reader));
    QVERIFY(OpenDrive(frame, reader).documentsRows > 0);
    auto image = LoadImage(world, frame, test::FixtureImage("fat12.img"));
    QVERIFY(image);
    QVERIFY(AnalyseSelected(world, frame, image));
    const Shown before = OpenDrive(frame, image);

    // The card reader goes.
    QSignalSpy rebuilt(explorer, &CVolumeExploreView::driveTreeRefreshed);
    // The display name is read before the unplug, while the reader is still listed; the expected
    // log line is built from it.
    const QString name = QString::fromStdU16String(reader->GetDisplayName());
    world.tree.Unplug("sdc");
    const std::string event = test::KernelEvent("remove", "sdc");
    QCOMPARE(send(fds[1], event.data(), event.size(), 0), ssize_t(event.size()));
    QVERIFY(test::WaitUntil([&] { return rebuilt.count() >= 1; }));
    world.Idle();
    // The log must name the drive in exactly this sentence.
    QVERIFY(world.Logged(app::ToU16(name + QStringLiteral(" is gone: it is no longer listed, nor what was found on it"))));
    // The reader's node has left the tree, while the image below keeps its folders and its
    // Documents rows.
    QVERIFY(!explorer->Tree()->Model()->IndexOfNode(reader->DeviceNodeId()).isValid());
    const Shown after = OpenDrive(frame, image);
    QCOMPARE(after.folders, before.folders);
    QCOMPARE(after.documentsRows, before.documentsRows);
    world.computer->Volumes().StopDeviceWatch();
    close(fds[1]);
  }
};

VANDREL_QT_TEST(TreeRebuildTest);
#include "TreeRebuildTest.moc"
