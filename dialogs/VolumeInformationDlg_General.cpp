/*
 * The General page of the volume sheet. The constructor places a 48-pixel icon and a selectable
 * plain-text name above the page's grid, then adds two groups of labelled rows, each group opened
 * by a separator and each value tied to a control id. OnInitDialog later finds those controls by
 * id and fills the icon and, when the page has a volume, each value from the volume and from one
 * read of its info.
 */
#include "dialogs/VolumeInformationDlg_General.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/Icons.h"
#include "app/QtText.h"
#include "controls/ControlId.h"
#include "controls/DialogUnits.h"
#include "dialogs/FormParts.h"
#include "dialogs/VolumeTexts.h"
#include "engine/volume/Volume.h"

using dialogs::AddInfoRow;
using dialogs::AddInfoSeparator;
using dialogs::SetInfoText;

CVolumeInformationDlg_General::CVolumeInformationDlg_General(std::shared_ptr<CVolume> volume, QWidget* parent)
    : CVolumeInformationPage(QStringLiteral("General"), IDD, std::move(volume), parent) {
  const controls::DialogBaseUnits du = controls::BaseUnitsOf(font());
  // The picture and the volume's name above the rows.
  auto* icon = new QLabel(this);
  controls::SetControlId(icon, IDC_ICON);
  icon->setFixedSize(48, 48);
  auto* name = new QLabel(this);
  controls::SetControlId(name, IDC_NAME);
  name->setTextFormat(Qt::PlainText);
  name->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* head = new QHBoxLayout();
  head->addWidget(icon);
  head->addSpacing(controls::DluToPixelsX(du, 8));
  head->addWidget(name, 1);
  // Index 0 puts the head ahead of whatever the page's layout already holds, and the spacing at
  // index 1 separates it from the rows.
  Layout()->insertLayout(0, head);
  Layout()->insertSpacing(1, controls::DluToPixelsY(du, 4));

  QGridLayout* grid = Grid();
  // A minimum of 60 dialog units for the first column keeps the labels of both groups aligned.
  grid->setColumnMinimumWidth(0, controls::DluToPixelsX(du, 60));
  AddInfoSeparator(grid);
  AddInfoRow(grid, QStringLiteral("FileSystem:"), IDC_FILE_SYSTEM);
  AddInfoRow(grid, QStringLiteral("Status:"), IDC_STATUS);
  AddInfoRow(grid, QStringLiteral("Label:"), IDC_LABEL);
  AddInfoRow(grid, QStringLiteral("OEM ID:"), IDC_OEM_ID);
  AddInfoRow(grid, QStringLiteral("S/N:"), IDC_SERIAL);
  AddInfoSeparator(grid);
  // Both sizes start at "0" until OnInitDialog replaces them.
  AddInfoRow(grid, QStringLiteral("Total Space:"), IDC_TOTAL_SPACE, QStringLiteral("0"));
  AddInfoRow(grid, QStringLiteral("Free Space:"), IDC_FREE_SPACE, QStringLiteral("0"));
  FinishForm();
}

void CVolumeInformationDlg_General::OnInitDialog() {
  SendPageInitialized();
  if (auto* icon = controls::FindControlAs<QLabel>(this, IDC_ICON))
    icon->setPixmap(app::IconById(kVolumeIconId).pixmap(48, 48));
  // Without a volume only the icon is set, and the rows keep their initial texts.
  if (!volume_) return;
  // The info is read once, and its label, geometry and byte counts are all taken from that one
  // read.
  const VolumeInfo info = volume_->Info();
  SetInfoText(this, IDC_NAME, app::ToQString(volume_->GetDisplayName()));
  SetInfoText(this, IDC_FILE_SYSTEM, app::ToQString(volume_->GetFileSystemName()));
  SetInfoText(this, IDC_STATUS, dialogs::VolumeStateText(volume_->GetState()));
  SetInfoText(this, IDC_LABEL, app::ToQString(info.label));
  // Only a boot sector of a file system has an OEM name; on any other first
  // sector (a partition table's, one of no file system) those bytes are code or
  // noise.
  SetInfoText(this, IDC_OEM_ID,
              volume_->FileSystemTypeCode() != 0 ? app::ToQString(info.geometry.oemName) : QStringLiteral(""));
  SetInfoText(this, IDC_SERIAL, dialogs::SerialText(info.geometry.serialHigh, info.geometry.serialLow));
  SetInfoText(this, IDC_TOTAL_SPACE, dialogs::VolumeSizeLine(info.totalBytes));
  // A free space the volume keeps no count of is not shown as 0.
  SetInfoText(this, IDC_FREE_SPACE, info.freeBytes < 0 ? QStringLiteral("") : dialogs::VolumeSizeLine(info.freeBytes));
}
