/*
 * Shows a byte buffer as rows of 16 bytes, with offset, hex and character columns, and lets the
 * user scroll, select, type, drag and copy. All data, selection, caret and layout arithmetic live
 * in the m_model member; the widget turns Qt events into model calls and paints what the model
 * reports. Almost every call that changes the model is followed by SyncView, which pushes the
 * viewport size to the model, sets the scroll bar, restarts the caret blink and repaints.
 * m_pressed and m_pressPos hold a left-button press until it becomes a drag or is released. Data
 * comes from a raw buffer, a file or a page provider.
 */
#include "controls/HexEditorCtrl.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <limits>
#include <new>
#include <optional>

#include "resources/StringTable.h"

namespace {

QString ToQString(const std::u16string& text) { return QString::fromStdU16String(text); }

// Builds the QString from the view's pointer and explicit length, so the text needs no terminator.
QString BuiltinText(int id) {
  const std::u16string_view text = BuiltinString(static_cast<std::uint32_t>(id));
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Offsets and the header of the control with the header line, and its lines.
const QColor kHeaderTextColor(0, 0, 200);
// Grey for the separator lines drawn by PaintHeader. kHeaderTextColor is used for the offsets and
// the column titles only when the header line is shown.
const QColor kHeaderLineColor(0xC8, 0xC8, 0xC8);

// Only these keys are navigation or edit keys for the model. Any other key gives nullopt, and
// keyPressEvent then treats its text as typing.
std::optional<HexKey> KeyOf(int key) {
  switch (key) {
    case Qt::Key_PageUp: return HexKey::PageUp;
    case Qt::Key_PageDown: return HexKey::PageDown;
    case Qt::Key_End: return HexKey::End;
    case Qt::Key_Home: return HexKey::Home;
    case Qt::Key_Left: return HexKey::Left;
    case Qt::Key_Up: return HexKey::Up;
    case Qt::Key_Right: return HexKey::Right;
    case Qt::Key_Down: return HexKey::Down;
    case Qt::Key_Delete: return HexKey::Delete;
    case Qt::Key_F6: return HexKey::F6;
    default: return std::nullopt;
  }
}

}  // namespace

CHexEditorCtrl::CHexEditorCtrl(QWidget* parent) : CHexEditorCtrl(false, parent) {}

// Mouse tracking lets mouseMoveEvent switch the cursor without a button held. The opaque-paint
// attribute holds because paintEvent fills the whole viewport before it draws.
CHexEditorCtrl::CHexEditorCtrl(bool headerLine, QWidget* parent) : QAbstractScrollArea(parent), m_model(headerLine) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  viewport()->setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  // The system's fixed-pitch font: bold here, plain with the header line.
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // The font is set before UpdateMetrics, because the model's character width and line height are
  // taken from it.
  font.setFixedPitch(true);
  font.setBold(!headerLine);
  setFont(font);
  UpdateMetrics();
  // Each timeout toggles the caret, so half the platform flash time gives one full on-off cycle
  // per flash period. A zero or negative flash time falls back to 500 ms.
  const int flash = QApplication::cursorFlashTime();
  m_blink.setInterval(flash > 0 ? flash / 2 : 500);
  connect(&m_blink, &QTimer::timeout, this, [this] {
    m_blinkOn = !m_blinkOn;
    viewport()->update();
  });
  // This first sync puts the scroll bar and the blink timer in line with the still empty model.
  SyncView();
}

CHexEditorCtrl::~CHexEditorCtrl() = default;

// --- operations --------------------------------------------------------------------

void CHexEditorCtrl::SetData(std::uint8_t* data, std::uint64_t size) {
  // Drops any pending press, so a mouse move on the new data cannot turn the old press into a
  // drag.
  m_pressed = false;
  m_model.SetData(data, size);
  SyncView();
}

bool CHexEditorCtrl::OpenFile(const QString& path) {
  // The path goes to the model in the local file-name encoding. On failure nothing is resynced and
  // m_pressed keeps its value.
  if (!m_model.OpenFile(QFile::encodeName(path).toStdString())) return false;
  m_pressed = false;
  SyncView();
  return true;
}

void CHexEditorCtrl::SetPages(std::shared_ptr<IHexPageProvider> pages, std::uint64_t size) {
  m_pressed = false;
  m_model.SetPages(std::move(pages), size);
  SyncView();
}

bool CHexEditorCtrl::SetSelection(std::uint64_t anchor, std::uint64_t end) {
  // The view is synced even when the model refuses the selection; the caller gets the model's
  // answer.
  const bool set = m_model.SetSelection(anchor, end);
  SyncView();
  return set;
}

void CHexEditorCtrl::GetSelection(std::uint64_t& first, std::uint64_t& last) const {
  m_model.GetSelection(first, last);
}

bool CHexEditorCtrl::Undo() {
  const bool undone = m_model.Undo();
  SyncView();
  return undone;
}

void CHexEditorCtrl::SetReadOnly(bool readOnly) {
  m_model.SetReadOnly(readOnly);
  SyncView();
}

void CHexEditorCtrl::SetUnitSize(int unitSize) {
  m_model.SetUnitSize(unitSize);
  SyncView();
}

void CHexEditorCtrl::SetMargins(int left, int top) {
  m_model.SetMargins(left, top);
  SyncView();
}

void CHexEditorCtrl::SetColumns(int offset, int hex, int text) {
  // Only the value 1 turns a column on; 0, 2 or any other value turns it off.
  m_model.SetColumns(offset == 1, hex == 1, text == 1);
  SyncView();
}

void CHexEditorCtrl::SetSubstituteChar(char16_t ch) {
  m_model.SetSubstituteChar(ch);
  // A substitute character changes glyphs but not the layout, so a repaint is enough without a
  // resync.
  viewport()->update();
}

// Returns false for ids it does not handle, so the caller can route them elsewhere.
bool CHexEditorCtrl::OnCommand(int id) {
  switch (id) {
    case kIdEditCopy: OnEditCopy(); return true;
    case kIdEditUndo: OnEditUndo(); return true;
    case kIdNextPane: OnNextPane(); return true;
    default: return false;
  }
}

void CHexEditorCtrl::OnEditCopy() {
  // The check order is: nothing selected does nothing, missing paged bytes beep, a selection above
  // kCopyAskLimit asks first, and only then is the text built under a wait cursor.
  const std::uint64_t length = m_model.SelectionLength();
  if (length == 0) return;
  // Paged data: only bytes that are there can be copied.
  if (!m_model.SelectionAvailable()) {
    QApplication::beep();
    return;
  }
  if (length > CHexEditorModel::kCopyAskLimit &&
      !AskQuestion(BuiltinText(kIdsLargeCopyText), BuiltinText(kIdsLargeCopyCaption))) {
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    // This length counts characters of clipboard text and shadows the byte length of the selection
    // above.
    const std::uint64_t length = m_model.CopyTextLength();
    // A length beyond a quarter of qsizetype's maximum is thrown as bad_alloc, so it takes the
    // same beep path as a real allocation failure.
    if (length > static_cast<std::uint64_t>(std::numeric_limits<qsizetype>::max() / 4)) throw std::bad_alloc();
    // The string is left unfilled and CopyTextTo writes into it through a char16_t pointer, which
    // QChar's 16-bit storage allows.
    QString text(static_cast<qsizetype>(length), Qt::Uninitialized);
    m_model.CopyTextTo(reinterpret_cast<char16_t*>(text.data()));
    QApplication::clipboard()->setText(text);
  } catch (const std::bad_alloc&) {
    // More text than memory holds: nothing is copied.
    QApplication::beep();
  }
  // Reached after success and after a caught bad_alloc alike, so the wait cursor pushed above is
  // popped in both cases.
  QApplication::restoreOverrideCursor();
}

void CHexEditorCtrl::OnEditUndo() { Undo(); }

void CHexEditorCtrl::OnNextPane() {
  m_model.NextPane();
  SyncView();
}

bool CHexEditorCtrl::AskQuestion(const QString& text, const QString& caption) {
  // An installed question callback replaces the message box. The box gets CR-LF pairs turned into
  // single line breaks and has Yes as its default.
  if (m_question) return m_question(text, caption);
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return QMessageBox::question(this, caption, shown, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
         QMessageBox::Yes;
}

// --- view ------------------------------------------------------------------------------

void CHexEditorCtrl::UpdateMetrics() {
  const QFontMetrics metrics(font());
  // The font is fixed-pitch, so the advance of '0' serves as the width of every character cell.
  m_model.SetMetrics(metrics.horizontalAdvance(QLatin1Char('0')), metrics.height());
}

void CHexEditorCtrl::SyncView() {
  // The client size goes in first, so the visible row count and the scroll maximum fit the current
  // viewport. m_syncing makes scrollContentsBy ignore the scroll bar's echo of setValue; without
  // it, that echo would overwrite the model's first row.
  m_model.SetClientSize(viewport()->width(), viewport()->height());
  QScrollBar* bar = verticalScrollBar();
  m_syncing = true;
  bar->setRange(0, m_model.ScrollBarMax());
  // The page step is kept at 1 or more, even when no row fits.
  bar->setPageStep(std::max(1, m_model.GetVisibleRows()));
  bar->setSingleStep(1);
  bar->setValue(m_model.ScrollBarValue());
  m_syncing = false;
  // The caret shows at once wherever it went, then blinks.
  m_blinkOn = true;
  // The caret blinks only while the model has one, which focusInEvent and focusOutEvent switch.
  if (m_model.IsCaretCreated()) m_blink.start();
  else m_blink.stop();
  viewport()->update();
}

// Only a user scroll gets here with m_syncing false. The pixel deltas are ignored, because
// painting starts from the model's FirstRow, which is set from the bar's value.
void CHexEditorCtrl::scrollContentsBy(int, int) {
  if (m_syncing) return;
  m_model.SetFirstRow(m_model.RowFromScrollBar(verticalScrollBar()->value()));
  viewport()->update();
}

void CHexEditorCtrl::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  SyncView();
}

void CHexEditorCtrl::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  SyncView();
}

void CHexEditorCtrl::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  // A font change updates the character width and line height before the layout and scroll bar are
  // resynced.
  if (event->type() == QEvent::FontChange) {
    UpdateMetrics();
    SyncView();
  }
}

// Painting order is: background, then each visible row's offset, hex units and characters, then
// the header overlay, then the caret.
void CHexEditorCtrl::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QPalette& pal = palette();
  const QColor background = pal.color(QPalette::Base);
  painter.fillRect(viewport()->rect(), background);
  if (!m_model.HasData()) return;  // nothing but the background
  m_model.WantVisibleRows();

  painter.setFont(font());
  const int w = m_model.CharWidth();
  const int h = m_model.LineHeight();
  const int ascent = QFontMetrics(font()).ascent();
  const int unit = m_model.GetUnitSize();
  const bool header = m_model.HasHeaderLine();
  const HexLayout layout = m_model.Layout();
  const std::uint64_t size = m_model.Size();

  // The bytes are read in full contrast, editable or not: the palette's text
  // colour (its grey for disabled text is too faint to read on the base).
  const QColor normalText = pal.color(QPalette::Text);
  // Offsets are drawn in the header blue only when the header line is shown; otherwise they use
  // the normal text colour.
  const QColor offsetText = header ? kHeaderTextColor : pal.color(QPalette::Text);
  // A selected byte takes the highlight colours only in the active column. The same bytes in the
  // other column are drawn as text on the button colour.
  auto colours = [&](HexColumn column, bool selected) -> std::pair<QColor, QColor> {
    if (!selected) return {normalText, background};
    if (column == m_model.GetActiveColumn()) return {pal.color(QPalette::HighlightedText), pal.color(QPalette::Highlight)};
    return {pal.color(QPalette::Text), pal.color(QPalette::Button)};
  };
  // Each cell fills a box as wide as its text in character cells and one line high, then draws the
  // text on the baseline at y plus ascent.
  auto cell = [&](int x, int y, const QString& text, const QColor& fg, const QColor& bg) {
    painter.fillRect(x, y, static_cast<int>(text.size()) * w, h, bg);
    painter.setPen(fg);
    painter.drawText(x, y + ascent, text);
  };

  // One row beyond those that fit is drawn, so a partly visible last row is not left blank.
  const int rows = m_model.GetVisibleRows() + 1;
  for (int r = 0; r < rows; ++r) {
    // Rows hold 16 bytes, so row 3 starts at offset 48. Drawing stops at the first row that starts
    // past the data.
    const std::uint64_t rowOffset = (m_model.FirstRow() + static_cast<std::uint64_t>(r)) * 16;
    if (rowOffset >= size) break;
    const int y = m_model.GetTopMargin() + r * h;
    if (m_model.ShowsOffsets()) {
      cell(layout.offsetLeft, y, ToQString(m_model.FormatOffset(rowOffset)), offsetText, background);
    }
    // A row of paged data whose page has not arrived yet: its offset only.
    if (!m_model.IsAvailable(rowOffset)) continue;
    if (m_model.ShowsHex()) {
      // j steps by the unit size, so with unit 4 the cells start at 0, 4, 8 and 12. On the last
      // row, drawing stops at the data's end.
      for (int j = 0; j < 16 && rowOffset + static_cast<std::uint64_t>(j) < size; j += unit) {
        const std::uint64_t offset = rowOffset + static_cast<std::uint64_t>(j);
        const auto [fg, bg] = colours(HexColumn::Hex, m_model.IsSelected(offset));
        QString text = ToQString(m_model.FormatUnit(offset));
        int x = m_model.UnitX(layout, j);
        // Every unit after the first carries its separating blank in its colours.
        if (j > 0) {
          text.prepend(QLatin1Char(' '));
          // The cell moves one character cell to the left, so the prepended blank sits before the
          // unit's own x.
          x -= w;
        }
        // With the header line and single bytes, the eighth byte (j 7) gets a trailing blank
        // painted in its own colours.
        if (header && unit == 1 && j == 7) text.append(QLatin1Char(' '));
        cell(x, y, text, fg, bg);
      }
    }
    if (m_model.ShowsText()) {
      for (int j = 0; j < 16 && rowOffset + static_cast<std::uint64_t>(j) < size; ++j) {
        const std::uint64_t offset = rowOffset + static_cast<std::uint64_t>(j);
        const auto [fg, bg] = colours(HexColumn::Text, m_model.IsSelected(offset));
        // One character cell per byte, at a fixed step of w from the text column's left edge.
        cell(layout.text.left + j * w, y, QString(QChar(m_model.DisplayChar(m_model.ByteAt(offset)))), fg, bg);
      }
    }
  }

  // The header is drawn after the rows, so its lines and titles lie over the row cells.
  if (header) PaintHeader(painter, layout);

  if (m_blinkOn) {
    if (const std::optional<HexCaret> caret = m_model.CaretPos()) {
      // An inverting bar 2 pixels wide, as a system caret.
      painter.setCompositionMode(QPainter::CompositionMode_Difference);
      painter.fillRect(caret->x, caret->y, 2, std::max(1, h - 2), Qt::white);
      painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
  }
}

// Draws, in the top margin, the grey lines under the header and to the right of each shown column,
// then the titles. A hidden column's edge is -1, and its vertical line is skipped.
void CHexEditorCtrl::PaintHeader(QPainter& painter, const HexLayout& layout) {
  const int w = m_model.CharWidth();
  const int h = m_model.LineHeight();
  const int top = m_model.GetTopMargin();
  const int bottom = viewport()->height();
  // The lines: under the header, after the offsets, after the hex and the text columns.
  const int offsetEdge = m_model.ShowsOffsets() ? layout.offsetRight - w : -1;
  const int hexEdge = m_model.ShowsHex() ? layout.hex.right + w : -1;
  const int textEdge = m_model.ShowsText() ? layout.text.right + w : -1;
  // The line under the header runs to the rightmost shown edge, or to x 1 when every column is
  // hidden.
  const int rightmost = std::max({offsetEdge, hexEdge, textEdge, 1});
  painter.setPen(QPen(kHeaderLineColor, 1));
  painter.drawLine(1, top - 2, rightmost, top - 2);
  if (offsetEdge >= 0) painter.drawLine(offsetEdge, 0, offsetEdge, bottom);
  if (hexEdge >= 0) painter.drawLine(hexEdge, 0, hexEdge, bottom);
  if (textEdge >= 0) painter.drawLine(textEdge, 0, textEdge, bottom);

  const QColor background = palette().color(QPalette::Base);
  const int ascent = QFontMetrics(font()).ascent();
  // The titles are centred in the top margin, one pixel up; with a top of 40 and h 16, y = 20 - 8
  // - 1 = 11.
  const int y = top / 2 - h / 2 - 1;
  auto title = [&](int x, const QString& text) {
    // Each title first fills its box with the base colour, so the vertical lines drawn before it
    // do not cross its text.
    painter.fillRect(x, y, static_cast<int>(text.size()) * w, h, background);
    painter.setPen(kHeaderTextColor);
    painter.drawText(x, y + ascent, text);
  };
  if (m_model.ShowsOffsets()) {
    const QString text = QStringLiteral("Offset ");
    // "Offset " is centred on half the offset column's right edge.
    title(offsetEdge / 2 - static_cast<int>(text.size()) * w / 2, text);
  }
  if (m_model.ShowsHex()) {
    // Each unit's number over its last digit, placed as the unit itself is (a
    // whole title line drawn as one text drifts with the font's advances).
    for (const HexTitle& t : m_model.HeaderTitles(layout)) title(t.x, QString(QChar(t.digit)));
  }
}

// --- input ------------------------------------------------------------------------------

void CHexEditorCtrl::keyPressEvent(QKeyEvent* event) {
  if (m_model.IsDragging()) {
    // Any key during a drag only ends the drag.
    m_model.CancelDrag();
    m_pressed = false;
    event->accept();
    return;
  }
  // A mapped key goes to the model with its Shift and Ctrl state and always resyncs.
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  if (const std::optional<HexKey> key = KeyOf(event->key())) {
    m_model.KeyDown(*key, shift, ctrl);
    SyncView();
    event->accept();
    return;
  }
  // Typing: the characters the key produced, as the keyboard layout makes them.
  const QString text = event->text();
  // Keys with no text, and any Ctrl, Alt or Meta combination, are ignored, so shortcuts reach the
  // parent widgets.
  if (text.isEmpty() || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
    event->ignore();
    return;
  }
  bool typed = false;
  // Each character is typed on its own. A refused one beeps and the rest still go on, and the view
  // resyncs only if at least one was typed.
  for (const QChar ch : text) {
    const CHexEditorModel::TypeResult result = m_model.TypeChar(ch.unicode());
    if (result == CHexEditorModel::TypeResult::Refused) QApplication::beep();
    typed = typed || result == CHexEditorModel::TypeResult::Typed;
  }
  if (typed) SyncView();
  event->accept();
}

void CHexEditorCtrl::mousePressEvent(QMouseEvent* event) {
  // Any button gives focus, and with it the caret, but only the left button can start a press.
  // m_pressed holds whether the model took it.
  setFocus(Qt::MouseFocusReason);
  if (event->button() != Qt::LeftButton) return;
  const QPoint pos = event->position().toPoint();
  m_pressed = m_model.MouseDown(pos.x(), pos.y());
  m_pressPos = pos;
  if (m_pressed) SyncView();
}

void CHexEditorCtrl::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // A drag begins only after the pointer moves startDragDistance in Manhattan length: with a
  // distance of 10, a move from (0,0) to (6,5) measures 11 and starts one.
  if (m_pressed && !m_model.IsDragging() && (event->buttons() & Qt::LeftButton) &&
      (pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
    m_model.BeginDrag();
  }
  if (m_model.IsDragging()) {
    m_model.DragTo(pos.x(), pos.y());
    SyncView();
  }
  // The cursor is updated on every move; this works without a button held thanks to the mouse
  // tracking set in the constructor.
  const bool overData = m_model.HasData() && m_model.HitTest(pos.x(), pos.y()).has_value();
  viewport()->setCursor(overData ? Qt::IBeamCursor : Qt::ArrowCursor);
}

void CHexEditorCtrl::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  m_pressed = false;
  if (m_model.IsDragging()) {
    const QPoint pos = event->position().toPoint();
    // The drag ends at the release position, which the model gets as the final point.
    m_model.EndDrag(pos.x(), pos.y());
    SyncView();
  }
}

void CHexEditorCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint pos = event->position().toPoint();
  // Resyncs only when the model reports that the double click changed something.
  if (m_model.DoubleClick(pos.x(), pos.y())) SyncView();
}

void CHexEditorCtrl::wheelEvent(QWheelEvent* event) {
  // Only the vertical wheel angle counts. A purely horizontal wheel is ignored and passes to the
  // parent.
  const int delta = event->angleDelta().y();
  if (delta == 0) {
    event->ignore();
    return;
  }
  m_model.Wheel(delta);
  SyncView();
  event->accept();
}

void CHexEditorCtrl::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // The model has a caret only while the widget has focus; SyncView then starts or stops the blink
  // timer.
  m_model.SetCaretCreated(true);
  SyncView();
}

void CHexEditorCtrl::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  m_model.SetCaretCreated(false);
  SyncView();
}
