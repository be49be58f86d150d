/*
 * Fifth page of the new-signature wizard. When the page is first set up, it fills its edits with
 * the shared type's title, description and technical text, read through g_NewSignature. On Next it
 * checks them and writes them back. The category edit is shown disabled and is never read or
 * written. The page relies on the wizard having set g_NewSignature; while it is null, loading does
 * nothing and Next goes on with no checks and nothing stored.
 */
#include "wizards/NewSignature_Step5.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "app/QtText.h"
#include "controls/ControlId.h"
#include "controls/DialogUnits.h"
#include "controls/ResizablePropertySheet.h"
#include "dialogs/FieldExchange.h"
#include "search/FileType.h"
#include "wizards/NewSignature.h"

namespace {
// The texts' capacities, terminator included (the description address is kept in
// the technical text, of which this many units are exchanged).
constexpr int kTitleUnits = static_cast<int>(FileType::kTitleUnits);
constexpr int kDescriptionUnits = static_cast<int>(FileType::kDescriptionUnits);
// The address edit takes at most 259 characters, one unit being kept for the terminator; loading
// cuts a longer technical text to that length.
constexpr int kAddressUnits = 260;
}  // namespace

CNewSignature_Step5::CNewSignature_Step5() : CResizablePropertyPage() {
  SetDialogId(322);
  SetHeaderTitle(QStringLiteral("Provide description"));
  SetHeaderSubTitle(QString());
  setWindowTitle(QStringLiteral("New Signature Wizard"));
  const controls::DialogBaseUnits units = controls::BaseUnitsOf(font());
  title_ = new QLineEdit(this);
  controls::SetControlId(title_, 1123);
  title_->setMaxLength(kTitleUnits - 1);
  category_ = new QLineEdit(this);
  controls::SetControlId(category_, 1038);
  category_->setEnabled(false);  // no action
  description_ = new QPlainTextEdit(this);
  controls::SetControlId(description_, 1139);
  address_ = new QLineEdit(this);
  controls::SetControlId(address_, 1142);
  address_->setMaxLength(kAddressUnits - 1);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(controls::DluToPixelsX(units, 7), controls::DluToPixelsY(units, 7),
                           controls::DluToPixelsX(units, 7), controls::DluToPixelsY(units, 7));
  grid->setHorizontalSpacing(controls::DluToPixelsX(units, 6));
  int row = 0;
  grid->addWidget(new QLabel(QStringLiteral("Title:"), this), row, 0);
  grid->addWidget(title_, row++, 1);
  grid->addWidget(new QLabel(QStringLiteral("Category:"), this), row, 0);
  grid->addWidget(category_, row++, 1);
  grid->addWidget(new QLabel(QStringLiteral("Short description:"), this), row, 0, Qt::AlignTop);
  grid->addWidget(description_, row++, 1);
  grid->addWidget(new QLabel(QStringLiteral("Desctiption url:"), this), row, 0);
  grid->addWidget(address_, row++, 1);
  // Row 2 is the description box, so it takes the spare height when the page grows, and column 1
  // widens every edit.
  grid->setRowStretch(2, 1);
  grid->setColumnStretch(1, 1);
  resize(controls::DluToPixels(units, 353, 183));
}

CNewSignature_Step5::~CNewSignature_Step5() = default;

void CNewSignature_Step5::LoadFields() {
  if (!g_NewSignature) return;
  title_->setText(app::ToQString(g_NewSignature->Title()));
  description_->setPlainText(app::ToQString(g_NewSignature->Description()));
  address_->setText(app::ToQString(g_NewSignature->TechnicalText()).left(kAddressUnits - 1));
}

void CNewSignature_Step5::OnInitDialog() { LoadFields(); }

bool CNewSignature_Step5::OnSetActive() {
  SetWizardButtons(controls::PSWIZB_BACK | controls::PSWIZB_NEXT);
  return true;
}

// Checks run in order: empty title, title too long, then description too long. The first that
// fails refuses its edit and keeps the page with kWizardStay. Only when all pass are the three
// texts stored and wizardFlag set to 1; a title of spaces alone counts as empty.
int CNewSignature_Step5::OnWizardNext() {
  if (!g_NewSignature) return controls::kWizardGoOn;
  const QString title = title_->text();
  const QString description = description_->toPlainText();
  const QString address = address_->text();
  // The title names the type in every list of file types: a type without one
  // would be a blank row there.
  if (title.trimmed().isEmpty()) {
    dialogs::RefuseField(title_, QStringLiteral("Enter a title: it names the new file type in the lists of file types."));
    return controls::kWizardStay;
  }
  if (title.size() > kTitleUnits - 1) {
    dialogs::RefuseTooLong(title_, kTitleUnits - 1);
    return controls::kWizardStay;
  }
  // The plain-text box has no length limit of its own, so this is its only bound: a capacity of N
  // units, terminator included, allows N-1 characters.
  if (description.size() > kDescriptionUnits - 1) {
    dialogs::RefuseTooLong(description_, kDescriptionUnits - 1);
    return controls::kWizardStay;
  }
  g_NewSignature->SetTitle(app::ToU16(title));
  g_NewSignature->SetDescription(app::ToU16(description));
  g_NewSignature->SetTechnicalText(app::ToU16(address));
  g_NewSignature->wizardFlag = 1;
  return controls::kWizardGoOn;
}
