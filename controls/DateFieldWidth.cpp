#include "controls/DateFieldWidth.h"

#include <QDateEdit>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <algorithm>

namespace controls {

void FitDateField(QDateEdit* field) {
  if (!field) return;
  const QFontMetrics fm(field->font());
  const QString format = field->displayFormat();
  // The widest text: every month, on two-digit days, in a four-digit year.
  int widest = 0;
  for (int month = 1; month <= 12; ++month)
    for (int day : {28, QDate(2008, month, 1).daysInMonth()})
      widest = std::max(widest, fm.horizontalAdvance(field->locale().toString(QDate(2008, month, day), format)));
  // Around the text: the edit's frame and margins and the button, as the style
  // sizes a spin box for a text of that width.
  QStyleOptionSpinBox option;
  option.initFrom(field);
  option.frame = field->hasFrame();
  option.buttonSymbols = field->buttonSymbols();
  option.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp |
                       QStyle::SC_SpinBoxDown;
  const QSize text(widest + 2 * 2 + 4, fm.height());
  const QSize box = field->style()->sizeFromContents(QStyle::CT_SpinBox, &option, text, field);
  field->setMinimumWidth(std::max(field->minimumWidth(), box.width()));
}

}  // namespace controls
