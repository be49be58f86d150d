/*
 * Keeps a QTreeView in step with CFilesTreeModel, which holds the device items and the analysed
 * volume's found folders. Refresh is the one path that rebuilds: it saves the expanded and
 * selected items, clears the model, builds the tree for the mode that is set, and opens those
 * items again. The Ensure and Add methods add records to the analysed volume's store and items to
 * the model, and they can run at any time. The persistent indexes and cached handles let these
 * methods find the special items again. Key, mouse and focus events become signals, and the
 * context menu is borrowed from the main menu bar.
 */
#include "mainframe/explorer/FilesTreeView.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <algorithm>

#include "app/App.h"
#include "app/QtText.h"
#include "controls/ColumnFit.h"
#include "engine/records/Strings.h"
#include "engine/volume/LocalComputer.h"
#include "engine/volume/Volume.h"
#include "mainframe/explorer/StoreAccess.h"
#include "mainframe/icons/FoundObjectImages.h"

// What a rebuild opens again: the expanded items, parents before children, and
// the selected one with its ancestors (the nearest one still shown is selected
// when the filter now hides it), each by its node id or store handle.
struct CFilesTreeView::OpenState {
  // An item is found again by nodeId when device is set, and by handle otherwise; the other field
  // keeps its default.
  struct Key {
    bool device = false;
    std::int32_t nodeId = 0;
    std::int64_t handle = -1;
  };
  std::vector<Key> expanded;
  std::vector<Key> selected;  // the selected item first, then its ancestors
};

// The model is parented to the view, so Qt deletes it with the view.
CFilesTreeView::CFilesTreeView(QWidget* parent) : QTreeView(parent), model_(new CFilesTreeModel(this)) {
  setModel(model_);
  setHeaderHidden(true);
  setUniformRowHeights(true);
  setRootIsDecorated(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setIconSize(QSize(16, 16));
  setAnimated(false);
  // The items' names are never cut: the column is as wide as the widest shown
  // (the tree scrolls when that is wider than the pane).
  header()->setResizeContentsPrecision(256);
  // The column fitter for column 0 measures inside the same BeginPaint/EndPaint bracket that
  // painting uses.
  auto* fit = new controls::CColumnFit(this, 0);
  fit->SetMeasuring([this](bool on) { on ? model_->BeginPaint() : model_->EndPaint(); });
  // Expansion is mirrored into the model, which tracks it through SetExpanded and IsExpanded.
  connect(this, &QTreeView::expanded, this, &CFilesTreeView::OnExpanded);
  connect(this, &QTreeView::collapsed, this, &CFilesTreeView::OnCollapsed);
}

CFilesTreeView::~CFilesTreeView() = default;

void CFilesTreeView::paintEvent(QPaintEvent* event) {
  // The items painted read the store once (see CFilesTreeModel::BeginPaint).
  model_->BeginPaint();
  QTreeView::paintEvent(event);
  // EndPaint follows the base paint, so each BeginPaint has its EndPaint.
  model_->EndPaint();
}

// ---- Modes and rebuild --------------------------------------------------------------

void CFilesTreeView::SetVolumeMode(int flag) {
  // The two modes exclude each other: setting one clears the other before the rebuild.
  volumeMode_ = flag;
  lostFilesMode_ = 0;
  Refresh();
}

void CFilesTreeView::SetLostFilesMode(int flag) {
  lostFilesMode_ = flag;
  volumeMode_ = 0;
  Refresh();
}

void CFilesTreeView::SetDisplayFlag(int) { Refresh(); }

// Walks the tree breadth first and only descends into expanded items. Each parent is therefore
// listed before its children, which RestoreOpenState needs: a child's item exists only once its
// parent has been expanded and fetched.
CFilesTreeView::OpenState CFilesTreeView::SaveOpenState() const {
  OpenState state;
  auto keyOf = [&](const QModelIndex& i) {
    OpenState::Key k;
    k.device = model_->IsDevice(i);
    k.nodeId = model_->NodeIdOf(i);
    k.handle = model_->HandleOf(i);
    return k;
  };
  std::vector<QModelIndex> level{QModelIndex()};
  while (!level.empty()) {
    std::vector<QModelIndex> next;
    for (const QModelIndex& parent : level) {
      for (int row = 0; row < model_->rowCount(parent); ++row) {
        const QModelIndex child = model_->index(row, 0, parent);
        if (!isExpanded(child)) continue;
        state.expanded.push_back(keyOf(child));
        next.push_back(child);
      }
    }
    level = std::move(next);
  }
  // Walks from the current item up to the root, so selected[0] is the current item itself.
  for (QModelIndex i = currentIndex(); i.isValid(); i = model_->parent(i)) state.selected.push_back(keyOf(i));
  return state;
}

void CFilesTreeView::RestoreOpenState(const OpenState& state) {
  auto find = [&](const OpenState::Key& k) {
    return k.device ? model_->IndexOfNode(k.nodeId) : model_->IndexOfHandle(k.handle);
  };
  for (const OpenState::Key& k : state.expanded) {
    const QModelIndex i = find(k);
    // Keys whose item is gone or filtered out are skipped. Their expanded descendants usually fail
    // the lookup as well.
    if (i.isValid()) ExpandItem(i);
  }
  // The first key that still resolves wins: the old selection, or else its nearest ancestor still
  // in the tree.
  for (const OpenState::Key& k : state.selected) {
    const QModelIndex i = find(k);
    if (!i.isValid()) continue;
    // The build may already have made the item current (BuildFullTree selects My Computer); it is
    // then not selected a second time.
    if (currentIndex() != i) SelectItem(i);
    break;
  }
}

void CFilesTreeView::Refresh() {
  // A Refresh reached while a rebuild runs returns at once, so the rebuild is never restarted part
  // of the way through.
  if (refreshing_) return;
  refreshing_ = true;
  // The state must be saved before Clear, because the indexes it reads are gone afterwards.
  const OpenState state = SaveOpenState();
  model_->Clear();
  lostFolders_ = lostFiles_ = myComputer_ = recycleBin_ = QPersistentModelIndex();
  // Their items went with the rest: the next look makes them again.
  lostFoldersRecord_ = lostFilesRecord_ = -1;
  if (volumeMode_)
    BuildVolumeMode();
  else if (lostFilesMode_)
    BuildLostFilesMode();
  else
    BuildFullTree();
  RestoreOpenState(state);
  refreshing_ = false;
}

QModelIndex CFilesTreeView::InsertVolume(const QModelIndex& parent, const std::shared_ptr<CVolume>& volume, int image,
                                         const QString& text, bool expand) {
  TreeItemOptions options;
  options.image = image;
  options.text = text;
  // The item is keyed by the volume's device node id, which is what IndexOfNode and the saved
  // state look up later.
  const QModelIndex i = model_->InsertDevice(parent, volume->DeviceNodeId(), options);
  if (expand) ExpandItem(i);
  return i;
}

void CFilesTreeView::RegisterSpecialNodes() {
  if (!g_Computer) return;
  std::shared_ptr<CVolume> analysed = g_Computer->AnalysedVolume();
  if (!analysed) return;
  FoundObjectStore& store = analysed->Store();
  const std::uint32_t serial = store.Serial();
  // Once per store: a store that was cleared since is another store.
  if (std::find(registeredIn_.begin(), registeredIn_.end(), serial) != registeredIn_.end()) return;
  registeredIn_.push_back(serial);
  store.RegisterObject(g_Computer->MyComputer()->DeviceNode());
  // The Recycle Bin is registered only when recycleBinPlacement_ is 0 or more.
  if (recycleBinPlacement_ >= 0) store.RegisterObject(g_Computer->RecycleBin()->DeviceNode());
}

void CFilesTreeView::BuildFullTree() {
  if (!g_Computer) return;
  TreeItemOptions computer;
  computer.image = CFoundObjectImages::kMyComputer;
  // My Computer is always a root item. The Recycle Bin is placed beside it only when the placement
  // is exactly 0.
  myComputer_ = model_->InsertDevice(QModelIndex(), kIdMyComputer, computer);
  if (recycleBinPlacement_ == 0) {
    TreeItemOptions bin;
    bin.image = CFoundObjectImages::kRecycleBin;
    recycleBin_ = model_->InsertDevice(QModelIndex(), kIdRecycleBin, bin);
  }
  RegisterSpecialNodes();
  // Four passes over the same list. Physical drives come first so that logical drives and found
  // partitions can find their parent's item; image files go under My Computer.
  const std::vector<std::shared_ptr<CVolume>> volumes = g_Computer->Volumes().Volumes();
  // Node ids are the drive list's: a drive keeps its id, so the folders found on it
  // (whose root hangs from that id) stay attached after a rebuild.
  for (const auto& v : volumes)
    if (v->GetKind() == CVolume::kPhysicalDrive)
      InsertVolume(myComputer_, v, -1, app::ToQString(v->Info().description), true);
  for (const auto& v : volumes) {
    if (v->GetKind() != CVolume::kLogicalDrive) continue;
    QModelIndex parent;
    // A logical drive goes first under the physical drive that is its parent volume.
    if (std::shared_ptr<CVolume> disk = v->GetParentVolume(); disk && disk->GetKind() == CVolume::kPhysicalDrive)
      parent = model_->IndexOfNode(disk->DeviceNodeId());
    // If that fails, it goes under a physical drive with the same device number, where the last
    // match wins. If nothing matches, it goes under My Computer.
    if (!parent.isValid()) {
      const VolumeInfo info = v->Info();
      for (const auto& d : volumes) {
        // A logical drive without a valid device number matches no drive and ends up under My
        // Computer.
        if (d->GetKind() != CVolume::kPhysicalDrive || !info.deviceNumber.valid()) continue;
        if (d->Info().deviceNumber == info.deviceNumber) parent = model_->IndexOfNode(d->DeviceNodeId());
      }
    }
    InsertVolume(parent.isValid() ? parent : QModelIndex(myComputer_), v, -1, QString(), false);
  }
  for (const auto& v : volumes)
    if (v->GetKind() == CVolume::kImageFile) InsertVolume(myComputer_, v, -1, QString(), true);
  for (const auto& v : volumes) {
    if (v->GetKind() != CVolume::kFoundPartition) continue;
    std::shared_ptr<CVolume> parentVolume = v->GetParentVolume();
    if (!parentVolume) continue;
    const QModelIndex parent = model_->IndexOfNode(parentVolume->DeviceNodeId());
    // A found partition whose parent volume has no item is left out.
    if (!parent.isValid()) continue;
    InsertVolume(parent, v, CFoundObjectImages::kPartition, QString(), true);
  }
  ExpandItem(myComputer_);
  SelectItem(myComputer_);
}

void CFilesTreeView::BuildVolumeMode() {
  // Builds the analysed volume's item at the root. EnsureRootFolder runs before the expansion, so
  // the item already counts one child and its root folder record exists.
  std::shared_ptr<CVolume> v = CStoreAccess::AnalysedVolume();
  if (!v) return;
  const QModelIndex node =
      InsertVolume(QModelIndex(), v, CFoundObjectImages::kLogicalDrive, app::ToQString(v->GetDisplayName()), false);
  EnsureRootFolder();
  ExpandItem(node);
  // Row 0 of the volume item is then expanded too.
  ExpandItem(model_->index(0, 0, node));
  EnsureLostFoldersRoot();
}

void CFilesTreeView::BuildLostFilesMode() {
  if (lostFilesMode_ == 2) {
    // The volume's folders too, "Lost files" among them, opened and selected.
    BuildVolumeMode();
    EnsureLostFilesRoot();
    return;
  }
  // In mode 1 the "Lost files" record itself is the root item; children = 1 lets it expand before
  // its folders are fetched.
  const std::int64_t handle = EnsureLostFilesRecord();
  std::shared_ptr<CVolume> v = CStoreAccess::VolumeOf(handle);
  if (!v) return;
  QModelIndex item;
  {
    // The read view lives only for the insert and is released before ExpandItem and SelectItem
    // run.
    const FoundObjectStore::ReadView view = v->Store().Read();
    TreeItemOptions options;
    options.children = 1;
    item = model_->InsertRecord(QModelIndex(), view, view.FromHandle(handle), false, options);
  }
  lostFiles_ = item;
  ExpandItem(item);
  SelectItem(item);
}

// ---- What the analysis adds -----------------------------------------------------------

QModelIndex CFilesTreeView::AnalysedVolumeItem() const {
  std::shared_ptr<CVolume> v = CStoreAccess::AnalysedVolume();
  return v ? model_->IndexOfNode(v->DeviceNodeId()) : QModelIndex();
}

void CFilesTreeView::EnsureRootFolder() {
  std::shared_ptr<CVolume> v = CStoreAccess::AnalysedVolume();
  if (!v) return;
  FoundObjectStore& store = v->Store();
  // The root folder record is made only when missing, parented to the volume's device node id so
  // it hangs under the volume's item.
  if (!store.FindFolderById(store.RootFolderId())) {
    FoundObject root;
    root.flags = OBJ_FOLDER | OBJ_NAMED;
    root.id = store.RootFolderId();
    root.parentId = v->DeviceNodeId();
    root.SetName(u".");
    store.RegisterObject(root);
  }
  const QModelIndex node = model_->IndexOfNode(v->DeviceNodeId());
  if (node.isValid()) model_->SetChildrenCount(node, 1);
}

void CFilesTreeView::EnsureLostFoldersRoot() {
  std::shared_ptr<CVolume> v = CStoreAccess::AnalysedVolume();
  if (!v) return;
  FoundObjectStore& store = v->Store();
  // The cached handle is reset to -1 by Refresh. Otherwise, while it still resolves in the store,
  // there is nothing left to do.
  if (lostFoldersRecord_ >= 0 && store.FromHandle(lostFoldersRecord_)) return;  // made sure of already
  // The record is found by its fixed id, so a record made earlier is reused rather than
  // duplicated.
  FoundObject* record = store.FindFolderById(kIdLostFolders);
  if (!record) {
    const std::u16string name = GetLangString(4352);
    FoundObject lost;
    lost.flags = OBJ_FOLDER | OBJ_DELETED_PATH | OBJ_NAMED;
    lost.id = kIdLostFolders;
    lost.parentId = v->DeviceNodeId();
    lost.SetName(name);
    record = store.RegisterObject(lost);
  }
  if (!record) return;
  lostFoldersRecord_ = store.HandleOf(record);
  // An item only while the store holds lost folders.
  if (store.ChildFolderCount(kIdLostFolders) == 0) return;
  const QModelIndex node = model_->IndexOfNode(v->DeviceNodeId());
  if (!node.isValid()) return;
  QModelIndex item = model_->IndexOfHandle(lostFoldersRecord_);
  // The item is inserted when it is missing or sits under another parent than the volume's item.
  if (!item.isValid() || model_->parent(item) != node) {
    const FoundObjectStore::ReadView view = store.Read();
    TreeItemOptions options;
    options.children = 1;
    item = model_->InsertRecord(node, view, view.FromHandle(lostFoldersRecord_), true, options);
  }
  lostFolders_ = item;
}

void CFilesTreeView::AddLostFolder(std::int64_t handle) {
  EnsureLostFoldersRoot();
  // Nothing is inserted while "Lost folders" is absent or collapsed; its folders are fetched on
  // its next expansion.
  if (!lostFolders_.isValid() || !model_->IsExpanded(lostFolders_)) return;
  std::shared_ptr<CVolume> v = CStoreAccess::VolumeOf(handle);
  if (!v) return;
  const FoundObjectStore::ReadView view = v->Store().Read();
  const QModelIndex existing = model_->IndexOfHandle(handle);
  // A handle already shown under "Lost folders" is not added twice.
  if (existing.isValid() && model_->parent(existing) == QModelIndex(lostFolders_)) return;
  TreeItemOptions options;
  options.image = CFoundObjectImages::kLostFolder;
  model_->InsertRecord(lostFolders_, view, view.FromHandle(handle), false, options);
}

// Returns the record's handle, or -1 when there is no analysed volume or the register call gives
// no record.
std::int64_t CFilesTreeView::EnsureLostFilesRecord() {
  std::shared_ptr<CVolume> v = CStoreAccess::AnalysedVolume();
  if (!v) return -1;
  FoundObjectStore& store = v->Store();
  FoundObject* record = store.FindFolderById(kIdLostFiles);
  if (!record) {
    const std::u16string name = GetLangString(5120);
    FoundObject lost;
    // The same flags as "Lost folders", with OBJ_DELETED added.
    lost.flags = OBJ_DELETED | OBJ_FOLDER | OBJ_DELETED_PATH | OBJ_NAMED;
    lost.id = kIdLostFiles;
    lost.parentId = v->DeviceNodeId();
    lost.SetName(name);
    record = store.RegisterObject(lost);
  }
  return record ? store.HandleOf(record) : -1;
}

void CFilesTreeView::EnsureLostFilesRoot() {
  std::shared_ptr<CVolume> v = CStoreAccess::AnalysedVolume();
  if (!v) return;
  if (lostFilesRecord_ >= 0 && v->Store().FromHandle(lostFilesRecord_)) return;  // made sure of already
  lostFilesRecord_ = EnsureLostFilesRecord();
  if (lostFilesRecord_ < 0) return;
  const QModelIndex node = model_->IndexOfNode(v->DeviceNodeId());
  QModelIndex item = model_->IndexOfHandle(lostFilesRecord_);
  // When the volume has no item, node is invalid and the record is inserted at the root. On the
  // next call its parent equals the invalid node, so it is not inserted again.
  if (!item.isValid() || model_->parent(item) != node) {
    const FoundObjectStore::ReadView view = v->Store().Read();
    TreeItemOptions options;
    options.children = 1;
    item = model_->InsertRecord(node, view, view.FromHandle(lostFilesRecord_), true, options);
  }
  lostFiles_ = item;
  if (!item.isValid()) return;
  // The parent is expanded first so that the selected item can be scrolled into view, and the item
  // is then expanded to fetch its folders.
  if (node.isValid()) ExpandItem(node);
  SelectItem(item);
  ExpandItem(item);
}

void CFilesTreeView::AddVolumeNode(const std::shared_ptr<CVolume>& volume) {
  if (!volume) return;
  std::shared_ptr<CVolume> parentVolume = volume->GetParentVolume();
  // Only volumes that have a parent volume and no item yet are added.
  if (!parentVolume || model_->IndexOfNode(volume->DeviceNodeId()).isValid()) return;
  const QModelIndex parent = model_->IndexOfNode(parentVolume->DeviceNodeId());
  if (!parent.isValid()) return;
  TreeItemOptions options;
  // first puts the item at the top of its parent's children; children = 0 marks it as having none
  // yet.
  options.first = true;
  options.image = CFoundObjectImages::kPartition;
  options.children = 0;
  const QModelIndex item = model_->InsertDevice(parent, volume->DeviceNodeId(), options);
  ExpandItem(parent);
  ExpandItem(item);
}

void CFilesTreeView::InsertFolderItem(const QModelIndex& parent, std::int64_t handle, bool queued) {
  if (!parent.isValid() || handle < 0) return;
  if (queued) {
    // A queued folder is left to the model's queue; the checks below apply only to a direct
    // insert.
    model_->QueueFolder(parent, handle);
    return;
  }
  std::shared_ptr<CVolume> v = CStoreAccess::VolumeOf(handle);
  if (!v) return;
  const FoundObjectStore::ReadView view = v->Store().Read();
  const FoundObject* record = view.FromHandle(handle);
  if (!record || !record->IsFolder()) return;
  const QModelIndex existing = model_->IndexOfHandle(handle);
  // The same handle is skipped under the same parent but still inserted under a different one.
  if (existing.isValid() && model_->parent(existing) == parent) return;
  model_->InsertRecord(parent, view, record, true);
}

// ---- Items ----------------------------------------------------------------------------

void CFilesTreeView::SelectItem(const QModelIndex& index) {
  if (!index.isValid()) return;
  // With single selection, ClearAndSelect makes the index both the current and the only selected
  // item.
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  scrollTo(index);
}

void CFilesTreeView::ExpandItem(const QModelIndex& index) {
  if (!index.isValid()) return;
  // Fetching first makes rowCount include the folders. An item with no rows after the fetch is
  // left collapsed.
  if (model_->canFetchMore(index)) model_->fetchMore(index);
  if (model_->rowCount(index) > 0) expand(index);
}

void CFilesTreeView::OnExpanded(const QModelIndex& index) { model_->SetExpanded(index, true); }

void CFilesTreeView::OnCollapsed(const QModelIndex& index) {
  // My Computer stays open.
  if (index == QModelIndex(myComputer_)) {
    // The re-expand is posted to the event loop and runs after the collapse has been handled. The
    // model's expanded flag and children are left untouched here.
    QTimer::singleShot(0, this, [this] {
      if (myComputer_.isValid()) expand(myComputer_);
    });
    return;
  }
  model_->SetExpanded(index, false);
  // A collapsed item lets its folders go; they are fetched again on the next
  // expansion.
  model_->ResetChildren(index);
  emit itemCollapsed(index);
}

QMenu* CFilesTreeView::ContextMenu() const {
  const QModelIndex item = currentIndex();
  if (!item.isValid()) return nullptr;
  // The menus are the main menu bar's entries: entry 0 for devices and entry 1 for everything
  // else. An index past the end gives null.
  QMenuBar* bar = g_App ? g_App->SetMainMenu() : nullptr;
  if (!bar) return nullptr;
  const QList<QAction*> menus = bar->actions();
  auto sub = [&](int i) { return i < menus.size() ? menus[i]->menu() : nullptr; };
  if (model_->IsDevice(item)) {
    const std::int32_t id = model_->NodeIdOf(item);
    // My Computer, the Recycle Bin, or a disabled device menu (deviceMenu_ == 0) gives no menu.
    if (id == kIdMyComputer || id == kIdRecycleBin || deviceMenu_ == 0) return nullptr;
    return sub(0);
  }
  return sub(1);
}

void CFilesTreeView::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // The Menu key and Shift+F10 open the selected item's menu beside it.
  if ((key == Qt::Key_Menu && !(event->modifiers() & ~Qt::KeypadModifier)) ||
      (key == Qt::Key_F10 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier)) {
    event->accept();
    OpenContextMenu(KeyboardMenuPosition());
    return;
  }
  // 13 and 8 are the character codes of carriage return and backspace. The key still goes on to
  // the base class for navigation afterwards.
  if (key == Qt::Key_Return || key == Qt::Key_Enter)
    emit treeKey(13);
  else if (key == Qt::Key_Backspace)
    emit treeKey(8);
  QTreeView::keyPressEvent(event);
}

void CFilesTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
  emit treeKey(13);
  QTreeView::mouseDoubleClickEvent(event);
}

void CFilesTreeView::focusInEvent(QFocusEvent* event) {
  // Emitted before the base class handles the focus change.
  emit focused();
  QTreeView::focusInEvent(event);
}

void CFilesTreeView::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  // The keyboard's menu comes with its key press (keyPressEvent); the window
  // system's own event for the Menu key would open it a second time.
  if (event->reason() == QContextMenuEvent::Keyboard) return;
  // The press has moved the selection to the clicked item already.
  OpenContextMenu(event->globalPos());
}

QPoint CFilesTreeView::KeyboardMenuPosition() const {
  const QRect item = visualRect(currentIndex());
  // The point is 16 px right of the item's left edge, clamped inside the viewport, at the item's
  // bottom. For example, left 300 in a viewport 310 wide gives min(316, 309) = 309. With no
  // current item, the viewport's top-left corner is used.
  const QPoint local = item.isValid() ? QPoint(std::min(item.left() + 16, viewport()->width() - 1), item.bottom())
                                      : QPoint(0, 0);
  return viewport()->mapToGlobal(local);
}

void CFilesTreeView::OpenContextMenu(const QPoint& globalPos) {
  try {
    // Any exception thrown while the menu runs is caught here and goes no further than this
    // handler.
    if (QMenu* menu = ContextMenu()) menu->exec(globalPos);
  } catch (...) {
  }
}
