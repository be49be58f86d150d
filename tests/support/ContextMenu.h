#pragma once
// A context menu as a person opens it: the right button pressed and released on an
// item of a view, the menu taken as the active popup, its items' states read and
// one of them clicked.

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <map>

#include "controls/ControlId.h"

namespace test {

// The states of the context menu's items and, when `choose` is nonzero, that
// item clicked: the menu opened by a context-menu event on the item's rectangle,
// taken as the active popup.
struct MenuResult {
  bool opened = false;
  std::map<int, bool> enabled;  // command id -> enabled
  bool chosen = false;
};
inline MenuResult ContextMenu(QAbstractItemView* view, const QModelIndex& index, int choose) {
  MenuResult result;
  QTimer timer;
  timer.setInterval(20);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible()) return;
    timer.stop();
    result.opened = true;
    QAction* target = nullptr;
    for (QAction* action : menu->actions()) {
      const int id = controls::CommandId(action);
      if (id == 0) continue;
      result.enabled[id] = action->isEnabled();
      if (id == choose) target = action;
    }
    if (target && target->isEnabled()) {
      result.chosen = true;
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(target).center());
    } else {
      QTest::keyClick(menu, Qt::Key_Escape);
    }
  });
  timer.start();
  // The right button's press and release (the press focuses the view and picks
  // the row under it when it is not picked yet), then the menu's event.
  (void)QTest::qWaitFor([&] { return view->viewport()->width() > 0; }, 2000);
  const QPoint at = view->visualRect(index).center();
  QTest::mousePress(view->viewport(), Qt::RightButton, {}, at);
  QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, at);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
  QApplication::sendEvent(view->viewport(), &event);
  QApplication::processEvents();
  // The popup gone, the window is the active one again.
  view->window()->activateWindow();
  (void)QTest::qWaitForWindowActive(view->window(), 2000);
  return result;
}

}  // namespace test
