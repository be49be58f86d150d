/*
 * Final wizard page: it shows how many files the run's two passes found and how many its
 * recoveries wrote, and offers three actions in rows of text and button. Each showing recounts
 * from the current volume and the sheet's recovery totals and sets the heading from those totals.
 * Finish asks the sheet whether the program may end.
 */
#include "wizards/WizardMode_Finish.h"

#include <QGridLayout>
#include <QPushButton>
#include <QLabel>
#include <QVBoxLayout>

#include "app/App.h"
#include "controls/ControlId.h"
#include "controls/Label.h"
#include "controls/ResizablePropertySheet.h"
#include "engine/volume/Volume.h"
#include "mainframe/frame/CommandTable.h"
#include "wizards/WizardMode_Main.h"
#include "wizards/WizardMode_Step1.h"
#include "wizards/WizardMode_Step5.h"
#include "wizards/WizardMode_Step7.h"

CWizardMode_Finish::CWizardMode_Finish()
    : CWizardModePage(IDD, 152, QStringLiteral("Wizard.Finish")),
      foundLabel_(new controls::CLabel(QStringLiteral("0"), this)),
      recoveredLabel_(new controls::CLabel(QStringLiteral("0"), this)) {
  controls::SetControlId(foundLabel_, IDC_FOUND);
  controls::SetControlId(recoveredLabel_, IDC_RECOVERED);
  for (controls::CLabel* label : {foundLabel_, recoveredLabel_}) label->SetFontBold(true);
  QVBoxLayout* layout = Layout();
  auto* counts = new QGridLayout;
  counts->setHorizontalSpacing(DluX(6));
  counts->addWidget(AddText(QStringLiteral("Files found:")), 0, 0);
  counts->addWidget(foundLabel_, 0, 1);
  counts->addWidget(AddText(QStringLiteral("Files Recovered:")), 1, 0);
  counts->addWidget(recoveredLabel_, 1, 1);
  counts->setColumnStretch(1, 1);
  layout->addLayout(counts);
  layout->addSpacing(DluY(8));

  // Each action: its text, then its button at the right.
  auto action = [&](int textId, const QString& text, int buttonId, const QString& caption, auto&& onClick) {
    auto* row = new QHBoxLayout;
    row->addWidget(AddText(text, textId), 1);
    auto* button = new QPushButton(caption, this);
    controls::SetControlId(button, buttonId);
    button->setAutoDefault(false);
    button->setMinimumWidth(DluX(90));
    connect(button, &QPushButton::clicked, this, onClick);
    row->addWidget(button, 0, Qt::AlignVCenter);
    layout->addLayout(row);
    layout->addSpacing(DluY(6));
  };
  action(1193, QStringLiteral("Open the file manager to see the recovered files."), IDC_EXPLORE,
         QStringLiteral("Explore Recovered Files"), [this] { OnExplore(); });
  action(1194, QStringLiteral("If you have not found the file you were looking for, try searching another drive."),
         IDC_ANOTHER_DRIVE, QStringLiteral("Process Another Drive"), [this] { OnAnotherDrive(); });
  action(1195,
         QStringLiteral("We put great effort in our work and we would really like to know you impressions and advice. "
                        "Please feel free to leave your comment!"),
         IDC_FEEDBACK, QStringLiteral("Send your feedback to us!"), [this] { OnFeedback(); });
  layout->addStretch(1);
}

CWizardMode_Finish::~CWizardMode_Finish() = default;

void CWizardMode_Finish::UpdateCounts() {
  std::shared_ptr<CVolume> volume = CWizardMode_Main::CurrentVolume();
  CWizardMode_Main* main = Main();
  // A pass still waiting for its page (the run was started again) has found
  // nothing in this run.
  const bool fileSystemRan = !main || !main->Step5()->StartPending();
  const bool sectorsRan = !main || !main->Step7()->StartPending();
  std::int64_t found = 0;
  if (volume && fileSystemRan) found += volume->FileSystemPassCounters().files.load();
  if (volume && sectorsRan) found += volume->SectorPassCounters().files.load();
  found_ = int(found);
  // Without the sheet, the totals are default-constructed.
  const CWizardMode_Main::RecoveryTotals totals = main ? main->Recoveries() : CWizardMode_Main::RecoveryTotals();
  // The files written, not the files selected (totals.files).
  recovered_ = totals.written;
  foundLabel_->SetText(QString::number(found_));
  recoveredLabel_->SetText(QString::number(recovered_));
  SetHeaderTitle(Heading(totals));
}

QString CWizardMode_Finish::Heading(const CWizardMode_Main::RecoveryTotals& totals) {
  // Precedence is stopped, then failed, then nothing written, then completed. Example: written 3,
  // files 5, failed set and not stopped gives "Step 9 of 9: Recovery incomplete: 3 of 5 files
  // recovered"; written 0 with failed gives "Recovery failed".
  const QString counts = QStringLiteral("%1 of %2 files recovered").arg(totals.written).arg(totals.files);
  if (totals.stopped) return QStringLiteral("Step 9 of 9: Recovery aborted: ") + counts;
  if (totals.failed)
    return (totals.written == 0 ? QStringLiteral("Step 9 of 9: Recovery failed: ")
                                : QStringLiteral("Step 9 of 9: Recovery incomplete: ")) +
           counts;
  if (totals.written == 0) return QStringLiteral("Step 9 of 9: No files were recovered");
  // The same language string the constructor uses for the page title.
  return LangString(152);  // "Step 9 of 9: Recovery completed"
}

bool CWizardMode_Finish::OnPageSetActive() {
  UpdateCounts();
  // Back and Finish only; the last page has no Next.
  SetWizardButtons(controls::PSWIZB_BACK | controls::PSWIZB_FINISH);
  return true;
}

// With no sheet the finish goes through; otherwise AskToEnd may refuse it and keep the wizard
// open.
bool CWizardMode_Finish::OnWizardFinish() { return Main() ? Main()->AskToEnd() : true; }

void CWizardMode_Finish::OnExplore() {
  if (Main()) Main()->ExploreRecoveredFiles();
}

void CWizardMode_Finish::OnAnotherDrive() {
  // Only switches to the drive page; nothing is reset here.
  if (CWizardMode_Main* main = Main()) main->SetActivePage(main->Step1());
}

void CWizardMode_Finish::OnFeedback() {
  if (g_App) g_App->OnHelpCommand(mainframe::ID_TESTIMONIALS);
}
