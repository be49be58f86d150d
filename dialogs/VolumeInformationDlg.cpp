/*
 * A property sheet of one volume's pages. Show builds the sheet over the owner, gives it the
 * volume and returns DoModal's result. SetVolume adds the General and Information pages and, when
 * the volume has a nonzero file-system type code, a Capabilities page. There is no Apply Now
 * button, and the sheet carries the drive-properties help topic.
 */
#include "dialogs/VolumeInformationDlg.h"

#include "app/App.h"
#include "app/HelpTopics.h"
#include "dialogs/VolumeInformationDlg_Capabilities.h"
#include "dialogs/VolumeInformationDlg_General.h"
#include "dialogs/VolumeInformationDlg_Information.h"
#include "engine/volume/Volume.h"

CVolumeInformationDlg::CVolumeInformationDlg(const QString& title, int startPage, QWidget* parent)
    : controls::CResizablePropertySheet(title, startPage, parent) {
  SetNoApplyNow();
  setProperty(kHelpTopicProperty, QString::fromLatin1(app::help::kDriveProperties));
}

CVolumeInformationDlg::~CVolumeInformationDlg() = default;

void CVolumeInformationDlg::SetVolume(std::shared_ptr<CVolume> volume) {
  // A null volume adds nothing, and so does a call after a volume is already set, so the pages are
  // added at most once.
  if (!volume || volume_) return;
  volume_ = std::move(volume);
  general_ = new CVolumeInformationDlg_General(volume_);
  information_ = new CVolumeInformationDlg_Information(volume_);
  AddPage(general_);
  AddPage(information_);
  if (volume_->FileSystemTypeCode() != 0) {
    capabilities_ = new CVolumeInformationDlg_Capabilities(volume_);
    AddPage(capabilities_);
  }
}

int CVolumeInformationDlg::Show(std::shared_ptr<CVolume> volume, QWidget* owner) {
  // A null volume returns 0 at once, so an empty sheet is never shown.
  if (!volume) return 0;
  CVolumeInformationDlg sheet(QStringLiteral("Volume Information"), 0, owner);
  sheet.SetVolume(std::move(volume));
  return sheet.DoModal();
}
