/*
 * Sizes an item view's header sections to their content, driven by one single-shot timer. The
 * constructor wires viewport resizes, tree expand and collapse, and model signals to Schedule or
 * ScheduleForRows; both arm timer_, whose timeout runs Fit. Fit measures each visible column,
 * gives the stretch column the viewport width left over, and resizes the sections with applying_
 * set. That flag lets the sectionResized handler tell Fit's own resizes from the user's drags,
 * which are kept in userSized_.
 */
#include "controls/ColumnFit.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHeaderView>
#include <QTableView>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <vector>

namespace controls {

CColumnFit::CColumnFit(QAbstractItemView* view, int stretchColumn)
    : QObject(view), view_(view), stretch_(stretchColumn) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &CColumnFit::Fit);
  if (QHeaderView* header = Header()) {
    // Interactive mode lets the user drag sections, and the last section no longer stretches
    // because Fit gives the leftover room to stretch_ instead.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int) {
      // Resizes made by Fit arrive here with applying_ true and are ignored, so only other resizes
      // pin a column.
      if (!applying_) userSized_.insert(logical);
    });
  }
  viewport_ = view_->viewport();
  viewport_->installEventFilter(this);
  if (auto* tree = qobject_cast<QTreeView*>(view_)) {
    connect(tree, &QTreeView::expanded, this, &CColumnFit::Schedule);
    connect(tree, &QTreeView::collapsed, this, &CColumnFit::Schedule);
  }
  Connect();
  Schedule();
}

QHeaderView* CColumnFit::Header() const {
  if (auto* tree = qobject_cast<QTreeView*>(view_)) return tree->header();
  if (auto* table = qobject_cast<QTableView*>(view_)) return table->horizontalHeader();
  return nullptr;
}

void CColumnFit::Connect() {
  QAbstractItemModel* model = view_->model();
  if (!model) return;
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(model, signal, this, &CColumnFit::ScheduleForRows);
  connect(model, &QAbstractItemModel::layoutChanged, this, &CColumnFit::ScheduleForRows);
  connect(model, &QAbstractItemModel::dataChanged, this, &CColumnFit::ScheduleForRows);
  connect(model, &QAbstractItemModel::modelReset, this, &CColumnFit::Schedule);
  connect(model, &QAbstractItemModel::headerDataChanged, this, &CColumnFit::Schedule);
}

bool CColumnFit::eventFilter(QObject* watched, QEvent* event) {
  // The viewport kept from the start: while the view is destroyed, its viewport
  // still hears events, and the view is no scroll area any more.
  if (watched == viewport_ && event->type() == QEvent::Resize) Schedule();
  return QObject::eventFilter(watched, event);
}

void CColumnFit::Schedule() {
  // A zero-delay fit that is already pending (remaining time 0) is left alone, while a delayed
  // refit armed by ScheduleForRows is pulled forward to now.
  if (!timer_.isActive() || timer_.remainingTime() > 0) timer_.start(0);
}

void CColumnFit::ScheduleForRows() {
  // The first rows of an empty view are measured at once.
  if (emptyAtFit_) {
    Schedule();
    return;
  }
  if (timer_.isActive()) return;  // a fit is due already
  const auto since = sinceFit_.isValid() ? sinceFit_.elapsed() : kRefitInterval.count();
  // For example, a fit 300 ms ago arms a 700 ms timer, and one 1500 ms ago clamps to 0. Before any
  // fit, sinceFit_ is invalid and counts as the full interval, so the fit fires at once.
  timer_.start(int(std::max<qint64>(0, kRefitInterval.count() - since)));
}

int CColumnFit::NeededWidth(int column) const {
  // The base class's hint is virtual; the table declares its override protected.
  int need = static_cast<const QAbstractItemView*>(view_)->sizeHintForColumn(column);
  if (QHeaderView* header = Header(); header && !header->isHidden())
    need = std::max(need, header->sectionSizeHint(column));
  return std::max(need, 0);
}

void CColumnFit::Fit() {
  timer_.stop();
  sinceFit_.start();
  QHeaderView* header = Header();
  if (!header || !view_->model()) return;
  emptyAtFit_ = view_->model()->rowCount() == 0;
  const int columns = header->count();
  std::vector<int> widths(std::size_t(std::max(columns, 0)), 0);
  int total = 0;
  if (measuring_) measuring_(true);
  for (int c = 0; c < columns; ++c) {
    if (header->isSectionHidden(c)) continue;
    // A dragged column keeps its current width but still counts in total, which shrinks the room
    // left for the stretch column.
    widths[std::size_t(c)] = userSized_.contains(c) ? header->sectionSize(c) : NeededWidth(c);
    total += widths[std::size_t(c)];
  }
  if (measuring_) measuring_(false);
  // The stretch column takes the room the others leave.
  const int room = view_->viewport()->width() - total;
  if (room > 0 && stretch_ >= 0 && stretch_ < columns && !userSized_.contains(stretch_) &&
      !header->isSectionHidden(stretch_))
    widths[std::size_t(stretch_)] += room;
  applying_ = true;
  for (int c = 0; c < columns; ++c)
    if (!header->isSectionHidden(c) && !userSized_.contains(c) && header->sectionSize(c) != widths[std::size_t(c)])
      header->resizeSection(c, widths[std::size_t(c)]);
  applying_ = false;
}

}  // namespace controls
