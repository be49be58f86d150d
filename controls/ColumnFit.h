#pragma once
// CColumnFit: shares an item view's width among its columns by their content.
// Each column is as wide as the widest text it shows (its header and its rows, as
// the view's size hints measure them), and the stretch column takes what the
// viewport has left besides. No column is made narrower than its text: when the
// contents are wider than the viewport, the view scrolls instead of cutting them.
// A column the user drags keeps the width given to it from then on.
//
// The widths follow the rows as they come and go and the view as it is resized,
// once per turn of the event loop. How many rows are measured is the header's
// resize-contents precision (the rows in sight first), so a list of a million
// rows costs what a screenful and a few hundred more do.
//
// Owned by its view (a QTreeView or QTableView, set up with its model); GUI
// thread only.

#include <QObject>
#include <QSet>

class QAbstractItemView;
class QHeaderView;

namespace controls {

class CColumnFit : public QObject {
  Q_OBJECT

 public:
  CColumnFit(QAbstractItemView* view, int stretchColumn);

  // Fits the columns now.
  void Fit();
  // Fits them at the end of this turn of the event loop.
  void Schedule();
  // The width each column needs for its texts (before the stretch column's share).
  int NeededWidth(int column) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QHeaderView* Header() const;
  void Connect();

  QAbstractItemView* view_;
  int stretch_;
  bool scheduled_ = false;
  bool applying_ = false;
  QSet<int> userSized_;
};

}  // namespace controls
