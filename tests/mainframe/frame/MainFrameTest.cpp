// The main window driven through real key and mouse events: its commands and
// where they go, the accelerators, the command states, the progress bar, the
// status bar's panes, the side pane, the toolbar and status bar settings, and the
// first idle of the run.
#include <QProgressBar>
#include <QDialog>
#include <QSignalSpy>
#include <QTimer>
#include <QSplitter>

#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QPushButton>

#include <functional>

#include "controls/ControlId.h"
#include "controls/PaneContainerEx.h"
#include "dialogs/FiltersView.h"
#include "dialogs/FiltersView_General.h"
#include "engine/records/AppSettings.h"
#include "engine/records/Messages.h"
#include "engine/records/ProgramLog.h"
#include "engine/records/ScanProgress.h"
#include "engine/volume/Volume.h"
#include "mainframe/explorer/FilesListView.h"
#include "mainframe/explorer/FilesTreeView.h"
#include "mainframe/frame/CommandTable.h"
#include "mainframe/frame/DisabledIcon.h"
#include "mainframe/frame/FrameStatusBar.h"
#include "mainframe/frame/VolumeExploreView.h"
#include "mainframe/panes/LogView.h"
#include "support/QtTestRegistry.h"
#include "support/Screenshot.h"
#include "tests/mainframe/frame/FrameTestSupport.h"

using namespace mainframe;

namespace {

// Counts the posted messages of one number that reach a window.
class PostedCounter : public QObject {
 public:
  // Installed as an event filter of `target`, so each event reaching that object passes here
  // first. An event is counted when it is delivered, not when it is posted, so a test must let the
  // loop run before reading `count`.
  PostedCounter(QObject* target, std::uint32_t message) : message_(message) { target->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    // The event's type is compared with the message number as an unsigned value. Returning false
    // lets every event go on to the window, so counting never changes what the frame does.
    if (static_cast<std::uint32_t>(e->type()) == message_) ++count;
    return false;
  }

 private:
  std::uint32_t message_;
};

// Builds one character per id, in the order given: '1' when the command has at least one action
// and all of its actions (menu and toolbar) are enabled, else '0'. For ids {32774, 32775}, with
// 32774 enabled in both places and 32775 disabled on the toolbar only, the result is "10". An id
// with no action gives '0'.
QString EnabledStates(CMainFrame* frame, std::initializer_list<int> ids) {
  QString s;
  for (int id : ids) {
    const QList<QAction*> actions = frame->Actions()->Actions(id);
    // Starting from the first action makes an empty list come out false; the loop then lets a
    // single disabled action turn the whole command off.
    bool on = !actions.isEmpty() && actions.front()->isEnabled();
    for (QAction* a : actions) on = on && a->isEnabled();  // the menu's and the toolbar's agree
    s += on ? '1' : '0';
  }
  return s;
}

// An image whose root folder holds no file, that folder selected in the focused
// tree: the file commands have a selection to act on (Recover finds its
// list empty and says so).
std::shared_ptr<CVolume> PickAFolder(test::FrameWorld& world, CMainFrame* frame) {
  // The volume is made by hand and is not analysed from any device, so the tree and the list show
  // exactly the one object registered below.
  auto v = std::make_shared<CVolume>(CVolume::kImageFile);
  v->SetDevicePath(u"/tmp/picked.dsk");
  v->SetDeviceNodeId(world.computer->NewObjectId());
  // The root folder id and the registered object's id are both 0, so the store finds this object
  // as the root. Its parent is the volume's device node, which places it under that node in the
  // tree.
  v->Store().SetRootFolderId(0);
  FoundObject root;
  root.id = 0;
  root.parentId = v->DeviceNodeId();
  root.flags = OBJ_FOLDER | OBJ_NAMED;
  root.SetName(u".");
  v->Store().RegisterObject(root);
  world.computer->Volumes().Add(v);
  // Registering the volume as the analysed one is what makes the tree hold its folders. The tree
  // is then rebuilt before its nodes are looked up.
  world.computer->SetAnalysedVolume(v);
  CFilesTreeView* tree = frame->ExploreView()->Tree();
  frame->ExploreView()->RefreshTree();
  const QModelIndex node = tree->Model()->IndexOfNode(v->DeviceNodeId());
  tree->ExpandItem(node);
  // The root folder "." is the volume node's only child, so row 0 under the node is that folder.
  const QModelIndex folder = tree->Model()->index(0, 0, node);
  tree->SelectItem(folder);
  // The file commands act on the focused view, so the tree must hold the focus as well as the
  // selection.
  tree->setFocus();
  // Lets the selection and focus changes be handled before the caller reads command states or
  // sends commands.
  QApplication::processEvents();
  return v;
}

// Closes every modal dialog that opens while it lives.
class ModalCloser {
 public:
  // Every 20 ms the timer rejects whatever modal QDialog is active; QMessageBox is a QDialog, so
  // message boxes are closed as well. A modal dialog runs its own loop, and the timer fires inside
  // that loop, so the command that opened the dialog returns. The timer is a member, so closing
  // stops when the closer leaves scope.
  ModalCloser() {
    QObject::connect(&timer_, &QTimer::timeout, [] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
    });
    timer_.start(20);
  }

 private:
  QTimer timer_;
};

// Opens View, Filters..., lets `edit` set the General page as a person does, and
// clicks OK in the sheet the menu opened.
bool ApplyFilter(CMainFrame* frame, const std::function<void(CFiltersView_General*)>& edit) {
  // The timer is armed before the menu action is triggered, because trigger() only returns once
  // the modal sheet is closed. The lambda runs inside the sheet's own loop: it edits the General
  // page and clicks control 1 there. `done` is true only when a visible sheet was found and OK was
  // clicked. If no sheet opens, trigger() returns, `done` stays false and the timer dies with the
  // function.
  bool done = false;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* sheet = qobject_cast<CFiltersView*>(QApplication::activeModalWidget());
    if (!sheet || !sheet->isVisible()) return;
    timer.stop();
    edit(sheet->GeneralPage());
    QTest::mouseClick(controls::FindControlAs<QPushButton>(sheet, 1), Qt::LeftButton);
    done = true;
  });
  timer.start(20);
  // The action is triggered directly rather than through a click on the menu bar; the command and
  // its modal sheet are the same either way.
  frame->Actions()->MenuAction(ID_VIEW_FILTERS)->trigger();
  return done;
}

void ClickBox(QWidget* page, int id, bool on) {
  auto* box = controls::FindControlAs<QCheckBox>(page, id);
  // A real mouse click toggles the box as a person would, so its signals fire. The click is made
  // only when the state differs, so the call leaves the box at `on` whatever it started at.
  if (box->isChecked() != on) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// A window's shortcuts only fire while that window is active, so key accelerators need this. The
// result is false when the window was not activated within 3 seconds.
bool Activate(QWidget* w) {
  w->activateWindow();
  w->raise();
  return QTest::qWaitForWindowActive(w, 3000);
}

}  // namespace

class MainFrameTest : public QObject {
  Q_OBJECT

 private slots:
  // The scan progress is one global object shared by every test. Clearing its run state and volume
  // keeps one test's progress from showing in the next test's frame.
  void cleanup() {
    GetScanProgress().running.store(0);
    GetScanProgress().SetVolume(nullptr);
  }

  // Mode 32839 shows the legend in the lower pane; 32841 and 32842 show the data viewer.
  void TheFactoryMakesTheFrameOfTheExplorerModes_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("dataViewer");
    QTest::newRow("legend") << 32839 << false;
    QTest::newRow("data viewer") << 32841 << true;
    QTest::newRow("data viewer 2") << 32842 << true;
  }
  void TheFactoryMakesTheFrameOfTheExplorerModes() {
    QFETCH(int, mode);
    QFETCH(bool, dataViewer);
    test::FrameWorld world;
    CMainFrame* frame = world.Open(mode);
    QVERIFY(frame);
    QCOMPARE(frame->Mode(), mode);
    QCOMPARE(frame->windowTitle(), QStringLiteral("Vandrel Pro"));
    // The notifier must point at this frame's log box, so that log lines from anywhere in the
    // program reach the window that is shown.
    QCOMPARE(world.app->Notifier().LogWindow(), static_cast<QObject*>(frame->LogWindow()));
    QCOMPARE(world.app->SetMainMenu(), frame->Actions()->MenuBar());
    QCOMPARE(frame->ShowsDataViewer(), dataViewer);
    QVERIFY(frame->LowerPane()->isVisible());
    QCOMPARE(frame->DataViewerPane()->isVisible(), dataViewer);
    QCOMPARE(frame->LegendPane()->isVisible(), !dataViewer);
    QCOMPARE(frame->LegendPane()->Title(), QStringLiteral("Legend"));
    QCOMPARE(frame->DataViewerPane()->Title(), QStringLiteral("Data viewer"));
    QVERIFY(world.Logged(u"Program running."));
    QCOMPARE(Settings().SignaturePass(), 1);
    QCOMPARE(frame->StatusText(), QStringLiteral("Ready"));
    // The posted layout: legend h - h / 3 above it, the data viewer h / 3.
    QVERIFY(test::WaitUntil([&] { return frame->ExploreView()->sizes().first() == 250; }));
    const int h = frame->Splitter()->height();
    const QList<int> sizes = frame->Splitter()->sizes();
    // With a splitter 600 pixels high, the first part is 200 in the data viewer modes and 400 in
    // legend mode.
    QCOMPARE(sizes[0], dataViewer ? h / 3 : h - h / 3);
    // A log line reaches the log box at the top.
    Log().Info(u"A line for the log box.");
    QVERIFY(test::WaitUntil([&] { return frame->LogWindow()->currentText().contains("A line for the log box."); }));
    // Index 0 is the newest line: the log box lists lines from newest to oldest.
    QCOMPARE(frame->LogWindow()->currentIndex(), 0);
  }

  void StatusTextsKeepTheBuiltInWording() {
    // The language file changes the two status texts 57112 and 57345 and two menu texts, so the
    // test can tell which texts follow the language and which keep the built-in wording.
    test::FrameWorld world(nullptr, false,
                           "[StringsTable]\n57112=Abbruch...\n57345=Bereit\n[MainMenu]\n0=&Laufwerk\n32774=Analyse starten\n");
    // Index 0 picks the only language file put beside the program; the next check confirms that it
    // is Deutsch.
    Settings().SetLanguageIndex(0);
    CMainFrame* frame = world.Open(32839);
    world.Idle();
    // The language applies to the menu...
    QCOMPARE(world.app->Languages().CurrentName(), QStringLiteral("Deutsch"));
    QCOMPARE(frame->Actions()->MenuBar()->actions()[0]->text(), QStringLiteral("&Laufwerk"));
    QCOMPARE(frame->Actions()->MenuAction(32774)->text(), QStringLiteral("Analyse starten"));
    // ...but a status text sent by the log comes in the built-in wording (posted).
    GetScanProgress().running.store(1);  // while idle, "Ready" would follow at once
    Log().SendStatus(57112);
    // SendStatus posts the text, so right after the call the status still reads "Ready".
    QCOMPARE(frame->StatusText(), QStringLiteral("Ready"));
    // The language file maps 57112 to "Abbruch...", yet the status shows the built-in
    // "Aborting...".
    QVERIFY(test::WaitUntil([&] { return frame->StatusText() == QStringLiteral("Aborting..."); }, 3000));
    GetScanProgress().running.store(0);
    world.Idle();
    // Once the run flag is cleared, the idle brings "Ready" back.
    QCOMPARE(frame->StatusText(), QStringLiteral("Ready"));
  }

  void FrameCommandsReachTheirHandlers_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("call");
    // The expected call is built with the same SettingsPageForCommand that RecordingHost uses, so
    // each of these rows checks that the settings command reaches ShowProgramSettings with its own
    // id.
    for (int id : {32798, 32802, 32799, 32829, 32810, 32800, 32811, 32801})
      QTest::newRow(qPrintable(QStringLiteral("menu settings %1").arg(id)))
          << "menu" << id << QStringLiteral("settings %1 page %2").arg(id).arg(CApp::SettingsPageForCommand(id));
    for (int id : {32840, 32839, 32841})
      QTest::newRow(qPrintable(QStringLiteral("menu mode %1").arg(id))) << "menu" << id
                                                                         << QStringLiteral("mode %1").arg(id);
    for (int id : {57670, 32818, 32817, 32789})
      QTest::newRow(qPrintable(QStringLiteral("menu help %1").arg(id))) << "menu" << id
                                                                         << QStringLiteral("help %1").arg(id);
    QTest::newRow("menu about") << "menu" << 57664 << "about";
    QTest::newRow("menu filters") << "menu" << 32803 << "filters";
    // This row gives page 0 for 32798 as a literal, so it also pins the page that the settings
    // command opens on.
    QTest::newRow("toolbar settings") << "toolbar" << 32798 << "settings 32798 page 0";
    QTest::newRow("toolbar web site") << "toolbar" << 32789 << "help 32789";
    QTest::newRow("toolbar help") << "toolbar" << 57670 << "help 57670";
    QTest::newRow("toolbar about") << "toolbar" << 57664 << "about";
    // Row kind "button" means the status bar's "..." button, whose control id is checked to be
    // 134.
    QTest::newRow("log button") << "button" << 134 << "log file";
  }
  void FrameCommandsReachTheirHandlers() {
    QFETCH(QString, how);
    QFETCH(int, id);
    QFETCH(QString, call);
    test::FrameWorld world;
    // Made after the world and before the frame, so every command the frame hands on is recorded
    // instead of opening a window.
    test::RecordingHost host;
    CMainFrame* frame = world.Open(32839);
    world.Idle();
    if (how == "menu") {
      QVERIFY(test::ClickMenuItem(frame, id));
    } else if (how == "toolbar") {
      QVERIFY(test::ClickToolButton(frame, id));
    } else {
      QToolButton* button = frame->StatusBar()->LogButton();
      QCOMPARE(controls::ControlId(button), 134);
      QTest::mouseClick(button, Qt::LeftButton);
    }
    // A handler may run later, from a posted message, so the test waits. Then exactly one call
    // must have been recorded.
    QVERIFY(test::WaitUntil([&] { return !host.calls.isEmpty(); }, 3000));
    QCOMPARE(host.calls, QStringList{call});
  }

  void DiskAndFileCommandsGoOnToTheExplorerView_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("volume");
    for (int id : {32787, 32809, 32831, 32845, 32797}) QTest::newRow(qPrintable(QString::number(id))) << id << false;
    // These commands need a selected volume; the five above need a folder selected in the focused
    // tree.
    for (int id : {32774, 32782, 32862, 32781}) QTest::newRow(qPrintable(QString::number(id))) << id << true;
  }
  void DiskAndFileCommandsGoOnToTheExplorerView() {
    QFETCH(int, id);
    QFETCH(bool, volume);
    test::FrameWorld world;
    test::RecordingHost host;
    CMainFrame* frame = world.Open(32839);
    test::ScriptedBoxes boxes;
    // Any dialog the explorer view opens for the command is closed, so the menu click returns.
    ModalCloser closer;
    if (volume)
      world.computer->SetSelectedVolume(std::make_shared<CVolume>(CVolume::kImageFile));
    else
      PickAFolder(world, frame);
    world.Idle();
    // explorerCommand carries the command id. Seeing it once, while the host records nothing,
    // shows that the command went to the explorer view and not to the host.
    QSignalSpy spy(frame, &CMainFrame::explorerCommand);
    QVERIFY(test::ClickMenuItem(frame, id));
    QVERIFY(test::WaitUntil([&] { return spy.count() == 1; }, 3000));
    QCOMPARE(spy.at(0).at(0).toInt(), id);
    QVERIFY(host.calls.isEmpty());
  }

  void AcceleratorsRunTheirCommands_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("explorerId");  // 0: a call of the host
    QTest::addColumn<QString>("call");
    QTest::newRow("F5 rescans") << int(Qt::Key_F5) << 0 << 32781 << "";
    QTest::newRow("Ctrl+R recovers") << int(Qt::Key_R) << int(Qt::ControlModifier) << 32787 << "";
    QTest::newRow("Ctrl+I informs") << int(Qt::Key_I) << int(Qt::ControlModifier) << 32797 << "";
    QTest::newRow("Ctrl+P settings at page 0") << int(Qt::Key_P) << int(Qt::ControlModifier) << 0
                                               << "settings 32798 page 0";
    QTest::newRow("F1 help contents") << int(Qt::Key_F1) << 0 << 0 << "help 57670";
  }
  void AcceleratorsRunTheirCommands() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, explorerId);
    QFETCH(QString, call);
    test::FrameWorld world;
    test::RecordingHost host;
    CMainFrame* frame = world.Open(32839);
    test::ScriptedBoxes boxes;
    ModalCloser closer;
    // Recover and the information command act on a selected file or folder, so the rows for them
    // select a folder first.
    if (explorerId == 32787 || explorerId == 32797) PickAFolder(world, frame);
    world.Idle();
    QVERIFY(Activate(frame));
    QSignalSpy spy(frame, &CMainFrame::explorerCommand);
    QTest::keyClick(frame, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QApplication::processEvents();
    if (explorerId) {
      QVERIFY(test::WaitUntil([&] { return spy.count() == 1; }, 3000));
      QCOMPARE(spy.at(0).at(0).toInt(), explorerId);
      QVERIFY(host.calls.isEmpty());
      // Seeing the signal is not enough for F5: either the view is rescanning or the drive list
      // counted a refresh.
      if (explorerId == 32781) QVERIFY(frame->ExploreView()->IsRescanning() || world.computer->Volumes().RefreshCount() > 0);
    } else {
      QVERIFY(test::WaitUntil([&] { return !host.calls.isEmpty(); }, 3000));
      QCOMPARE(host.calls, QStringList{call});
      QCOMPARE(spy.count(), 0);
    }
  }

  void CommandStatesFollowTheRunAndTheSelection() {
    test::FrameWorld world;
    CMainFrame* frame = world.Open(32839);
    // Each step's `enabled` string is read position by position against this list: position 0 is
    // 32781, position 2 is 32774, position 3 is 32775. For example, "11101100000" for a selected
    // image means 32781, 32791, 32774, 32782 and 32862 are on and all the others are off.
    const auto ids = {32781, 32791, 32774, 32775, 32782, 32862, 32787, 32809, 32845, 32831, 32797};
    auto image = std::make_shared<CVolume>(CVolume::kImageFile);
    struct Step {
      const char* name;
      bool running;
      std::shared_ptr<CVolume> selected;
      const char* enabled;
    };
    // From the step "an image selected" (11101100000) to "running, an image selected"
    // (00011100000), 32781, 32791 and 32774 go off and 32775 comes on. 32782 and 32862 stay on.
    const Step steps[] = {
        // My Computer is where the selection starts: no volume, and the tree,
        // which has the focus, holds no file or folder: the file commands are off.
        {"start, My Computer", false, world.computer->MyComputer(), "11000000000"},
        {"running, My Computer", true, world.computer->MyComputer(), "00010000000"},
        {"an image selected", false, image, "11101100000"},
        {"running, an image selected", true, image, "00011100000"},
        {"My Computer again: the file commands keep their states", false, world.computer->MyComputer(),
         "11000000000"},
        {"Recycle Bin", false, world.computer->RecycleBin(), "11000000000"},
    };
    for (const Step& step : steps) {
      GetScanProgress().running.store(step.running ? 1 : 0);
      world.computer->SetSelectedVolume(step.selected);
      // The command states are updated by the idle work, so it runs before the states are read.
      world.Idle();
      QVERIFY2(EnabledStates(frame, ids) == QLatin1String(step.enabled),
               qPrintable(QStringLiteral("%1: %2").arg(step.name, EnabledStates(frame, ids))));
      // The toolbar's buttons follow.
      QCOMPARE(test::ToolButton(frame, 32774)->isEnabled(), step.enabled[2] == '1');
      QCOMPARE(test::ToolButton(frame, 32775)->isEnabled(), step.enabled[3] == '1');
    }
    GetScanProgress().running.store(0);
    // Search is checked while the find results show; it toggles back to the view
    // shown before.
    frame->ExploreView()->SetView(8);
    QVERIFY(!frame->Actions()->MenuAction(32791)->isChecked());
    QVERIFY(test::ClickMenuItem(frame, 32791));
    world.Idle();
    QCOMPARE(frame->ExploreView()->CurrentView(), 3);
    QVERIFY(frame->Actions()->MenuAction(32791)->isChecked());
    QVERIFY(frame->Actions()->ToolbarAction(32791)->isChecked());
    QVERIFY(test::ClickToolButton(frame, 32791));
    world.Idle();
    QCOMPARE(frame->ExploreView()->CurrentView(), 8);
    QVERIFY(!frame->Actions()->MenuAction(32791)->isChecked());
    QVERIFY(!frame->Actions()->ToolbarAction(32791)->isChecked());
  }

  void TheProgressBarFollowsTheRunState_data() {
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("code");  // the scanned volume's file-system code
    QTest::addColumn<qint64>("current");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("position");
    // The expected positions, traced: with code 7, 420 of 1000 gives 42; a total of 0 gives 0;
    // with code 0, 9000 of 1000 is held at 100. With code 6 the bar shows but stays at 0.
    QTest::newRow("not running") << false << 7 << qint64(10) << qint64(100) << false << 0;
    QTest::newRow("FAT16: shown, not moved") << true << 6 << qint64(500) << qint64(1000) << true << 0;
    QTest::newRow("NTFS, total 0") << true << 7 << qint64(5) << qint64(0) << true << 0;
    QTest::newRow("NTFS, current / step") << true << 7 << qint64(420) << qint64(1000) << true << 42;
    QTest::newRow("other, current above total") << true << 0 << qint64(9000) << qint64(1000) << true << 100;
  }
  void TheProgressBarFollowsTheRunState() {
    QFETCH(bool, running);
    QFETCH(int, code);
    QFETCH(qint64, current);
    QFETCH(qint64, total);
    QFETCH(bool, visible);
    QFETCH(int, position);
    test::FrameWorld world;
    CMainFrame* frame = world.Open(32839);
    auto volume = std::make_shared<CVolume>(CVolume::kImageFile);
    volume->SetFileSystemTypeCode(code);
    // Only the global progress is set; no call reaches the frame. Its 250 ms timer picks up the
    // change by itself.
    ScanProgress& p = GetScanProgress();
    p.SetVolume(volume);
    p.current.store(current);
    p.total.store(total);
    p.running.store(running ? 1 : 0);
    QProgressBar* bar = frame->StatusBar()->ProgressBar();
    // The 250 ms timer brings it up to date by itself.
    QVERIFY(test::WaitUntil([&] { return bar->isVisible() == visible && bar->value() == position; }, 5000));
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    const QList<int> parts = frame->StatusBar()->Parts();
    // The progress pane is 200 pixels wide while the bar shows and 0 pixels wide while it is
    // hidden.
    QCOMPARE(parts[1] - parts[0], visible ? 200 : 0);
    if (!visible) QCOMPARE(frame->StatusText(), QStringLiteral("Ready"));
  }

  void TheStatusBarPanesWithTheProgressShownAndHidden_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("900") << 900;
    QTest::newRow("1200") << 1200;
  }
  void TheStatusBarPanesWithTheProgressShownAndHidden() {
    QFETCH(int, width);
    test::FrameWorld world;
    CMainFrame* frame = world.Open(32839);
    frame->resize(width, 600);
    QApplication::processEvents();
    CFrameStatusBar* bar = frame->StatusBar();
    // The panes in order are the status text, the progress and the log. Id 0 is the variable pane
    // that takes what is left.
    QCOMPARE(bar->PaneIds(), (QList<int>{133, 159, 0}));
    GetScanProgress().SetVolume(std::make_shared<CVolume>(CVolume::kImageFile));
    for (bool shown : {false, true, false}) {
      // The run state shows and hides the bar.
      GetScanProgress().running.store(shown ? 1 : 0);
      QVERIFY(test::WaitUntil([&] { return bar->ProgressBar()->isVisible() == shown; }, 5000));
      const QList<int> parts = bar->Parts();
      // Parts are right edges. At width 900 they are 250, 450, 900 with the progress shown and
      // 250, 250, 900 without it; the first pane keeps 250 at either width.
      QCOMPARE(parts[0], 250);
      QCOMPARE(parts[1] - parts[0], shown ? 200 : 0);
      QCOMPARE(parts[2], bar->width());
      const QRect progress = bar->PaneRect(159);
      const QRect log = bar->PaneRect(0);
      // The progress bar fills its pane exactly, and only while it is shown.
      if (shown) QCOMPARE(bar->ProgressBar()->geometry(), progress);
      // The variable pane takes the rest of the bar.
      QVERIFY(log.right() >= bar->width() - 2);
      // The "..." button is the square at its right end, the log box the rest.
      const QRect button = bar->LogButton()->geometry();
      QCOMPARE(button.width(), button.height());
      QCOMPARE(button.right(), log.right());
      QCOMPARE(button.top(), log.top());
      // The button's bottom sits one pixel above the pane's bottom.
      QCOMPARE(button.bottom(), log.bottom() - 1);
      const QRect box = bar->LogBox()->geometry();
      QCOMPARE(box.left(), log.left());
      QCOMPARE(box.right(), button.left() - 1);
    }
  }

  void TheLegendCommandHidesAndShowsTheLowerPane_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("legend mode") << 32839;
    QTest::newRow("data viewer mode") << 32841;
  }
  void TheLegendCommandHidesAndShowsTheLowerPane() {
    QFETCH(int, mode);
    test::FrameWorld world;
    CMainFrame* frame = world.Open(mode);
    world.Idle();
    QWidget* lower = frame->LowerPane();
    // `other` is whichever of the legend and the data viewer is not the lower pane in this mode.
    // It must stay hidden through every toggle.
    QWidget* other = lower == frame->LegendPane() ? static_cast<QWidget*>(frame->DataViewerPane())
                                                  : static_cast<QWidget*>(frame->LegendPane());
    QAction* legend = frame->Actions()->MenuAction(32794);
    QVERIFY(lower->isVisible() && legend->isChecked());
    QVERIFY(test::ClickMenuItem(frame, 32794));
    world.Idle();
    QVERIFY(!lower->isVisible());
    QVERIFY(!other->isVisible());
    // The setting follows the pane. Its value is 0 or 1, not a bool.
    QCOMPARE(Settings().ShowLegend(), 0);
    QVERIFY(!legend->isChecked());
    QVERIFY(test::ClickMenuItem(frame, 32794));
    world.Idle();
    QVERIFY(lower->isVisible());
    QVERIFY(!other->isVisible());
    QCOMPARE(Settings().ShowLegend(), 1);
    QVERIFY(legend->isChecked());
    // The pane's own close button hides it too.
    auto* pane = static_cast<controls::CPaneContainerEx*>(lower);
    QVERIFY(pane->CloseButton());
    QTest::mouseClick(pane->CloseButton(), Qt::LeftButton);
    world.Idle();
    QVERIFY(!lower->isVisible());
    QCOMPARE(Settings().ShowLegend(), 0);
    QVERIFY(!legend->isChecked());
  }

  void TheToolbarAndStatusBarFollowTheSettings_data() {
    QTest::addColumn<bool>("toolbar");
    QTest::addColumn<bool>("statusBar");
    QTest::newRow("both") << true << true;
    QTest::newRow("no toolbar") << false << true;
    QTest::newRow("no status bar") << true << false;
    QTest::newRow("neither") << false << false;
  }
  void TheToolbarAndStatusBarFollowTheSettings() {
    QFETCH(bool, toolbar);
    QFETCH(bool, statusBar);
    test::FrameWorld world;
    // The settings are set before the frame is made, so the frame reads them while it is built.
    Settings().SetShowToolbar(toolbar ? 1 : 0);
    Settings().SetShowStatusBar(statusBar ? 1 : 0);
    CMainFrame* frame = world.Open(32839);
    world.Idle();
    QToolBar* bar = frame->Actions()->ToolBar();
    // The toolbar carries control id 0xE800; commands 59392 and 59393 are its toggle and the
    // status bar's.
    QCOMPARE(controls::ControlId(bar), 0xE800);
    QCOMPARE(bar->isVisible(), toolbar);
    QCOMPARE(frame->StatusBar()->isVisible(), statusBar);
    QCOMPARE(frame->Actions()->MenuAction(59392)->isChecked(), toolbar);
    QCOMPARE(frame->Actions()->MenuAction(59393)->isChecked(), statusBar);
    // The first toggle shows the change at once.
    QVERIFY(test::ClickMenuItem(frame, 59392));
    world.Idle();
    QCOMPARE(bar->isVisible(), !toolbar);
    QCOMPARE(Settings().ShowToolbar(), toolbar ? 0 : 1);
    QCOMPARE(frame->Actions()->MenuAction(59392)->isChecked(), !toolbar);
    QVERIFY(test::ClickMenuItem(frame, 59393));
    world.Idle();
    QCOMPARE(frame->StatusBar()->isVisible(), !statusBar);
    QCOMPARE(Settings().ShowStatusBar(), statusBar ? 0 : 1);
    QCOMPARE(frame->Actions()->MenuAction(59393)->isChecked(), !statusBar);
  }

  void TheToolbarAsTheTableGivesIt() {
    test::FrameWorld world;
    CMainFrame* frame = world.Open(32839);
    world.Idle();
    QToolBar* bar = frame->Actions()->ToolBar();
    QCOMPARE(bar->iconSize(), QSize(24, 24));
    // Text beside the image only where the table gives one.
    for (const ToolbarEntry& e : MainToolbar()) {
      if (!e.command) continue;
      QToolButton* button = test::ToolButton(frame, e.command);
      QVERIFY(button);
      QCOMPARE(button->toolButtonStyle(), e.text.empty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
      QCOMPARE(controls::CommandId(frame->Actions()->ToolbarAction(e.command)), e.command);
      // The disabled image is the grey of the normal one.
      const QIcon icon = frame->Actions()->ToolbarAction(e.command)->icon();
      const QImage normal = icon.pixmap(QSize(24, 24), QIcon::Normal).toImage();
      const QImage disabled = icon.pixmap(QSize(24, 24), QIcon::Disabled).toImage();
      QVERIFY(!normal.isNull());
      // (Compared in the format the icon hands out: premultiplied pixels round.)
      QCOMPARE(disabled, MakeDisabledImage(normal).convertToFormat(disabled.format()));
    }
    QCOMPARE(test::ToolButton(frame, 32774)->text(), QStringLiteral("Analyze"));
    QCOMPARE(test::ToolButton(frame, 32781)->text(), QStringLiteral("Rescan Drives"));
    // The menu: 16 x 16 icons on eight commands, Disk and File first.
    const QList<QAction*> top = frame->Actions()->MenuBar()->actions();
    QCOMPARE(top[0]->text(), QStringLiteral("&Disk"));
    QCOMPARE(top[1]->text(), QStringLiteral("&File"));
    // The menu text carries the accelerator after a tab.
    QCOMPARE(frame->Actions()->MenuAction(32787)->text(), QStringLiteral("Recover... \tCtrl+R"));
    // Recover has a menu icon and 32809 has none, so only some commands get one.
    QVERIFY(!frame->Actions()->MenuAction(32787)->icon().isNull());
    QVERIFY(frame->Actions()->MenuAction(32809)->icon().isNull());
  }

  void TheFirstIdleRunsOncePerRun() {
    // With `firstIdle`, the load leaves Loaded at 1, so the first idle of the run does its work.
    test::FrameWorld world(nullptr, true);
    QCOMPARE(Settings().Loaded(), 1);  // set by the load
    CMainFrame* frame = world.Open(32839);
    // The counter is installed before the idle runs, so the caption message posted by the first
    // idle is counted when it arrives.
    PostedCounter captions(frame, WM_UPDATE_CAPTION);
    world.Idle();
    // The first idle clears Loaded. This is what lets a window made later in the run skip the
    // first-idle work.
    QCOMPARE(Settings().Loaded(), 0);
    QCOMPARE(frame->ExploreView()->CurrentView(), 8);
    QVERIFY(test::WaitUntil([&] { return captions.count == 1; }, 3000));
    // Rescan Drives was posted: the drive list is refreshed and the tree rebuilt.
    QSignalSpy rebuilt(frame->ExploreView(), &CVolumeExploreView::driveTreeRefreshed);
    QVERIFY(test::WaitUntil([&] { return rebuilt.count() == 1; }, 20000));
    const std::uint64_t refreshes = world.computer->Volumes().RefreshCount();
    QVERIFY(refreshes >= 1);

    // A main window made later in the run (a mode switch) skips the caption and the
    // refresh, yet shows the drive list the program holds at once.
    world.app->SetUIMode(0);
    auto* second = qobject_cast<CMainFrame*>(world.app->TopWindow());
    QVERIFY(second && second != frame);
    PostedCounter secondCaptions(second, WM_UPDATE_CAPTION);
    QSignalSpy secondRebuilt(second->ExploreView(), &CVolumeExploreView::driveTreeRefreshed);
    world.Idle();
    // Waits 600 ms so that a caption or refresh posted by mistake would have time to arrive. The
    // tree must still be rebuilt once, from the drive list the program already holds, and the
    // refresh count must not change.
    QTest::qWait(600);
    world.Idle();
    QCOMPARE(second->ExploreView()->CurrentView(), 8);
    QCOMPARE(secondCaptions.count, 0);
    QCOMPARE(secondRebuilt.count(), 1);
    QCOMPARE(world.computer->Volumes().RefreshCount(), refreshes);
  }

  // A filter applied from the View menu: the tree keeps the folders that were open
  // and the selection. A date range picks files, never folders (a card's folders
  // are made long after its photos were taken); when the filter hides the
  // selected folder (deleted files only), the nearest folder above it that it
  // shows is selected.
  void TheFilterKeepsTheTreesOpenFoldersAndSelection() {
    test::FrameWorld world;
    CMainFrame* frame = world.Open(32839);
    world.Idle();
    std::shared_ptr<CVolume> v = PickAFolder(world, frame);
    // Registers one object under `parent` and returns its handle. Its creation time is noon UTC on
    // the first of June of `year`, so only the year decides whether a date filter keeps it.
    auto add = [&](std::int32_t id, std::int32_t parent, const char16_t* name, int year, std::uint16_t flags) {
      FoundObject f;
      f.id = id;
      f.parentId = parent;
      f.flags = std::uint16_t(flags | OBJ_NAMED);
      f.SetName(name);
      f.created = platform::FileTimeFromUnix(QDateTime(QDate(year, 6, 1), QTime(12, 0), Qt::UTC).toSecsSinceEpoch());
      return v->Store().HandleOf(v->Store().RegisterObject(f));
    };
    // . > Photos (made 2025; a deleted photo in it) > Trip (2025) > day.jpg (2019), old.jpg (2001)
    const std::int64_t photos = add(10, 0, u"Photos", 2025, OBJ_FOLDER);
    const std::int64_t trip = add(11, 10, u"Trip", 2025, OBJ_FOLDER);
    add(12, 11, u"Day 1", 2025, OBJ_FOLDER);
    add(20, 11, u"day.jpg", 2019, 0);
    add(21, 11, u"old.jpg", 2001, 0);
    // The deleted photo marks the folders on its way, as an analysis does.
    v->Store().MarkFolderChain(v->Store().FromHandle(add(22, 10, u"lost.jpg", 2019, OBJ_DELETED)));
    CVolumeExploreView* explorer = frame->ExploreView();
    CFilesTreeView* tree = explorer->Tree();
    explorer->RefreshTree();
    const QModelIndex node = tree->Model()->IndexOfNode(v->DeviceNodeId());
    tree->ExpandItem(node);
    tree->ExpandItem(tree->Model()->index(0, 0, node));
    tree->ExpandItem(tree->Model()->IndexOfHandle(photos));
    tree->ExpandItem(tree->Model()->IndexOfHandle(trip));
    tree->SelectItem(tree->Model()->IndexOfHandle(trip));
    // SetItemCount makes the list take up the current filter before its rows are read. Names come
    // in the list's own row order.
    auto listed = [&] {
      explorer->List()->SetItemCount();
      QStringList names;
      for (int row = 0; row < explorer->List()->Model()->rowCount(); ++row)
        names << explorer->List()->Model()->index(row, 0).data().toString();
      return names;
    };
    QCOMPARE(listed(), (QStringList{"Day 1", "day.jpg", "old.jpg"}));

    // 2018 to 2020: the photo of 2019 in its folder, made in 2025, still open.
    QVERIFY(ApplyFilter(frame, [](CFiltersView_General* page) {
      // With box 1127 on, the range from 2018-01-01 to 2020-12-31 keeps day.jpg (2019) and drops
      // old.jpg (2001). The folders, created in 2025, stay.
      ClickBox(page, 1127, true);
      page->FromPicker()->setDate(QDate(2018, 1, 1));
      page->ToPicker()->setDate(QDate(2020, 12, 31));
    }));
    QApplication::processEvents();
    QCOMPARE(tree->Model()->HandleOf(tree->currentIndex()), trip);
    QVERIFY(tree->isExpanded(tree->Model()->IndexOfHandle(photos)));
    QVERIFY(tree->isExpanded(tree->Model()->IndexOfHandle(trip)));
    QCOMPARE(listed(), (QStringList{"Day 1", "day.jpg"}));

    // Deleted files only: Trip leads to none and goes; Photos, above it, is selected.
    QVERIFY(ApplyFilter(frame, [](CFiltersView_General* page) { ClickBox(page, 1090, true); }));
    QApplication::processEvents();
    QVERIFY(!tree->Model()->IndexOfHandle(trip).isValid());
    QCOMPARE(tree->Model()->HandleOf(tree->currentIndex()), photos);
    QCOMPARE(listed(), (QStringList{"lost.jpg"}));
    // Sets the filter back to its defaults.
    world.computer->Filter().SetDefaults();
  }

  // The program's log is one: the main window a mode switch makes shows all of
  // it, the newest line on top, none twice.
  void AModeSwitchKeepsTheLog() {
    test::FrameWorld world;
    CMainFrame* frame = world.Open(32839);
    world.Idle();
    Log().Info(u"a line before the switch");
    // The line reaches the log box through a posted message, so QTRY keeps comparing until it
    // shows.
    QTRY_COMPARE(frame->LogWindow()->currentText(), QStringLiteral("a line before the switch"));
    // Triggering the action makes a second main window, as the menu command does.
    frame->Actions()->MenuAction(ID_MODE_DATA_VIEWER)->trigger();
    auto* second = qobject_cast<CMainFrame*>(world.app->TopWindow());
    QVERIFY(second && second != frame);
    world.Idle();
    QTest::qWait(50);
    // Lines still queued for the log box are added now, so the comparison sees the whole log.
    second->LogWindow()->ApplyPending();
    const std::vector<std::u16string> lines = Log().Lines();
    QStringList expected;
    // The program's log is stored oldest first; the box shows it newest first, hence the reverse
    // walk.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) expected << QString::fromStdU16String(*it);
    QStringList shown;
    for (int i = 0; i < second->LogWindow()->count(); ++i) shown << second->LogWindow()->itemText(i);
    QCOMPARE(shown, expected);
    QVERIFY(shown.contains(QStringLiteral("a line before the switch")));
  }

  void Screenshots_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("mode_32839") << 32839;
    QTest::newRow("mode_32841") << 32841;
  }
  void Screenshots() {
    QFETCH(int, mode);
    test::FrameWorld world;
    CMainFrame* frame = world.Open(mode);
    frame->resize(1000, 700);
    // Two idles with a 300 ms wait between them let the posted layout and the 250 ms timers take
    // effect before the picture is taken.
    world.Idle();
    QTest::qWait(300);
    world.Idle();
    // An empty path means no screenshot was saved.
    QVERIFY(!test::SaveScreenshot(frame, QStringLiteral("mainframe"), QStringLiteral("start_%1").arg(mode)).isEmpty());
  }
};
VANDREL_QT_TEST(MainFrameTest);

#include "MainFrameTest.moc"
