// The found-object list: size texts, sort orders and header clicks, a long list
// sorted bit by bit as it grows, type-ahead, Ctrl then A, the filter, bounds, and
// reading the analysed volume of the moment.
#include <QHeaderView>
#include <QMimeDatabase>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <random>

#include "ExplorerTestSupport.h"
#include "app/QtText.h"
#include "mainframe/explorer/FilesListView.h"
#include "mainframe/icons/FoundObjectImages.h"
#include "support/QtTestRegistry.h"
#include "support/TextFits.h"

using test::ExplorerWorld;

namespace {

// Fills a list with every child of `parent` as the explorer view does.
void Fill(CFilesListModel& model, CVolume& v, std::int32_t parent) {
  // Clear leaves the model busy and dirty, so the rows added below stay unpublished until the busy
  // flag is dropped and SetItemCount pushes them.
  model.Clear();
  {
    // The read view lives only inside this block, while the children are collected and added, and
    // ends before the count is pushed.
    const FoundObjectStore::ReadView view = v.Store().Read();
    std::vector<FoundObject*> children;
    view.CollectChildren(parent, children);
    for (const FoundObject* r : children) model.AddObject(view, r);
  }
  // SetItemCount pushes nothing while Busy is 1, so it is set to 0 first. Without this, the list
  // would keep zero rows.
  model.Busy().store(0);
  model.SetItemCount();
}

// Reads column 0's display text row by row, so the result is the model's current sort order, not
// store order.
QStringList Names(const CFilesListModel& model) {
  QStringList out;
  for (int row = 0; row < model.rowCount(); ++row) out << model.index(row, 0).data().toString();
  return out;
}

}  // namespace

// Each private slot is run as one test. A slot ending in _data supplies the rows that the slot of
// the same name reads with QFETCH.
class FilesListTest : public QObject {
  Q_OBJECT

 private slots:
  // The columns share the width by their content: each column as wide as its
  // widest text, the names taking the rest; in a narrow list no text is cut, the
  // list scrolls.
  void TheColumnsShareTheWidthByTheirContent() {
    ExplorerWorld world;
    auto v = world.AddVolume();
    world.Add(*v, 5, 0, u"Report 2026 final version.pdf", 0, 5000, 132000000000000000LL);
    world.Add(*v, 6, 0, u"notes.txt", OBJ_DELETED, 10);
    world.Folder(*v, 7, 0, u"Photos");
    // The same checks run with the usual four columns and with the fifth, "In Folder" column of
    // find results.
    for (int columns : {4, 5}) {
      CFilesListView list(nullptr, columns);
      Fill(*list.Model(), *v, 0);
      list.resize(1000, 300);
      list.show();
      QVERIFY(QTest::qWaitForWindowExposed(&list));
      // Showing and resizing settle through events, so the checks wait until the viewport has
      // taken its new width.
      QTRY_VERIFY(list.viewport()->width() > 900);
      // A header length equal to the viewport width means the columns fill it exactly, with no gap
      // after the last column and nothing beyond the edge.
      QTRY_COMPARE(list.horizontalHeader()->length(), list.viewport()->width());
      // On failure, the cut texts are printed one per line.
      QVERIFY2(test::ClippedTexts(&list).isEmpty(), qPrintable(test::ClippedTexts(&list).join('\n')));
      // The others no wider than their texts: the room is the names'.
      for (int c = 1; c < columns; ++c)
        QCOMPARE(list.columnWidth(c), std::max(list.horizontalHeader()->sectionSizeHint(c), static_cast<QAbstractItemView&>(list).sizeHintForColumn(c)));
      // 300 pixels is less than the columns' texts need, so the list must show a horizontal scroll
      // bar rather than squeeze a column below its text.
      list.resize(300, 300);
      QTRY_VERIFY(list.horizontalScrollBar()->isVisible());
      QVERIFY2(test::ClippedTexts(&list).isEmpty(), qPrintable(test::ClippedTexts(&list).join('\n')));
      // A column the user drags keeps its width from then on.
      list.horizontalHeader()->resizeSection(CFilesListModel::kColumnType, 40);
      // Widened again, the other columns are fitted anew while the dragged one stays at 40.
      list.resize(1000, 300);
      QTRY_VERIFY(list.viewport()->width() > 900);
      QTRY_COMPARE(list.horizontalHeader()->length(), list.viewport()->width());  // fitted again
      QCOMPARE(list.columnWidth(CFilesListModel::kColumnType), 40);
    }
  }

  // The rows trace the unit steps. A value stays in a unit until it passes 1024 of it: 1024 is
  // bytes, 1025 is "1 KB", and 1048576 is still "1024 KB". 5497558138880 is 5 × 1024⁴, shown as
  // "5120 GB", so GB is the largest unit. -1 alone reads "unknown", and a folder's size is empty.
  void SizeTexts_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("text");
    QTest::newRow("unknown") << qint64(-1) << false << "unknown";
    QTest::newRow("folder") << qint64(5000) << true << "";
    QTest::newRow("zero") << qint64(0) << false << "0";
    QTest::newRow("1024 is bytes") << qint64(1024) << false << "1024";
    QTest::newRow("1025 is 1 KB") << qint64(1025) << false << "1 KB";
    QTest::newRow("exactly 1 MB in KB") << qint64(1048576) << false << "1024 KB";
    QTest::newRow("1 MB and a byte") << qint64(1048577) << false << "1 MB";
    QTest::newRow("exactly 1 GB in MB") << qint64(1073741824) << false << "1024 MB";
    QTest::newRow("1 GB and a byte") << qint64(1073741825) << false << "1 GB";
    QTest::newRow("5 TB in GB") << qint64(5497558138880) << false << "5120 GB";
    QTest::newRow("other negatives") << qint64(-7) << false << "-7";
  }
  // SizeText is static and needs no model or volume.
  void SizeTexts() {
    QFETCH(qint64, size);
    QFETCH(bool, folder);
    QFETCH(QString, text);
    QCOMPARE(CFilesListModel::SizeText(size, folder), text);
  }

  void ColumnsTextsAndImages() {
    ExplorerWorld world;
    auto v = world.AddVolume();
    world.Folder(*v, 7, 0, u"Sub", OBJ_DELETED);
    world.Add(*v, 8, 0, u"photo.JPG", OBJ_DELETED, 838, 132000000000000000LL);
    world.Add(*v, 9, 0, u"notes.txt", 0, -1);
    world.Add(*v, 10, 0, u"found.pdf", OBJ_CARVED, 4000);
    CFilesListView list;
    // Before any fill, the view has four columns at the widths given in kColumnWidths.
    QCOMPARE(list.Model()->columnCount(), 4);
    for (int c = 0; c < 4; ++c) QCOMPARE(list.columnWidth(c), CFilesListView::kColumnWidths[c]);
    QCOMPARE(list.Model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Name"));
    QCOMPARE(list.Model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("Date Modified"));
    Fill(*list.Model(), *v, 0);
    // The folder comes before the files, which follow by name.
    QCOMPARE(Names(*list.Model()), (QStringList{"Sub", "found.pdf", "notes.txt", "photo.JPG"}));
    auto cell = [&](int row, int column, int role = Qt::DisplayRole) {
      return list.Model()->index(row, column).data(role);
    };
    // A folder's size cell is empty, as in the "folder" row of SizeTexts.
    QCOMPARE(cell(0, 1).toString(), QString());
    QCOMPARE(cell(0, 2).toString(), QStringLiteral("Folder"));
    // The deleted folder takes the deleted-folder image. The carved file without the deleted flag
    // takes the carved-live image.
    QCOMPARE(cell(0, 0, CFilesListModel::ImageRole).toInt(), int(CFoundObjectImages::kDeletedFolder));
    QCOMPARE(cell(1, 0, CFilesListModel::ImageRole).toInt(), int(CFoundObjectImages::kCarvedLiveFile));
    // A size of -1 gives "unknown" and no time gives an empty date, as row 2 (notes.txt) shows.
    QCOMPARE(cell(2, 1).toString(), QStringLiteral("unknown"));
    QCOMPARE(cell(2, 3).toString(), QString());  // no time
    QCOMPARE(cell(3, 1).toString(), QStringLiteral("838"));
    QCOMPARE(cell(3, 3).toString(), FormatFileTimeForTest(132000000000000000LL));
    QCOMPARE(cell(3, 0, CFilesListModel::ImageRole).toInt(), int(CFoundObjectImages::kDeletedFile));
    QVERIFY(!cell(3, 0, Qt::DecorationRole).value<QIcon>().isNull());
    // The type text is the MIME comment looked up by extension. The upper-case ".JPG" gives the
    // same type as "x.jpg".
    QCOMPARE(cell(3, 2).toString(), QMimeDatabase().mimeTypeForFile("x.jpg", QMimeDatabase::MatchExtension).comment());
    // Sizes are right-aligned and vertically centred.
    QCOMPARE(cell(3, 1, Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    // Outside the rows: nothing, no fault.
    QCOMPARE(list.Model()->HandleAt(-1), std::int64_t(-1));
    // With four rows, 4 is one past the last row and yields -1 like a negative row.
    QCOMPARE(list.Model()->HandleAt(4), std::int64_t(-1));
    // An index beyond the rows is invalid, so its data is an empty QVariant.
    QVERIFY(!list.Model()->data(list.Model()->index(9, 0)).isValid());
  }

  void SortOrdersAndHeaderClicks_data() {
    QTest::addColumn<QList<int>>("clicks");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<int>("arrowColumn");
    QTest::addColumn<bool>("arrowDescending");
    // Folders: "b dir" and "A dir" (equal sizes, dates and types keep store order);
    // files: name / size / created / type ("JPEG image" < "PDF document" < "plain
    // text document"). The indicator shows the order of the rows, ascending for A
    // to Z, the smallest and the oldest first, in every column.
    QTest::newRow("start: names A to Z")
        << QList<int>{} << QStringList{"A dir", "b dir", "alpha.pdf", "Beta.txt", "gamma.jpg"} << 0 << false;
    // Folders stay above files in every order. Under Name Z to A, the two folders are reversed as
    // well.
    QTest::newRow("first click on Name: Z to A")
        << QList<int>{0} << QStringList{"b dir", "A dir", "gamma.jpg", "Beta.txt", "alpha.pdf"} << 0 << true;
    // Sizes are Beta.txt 10, alpha.pdf 20, gamma.jpg 3000. The folders' equal sizes leave "b dir",
    // added first, ahead of "A dir".
    QTest::newRow("first click on Size: smallest first")
        << QList<int>{1} << QStringList{"b dir", "A dir", "Beta.txt", "alpha.pdf", "gamma.jpg"} << 1 << false;
    QTest::newRow("second click on Size: largest first")
        << QList<int>{1, 1} << QStringList{"b dir", "A dir", "gamma.jpg", "alpha.pdf", "Beta.txt"} << 1 << true;
    // Dates are gamma.jpg 100, Beta.txt 200, alpha.pdf 300.
    QTest::newRow("first click on Date: oldest first")
        << QList<int>{3} << QStringList{"b dir", "A dir", "gamma.jpg", "Beta.txt", "alpha.pdf"} << 3 << false;
    QTest::newRow("second click on Date: newest first")
        << QList<int>{3, 3} << QStringList{"b dir", "A dir", "alpha.pdf", "Beta.txt", "gamma.jpg"} << 3 << true;
    // Type alone starts descending. "plain text document" > "PDF document" > "JPEG image" gives
    // Beta, alpha, gamma, and the indicator shows descending.
    QTest::newRow("first click on Type: types Z to A")
        << QList<int>{2} << QStringList{"b dir", "A dir", "Beta.txt", "alpha.pdf", "gamma.jpg"} << 2 << true;
    QTest::newRow("second click on Type: types A to Z")
        << QList<int>{2, 2} << QStringList{"b dir", "A dir", "gamma.jpg", "alpha.pdf", "Beta.txt"} << 2 << false;
  }
  void SortOrdersAndHeaderClicks() {
    QFETCH(QList<int>, clicks);
    QFETCH(QStringList, order);
    QFETCH(int, arrowColumn);
    QFETCH(bool, arrowDescending);
    ExplorerWorld world;
    auto v = world.AddVolume();
    world.Folder(*v, 5, 0, u"b dir");
    world.Add(*v, 6, 0, u"Beta.txt", 0, 10, 200);
    world.Folder(*v, 7, 0, u"A dir");
    world.Add(*v, 8, 0, u"gamma.jpg", 0, 3000, 100);
    world.Add(*v, 9, 0, u"alpha.pdf", 0, 20, 300);
    CFilesListView list;
    // The header needs a shown size for its section positions to be valid for clicks.
    list.resize(600, 300);
    list.show();
    Fill(*list.Model(), *v, 0);
    QHeaderView* header = list.horizontalHeader();
    for (int column : clicks) {
      // Each click lands in the middle of the section's visible span and halfway down the header.
      const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
      QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    QCOMPARE(Names(*list.Model()), order);
    QCOMPARE(header->sortIndicatorSection(), arrowColumn);
    QCOMPARE(header->sortIndicatorOrder(), arrowDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
  }

  // The find results' "In Folder" column sorts by the folder's path.
  void TheFolderColumnSortsByThePath() {
    ExplorerWorld world;
    auto v = world.AddVolume();
    world.Folder(*v, 10, 0, u"Photos");
    world.Folder(*v, 11, 10, u"2019");
    world.Folder(*v, 12, 0, u"Documents");
    world.Add(*v, 20, 11, u"a.jpg");
    world.Add(*v, 21, 12, u"b.doc");
    world.Add(*v, 22, 10, u"c.jpg");
    CFilesListView list(nullptr, 5);
    list.resize(900, 300);
    list.show();
    CFilesListModel& model = *list.Model();
    // The three files sit in different folders, so they are added one by one, found by id, instead
    // of as the children of one parent.
    model.Clear();
    {
      const FoundObjectStore::ReadView view = v->Store().Read();
      for (std::int32_t id : {20, 21, 22}) {
        // A cookie of -1 starts FindById's search from the beginning.
        std::int64_t cookie = -1;
        model.AddObject(view, view.FindById(id, cookie));
      }
    }
    model.Busy().store(0);
    model.SetItemCount();
    auto folders = [&] {
      QStringList out;
      for (int row = 0; row < model.rowCount(); ++row) out << model.index(row, 4).data().toString();
      return out;
    };
    QHeaderView* header = list.horizontalHeader();
    const QPoint at(header->sectionViewportPosition(4) + header->sectionSize(4) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);  // Z to A
    // "Photos/2019/" sorts after "Photos/" because it extends the same text.
    QCOMPARE(folders(), (QStringList{"Photos/2019/", "Photos/", "Documents/"}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);  // A to Z
    QCOMPARE(folders(), (QStringList{"Documents/", "Photos/", "Photos/2019/"}));
    QCOMPARE(header->sortIndicatorSection(), 4);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
  }

  // A list that grows while it is shown is sorted bit by bit: the new tail sorted
  // and merged in. The order is the order of one sort of the whole, and the
  // selected object stays selected wherever it moves.
  void TailMergeGivesTheOrderOfOneSort() {
    ExplorerWorld world;
    auto v = world.AddVolume();
    // The fixed seed makes the names, sizes, times and chunk sizes the same on every run.
    std::mt19937 random(7);
    std::vector<FoundObject*> all;
    for (int i = 0; i < 3000; ++i) {
      // Repeated names, of several types.
      static const char16_t* const kExtensions[] = {u".jpg", u".txt", u".pdf", u".doc", u""};
      // Only 500 numbers and 5 endings give many equal names, so ties must be ordered the same way
      // by the merge and by one full sort.
      const std::u16string name = u"f" + platform::Utf8ToUtf16(std::to_string(random() % 500)) + kExtensions[random() % 5];
      // Every seventh object is a folder. Sizes 0 to 49 and times 0 to 39 make equal keys common
      // in those columns as well.
      all.push_back(world.Add(*v, 100 + i, 0, name, std::uint16_t(i % 7 == 0 ? OBJ_FOLDER : 0),
                              std::int64_t(random() % 50), platform::FileTime(random() % 40)));
    }
    for (int column : {0, 1, 2, 3}) {
      CFilesListView list;
      CFilesListModel& model = *list.Model();
      // Two clicks bring the column back to the same direction as the full sort below. Column 0
      // starts that way already.
      if (column != 0) {
        model.HeaderClicked(column);
        model.HeaderClicked(column);  // back to direction 0
      }
      model.Clear();
      // Busy stays 0, so each SetItemCount after a chunk publishes the new tail.
      model.Busy().store(0);
      std::int64_t selected = -1;
      for (std::size_t at = 0; at < all.size();) {
        // Chunks hold 1 to 400 objects, cut to what remains. For example, with 150 left and a draw
        // of 300, 150 are added.
        const std::size_t chunk = std::min<std::size_t>(all.size() - at, 1 + random() % 400);
        {
          const FoundObjectStore::ReadView view = v->Store().Read();
          for (std::size_t i = at; i < at + chunk; ++i) model.AddObject(view, all[i]);
        }
        at += chunk;
        // Every chunk adds rows, so every push must report a change.
        QVERIFY(model.SetItemCount());
        if (selected < 0) {
          // A middle row is selected once, after the first chunk. Each later merge must keep that
          // same object selected, wherever its row moves.
          list.SelectRow(model.rowCount() / 2);
          selected = list.FirstSelectedHandle();
        }
        QCOMPARE(list.FirstSelectedHandle(), selected);
      }
      std::vector<std::int64_t> merged, whole;
      for (int row = 0; row < model.rowCount(); ++row) merged.push_back(model.HandleAt(row));
      // Type texts are computed inside the list model, so the reference order comes from the model
      // re-sorting everything after two header clicks, not from the sorter alone.
      if (column == CFilesListModel::kColumnType) {
        // The type's names come from the list: the whole sorted again by it.
        model.HeaderClicked(column);
        model.HeaderClicked(column);
        QVERIFY(model.SetItemCount());
        for (int row = 0; row < model.rowCount(); ++row) whole.push_back(model.HandleAt(row));
      } else {
        whole = merged;
        // Shuffling first makes the reference order independent of arrival order. The merged rows
        // must match a sort of an arbitrary permutation.
        std::shuffle(whole.begin(), whole.end(), random);
        CFoundObjectSorter(column, false).SortAll(v->Store().Read(), whole);
      }
      QVERIFY2(merged == whole, qPrintable(QString("column %1").arg(column)));
      QCOMPARE(model.rowCount(), int(all.size()));
    }
  }

  void PushesOnlyWhenNotBusyAndChanged() {
    ExplorerWorld world;
    auto v = world.AddVolume();
    world.Add(*v, 5, 0, u"a.txt");
    CFilesListModel model;
    model.Clear();
    // A cleared model starts busy and dirty.
    QCOMPARE(model.Busy().load(), 1);
    QCOMPARE(model.Dirty().load(), 1);
    {
      const FoundObjectStore::ReadView view = v->Store().Read();
      // The added object is held until a push, so the row count remains 0 below.
      model.AddObject(view, view.At(1));
    }
    QVERIFY(!model.SetItemCount());  // busy: nothing pushed
    QCOMPARE(model.rowCount(), 0);
    // Only once Busy is 0 does SetItemCount publish the pending object.
    model.Busy().store(0);
    QVERIFY(model.SetItemCount());
    QCOMPARE(model.rowCount(), 1);
    QVERIFY(!model.SetItemCount());  // nothing new
    model.Dirty().store(1);
    QVERIFY(model.SetItemCount());  // dirty: pushed again
  }

  void TypeAhead_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("letter");
    QTest::addColumn<int>("row");
    // Rows (sorted): apple, Banana, berry, bob, cherry, then the unnamed one.
    QTest::newRow("b from the top") << 0 << "b" << 1;
    QTest::newRow("B without case") << 0 << "B" << 1;
    // The search starts at the start row itself: from berry at row 2, "b" answers 2.
    QTest::newRow("b after Banana") << 2 << "b" << 2;
    // From cherry at row 4, the search runs past the end and wraps to Banana at row 1.
    QTest::newRow("b from cherry wraps to the top") << 4 << "b" << 1;
    QTest::newRow("c") << 0 << "c" << 4;
    // When nothing matches, the answer is -1.
    QTest::newRow("x matches nothing") << 0 << "x" << -1;
    QTest::newRow("a from the end wraps") << 5 << "a" << 0;
    // A start beyond the rows is treated like the top, so "a" finds apple at row 0.
    QTest::newRow("a start out of range") << 99 << "a" << 0;
  }
  void TypeAhead() {
    QFETCH(int, start);
    QFETCH(QString, letter);
    QFETCH(int, row);
    ExplorerWorld world;
    auto v = world.AddVolume();
    for (auto [id, name] : {std::pair{5, u"cherry"}, {6, u"Banana"}, {7, u"apple"}, {8, u"berry"}, {9, u"bob"}})
      world.Add(*v, id, 0, name);
    FoundObject unnamed;  // a name that is not valid is never matched
    unnamed.id = 10;
    unnamed.SetName(u"zzz-b");
    unnamed.flags = 0;
    v->Store().RegisterObject(unnamed);
    CFilesListModel model;
    Fill(model, *v, 0);
    // The unnamed object is the sixth row, sorted after the five fruits.
    QCOMPARE(model.rowCount(), 6);
    // The letter is passed as its UTF-16 code unit.
    QCOMPARE(model.FindItem(start, letter.at(0).unicode()), row);
  }

  void TypeAheadByKeys() {
    ExplorerWorld world;
    auto v = world.AddVolume();
    for (auto [id, name] : {std::pair{5, u"cherry"}, {6, u"Banana"}, {7, u"apple"}, {8, u"berry"}})
      world.Add(*v, id, 0, name);
    CFilesListView list;
    list.show();
    Fill(*list.Model(), *v, 0);
    QTest::keyClick(&list, Qt::Key_B);
    // From no current row, the first B selects Banana.
    QCOMPARE(list.currentIndex().row(), 1);
    // Waiting past the keyboard input interval makes the next B a new search, not the second
    // letter of "bb".
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    QTest::keyClick(&list, Qt::Key_B);
    // From the current row, a new B moves on to the next match, berry.
    QCOMPARE(list.currentIndex().row(), 2);
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    // With four rows, the next B after berry finds nothing below and wraps back to Banana.
    QTest::keyClick(&list, Qt::Key_B);  // wraps
    QCOMPARE(list.currentIndex().row(), 1);
    QCOMPARE(list.selectionModel()->selectedRows().size(), 1);
  }

  void CtrlThenASelectsAllAndAAloneDoesNot() {
    ExplorerWorld world;
    auto v = world.AddVolume();
    // The files are named a0 to a49, so every name starts with "a".
    for (int i = 0; i < 50; ++i) world.Add(*v, 10 + i, 0, u"a" + platform::Utf8ToUtf16(std::to_string(i)));
    CFilesListView list;
    list.show();
    Fill(*list.Model(), *v, 0);
    QTest::keyClick(&list, Qt::Key_A);
    // A alone is type-ahead and selects at most one row.
    QVERIFY(list.selectionModel()->selectedRows().size() <= 1);
    // Control is pressed on its own first, then A with the modifier held.
    QTest::keyPress(&list, Qt::Key_Control);
    QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
    QTest::keyRelease(&list, Qt::Key_Control);
    QCOMPARE(list.selectionModel()->selectedRows().size(), 50);
    // After select-all, the current row is the last one.
    QCOMPARE(list.currentIndex().row(), 49);
    // The view records A as the last key even when it came with Control.
    QCOMPARE(list.LastKey(), int(Qt::Key_A));
  }

  void KeysDoubleClickAndFocusAreToldToTheExplorer() {
    ExplorerWorld world;
    auto v = world.AddVolume();
    world.Add(*v, 5, 0, u"a.txt");
    CFilesListView list;
    list.show();
    Fill(*list.Model(), *v, 0);
    // treeKey carries a key code, and focused reports focus gained.
    QSignalSpy keys(&list, &CFilesListView::treeKey);
    QSignalSpy focus(&list, &CFilesListView::focused);
    list.SelectRow(0);
    QTest::keyClick(&list, Qt::Key_Return);
    QTest::keyClick(&list, Qt::Key_Backspace);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, list.visualRect(list.Model()->index(0, 0)).center());
    QCOMPARE(keys.size(), 3);
    // Return is reported as 13 and Backspace as 8. The double-click is also reported as 13, like
    // Return.
    QCOMPARE(keys[0][0].toInt(), 13);
    QCOMPARE(keys[1][0].toInt(), 8);
    QCOMPARE(keys[2][0].toInt(), 13);
    // Focus is cleared first so that setting it raises a focus-in. That event can arrive later,
    // hence the wait.
    list.clearFocus();
    list.setFocus();
    QTRY_VERIFY(focus.size() >= 1);
  }

  void DeletedOnlyFilterHidesLiveFiles() {
    ExplorerWorld world;
    auto v = world.AddVolume();
    world.Add(*v, 5, 0, u"live.txt");
    world.Add(*v, 6, 0, u"gone.txt", OBJ_DELETED);
    // A folder with the deleted-path flag passes the deleted-only filter. The plain folder and the
    // live file do not.
    world.Folder(*v, 7, 0, u"path", OBJ_DELETED_PATH);
    world.Folder(*v, 8, 0, u"plain");
    world.computer->Filter().SetDeletedOnly(1);
    CFilesListModel model;
    Fill(model, *v, 0);
    // The kept folder comes first, then the deleted file.
    QCOMPARE(Names(model), (QStringList{"path", "gone.txt"}));
  }

  // The list made while My Computer was the analysed volume reads the volume
  // analysed now: its root folder and its records.
  void ReadsTheAnalysedVolumeOfTheMoment() {
    ExplorerWorld world;
    // The view exists before the volume is added, so it must not keep anything read at
    // construction.
    CFilesListView list;  // made before any analysis
    auto v = world.AddVolume(CVolume::kImageFile, true, 2);
    world.Folder(*v, 3, 7, u"Child");
    FoundObject* root = v->Store().FindFolderById(2);
    QVERIFY(root);
    // The copy keeps the root's id but hangs under folder 7. Children of 7 are then "Child" and
    // "root again", in that name order.
    FoundObject fake = *root;
    fake.parentId = 7;
    fake.SetName(u"root again");
    v->Store().RegisterObject(fake);  // a folder with the root's id
    Fill(*list.Model(), *v, 7);
    QCOMPARE(list.Model()->rowCount(), 2);
    // The ordinary folder takes the plain folder image.
    QCOMPARE(list.Model()->index(0, 0, {}).data(CFilesListModel::ImageRole).toInt(),
             int(CFoundObjectImages::kFolder));
    // The folder carrying the analysed volume's root id takes the open-folder image, even though
    // it lies under another parent.
    QCOMPARE(list.Model()->index(1, 0, {}).data(CFilesListModel::ImageRole).toInt(),
             int(CFoundObjectImages::kFolderOpen));
    QCOMPARE(list.Model()->index(1, 2, {}).data().toString(), QStringLiteral("Folder"));
  }

 private:
  // Wraps FormatFileTime so the expected date text comes from the same formatter the model uses.
  static QString FormatFileTimeForTest(platform::FileTime t);
};

#include "app/Formatting.h"
QString FilesListTest::FormatFileTimeForTest(platform::FileTime t) { return FormatFileTime(t); }

// Registers the class with the test registry. The moc include below is needed because Q_OBJECT is
// declared in this source file.
VANDREL_QT_TEST(FilesListTest);
#include "FilesListTest.moc"
