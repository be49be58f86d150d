/*
 * Sends every box to one optional handler kept in a function-local static. When none is set, it
 * builds a QMessageBox, maps the icon and button set to Qt's, runs it modally and maps the pressed
 * standard button back to an Answer. The shorter overloads pass an empty detail and kept stretches
 * to the full form. The handler receives the original texts; only the Qt box sees text made
 * wrappable.
 */
#include "app/MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace app {
namespace {

MessageBoxHandler& Handler() {
  // Empty until SetMessageBoxHandler installs one, and created on first use.
  static MessageBoxHandler handler;
  return handler;
}

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    // None, and any value outside the cases, gives NoIcon.
    case MessageIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ToQtButtons(Buttons buttons) {
  switch (buttons) {
    case Buttons::Ok: return QMessageBox::Ok;
    case Buttons::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case Buttons::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case Buttons::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case Buttons::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    // Custom gets a plain Ok button.
    case Buttons::Custom: break;
  }
  return QMessageBox::Ok;
}

Answer FromQt(int button) {
  switch (button) {
    case QMessageBox::Ok: return Answer::Ok;
    case QMessageBox::Cancel: return Answer::Cancel;
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Retry: return Answer::Retry;
    case QMessageBox::Abort: return Answer::Abort;
    case QMessageBox::Ignore: return Answer::Ignore;
    // Any other code, NoButton included, maps to Cancel.
    default: break;
  }
  return Answer::Cancel;
}

// A box's text wraps only where a line may break: at blanks, after slashes and
// hyphens. A longer stretch without one (a long file name) would run past the box's
// edge; a zero-width space every kLongStretch characters of such a stretch lets it
// wrap there, and shows nothing.
constexpr int kLongStretch = 40;

// Break characters reset the count. In a 45-character run without breaks, the 41st character
// raises stretch to 41, so a zero-width space goes before it and counting restarts at 1; an
// 81-character run gets two.
QString Wrappable(const QString& text) {
  QString out;
  out.reserve(text.size());
  int stretch = 0;
  for (const QChar c : text) {
    const bool breaks = c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('-');
    if (breaks) {
      stretch = 0;
    } else if (++stretch > kLongStretch) {
      out += QChar(0x200B);
      stretch = 1;
    }
    out += c;
  }
  return out;
}

}  // namespace

Answer ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, Buttons buttons,
                      MessageIcon icon) {
  return ShowMessageBox(owner, text, caption, buttons, icon, QString());
}

Answer ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, Buttons buttons,
                      MessageIcon icon, const QString& detail) {
  return ShowMessageBox(owner, text, caption, buttons, icon, detail, LongStretches::Kept);
}

Answer ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, Buttons buttons,
                      MessageIcon icon, const QString& detail, LongStretches stretches) {
  MessageBoxRequest request{owner, text, caption, buttons, icon, detail, stretches};
  if (Handler()) return Handler()(request);
  const auto shown = [stretches](const QString& t) { return stretches == LongStretches::Wrapped ? Wrappable(t) : t; };
  // QPointer because the nested loop of exec may let the owner destroy the box; it is checked
  // after exec.
  QPointer<QMessageBox> box = new QMessageBox(ToQtIcon(icon), caption, shown(text), ToQtButtons(buttons), owner);
  // Closing must not delete the box, so the clicked button can still be read after exec.
  box->setAttribute(Qt::WA_DeleteOnClose, false);
  if (!detail.isEmpty()) box->setInformativeText(shown(detail));
  // Esc answers No for Yes/No boxes.
  if (buttons == Buttons::YesNo) box->setEscapeButton(QMessageBox::No);
  const int result = box->exec();
  QMessageBox::StandardButton pressed = box ? box->standardButton(box->clickedButton()) : QMessageBox::NoButton;
  delete box.data();
  // With no clicked button, or with the box gone, exec's result is taken as the button code.
  if (pressed == QMessageBox::NoButton) pressed = static_cast<QMessageBox::StandardButton>(result);
  return FromQt(pressed);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  // Returns the previous handler; installing an empty one restores the QMessageBox path.
  MessageBoxHandler old = std::move(Handler());
  Handler() = std::move(handler);
  return old;
}

}  // namespace app
