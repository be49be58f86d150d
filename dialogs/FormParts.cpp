/*
 * Builds the pieces the dialog forms share: the outer layout, a two-column grid of caption and
 * value rows, separators, reading and writing values by control id, and a Help button. Every size
 * goes through the form font's dialog base units, so spacing follows the font. Rows are appended
 * in call order, and values are found again by the id given to AddInfoRow. Because SetInfoText
 * ignores a null text, InfoText's null result for a missing control can be passed back without
 * blanking a label.
 */
#include "dialogs/FormParts.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/App.h"
#include "controls/ControlId.h"
#include "controls/DialogUnits.h"

namespace dialogs {

QVBoxLayout* MakeFormLayout(QWidget* form) {
  const controls::DialogBaseUnits du = controls::BaseUnitsOf(form->font());
  auto* layout = new QVBoxLayout(form);
  const int x = controls::DluToPixelsX(du, 7);
  const int y = controls::DluToPixelsY(du, 7);
  layout->setContentsMargins(x, y, x, y);
  return layout;
}

QGridLayout* MakeInfoGrid(QWidget* form, int rowSpacing, int labelWidth) {
  const controls::DialogBaseUnits du = controls::BaseUnitsOf(form->font());
  auto* grid = new QGridLayout();
  grid->setHorizontalSpacing(controls::DluToPixelsX(du, 8));
  // A rowSpacing or labelWidth of 0 or less keeps the layout's default spacing and sets no minimum
  // label width. Column 1 takes all the spare width.
  if (rowSpacing > 0) grid->setVerticalSpacing(controls::DluToPixelsY(du, rowSpacing));
  if (labelWidth > 0) grid->setColumnMinimumWidth(0, controls::DluToPixelsX(du, labelWidth));
  grid->setColumnStretch(1, 1);
  return grid;
}

QLabel* AddInfoRow(QGridLayout* grid, const QString& label, int controlId, const QString& value) {
  QWidget* parent = grid->parentWidget();
  // rowCount() grows with each widget added, so each new row, a separator included, goes below the
  // last one.
  const int row = grid->rowCount();
  auto* caption = new QLabel(label, parent);
  auto* text = new QLabel(value, parent);
  controls::SetControlId(text, controlId);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text->setTextFormat(Qt::PlainText);  // names read from disk are shown as they are
  grid->addWidget(caption, row, 0, Qt::AlignLeft | Qt::AlignTop);
  grid->addWidget(text, row, 1, Qt::AlignLeft | Qt::AlignTop);
  return text;
}

void AddInfoSeparator(QGridLayout* grid) {
  auto* line = new QFrame(grid->parentWidget());
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  grid->addWidget(line, grid->rowCount(), 0, 1, 2);
}

QString InfoText(const QWidget* root, int controlId) {
  const auto* label = controls::FindControlAs<QLabel>(root, controlId);
  return label ? label->text() : QString();
}

void SetInfoText(const QWidget* root, int controlId, const QString& text) {
  if (text.isNull()) return;
  if (auto* label = controls::FindControlAs<QLabel>(root, controlId)) label->setText(text);
}

QPushButton* MakeHelpButton(QWidget* form, int controlId, const char* topic) {
  auto* help = new QPushButton(QStringLiteral("Help"), form);
  controls::SetControlId(help, controlId);
  help->setAutoDefault(false);
  help->setShortcut(QKeySequence::HelpContents);  // F1 anywhere in the dialog
  if (topic) form->setProperty(kHelpTopicProperty, QString::fromLatin1(topic));
  // The handler queues its work on the application object, so help opens only after the click has
  // returned. If the form is deleted in between, the QPointer becomes null and the help contents
  // open instead of using a dangling pointer.
  QObject::connect(help, &QPushButton::clicked, form, [form] {
    // After the click: the dialog stays open beside the help.
    QPointer<QWidget> target = form;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [target] {
          if (!g_App) return;
          if (target)
            g_App->ShowHelpFor(target);
          else
            g_App->OnHelpCommand(kHelpContentsCommand);
        },
        Qt::QueuedConnection);
  });
  return help;
}

}  // namespace dialogs
