/*
 * Runs the step-8 results page. Its first showing after a drive choice records the recovered-file
 * count as a baseline, and Next compares the current count against it. ResetSnapshot re-arms that
 * capture for the next showing.
 */
#include "wizards/WizardMode_Step8.h"

#include "app/App.h"
#include "app/MessageBox.h"
#include "controls/ResizablePropertySheet.h"
#include "engine/volume/Volume.h"
#include "mainframe/frame/VolumeExploreView.h"
#include "wizards/WizardMode_Main.h"

CWizardMode_Step8::CWizardMode_Step8()
    : CWizardModeResultsPage(IDD, 151, QStringLiteral("Wizard.Step8"),
                             QStringLiteral("Click Next to view recovery summary...")) {}

CWizardMode_Step8::~CWizardMode_Step8() = default;

bool CWizardMode_Step8::OnPageSetActive() {
  // Only the first showing records the baseline, so coming back from later pages keeps it. Without
  // a main page the baseline is 0.
  if (!snapshotTaken_) {
    snapshot_ = Main() ? Main()->RecoveredCount() : 0;
    snapshotTaken_ = true;
  }
  SetWizardButtons(controls::PSWIZB_BACK | controls::PSWIZB_NEXT);
  // Where the file system gave nothing, what the sector pass listed of it shows
  // in its folders, beside the lost files.
  View()->ShowLostFiles(CWizardMode_Main::SectorPassListedTheFileSystem() ? 2 : 1);
  return true;
}

int CWizardMode_Step8::OnWizardNext() {
  std::shared_ptr<CVolume> volume = CWizardMode_Main::CurrentVolume();
  const std::int64_t found = volume ? volume->SectorPassCounters().files.load() : 0;
  const int recovered = Main() ? Main()->RecoveredCount() : 0;
  // Example: snapshot 3, recovered still 3, and the pass found 5 files, so the question box
  // appears. Any answer but Yes keeps the page.
  if (found != 0 && recovered <= snapshot_ &&
      app::ShowMessageBox(window(), LangString(222), LangString(157), Buttons::YesNo, MessageIcon::Question) !=
          Answer::Yes)
    return controls::kWizardStay;
  return controls::kWizardGoOn;
}
