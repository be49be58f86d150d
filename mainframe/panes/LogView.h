#pragma once
// CLogView: the drop-down list in the main window's status bar that shows the
// program log. It is the application's log window: each WM_LOG_LINE goes in at the
// top and the newest line is the selected one, so it always shows. Made, it shows
// the log of the run so far (the program's one log, kept in memory), so a mode
// switch loses no line of it.
//
// A burst of lines (an analysis logging every name it finds) is taken in once per
// event-loop turn: the lines wait in a queue that a zero-time timer empties into
// the box in one step. The box keeps the newest kMaxLines; the whole log stays in
// the program's log, its file and "Recovery log file.txt".
//
// Owned by the main window's status bar; GUI thread only.

#include <QComboBox>
#include <QTimer>

#include <cstdint>
#include <vector>

class CLogLinesModel;

class CLogView : public QComboBox {
  Q_OBJECT

 public:
  static constexpr int kDropDownHeight = 300;
  static constexpr int kMaxLines = 10000;

  explicit CLogView(QWidget* parent = nullptr);

  // Queues a line; it shows at the next turn of the event loop. `number` is the
  // line's number in the program log (WM_LOG_LINE's wParam; 0 unknown): a line
  // the box took in with the log when it was made is not added twice.
  void AddLine(const QString& line, std::int64_t number = 0);
  // Puts the queued lines in now (the timer does this by itself).
  void ApplyPending();
  int PendingCount() const { return int(pending_.size()); }
  CLogLinesModel* Lines() const { return lines_; }

 protected:
  bool event(QEvent* event) override;

 private:
  void LoadLog();

  CLogLinesModel* lines_;
  std::int64_t shownUpTo_ = 0;  // the number of the last log line loaded at creation
  std::vector<QString> pending_;
  QTimer applyTimer_;
};
