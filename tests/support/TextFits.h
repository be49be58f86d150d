/*
 * Collects, for a root widget and every widget below it, a line for each text that needs more room
 * than it has. ClippedTexts skips widgets that Shown rejects and gives each remaining widget to
 * one Check function, chosen by the first class its cast matches; item views other than headers
 * also get CheckItems. Each Check function measures its text with Plain and Widest or with the
 * style's rectangle for that part, and appends a Describe line to the shared list only when the
 * need exceeds the room.
 */
#pragma once
// Whether a window shows all of its texts: every label, button, check box, group
// title, tab, read-only field, column header and the item texts of the rows a view
// shows, measured with the widget's own font (QFontMetrics::horizontalAdvance, or
// the style's size for the part) against the rectangle the widget gives the text.
// A text wider than that is cut or elided on the screen.
//
// Widgets that are hidden, or lie outside their window's visible area (a page not
// shown, a view scrolled away), are not looked at.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

#include "controls/Label.h"

namespace test {

namespace textfits {

// The text as it shows: no mnemonic marks, and the blanks at its end, which show
// nothing, left out.
inline QString Plain(QString text) {
  // Every '&' is dropped and the trailing blanks are chopped, so "&Next  " measures as "Next".
  text.remove(QLatin1Char('&'));
  while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
  return text;
}

// Each line is cleaned with Plain and measured on its own, and the widest counts: for "ab\nlonger"
// the result is the advance of "longer".
inline int Widest(const QFontMetrics& fm, const QString& text) {
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, fm.horizontalAdvance(Plain(line)));
  return widest;
}

// Gives e.g. `QLabel#title id 7 width "Disk": needs 120 px, has 100`. The name and id parts appear
// only when set, and the text is cut to 80 characters.
inline QString Describe(const QWidget* w, const QString& what, const QString& text, int need, int have) {
  QString name = QString::fromLatin1(w->metaObject()->className());
  if (!w->objectName().isEmpty()) name += QLatin1Char('#') + w->objectName();
  const QVariant id = w->property("controlId");
  if (id.isValid()) name += QStringLiteral(" id %1").arg(id.toInt());
  return QStringLiteral("%1 %2 \"%3\": needs %4 px, has %5").arg(name, what, text.left(80)).arg(need).arg(have);
}

// Whether the widget can be seen at all in its window.
inline bool Shown(const QWidget* w) {
  // The widget's top-left is mapped into window coordinates and its rectangle tested against the
  // window's. A hidden widget, one of zero size, or one entirely outside the window is not
  // checked.
  if (!w->isVisible() || w->width() <= 0 || w->height() <= 0) return false;
  const QRect inWindow(w->mapTo(w->window(), QPoint(0, 0)), w->size());
  return inWindow.intersects(w->window()->rect());
}

// Labels showing a pixmap or no text are skipped. The room is the contents rectangle shrunk by the
// label's margin on each side.
inline void CheckLabel(const QLabel* l, QStringList& out) {
  const QString text = l->text();
  if (text.isEmpty() || !l->pixmap().isNull()) return;
  const QRect box = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
  // AutoText counts as rich only when Qt::mightBeRichText guesses so, as QLabel itself decides.
  const bool rich = l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
  if (rich) {
    QTextDocument doc;
    doc.setDefaultFont(l->font());
    doc.setHtml(text);
    doc.setDocumentMargin(0);
    if (l->wordWrap()) {
      // A wrapped rich label is laid out at the box width and compared by height, with 1 px
      // allowed for the ceil of a fractional size.
      doc.setTextWidth(box.width());
      const int need = int(std::ceil(doc.size().height()));
      if (need > box.height() + 1) out << Describe(l, QStringLiteral("height"), doc.toPlainText(), need, box.height());
    } else {
      // Unwrapped rich text needs its ideal one-line width, again with 1 px of slack.
      const int need = int(std::ceil(doc.idealWidth()));
      if (need > box.width() + 1) out << Describe(l, QStringLiteral("width"), doc.toPlainText(), need, box.width());
    }
    return;
  }
  const QFontMetrics fm(l->font());
  if (l->wordWrap()) {
    // A wrapped plain label's height for its current width must fit its current height.
    const int need = l->heightForWidth(l->width());
    if (need > l->height()) out << Describe(l, QStringLiteral("height"), text, need, l->height());
    // A single word longer than the line is cut too.
    const QRect r = fm.boundingRect(box, Qt::TextWordWrap | int(l->alignment()), text);
    if (r.width() > box.width()) out << Describe(l, QStringLiteral("width"), text, r.width(), box.width());
    return;
  }
  // Only a positive indent adds to the need.
  const int need = Widest(fm, text) + (l->indent() > 0 ? l->indent() : 0);
  if (need > box.width()) out << Describe(l, QStringLiteral("width"), text, need, box.width());
}

// The text is measured with the same flags the label draws with. Width is reported first, and
// height only when the width fits.
inline void CheckCLabel(const controls::CLabel* l, QStringList& out) {
  const QString text = l->Text();
  if (text.isEmpty() || controls::LabelStyleIsPicture(l->Style())) return;
  const QRect box = l->contentsRect();
  const QFontMetrics fm(l->font());
  const QRect r = fm.boundingRect(box, controls::LabelTextFlags(l->Style(), text), text);
  if (r.width() > box.width()) out << Describe(l, QStringLiteral("width"), text, r.width(), box.width());
  else if (r.height() > box.height()) out << Describe(l, QStringLiteral("height"), text, r.height(), box.height());
}

// The need is the widest cleaned line. The room comes from the style's contents rectangle for the
// button's kind, so other button classes return unchecked.
inline void CheckButton(const QAbstractButton* b, QStringList& out) {
  const QString text = Plain(b->text());
  if (text.isEmpty()) return;
  const QFontMetrics fm(b->font());
  const int need = Widest(fm, text);
  int have = 0;
  if (auto* c = qobject_cast<const QCheckBox*>(b)) {
    QStyleOptionButton o;
    o.initFrom(c);
    o.text = c->text();
    have = c->style()->subElementRect(QStyle::SE_CheckBoxContents, &o, c).width();
  } else if (auto* r = qobject_cast<const QRadioButton*>(b)) {
    QStyleOptionButton o;
    o.initFrom(r);
    o.text = r->text();
    have = r->style()->subElementRect(QStyle::SE_RadioButtonContents, &o, r).width();
  } else if (qobject_cast<const QPushButton*>(b)) {
    QStyleOptionButton o;
    o.initFrom(b);
    have = b->style()->subElementRect(QStyle::SE_PushButtonContents, &o, b).width();
    // A push button's icon and a 4 px gap take room from the text.
    if (!b->icon().isNull()) have -= b->iconSize().width() + 4;
  } else if (auto* t = qobject_cast<const QToolButton*>(b)) {
    // Icon-only tool buttons have no text to fit. Otherwise the room is the width less 6 px, and
    // less the icon and 4 px when the text sits beside it.
    if (t->toolButtonStyle() == Qt::ToolButtonIconOnly) return;
    have = t->width() - 6;
    if (t->toolButtonStyle() == Qt::ToolButtonTextBesideIcon) have -= t->iconSize().width() + 4;
  } else {
    return;
  }
  if (need > have) out << Describe(b, QStringLiteral("text"), text, need, have);
}

// The style places the title. The room is the narrower of that rectangle and the space to the
// box's right edge: a label at x=180 in a 200 px box has 20 px.
inline void CheckGroupBox(const QGroupBox* g, QStringList& out) {
  const QString text = Plain(g->title());
  if (text.isEmpty()) return;
  QStyleOptionGroupBox o;
  o.initFrom(g);
  o.text = g->title();
  o.subControls = QStyle::SC_GroupBoxLabel | (g->isCheckable() ? QStyle::SC_GroupBoxCheckBox : QStyle::SC_None);
  o.textAlignment = g->alignment();
  const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &o, QStyle::SC_GroupBoxLabel, g);
  const int need = QFontMetrics(g->font()).horizontalAdvance(text);
  const int have = std::min(label.width(), g->width() - label.left());
  if (need > have) out << Describe(g, QStringLiteral("title"), text, need, have);
}

// Each visible tab needs its text plus the style's horizontal tab padding. A tab lying partly
// outside the bar is reported as well, with only its visible part counted as room.
inline void CheckTabBar(const QTabBar* t, QStringList& out) {
  const QFontMetrics fm(t->font());
  const int hspace = t->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, t);
  for (int i = 0; i < t->count(); ++i) {
    if (!t->isTabVisible(i)) continue;
    const QString text = Plain(t->tabText(i));
    const QRect r = t->tabRect(i);
    const int need = fm.horizontalAdvance(text) + hspace;
    if (need > r.width() || r.right() > t->width() || r.left() < 0)
      out << Describe(t, QStringLiteral("tab"), text, need, std::min(r.width(), t->width() - std::max(0, r.left())));
  }
}

// The contents rectangle less the text margins is the room; the text's advance plus 4 px is the
// need.
inline void CheckLineEdit(const QLineEdit* e, QStringList& out) {
  // Only what the program shows there: a field the user types into may scroll.
  if (!e->isReadOnly() || e->text().isEmpty()) return;
  QStyleOptionFrame o;
  o.initFrom(e);
  const QRect r = e->style()->subElementRect(QStyle::SE_LineEditContents, &o, e).marginsRemoved(e->textMargins());
  const int need = QFontMetrics(e->font()).horizontalAdvance(e->text()) + 4;
  if (need > r.width()) out << Describe(e, QStringLiteral("text"), e->text(), need, r.width());
}

// Editable combo boxes are skipped; the current text must fit the style's edit field.
inline void CheckComboBox(const QComboBox* c, QStringList& out) {
  if (c->isEditable() || c->currentText().isEmpty()) return;
  QStyleOptionComboBox o;
  o.initFrom(c);
  o.currentText = c->currentText();
  const QRect r = c->style()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, c);
  const int need = QFontMetrics(c->font()).horizontalAdvance(c->currentText());
  if (need > r.width()) out << Describe(c, QStringLiteral("text"), c->currentText(), need, r.width());
}

// Frame and button symbols are copied into the option so the edit field rectangle leaves out the
// up and down buttons.
inline void CheckSpinBox(const QAbstractSpinBox* b, QStringList& out) {
  if (b->text().isEmpty()) return;
  QStyleOptionSpinBox o;
  o.initFrom(b);
  o.frame = b->hasFrame();
  o.buttonSymbols = b->buttonSymbols();
  o.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
  const QRect r = b->style()->subControlRect(QStyle::CC_SpinBox, &o, QStyle::SC_SpinBoxEditField, b);
  const int need = QFontMetrics(b->font()).horizontalAdvance(b->text()) + 4;
  if (need > r.width()) out << Describe(b, QStringLiteral("text"), b->text(), need, r.width());
}

// A text box whose lines do not wrap shows a long one only in part.
inline void CheckTextBox(const QPlainTextEdit* e, QStringList& out) {
  // A positive horizontal scroll range means some line is wider than the viewport. The need given
  // is the viewport width plus that range, and the text shown is the first line only.
  if (e->lineWrapMode() != QPlainTextEdit::NoWrap || e->document()->isEmpty()) return;
  const int wider = e->horizontalScrollBar()->maximum();
  if (wider > 0)
    out << Describe(e, QStringLiteral("lines"), e->document()->firstBlock().text(), e->viewport()->width() + wider,
                    e->viewport()->width());
}

// Each section's size hint is the need and its current size the room; hidden, empty and untitled
// sections are passed over.
inline void CheckHeader(const QHeaderView* h, QStringList& out) {
  if (h->isHidden() || !h->model()) return;
  for (int i = 0; i < h->count(); ++i) {
    if (h->isSectionHidden(i) || h->sectionSize(i) == 0) continue;
    const int logical = h->logicalIndex(i);
    const QString text = h->model()->headerData(logical, h->orientation(), Qt::DisplayRole).toString();
    if (text.isEmpty()) continue;
    const int have = h->sectionSize(logical);
    const int need = h->sectionSizeHint(logical);
    if (need > have) out << Describe(h, QStringLiteral("header"), text, need, have);
  }
}

// Rows are walked depth-first from a stack of parents, and only nonempty texts whose visual
// rectangle meets the viewport are measured. At most 2000 such texts are checked, which bounds the
// cost on large models.
inline void CheckItems(const QAbstractItemView* v, QStringList& out) {
  const QAbstractItemModel* m = v->model();
  if (!m) return;
  const QRect port = v->viewport()->rect();
  // The rows the view shows, level by level (a tree's expanded branches).
  std::vector<QModelIndex> parents{QModelIndex()};
  int checked = 0;
  while (!parents.empty() && checked < 2000) {
    const QModelIndex parent = parents.back();
    parents.pop_back();
    for (int row = 0; row < m->rowCount(parent) && checked < 2000; ++row) {
      for (int col = 0; col < m->columnCount(parent); ++col) {
        const QModelIndex index = m->index(row, col, parent);
        const QRect r = v->visualRect(index);
        // Children are queued before the visibility test, so a parent scrolled out of view still
        // has its visible children reached. Rows under a collapsed branch have no valid rectangle
        // and are skipped.
        if (col == 0 && m->hasChildren(index)) parents.push_back(index);
        if (!r.isValid() || !r.intersects(port)) continue;
        const QString text = index.data(Qt::DisplayRole).toString();
        if (text.isEmpty()) continue;
        ++checked;
        const int need = v->sizeHintForIndex(index).width();
        // The view's size hint for the item is compared with the width the view gives it.
        if (need > r.width()) out << Describe(v, QStringLiteral("item"), text, need, r.width());
      }
    }
  }
}

}  // namespace textfits

// The texts of `root` and the widgets in it that do not fit, each described (its
// class, id, text and the widths); empty when all fit.
inline QStringList ClippedTexts(QWidget* root) {
  QStringList out;
  if (!root) return out;
  // The root is put first so its own text is checked too.
  QList<QWidget*> all = root->findChildren<QWidget*>();
  all.prepend(root);
  for (QWidget* w : all) {
    if (!textfits::Shown(w)) continue;
    // Only the first class whose cast succeeds decides the check, so each widget gets at most one
    // of these.
    if (auto* l = qobject_cast<QLabel*>(w)) textfits::CheckLabel(l, out);
    else if (auto* c = qobject_cast<controls::CLabel*>(w)) textfits::CheckCLabel(c, out);
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) textfits::CheckButton(b, out);
    else if (auto* g = qobject_cast<QGroupBox*>(w)) textfits::CheckGroupBox(g, out);
    else if (auto* t = qobject_cast<QTabBar*>(w)) textfits::CheckTabBar(t, out);
    else if (auto* e = qobject_cast<QLineEdit*>(w)) textfits::CheckLineEdit(e, out);
    else if (auto* cb = qobject_cast<QComboBox*>(w)) textfits::CheckComboBox(cb, out);
    else if (auto* h = qobject_cast<QHeaderView*>(w)) textfits::CheckHeader(h, out);
    else if (auto* sb = qobject_cast<QAbstractSpinBox*>(w)) textfits::CheckSpinBox(sb, out);
    else if (auto* te = qobject_cast<QPlainTextEdit*>(w)) textfits::CheckTextBox(te, out);
    // Item views are checked for their rows in addition. Headers are item views too and are left
    // out here, since CheckHeader already covers them.
    if (auto* v = qobject_cast<QAbstractItemView*>(w); v && !qobject_cast<QHeaderView*>(w)) textfits::CheckItems(v, out);
  }
  return out;
}

}  // namespace test
