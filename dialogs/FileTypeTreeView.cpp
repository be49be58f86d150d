/*
 * Shows the file-type database as a one-column tree: each listed group is a top-level item, the
 * listed types of its category are its children, and every item keeps a pointer to its record
 * under kRecordRole. With check boxes on, a group's check follows its children: checking a group
 * sets all of them, and a child's change checks its group when any sibling is checked. LoadChecks
 * copies one per-type flag, chosen by flag_, into the children, and StoreChecks writes it back and
 * saves the database. Every change the tree makes itself sets propagating_ and then restores it,
 * so OnItemChanged reacts only to user edits and SetChecked. A right click opens the context menu
 * and a double click opens an item's properties.
 */
#include "dialogs/FileTypeTreeView.h"

#include <QHeaderView>
#include <QMenu>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>

#include "app/Icons.h"
#include "app/QtText.h"
#include "controls/ColumnFit.h"
#include "controls/ControlId.h"
#include "dialogs/ObjectInformationView.h"
#include "search/FileTypeDatabase.h"

namespace {

// kRecordRole holds the record pointer as a quintptr, and kLastCheckRole holds the last check seen
// as a bool, so a changed check can be told apart from a changed text or icon.
constexpr int kRecordRole = Qt::UserRole;
constexpr int kLastCheckRole = Qt::UserRole + 1;

}  // namespace

CFileTypeTreeView::CFileTypeTreeView(Flag flag, QWidget* parent) : QTreeWidget(parent), flag_(flag) {
  setColumnCount(1);
  header()->hide();
  // Long type names are never cut: the tree scrolls instead.
  new controls::CColumnFit(this, 0);
  setRootIsDecorated(true);
  setItemsExpandable(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setDragDropMode(QAbstractItemView::NoDragDrop);
  setIconSize(QSize(16, 16));
  // The selection stays visible when the tree loses the focus.
  QPalette p = palette();
  p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
  p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
  setPalette(p);
  connect(this, &QTreeWidget::itemChanged, this, &CFileTypeTreeView::OnItemChanged);
}

CFileTypeTreeView::~CFileTypeTreeView() = default;

// With no database of its own the view uses the global one, which may also be null, so each caller
// checks the result.
FileTypeDatabase* CFileTypeTreeView::Database() const { return database_ ? database_ : g_FileTypes; }

QString CFileTypeTreeView::LabelOf(const FileType& record, bool group) const {
  // Only group items in the ShowInFilter view use the title; every other item uses the display
  // name.
  if (group && flag_ == Flag::ShowInFilter) return app::ToQString(record.Title());
  return app::ToQString(record.DisplayName());
}

// Each extension is looked up once, fallback included, because the icon is cached even when it is
// the generic type icon. An empty extension, an unknown one, or one that maps to the default MIME
// type all get kIconType. The lookup uses the name alone and never reads a file.
QIcon CFileTypeTreeView::IconForExtension(const QString& extension) {
  auto it = iconCache_.find(extension);
  if (it != iconCache_.end()) return *it;
  // The desktop's icon of a file named "." plus the extension, by name alone.
  QIcon icon;
  if (!extension.isEmpty()) {
    static QMimeDatabase mime;
    const QMimeType type = mime.mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    if (type.isValid() && !type.isDefault()) {
      icon = QIcon::fromTheme(type.iconName());
      if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    }
  }
  if (icon.isNull()) icon = app::IconById(kIconType);
  iconCache_.insert(extension, icon);
  return icon;
}

// Builds the tree with propagating_ set, so neither clear() nor the initial check states reach
// OnItemChanged. Without a database it leaves the tree empty and returns false. Each group scans
// the whole type list once and keeps the types whose category id matches its own.
bool CFileTypeTreeView::Fill() {
  FileTypeDatabase* db = Database();
  const bool wasPropagating = propagating_;
  propagating_ = true;
  clear();
  if (!db) {
    propagating_ = wasPropagating;
    return false;
  }
  const Qt::ItemFlags itemFlags = Qt::ItemIsEnabled | Qt::ItemIsSelectable |
                                  (hasCheckBoxes_ ? Qt::ItemIsUserCheckable : Qt::ItemFlags());
  const QIcon groupIcon = app::IconById(kIconGroup);
  const std::vector<FileType*> types = db->Types();
  for (FileTypeGroup* group : db->Groups()) {
    if (!group->listed()) continue;
    auto* root = new QTreeWidgetItem(this);
    root->setFlags(itemFlags);
    root->setText(0, LabelOf(*group, true));
    root->setIcon(0, groupIcon);
    root->setData(0, kRecordRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(group)));
    if (hasCheckBoxes_) {
      root->setCheckState(0, Qt::Unchecked);
      // The stored last check is seeded to match Unchecked, so the user's first click compares
      // against a real value.
      root->setData(0, kLastCheckRole, false);
    }
    // Groups show an expand arrow even when no listed type falls in their category.
    root->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    for (FileType* type : types) {
      if (type->categoryId() != group->categoryId() || !type->listed()) continue;
      auto* child = new QTreeWidgetItem(root);
      child->setFlags(itemFlags);
      child->setText(0, LabelOf(*type, false));
      child->setIcon(0, IconForExtension(app::ToQString(type->DefaultExtension()).trimmed()));
      child->setData(0, kRecordRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(type)));
      if (hasCheckBoxes_) {
        child->setCheckState(0, Qt::Unchecked);
        child->setData(0, kLastCheckRole, false);
      }
    }
    root->setExpanded(true);
  }
  propagating_ = wasPropagating;
  return true;
}

// Gives null for a null item. For a group item it gives the group's own record.
FileType* CFileTypeTreeView::RecordOf(const QTreeWidgetItem* item) const {
  if (!item) return nullptr;
  return reinterpret_cast<FileType*>(item->data(0, kRecordRole).value<quintptr>());
}

// This is a linear search of both levels, so it costs one pass over every item.
QTreeWidgetItem* CFileTypeTreeView::ItemOf(const FileType* record) const {
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* root = topLevelItem(i);
    if (RecordOf(root) == record) return root;
    for (int j = 0; j < root->childCount(); ++j)
      if (RecordOf(root->child(j)) == record) return root->child(j);
  }
  return nullptr;
}

bool CFileTypeTreeView::IsChecked(const QTreeWidgetItem* item) const {
  return item && item->checkState(0) == Qt::Checked;
}

// Setting the check emits itemChanged. Storing the new state as the last check only partly guards
// this, so callers must have propagating_ set first.
void CFileTypeTreeView::SetCheckSilently(QTreeWidgetItem* item, bool checked) {
  item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
  item->setData(0, kLastCheckRole, checked);
}

// Propagation goes one level only. For example, with children A checked and B unchecked,
// unchecking A leaves none checked, so the group is unchecked. Checking a group sets every child
// to its state. A group's change made here is never pushed back down to its children.
void CFileTypeTreeView::Propagate(QTreeWidgetItem* item) {
  const bool wasPropagating = propagating_;
  propagating_ = true;
  if (QTreeWidgetItem* parent = item->parent()) {
    bool any = false;
    for (int i = 0; i < parent->childCount() && !any; ++i) any = IsChecked(parent->child(i));
    SetCheckSilently(parent, any);
  } else {
    const bool state = IsChecked(item);
    for (int i = 0; i < item->childCount(); ++i) SetCheckSilently(item->child(i), state);
  }
  propagating_ = wasPropagating;
}

void CFileTypeTreeView::OnItemChanged(QTreeWidgetItem* item, int column) {
  if (propagating_ || column != 0 || !hasCheckBoxes_) return;
  // itemChanged also reports text and icon changes: only a check that changed
  // propagates.
  const bool checked = IsChecked(item);
  // Here only a check that really changed gets past.
  if (item->data(0, kLastCheckRole).toBool() == checked) return;
  {
    // setData emits itemChanged too, so the guard keeps this call from re-entering the handler.
    const bool wasPropagating = propagating_;
    propagating_ = true;
    item->setData(0, kLastCheckRole, checked);
    propagating_ = wasPropagating;
  }
  Propagate(item);
  emit checksChanged();
}

// propagating_ is deliberately left unset, so the resulting itemChanged goes through
// OnItemChanged, which propagates and emits checksChanged.
void CFileTypeTreeView::SetChecked(QTreeWidgetItem* item, bool checked) {
  if (!item || !hasCheckBoxes_) return;
  item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);  // OnItemChanged propagates
}

// Loads each child's flag, where any nonzero value counts as checked, and then propagates it
// upward, so a group ends up checked when any of its children is. A group with no children keeps
// its state. checksChanged is not emitted.
void CFileTypeTreeView::LoadChecks() {
  if (!hasCheckBoxes_) return;
  FileTypeDatabase* db = Database();
  if (!db) return;
  const bool wasPropagating = propagating_;
  propagating_ = true;
  {
    auto lock = db->LockForEdit();  // flags read whole, never half-way through an edit
    for (int i = 0; i < topLevelItemCount(); ++i) {
      QTreeWidgetItem* root = topLevelItem(i);
      for (int j = 0; j < root->childCount(); ++j) {
        QTreeWidgetItem* child = root->child(j);
        const FileType* type = RecordOf(child);
        const std::int32_t value = flag_ == Flag::SearchEnabled ? type->searchEnabled() : type->showInFilter();
        SetCheckSilently(child, value != 0);
        Propagate(child);
      }
    }
  }
  propagating_ = wasPropagating;
}

// Writes 1 or 0 for every child item, under the database lock. Group checks are not stored. The
// result is the save's result, or false when there is no database or there are no check boxes.
bool CFileTypeTreeView::StoreChecks() {
  FileTypeDatabase* db = Database();
  if (!db || !hasCheckBoxes_) return false;
  {
    auto lock = db->LockForEdit();
    for (int i = 0; i < topLevelItemCount(); ++i) {
      QTreeWidgetItem* root = topLevelItem(i);
      for (int j = 0; j < root->childCount(); ++j) {
        QTreeWidgetItem* child = root->child(j);
        FileType* type = RecordOf(child);
        const std::int32_t value = IsChecked(child) ? 1 : 0;
        if (flag_ == Flag::SearchEnabled)
          type->SetSearchEnabled(value);
        else
          type->SetShowInFilter(value);
      }
    }
  }
  return db->SaveFileTypes();
}

// Sets groups and children directly, without per-item propagation, and emits checksChanged just
// once.
void CFileTypeTreeView::CheckAll(bool checked) {
  if (!hasCheckBoxes_) return;
  const bool wasPropagating = propagating_;
  propagating_ = true;
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem* root = topLevelItem(i);
    SetCheckSilently(root, checked);
    for (int j = 0; j < root->childCount(); ++j) SetCheckSilently(root->child(j), checked);
  }
  propagating_ = wasPropagating;
  emit checksChanged();
}

// The current item is used only while it is selected; otherwise the first selected item is used.
// It returns false when there is none. After the modal view closes, the label is refreshed, since
// the record's name may have changed.
bool CFileTypeTreeView::ShowProperties() {
  QTreeWidgetItem* item = currentItem();
  if (!item || !item->isSelected()) {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    item = selected.isEmpty() ? nullptr : selected.first();
  }
  FileType* record = RecordOf(item);
  if (!record) return false;
  CObjectInformationView::ShowModal(record, Database(), this);
  RefreshLabel(item);
  return true;
}

void CFileTypeTreeView::RefreshLabel(QTreeWidgetItem* item) {
  const FileType* record = RecordOf(item);
  if (!record) return;
  const bool wasPropagating = propagating_;
  propagating_ = true;
  // setText emits itemChanged, hence the guard.
  item->setText(0, LabelOf(*record, IsGroupItem(item)));
  propagating_ = wasPropagating;
}

// The caller owns the returned menu. The check actions appear only when the tree has check boxes.
QMenu* CFileTypeTreeView::MakeContextMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setProperty("menuId", hasCheckBoxes_ ? kMenuWithChecks : kMenuPropertiesOnly);
  if (hasCheckBoxes_) {
    QAction* all = menu->addAction(QStringLiteral("Check All"));
    controls::SetCommandId(all, kIdCheckAll);
    connect(all, &QAction::triggered, this, [this] { CheckAll(true); });
    QAction* none = menu->addAction(QStringLiteral("Uncheck All"));
    controls::SetCommandId(none, kIdUncheckAll);
    connect(none, &QAction::triggered, this, [this] { CheckAll(false); });
    menu->addSeparator();
  }
  QAction* properties = menu->addAction(QStringLiteral("Properties..."));
  controls::SetCommandId(properties, kIdProperties);
  connect(properties, &QAction::triggered, this, [this] { ShowProperties(); });
  return menu;
}

// Fills a style option like the one used to paint the item, then asks the style where the check
// indicator sits. It gives an empty rect for a null item.
QRect CFileTypeTreeView::CheckBoxRect(const QTreeWidgetItem* item) const {
  if (!item) return {};
  const QModelIndex index = indexFromItem(item);
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = visualRect(index);
  option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration |
                     QStyleOptionViewItem::HasDisplay;
  option.icon = item->icon(0);
  option.text = item->text(0);
  option.decorationSize = iconSize();
  return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

void CFileTypeTreeView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    // The menu shows at the point; the click does not reach the tree, so the
    // selection stays where it was.
    QMenu* menu = MakeContextMenu(this);
    menu->exec(event->globalPosition().toPoint());
    // exec() returns only after the menu closes, so the menu can be deleted at once.
    delete menu;
    event->accept();
    return;
  }
  QTreeWidget::mousePressEvent(event);
}

void CFileTypeTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QTreeWidget::mouseDoubleClickEvent(event);
    return;
  }
  // A double click on a check box is two clicks on it; elsewhere it opens the
  // properties of the item (selected by the first click).
  if (QTreeWidgetItem* item = itemAt(event->position().toPoint())) {
    if (hasCheckBoxes_ && CheckBoxRect(item).contains(event->position().toPoint())) {
      QTreeWidget::mouseDoubleClickEvent(event);
      return;
    }
    setCurrentItem(item);
  }
  event->accept();
  ShowProperties();
}
