/*
 * Runs one scanning pass of the wizard on the current volume and shows its progress. BuildForm
 * lays out the drive row, bar, log, counters and Start/Stop buttons, and the subclass supplies
 * StartPass, UpdateProgress and ResetProgress. While the page is shown, a timer calls
 * UpdateProgress and posted log lines are appended to its log. Start and Stop drive the pass, and
 * the sheet calls OnPassDone when the pass ends. Flags for started here, stopped by the user,
 * asking, ended while asking and ended at stop carry the pass's history from the stop question to
 * the end-of-pass handling, which decides whether the sheet's auto-pilot goes on.
 */
#include "wizards/WizardModeProgressPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/App.h"
#include "app/PostedEvent.h"
#include "app/QtText.h"
#include "controls/ControlId.h"
#include "controls/Label.h"
#include "controls/ResizablePropertySheet.h"
#include "engine/records/AppSettings.h"
#include "engine/records/Messages.h"
#include "engine/records/ProgramLog.h"
#include "engine/records/ScanProgress.h"
#include "engine/volume/LocalComputer.h"
#include "engine/volume/Volume.h"
#include "wizards/WizardModeLogEdit.h"
#include "wizards/WizardMode_Main.h"

CWizardModeProgressPage::CWizardModeProgressPage(int dialogId, int titleId, const QString& section, int driveLabelId,
                                                 const QString& driveCaption, CAutoPilot::Pass pass)
    : CWizardModePage(dialogId, titleId, section), pass_(pass), driveLabelId_(driveLabelId),
      driveCaption_(driveCaption) {
  timer_.setInterval(kTimerPeriodMs);
  connect(&timer_, &QTimer::timeout, this, [this] { UpdateProgress(); });
}

CWizardModeProgressPage::~CWizardModeProgressPage() = default;

void CWizardModeProgressPage::BuildForm() {
  QVBoxLayout* layout = Layout();
  auto* top = new QGridLayout;
  top->setHorizontalSpacing(DluX(6));
  drive_ = new controls::CLabel(this);
  controls::SetControlId(drive_, driveLabelId_);
  drive_->SetText(QStringLiteral("?:\\"));
  drive_->SetFontBold(true);
  drive_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  top->addWidget(AddText(driveCaption_), 0, 0);
  top->addWidget(drive_, 0, 1);
  bar_ = new QProgressBar(this);
  controls::SetControlId(bar_, IDC_BAR);
  // The bar spans 0 to 99 and starts at 0; UpdateState puts it back to 0 only in the case it
  // tests.
  bar_->setRange(0, 99);
  bar_->setValue(0);
  bar_->setTextVisible(false);
  top->addWidget(AddText(QStringLiteral("Total progress:")), 1, 0);
  top->addWidget(bar_, 1, 1);
  top->setColumnStretch(1, 1);
  layout->addLayout(top);

  layout->addWidget(AddText(QStringLiteral("Progress Log:")));
  log_ = new CWizardModeLogEdit(this);
  layout->addWidget(log_, 1);

  counters_ = new QGridLayout;
  counters_->setHorizontalSpacing(DluX(6));
  counters_->setVerticalSpacing(DluY(1));
  layout->addLayout(counters_);
  AddCounter(QStringLiteral("Files found:"), IDC_FILES_FOUND, 0, 0);
  AddCounter(QStringLiteral("Read errors:"), IDC_READ_ERRORS, 1, 0);
  status_ = AddCounter(QStringLiteral("Status:"), IDC_STATUS, 2, 0, QStringLiteral("Idle"));
  // Columns 1 and 3 hold the values, each caption sitting one column to its left, so the value
  // columns take the spare width.
  for (int c : {1, 3}) counters_->setColumnStretch(c, 1);

  auto* buttons = new QHBoxLayout;
  showNames_ = new QCheckBox(QStringLiteral("Show filenames (this will decrease scanning speed)"), this);
  controls::SetControlId(showNames_, IDC_SHOW_FILENAMES);
  connect(showNames_, &QCheckBox::clicked, this, &CWizardModeProgressPage::OnShowFilenames);
  start_ = new QPushButton(QStringLiteral("Start"), this);
  controls::SetControlId(start_, IDC_START);
  stop_ = new QPushButton(QStringLiteral("Stop"), this);
  controls::SetControlId(stop_, IDC_STOP);
  stop_->setEnabled(false);
  for (QPushButton* b : {start_, stop_}) {
    // Not auto-default, so neither button becomes the default button when focused.
    b->setAutoDefault(false);
    b->setMinimumWidth(DluX(50));
  }
  connect(start_, &QPushButton::clicked, this, &CWizardModeProgressPage::Start);
  connect(stop_, &QPushButton::clicked, this, &CWizardModeProgressPage::Stop);
  buttons->addWidget(showNames_, 1);
  buttons->addWidget(start_);
  buttons->addWidget(stop_);
  layout->addLayout(buttons);
  layout->addWidget(AddText(QStringLiteral("Click Start and wait. Then click Next to preview found files..."), IDC_HINT));
}

QLabel* CWizardModeProgressPage::AddCounter(const QString& caption, int id, int row, int column,
                                            const QString& value) {
  // The value label carries the id, which is how SetCounter finds it later; the caption label gets
  // none.
  QLabel* label = AddText(value, id);
  label->setWordWrap(false);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QLabel* text = AddText(caption);
  text->setWordWrap(false);
  counters_->addWidget(text, row, column);
  counters_->addWidget(label, row, column + 1);
  return label;
}

void CWizardModeProgressPage::InitPage() {
  log_->ClearLog();
  // The setting is stored as an int, and only 1 counts as on.
  showNames_->setChecked(Settings().LogFoundNames() == 1);
  UpdateState();
  ResetProgress();
}

void CWizardModeProgressPage::OnShowFilenames() { Settings().SetLogFoundNames(showNames_->isChecked() ? 1 : 0); }

std::shared_ptr<CVolume> CWizardModeProgressPage::CurrentVolume() const {
  return CWizardMode_Main::CurrentVolume();
}

void CWizardModeProgressPage::SetCounter(int id, std::int64_t value) {
  // When no label has that id, nothing happens.
  if (auto* label = controls::FindControlAs<QLabel>(this, id)) label->setText(QString::number(value));
}

bool CWizardModeProgressPage::OnPageSetActive() {
  if (std::shared_ptr<CVolume> volume = CurrentVolume()) drive_->SetText(app::ToQString(volume->GetDisplayName()));
  if (g_App) g_App->SetLogWindow(this);
  // The first showing after a drive choice starts the pass by itself; Start clears the flag, so
  // this fires once.
  if (startPending_) Start();
  UpdateState();
  // The timer runs only while the page is shown; OnKillActive stops it.
  timer_.start();
  return true;
}

bool CWizardModeProgressPage::OnKillActive() {
  timer_.stop();
  return true;
}

void CWizardModeProgressPage::Start() {
  // Cleared even when no pass starts below, so a showing that finds no volume or a running scan
  // does not retry on the next showing.
  startPending_ = false;
  UpdateState();
  std::shared_ptr<CVolume> volume = CurrentVolume();
  // With no volume or with a scan already running, nothing starts and startedHere_ keeps its old
  // value.
  if (!volume || GetScanProgress().IsRunning()) {
    UpdateState();
    return;
  }
  stoppedByUser_ = false;
  endedAtStop_ = false;
  endedWhileAsking_ = false;
  // For a fresh run, the end flags and the read-error count go back to zero before the pass
  // starts, so UpdateState shows no totals from the last run.
  ClearPassEnd();
  // Only a pass that actually started counts as this page's; UpdateState and OnPassDone read this
  // flag.
  startedHere_ = StartPass(*volume);
  UpdateState();
}

void CWizardModeProgressPage::Stop() {
  std::shared_ptr<CVolume> volume = CurrentVolume();
  // asking_ keeps a second Stop from opening another question while one is open.
  if (volume && g_Computer && !asking_) {
    // The stop may ask first: the pass goes on while the question is open, and No
    // leaves it running. Its end, should it come meanwhile, waits for the answer.
    const bool working = volume->IsAnalysing();  // not yet at its own end
    asking_ = true;
    // Only a result of 1 counts as a stop that took effect; any other value leaves the pass
    // running.
    const bool stopped = g_Computer->FinishAnalysis(volume, false) == 1;
    asking_ = false;
    // The pass's thread ends saying "Operation aborted. Incomplete drive
    // analysis!", after its own last lines.
    if (working && stopped)
      stoppedByUser_ = true;
    else if (working && !volume->IsAnalysing())
      endedAtStop_ = true;  // the pass ended while asked: the question closed itself
    // The end that OnPassDone put aside during the question is handled now, once the flags above
    // record how the pass ended.
    if (endedWhileAsking_) {
      endedWhileAsking_ = false;
      OnPassDone();
    }
  }
  UpdateState();
}

void CWizardModeProgressPage::UpdateState() {
  UpdateProgress();
  const bool running = GetScanProgress().IsRunning();
  // The count stays in the run state until the next pass begins.
  if (startedHere_) readErrors_ = GetScanProgress().unreadable.load();
  SetCounter(IDC_READ_ERRORS, readErrors_);
  status_->setText(LangString(running ? 161 : 162));
  start_->setEnabled(!running);
  stop_->setEnabled(running);
  // A pass that ran shows where it ended or was stopped; the bar is at 0 only
  // before the first.
  if (!running && pass_ == CAutoPilot::Pass::kSectors && !passCompleted_ && !passStopped_) bar_->setValue(0);
  // While a scan runs, every wizard button is off so the page cannot be left; otherwise Back and
  // Next are on.
  if (IsActive()) SetWizardButtons(running ? 0 : controls::PSWIZB_BACK | controls::PSWIZB_NEXT);
}

void CWizardModeProgressPage::OnPassDone() {
  if (asking_) {
    // The stop question is open: its answer decides how the pass ended.
    endedWhileAsking_ = true;
    return;
  }
  if (startedHere_) readErrors_ = GetScanProgress().unreadable.load();
  // Example: a pass started here and stopped by the user gives passCompleted_ false and
  // passStopped_ true; a pass not started here sets neither.
  passCompleted_ = startedHere_ && !stoppedByUser_;
  passStopped_ = startedHere_ && stoppedByUser_;
  UpdateState();
  // The auto-pilot goes on only after a pass that ended by itself while nobody
  // had asked to stop it; otherwise it halts here and says why.
  const bool stopAsked = stoppedByUser_ || endedAtStop_;
  // Decided before startedHere_ is cleared below.
  const bool autoPilot = startedHere_ && CAutoPilot::Applies(Settings(), stopAsked);
  // The halt message is written only when a stop was asked and the auto-pilot would otherwise have
  // applied.
  if (startedHere_ && stopAsked && CAutoPilot::Applies(Settings(), false)) {
    Log().Info(stoppedByUser_ ? kAutoPilotStoppedText : kAutoPilotHaltedText);
    UpdateState();
  }
  // Cleared before AutoRecover, which only queues its work, so a later end of a pass not started
  // here is not taken as this page's.
  startedHere_ = false;
  if (autoPilot && Main()) Main()->AutoRecover(pass_);
}

bool CWizardModeProgressPage::event(QEvent* event) {
  // While this page is the log window, log lines arrive as posted events and go to the log; every
  // other event goes to the base class.
  if (const PostedMessage* m = CPostedEvent::Of(event); m && m->message == WM_LOG_LINE) {
    log_->AppendLine(app::ToQString(m->text));
    return true;
  }
  return CWizardModePage::event(event);
}
