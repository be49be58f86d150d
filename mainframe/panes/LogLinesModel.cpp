#include "mainframe/panes/LogLinesModel.h"

#include <algorithm>

CLogLinesModel::CLogLinesModel(int maxLines, QObject* parent)
    : QAbstractListModel(parent), maxLines_(std::max(1, maxLines)) {}

void CLogLinesModel::AddLines(const std::vector<QString>& lines) {
  if (lines.empty()) return;
  // Only the newest maxLines of the batch can be kept.
  const std::size_t take = std::min(lines.size(), std::size_t(maxLines_));
  const std::size_t first = lines.size() - take;
  beginInsertRows(QModelIndex(), 0, int(take) - 1);
  // The box is one line high: a message of several lines ("ERR: " and a text that
  // starts on the next line) is shown with its breaks as blanks, whole in the
  // tooltip.
  for (std::size_t i = first; i < lines.size(); ++i) lines_.push_front({lines[i], lines[i].simplified()});
  endInsertRows();
  if (lines_.size() > std::size_t(maxLines_)) {
    beginRemoveRows(QModelIndex(), maxLines_, int(lines_.size()) - 1);
    lines_.resize(std::size_t(maxLines_));
    endRemoveRows();
  }
}

QString CLogLinesModel::Line(int row) const {
  return row >= 0 && std::size_t(row) < lines_.size() ? lines_[std::size_t(row)].text : QString();
}

int CLogLinesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(lines_.size());
}

QVariant CLogLinesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.column() != 0 || index.row() < 0 || std::size_t(index.row()) >= lines_.size())
    return {};
  const Entry& line = lines_[std::size_t(index.row())];
  if (role == Qt::DisplayRole) return line.shown;
  if (role == Qt::ToolTipRole) return line.text;
  return {};
}
