#pragma once
// Every message box of the program goes through ShowMessageBox: the exit
// question, the start-up errors, the "/addsig" results and the engine's questions
// answered by a plain box. A QMessageBox by default; tests install a handler
// (SetMessageBoxHandler) that records the box and answers it, so that every flow
// runs offscreen without a modal box.
//
// GUI thread only.

#include <QString>

#include <functional>

#include "engine/records/UserCallbacks.h"

class QWidget;

namespace app {

// How a box shows a stretch of text without a place to break: as it is (an
// address, which a person may copy), or, for a text that names files, wrapped
// every few characters, so that a long file name does not run past the box's edge.
enum class LongStretches { Kept, Wrapped };

struct MessageBoxRequest {
  QWidget* owner = nullptr;  // null: no owner
  QString text;
  QString caption;
  Buttons buttons = Buttons::Ok;
  MessageIcon icon = MessageIcon::None;
  QString detail;  // a second paragraph under the text (empty: none)
  LongStretches stretches = LongStretches::Kept;
};

using MessageBoxHandler = std::function<Answer(const MessageBoxRequest&)>;

// Shows the box (modal) and returns the button pressed; Esc or the window's close
// answer Cancel where there is one, else No, else Ok.
Answer ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, Buttons buttons,
                      MessageIcon icon);
// The same with `detail` shown under the text, as the box's informative text.
Answer ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, Buttons buttons,
                      MessageIcon icon, const QString& detail);
// The same, with long stretches shown as `stretches` says (the texts given, and
// the handler's request, keep their characters either way).
Answer ShowMessageBox(QWidget* owner, const QString& text, const QString& caption, Buttons buttons,
                      MessageIcon icon, const QString& detail, LongStretches stretches);
// Replaces the QMessageBox (null restores it). Returns the handler it replaced.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace app
