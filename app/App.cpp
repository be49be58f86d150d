/*
 * Wires the settings record, language tables, run-state block, notifier and callbacks into their
 * global setters on construction, and unhooks each on destruction only while it is still the
 * installed one. Run loads the file types, makes the mode's top window (from a registered factory
 * or a placeholder) and enters the event loop. SetUIMode closes the old window with switching_
 * set, so Exit answers 1 without asking or quitting. An event filter on the application arms a
 * zero-interval single-shot timer that saves the settings and runs the idle handlers. Exit, a top
 * sheet's sheetClosed() and EndProcess all lead to Quit or Shutdown, which stop the work, join the
 * threads, save the settings and close the log.
 */
#include "app/App.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QMenuBar>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/AboutDlg.h"
#include "app/HelpWindow.h"
#include "app/Icons.h"
#include "app/MessageBox.h"
#include "app/PlaceholderWindow.h"
#include "app/QtText.h"
#include "app/WebLinks.h"
#include "controls/Bitmaps.h"
#include "controls/Label.h"
#include "controls/ResizablePropertySheet.h"
#include "controls/Splash.h"
#include "engine/records/ProgramLog.h"
#include "engine/volume/LocalComputer.h"
#include "engine/volume/Volume.h"
#include "search/FileTypeDatabase.h"
#include "search/Recovery.h"
#include "search/SignaturePass.h"

// Set by the constructor; the destructor clears it only while it still points at that object.
CApp* g_App = nullptr;

QString LangString(std::uint32_t id) { return app::ToQString(GetLangString(id)); }

void PostCloseToWindow(QWidget* window) {
  // Queued, so the close work runs later from the event loop, after the caller's own handler has
  // returned; a null window is ignored.
  if (window) QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
}

namespace {
// Help and web commands.
enum : int {
  // The default branch of OnHelpCommand serves this id; ShowHelpFor passes it when no topic is
  // found.
  ID_HELP_CONTENTS = 57670,
  ID_HELP_GUIDE = 32817,
  ID_HELP_SEARCH = 32818,
  ID_HELP_WEB_SITE = 32789,
  ID_HELP_SUPPORT = 32795,
  ID_HELP_TESTIMONIALS = 32838,
};
}  // namespace

CApp::CApp(const QString& programDir) {
  programDir_ = programDir;
  // The fallback needs a running QCoreApplication; without one programDir_ stays empty, and
  // ProgramPath then resolves against the current directory.
  if (programDir_.isEmpty() && QCoreApplication::instance()) programDir_ = QCoreApplication::applicationDirPath();
  languages_ = std::make_unique<CLanguages>(QStringLiteral("Languages"), programDir_);
  g_App = this;
  // Each setter receives the address of a member, so these objects live exactly as long as this
  // CApp.
  SetSettings(&settings_);
  SetScanProgress(&progress_);
  SetStringSource(languages_.get());
  SetNotifier(&notifier_);
  SetUserCallbacks(&callbacks_);
  app::SetUpIconTheme();
  // Links in labels open through the same callbacks object as the help web commands.
  controls::CLabel::SetLinkOpener([this](const QUrl& url) { callbacks_.OpenUrl(url); });
  // A page that names its own help topic (property "helpTopic") opens it; any
  // other help is the contents.
  controls::CResizablePropertySheet::SetHelpHandler([this](int command, QWidget* page) {
    // A page's own topic beats the command, so a Help button sent as "contents" still opens the
    // page's topic.
    if (!HelpTopicOf(page).isEmpty()) {
      ShowHelpFor(page);
      return;
    }
    OnHelpCommand(command);
  });
  // Without this, closing the only top window during a mode switch would end the event loop;
  // ending is left to Quit.
  if (auto* gui = qobject_cast<QApplication*>(QCoreApplication::instance())) gui->setQuitOnLastWindowClosed(false);
  // Flushes every C stdio stream, then uses quick_exit, which skips static destructors and atexit
  // handlers.
  exit_ = [](int code) {
    std::fflush(nullptr);
    std::quick_exit(code);
  };

  // Idle: every event but the idle timer's own counts as activity and arms a
  // zero-time timer, which runs the idle work once after the burst.
  idleTimer_.setSingleShot(true);
  // A zero interval fires once the loop has handled the events already queued.
  idleTimer_.setInterval(0);
  connect(&idleTimer_, &QTimer::timeout, this, &CApp::RunIdleHandlers);
  // A filter on the application object sees the events of every object in the GUI thread.
  if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

CApp::~CApp() {
  // The filter is removed first, so no event can re-arm the timer while the members are torn down.
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
  controls::CLabel::SetLinkOpener(nullptr);
  controls::CResizablePropertySheet::SetHelpHandler(nullptr);
  // Guarded so that destroying this CApp does not unhook a newer CApp that installed its own
  // objects.
  if (GetNotifier() == &notifier_) SetNotifier(nullptr);
  if (GetUserCallbacks() == &callbacks_) SetUserCallbacks(nullptr);
  SetStringSource(nullptr);
  if (&::Settings() == &settings_) SetSettings(nullptr);
  if (&GetScanProgress() == &progress_) SetScanProgress(nullptr);
  if (g_App == this) g_App = nullptr;
}

// ProgramPath("help") yields "<programDir>/help".
QString CApp::ProgramPath(const QString& name) const { return QDir(programDir_).filePath(name); }

CApp::WindowKind CApp::KindOfMode(int mode) {
  // Every other number, including the legend and data-viewer modes and unknown values, maps to
  // MainFrame.
  if (mode == MODE_WIZARD) return WindowKind::WizardMode;
  if (mode == MODE_SIGNATURE_WIZARD) return WindowKind::SignatureWizard;
  return WindowKind::MainFrame;
}

int CApp::LoadSettings() { return settings_.Load(); }

int CApp::OnIdle() {
  // Runs at the start of each idle pass, before the registered handlers.
  settings_.Save();
  return 0;
}

bool CApp::eventFilter(QObject* watched, QEvent* event) {
  // Any event but the idle timer's own is activity: the idle work runs once the
  // loop has dealt with what is queued (a zero-time timer fires after that).
  if (watched != &idleTimer_) {
    // Skipping an active timer folds a burst of events into a single run. The idle timer's own
    // events are excluded so that a run does not re-arm itself, and nothing re-arms once Shutdown
    // has run.
    if (!idleTimer_.isActive() && !shutDown_) idleTimer_.start();
  }
  // The base implementation returns false, so no event is ever swallowed.
  return QObject::eventFilter(watched, event);
}

void CApp::RunIdleHandlers() {
  OnIdle();
  // A handler may add or remove handlers: walk by id over a snapshot.
  std::vector<int> ids;
  // Handlers added during this pass are missing from the snapshot, so they first run in the next
  // pass.
  for (const IdleEntry& e : idleHandlers_) ids.push_back(e.id);
  for (int id : ids) {
    // Looked up again by id because a handler may erase entries or push new ones, which
    // invalidates iterators.
    auto it = std::find_if(idleHandlers_.begin(), idleHandlers_.end(), [id](const IdleEntry& e) { return e.id == id; });
    if (it == idleHandlers_.end()) continue;
    // The entry had an owner that has since been destroyed (the QPointer went null). It is dropped
    // here, not when the owner died.
    if (it->owned && !it->owner) {
      idleHandlers_.erase(it);
      continue;
    }
    // Copied so that the running std::function survives even if the handler erases its own entry
    // or the vector reallocates.
    IdleHandler handler = it->handler;
    handler();
  }
}

int CApp::AddIdleHandler(IdleHandler handler, QObject* owner) {
  const int id = nextIdleId_++;
  // owned records that an owner was given, which tells a handler registered without an owner apart
  // from one whose owner is gone. Ids start at 1 and are never reused.
  idleHandlers_.push_back(IdleEntry{id, std::move(handler), owner, owner != nullptr});
  return id;
}

void CApp::RemoveIdleHandler(int id) {
  // An unknown id does nothing. A removal made during a pass takes effect in that same pass,
  // because the pass looks up each id.
  idleHandlers_.erase(
      std::remove_if(idleHandlers_.begin(), idleHandlers_.end(), [id](const IdleEntry& e) { return e.id == id; }),
      idleHandlers_.end());
}

// Shutdown runs the hooks in reverse order of adding.
void CApp::AddShutdownHook(std::function<void()> hook) { shutdownHooks_.push_back(std::move(hook)); }
void CApp::SetExitFunction(ExitFunction function) { exit_ = std::move(function); }

// Replaces any factory already set for the kind; an empty factory leads MakeModeWindow to the
// placeholder.
void CApp::SetTopWindowFactory(WindowKind kind, TopWindowFactory factory) { factories_[kind] = std::move(factory); }
void CApp::SetProgramSettingsHandler(SettingsSheetHandler handler) { settingsHandler_ = std::move(handler); }

int CApp::Run(int mode) {
  if (settings_.ShowSplash()) {
    splash_ = std::make_unique<Splash>();
    splash_->SetBitmap(controls::Bitmap(controls::kBitmapSplash));
    splash_->SetCloseOnClick(true);
    splash_->Start();
  }
  // With no file-type database, both the loading and the signature pass are skipped.
  if (g_FileTypes) {
    g_FileTypes->LoadFileTypes();
    InstallSignaturePass(g_FileTypes);
  }
  SetUIMode(mode);
  // A failed window or SetRunEventLoop(false) returns before the loop is entered.
  if (!lastMade_ || !runLoop_) return -1;
  // The loop's exit code is ignored; Run returns -1 either way.
  QCoreApplication::exec();
  return -1;
}

CApp::ModeWindow CApp::MakePlaceholder(int mode) {
  // Made without a parent and with no separate log object, so the window itself takes the log
  // lines.
  auto* window = new CPlaceholderWindow(mode);
  return ModeWindow{window, nullptr};
}

bool CApp::MakeModeWindow(int mode) {
  auto it = factories_.find(KindOfMode(mode));
  // Uses the factory for the mode's kind when one is registered and non-empty, else the
  // placeholder.
  ModeWindow made = it != factories_.end() && it->second ? it->second(mode) : MakePlaceholder(mode);
  // A null window returns false and leaves the log and top-window pointers as they were.
  if (!made.window) return false;
  SetLogWindow(made.logWindow ? made.logWindow : made.window);
  SetTopWindow(made.window);
  // A modeless sheet that ends itself ends the program.
  if (made.window->metaObject()->indexOfSignal("sheetClosed()") >= 0)
    connect(made.window, SIGNAL(sheetClosed()), this, SLOT(OnTopSheetClosed()));
  // Runs after SetTopWindow, so the caption goes to the new window.
  SetMainCaption();
  made.window->showNormal();
  made.window->raise();
  made.window->activateWindow();
  return true;
}

int CApp::SetUIMode(int mode) {
  // -1 only reports the stored mode; 0 makes the stored mode's window again.
  if (mode == -1) return settings_.UIMode();
  if (mode == 0) mode = settings_.UIMode();
  // The old window closes as a switch: its own close work runs, Exit() answers at
  // once, nothing asks about leaving and nothing quits.
  if (QPointer<QWidget> old = top_.data()) {
    // While this is set, Exit saves and answers 1, AskExit answers true, and OnTopSheetClosed
    // ignores the signal.
    switching_ = true;
    const bool closed = old->close();
    switching_ = false;
    // A window that refused to close stays alive and is not deleted, yet the new window is still
    // made. deleteLater keeps the object valid if this call came from one of its own handlers.
    if (closed && old) old->deleteLater();
  }
  // The mode is stored before the window is made, so a failed make still records it.
  settings_.SetUIMode(mode);
  lastMade_ = MakeModeWindow(mode);
  return -1;
}

void CApp::OnTopSheetClosed() {
  // Guards against reaching Quit again while switching or after quitting has begun.
  if (switching_ || quitting_) return;
  if (sender() != top_.data()) return;  // an old window, closed by a switch
  // The sheet has ended itself (its own close handlers ask Exit first when they
  // want the question): the program ends with it.
  Quit();
}

QWidget* CApp::SetTopWindow(QWidget* window) {
  // A null argument only queries. A hidden window is raised later by MakeModeWindow, after
  // showNormal.
  if (window) {
    top_ = window;
    notifier_.SetTopWindow(window);
    if (window->isVisible()) {
      window->raise();
      window->activateWindow();
    }
  }
  return top_;
}

std::u16string CApp::SetRegistryKey(std::u16string_view path) {
  // Keeps at most the first 1023 UTF-16 units: a 2000-unit path stores units 0 to 1022. An empty
  // path keeps the previous value.
  if (!path.empty()) registryKey_ = std::u16string(path.substr(0, 1023));
  return registryKey_;
}

QString CApp::GetTitle() {
  // title_ is overwritten with the same fixed text on every call.
  title_ = QStringLiteral("Vandrel Pro");
  return title_;
}

void CApp::SetMainCaption() {
  if (top_) top_->setWindowTitle(GetTitle());
}

QObject* CApp::SetLogWindow(QObject* window) {
  // A null argument only queries; the notifier receives the same object for the log lines.
  if (window) {
    logWindow_ = window;
    notifier_.SetLogWindow(window);
  }
  return logWindow_;
}

QMenuBar* CApp::SetMainMenu(QMenuBar* menu) {
  // A null argument only queries; the QPointer returns null once the menu is destroyed.
  if (menu) mainMenu_ = menu;
  return mainMenu_;
}

void CApp::ShowAbout() {
  // Modal, with the active window as parent, which may be null.
  CAboutDlg dialog(QApplication::activeWindow());
  dialog.exec();
}

int CApp::SettingsPageForCommand(int commandId) {
  // Maps command ids to settings page indexes 0 to 6; unknown ids go to page 0, as do two listed
  // ids.
  switch (commandId) {
    case 32798: return 0;
    case 32802: return 0;
    case 32799: return 1;
    case 32829: return 2;
    case 32810: return 3;
    case 32800: return 4;
    case 32811: return 5;
    case 32801: return 6;
    default: return 0;
  }
}

void CApp::ShowProgramSettings(int commandId) {
  // Does nothing until a settings handler is registered.
  if (settingsHandler_) settingsHandler_(QApplication::activeWindow(), SettingsPageForCommand(commandId));
}

bool CApp::ExploreDestinationFolder() {
  const QString folder = app::ToQString(settings_.DestinationFolder());
  // Returns whatever OpenUrl reports for the file URL of the folder.
  return callbacks_.OpenUrl(QUrl::fromLocalFile(folder));
}

int CApp::OnHelpCommand(int commandId) {
  // The wait cursor is set and restored around every branch; the result is always 0.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  switch (commandId) {
    case ID_HELP_GUIDE:
      CHelpWindow::ShowTopic(QString::fromLatin1(CHelpWindow::kQuickStartTopic));
      break;
    case ID_HELP_SEARCH:
      CHelpWindow::ShowSearch();
      break;
    case ID_HELP_WEB_SITE:
      callbacks_.OpenUrl(QUrl(BuildEventUrl(app::MakerPage(app::kProductsPath), QStringLiteral("OnHelp"))));
      break;
    case ID_HELP_SUPPORT:
      callbacks_.OpenUrl(QUrl(BuildEventUrl(app::MakerPage(app::kSupportPath), QStringLiteral("OnHelp"))));
      break;
    case ID_HELP_TESTIMONIALS:
      callbacks_.OpenUrl(QUrl(BuildEventUrl(app::MakerPage(app::kTestimonialsPath), QStringLiteral("OnHelp"))));
      break;
    default:  // 57670, 0 and anything else: the contents
      CHelpWindow::ShowContents();
      break;
  }
  QApplication::restoreOverrideCursor();
  return 0;
}

QString CApp::HelpTopicOf(QWidget* window) {
  // Walks from the widget up through its parents; the first non-empty topic wins.
  for (QWidget* w = window; w; w = w->parentWidget()) {
    // A sheet's own controls (its tabs, its buttons) stand for its active page.
    if (auto* sheet = qobject_cast<controls::CResizablePropertySheet*>(w))
      if (QWidget* page = sheet->ActivePage(); page && page != window && !page->isAncestorOf(window))
        return HelpTopicOf(page);
    const QString topic = w->property(kHelpTopicProperty).toString();
    if (!topic.isEmpty()) return topic;
  }
  return {};
}

void CApp::ShowHelpFor(QWidget* window) {
  const QString topic = HelpTopicOf(window);
  if (topic.isEmpty()) {
    // Shows the contents; OnHelpCommand sets its own wait cursor.
    OnHelpCommand(ID_HELP_CONTENTS);
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  CHelpWindow::ShowTopic(topic);
  QApplication::restoreOverrideCursor();
}

int CApp::Exit() { return Exit(true); }

bool CApp::AskExit() {
  // Only Yes returns true; No or closing the box returns false. An empty RunningWork shows no
  // detail text.
  if (switching_ || !settings_.ConfirmExit()) return true;
  return app::ShowMessageBox(QApplication::activeWindow(), LangString(158), LangString(157), Buttons::YesNo,
                             MessageIcon::Question, RunningWork()) == Answer::Yes;
}

QString CApp::RunningWork() const {
  // Without the computer object, nothing is reported.
  if (!g_Computer) return {};
  QStringList lines;
  std::shared_ptr<CVolume> scanning = CVolume::ThreadVolume();
  // A volume no longer analysing is dropped, so it is not named, and queued volumes are then
  // compared against null.
  if (scanning && !scanning->IsAnalysing()) scanning.reset();  // past its work: it ends by itself
  if (scanning) {
    const QString name = app::ToQString(scanning->GetDisplayName());
    lines << (scanning->RunsPartitionSearch() ? QStringLiteral("The search for lost drives on %1 is running.").arg(name)
                                              : QStringLiteral("The analysis of %1 is running.").arg(name));
  }
  std::size_t waiting = 0;
  // Counts the queued volumes other than the one scanning: a queue of 3 that holds the scanning
  // one gives 2.
  for (const std::shared_ptr<CVolume>& v : g_Computer->Queue()) waiting += v != scanning;
  if (waiting == 1) lines << QStringLiteral("1 more drive waits to be analysed.");
  if (waiting > 1) lines << QStringLiteral("%1 more drives wait to be analysed.").arg(waiting);
  if (std::shared_ptr<CRecovery> job = g_Computer->RecoveryJob(); job && job->IsThreadAlive())
    lines << QStringLiteral("A recovery is copying files (%1 of %2).")
                 .arg(std::min<std::size_t>(std::size_t(std::max(job->CurrentIndex(), 0)) + 1, job->Count()))
                 .arg(job->Count());
  if (std::shared_ptr<CRecovery> job = g_Computer->TryOpenJob(); job && job->IsThreadAlive())
    lines << QStringLiteral("\"Try to open\" is copying a file.");
  // The closing sentence is added only when at least one line was written.
  if (lines.isEmpty()) return {};
  lines << QStringLiteral("Exiting stops this work.");
  return lines.join(QLatin1Char('\n'));
}

void CApp::StopWork() {
  if (!g_Computer) return;
  g_Computer->EndAnalyses();
  // Null jobs and jobs whose thread has ended are skipped.
  for (const std::shared_ptr<CRecovery>& job : {g_Computer->RecoveryJob(), g_Computer->TryOpenJob()})
    if (job && job->IsThreadAlive()) job->KillThread();
}

int CApp::Exit(bool ask) {
  // A switch saves but neither asks nor quits, so the switch can close the old window.
  if (switching_) {
    settings_.Save();
    return 1;
  }
  if (ask && !AskExit()) return 0;
  Quit();
  return 1;
}

void CApp::Quit() {
  // The work is stopped and the settings saved before quitting_ is set and before the loop or the
  // process ends.
  StopWork();
  settings_.Save();
  quitting_ = true;
  if (settings_.ExitProcessOnQuit()) {
    EndProcess(0);
    return;
  }
  // Queued, so the current handler finishes first; exec then returns and Run returns -1.
  QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection);
}

void CApp::Shutdown() {
  // A second call does nothing. The stopped timer and shutDown_ keep the filter from re-arming the
  // idle work.
  if (shutDown_) return;
  shutDown_ = true;
  idleTimer_.stop();
  // The hooks run before the engine's threads are stopped, in reverse order of adding.
  for (auto it = shutdownHooks_.rbegin(); it != shutdownHooks_.rend(); ++it) (*it)();
  if (g_Computer) {
    // The recovery jobs: a stop answers an open question; each thread is joined.
    for (const std::shared_ptr<CRecovery>& job : {g_Computer->RecoveryJob(), g_Computer->TryOpenJob()}) {
      if (!job) continue;
      // Each existing job is stopped and joined, whether or not its thread is still alive.
      job->StopRecovery();
      job->Join();
    }
    std::shared_ptr<CVolume> scanned = g_Computer->ScannedVolume();
    // Only a scanned volume that has an analysis thread is forced to finish.
    if (scanned && scanned->HasAnalysisThread()) g_Computer->FinishAnalysis(scanned, true);
    progress_.running.store(0);
    CVolume::JoinAnalysisThreads();
    g_Computer->Volumes().Shutdown();
  }
  settings_.Save();
  // The log closes last, so the steps above can still write to it.
  if (g_Log) g_Log->CloseFile();
}

void CApp::EndProcess(int code) {
  Shutdown();
  // If the exit function was set to an empty function, only Shutdown happens and the call returns.
  if (exit_) exit_(code);
}
