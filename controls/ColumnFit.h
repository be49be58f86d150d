#pragma once
// CColumnFit: shares an item view's width among its columns by their content.
// Each column is as wide as the widest text it shows (its header and its rows, as
// the view's size hints measure them), and the stretch column takes what the
// viewport has left besides. No column is made narrower than its text: when the
// contents are wider than the viewport, the view scrolls instead of cutting them.
// A column the user drags keeps the width given to it from then on.
//
// The widths follow the view as it is resized and its rows are reset at once (at
// the end of the turn), as are the first rows of an empty view; rows as they come
// and go after them at most every kRefitInterval, so a list that an analysis fills
// without pause is measured about once a second, not at every insertion. How many
// rows are measured is the header's resize-contents precision (the rows in sight
// first), so a list of a million rows costs what a screenful and a few hundred
// more do.
//
// Owned by its view (a QTreeView or QTableView, set up with its model); GUI
// thread only.

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <functional>

class QAbstractItemView;
class QHeaderView;

namespace controls {

class CColumnFit : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kRefitInterval{1000};

  CColumnFit(QAbstractItemView* view, int stretchColumn);

  // Called with true before the rows are measured and false after (a model that
  // reads its rows faster in one go, as when the view paints, prepares for it).
  void SetMeasuring(std::function<void(bool)> measuring) { measuring_ = std::move(measuring); }

  // Fits the columns now.
  void Fit();
  // Fits them at the end of this turn of the event loop.
  void Schedule();
  // Fits them after the rows changed: at the end of this turn when the last fit
  // is kRefitInterval ago, else that long after it.
  void ScheduleForRows();
  // The width each column needs for its texts (before the stretch column's share).
  int NeededWidth(int column) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QHeaderView* Header() const;
  void Connect();

  QAbstractItemView* view_;
  QObject* viewport_ = nullptr;
  int stretch_;
  QTimer timer_;
  QElapsedTimer sinceFit_;
  bool applying_ = false;
  bool emptyAtFit_ = true;  // the view had no rows when last fitted
  QSet<int> userSized_;
  std::function<void(bool)> measuring_;
};

}  // namespace controls
