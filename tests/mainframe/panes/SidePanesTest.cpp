// The side panes and the start and trash views: the legend's page, the log box's
// order and bursts, the My Computer page and its links, the trash over a folder of
// its own, and the data viewer (its form, its run list and its hex view) over the
// FAT16 fixture and over a 4 GiB object.
#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/Formatting.h"
#include "app/PostedEvent.h"
#include "app/QtText.h"
#include "controls/ControlId.h"
#include "controls/HexEditorCtrl2.h"
#include "engine/fs/fat/FileSystemFatTestSupport.h"
#include "engine/records/Messages.h"
#include "engine/records/ProgramLog.h"
#include "mainframe/explorer/MyComputerView.h"
#include "mainframe/explorer/RecycleBinView.h"
#include "mainframe/panes/DataInfoView.h"
#include "mainframe/panes/DataRunsModel.h"
#include "mainframe/panes/DataSectorsListView.h"
#include "mainframe/panes/HexViewerPane.h"
#include "mainframe/panes/LegendPane.h"
#include "mainframe/panes/LegendView.h"
#include "mainframe/panes/LogLinesModel.h"
#include "mainframe/panes/LogView.h"
#include "mainframe/panes/ObjectDataPages.h"
#include "mainframe/panes/ObjectDataReader.h"
#include "platform/Text.h"
#include "support/Fixtures.h"
#include "support/QtTestRegistry.h"
#include "support/Screenshot.h"
#include "support/TempDir.h"
#include "tests/app/AppTestSupport.h"

namespace {

// Path of the source tree's media folder, which holds legend.html and index.html. The legend pane
// and the start view are built over it so that their pages and pictures resolve.
const QString kMedia = QStringLiteral(VANDREL_SOURCE_DIR "/media");

// Hands the line to the widget as a posted WM_LOG_LINE event, not as a direct call. The line
// therefore arrives only when the event loop next runs, so lines posted in a row are all waiting
// together.
void PostLogLine(QObject* to, const QString& line) {
  PostedMessage m;
  m.message = WM_LOG_LINE;
  m.text = app::ToU16(line);
  QCoreApplication::postEvent(to, new CPostedEvent(std::move(m)));
}

// Creates any missing parent folders first, so trash items and info files can go into folders that
// don't exist yet. The binary stream truncates an existing file, which is how a newer file is put
// at the photo's old place.
void WriteFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Reads the whole file as bytes. A file that can't be opened yields an empty string, because the
// failed stream gives no characters.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// A Qt test object whose private slots each run as one case. A slot with the _data suffix feeds
// rows to its namesake, and the private helpers build a trash folder and a parsed FAT16 volume.
class SidePanesTest : public QObject {
  Q_OBJECT

 private slots:
  // ---- Legend ---------------------------------------------------------------------

  void LegendShowsItsPageWithTheViewsImages() {
    // Built over the media folder, the pane must find legend.html there and report it through
    // PageFound and PageAddress.
    CLegend_Pane pane(nullptr, kMedia);
    pane.resize(900, 220);
    QCOMPARE(pane.Title(), QStringLiteral("Legend"));
    QCOMPARE(pane.ExtendedStyle(), controls::kPaneVertical);
    CLegendView* view = pane.View();
    QCOMPARE(controls::ControlId(view), 1133);
    QVERIFY(view->PageFound());
    QVERIFY(view->PageAddress().endsWith(QStringLiteral("/media/legend.html")));
    QVERIFY(view->toPlainText().contains(QStringLiteral("A deleted file")));
    // Each picture of the page is the views' image of that number.
    for (int image = 0; image < 14; ++image) {
      const QVariant pixmap = view->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("icon:%1").arg(image)));
      QVERIFY2(!pixmap.value<QPixmap>().isNull(), qPrintable(QString::number(image)));
    }
    QVERIFY(view->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("icon:14"))).isNull());
    // SaveScreenshot's result only has to be non-empty for the check to pass.
    QVERIFY(!test::SaveScreenshot(&pane, QStringLiteral("mainframe"), QStringLiteral("legend_pane")).isEmpty());
    // A right click opens no menu and changes nothing.
    const QString before = view->toPlainText();
    // Both a context-menu event and a real right click are sent, so the view is covered whichever
    // of the two it reacts to. Neither may open a popup or change the text.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(20, 20), view->viewport()->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(view->viewport(), &menu);
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, QPoint(20, 20));
    QVERIFY(QApplication::activePopupWidget() == nullptr);
    QCOMPARE(view->toPlainText(), before);
    QCOMPARE(view->contextMenuPolicy(), Qt::NoContextMenu);
  }

  void LegendWithoutItsPageSaysSo() {
    // The empty temporary folder has no legend.html, so the view must report the page as missing
    // and show a not-found text.
    test::TempDir empty;
    CLegend_Pane pane(nullptr, QString::fromStdString(empty.path()));
    QVERIFY(!pane.View()->PageFound());
    QVERIFY(pane.View()->toPlainText().contains(QStringLiteral("not found")));
  }

  // ---- Log box --------------------------------------------------------------------

  void LogBoxShowsTheNewestLineOnTop() {
    CLogView log;
    const int before = log.count();  // the log of the run so far
    for (const char* line : {"first", "second", "third"}) PostLogLine(&log, QString::fromLatin1(line));
    QCOMPARE(log.count(), before);  // taken in at the next turn
    // QTRY_COMPARE keeps the event loop running until the count matches or it times out. Each line
    // goes in at the top, so the third one sent ends at row 0 and becomes current.
    QTRY_COMPARE(log.count(), before + 3);
    QCOMPARE(log.itemText(0), QStringLiteral("third"));
    QCOMPARE(log.itemText(1), QStringLiteral("second"));
    QCOMPARE(log.itemText(2), QStringLiteral("first"));
    QCOMPARE(log.currentIndex(), 0);
    QCOMPARE(log.currentText(), QStringLiteral("third"));
    PostLogLine(&log, QStringLiteral("fourth"));
    QTRY_COMPARE(log.count(), before + 4);
    QCOMPARE(log.currentText(), QStringLiteral("fourth"));
  }

  void LogBoxShowsALineOfSeveralLinesOnOne() {
    CLogView log;
    // Each run of spaces and newlines, blank lines included, must become a single space in the box
    // text. For example, "ERR: \nCan't" shows as "ERR: Can't". The tooltip of row 0 keeps the text
    // unchanged.
    const QString line = QStringLiteral("ERR: \nCan't write into folder:\n\"/media/card\"\n\nRead-only file system");
    PostLogLine(&log, line);
    QTRY_COMPARE(log.currentText(), QStringLiteral("ERR: Can't write into folder: \"/media/card\" Read-only file system"));
    QCOMPARE(log.itemData(0, Qt::ToolTipRole).toString(), line);
  }

  void LogBoxTakesABurstInOneStepAndKeepsTheNewest() {
    CLogView log;
    QSignalSpy inserted(log.model(), &QAbstractItemModel::rowsInserted);
    // Far more lines than kMaxLines, all posted before the loop runs, so they arrive as one burst
    // and all but the newest kMaxLines must be dropped.
    constexpr int kLines = 25000;
    for (int i = 0; i < kLines; ++i) PostLogLine(&log, QStringLiteral("line %1").arg(i));
    QTRY_COMPARE(log.count(), CLogView::kMaxLines);
    // A single rowsInserted signal shows that the whole burst went into the model as one
    // insertion, not one per line.
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(log.itemText(0), QStringLiteral("line %1").arg(kLines - 1));
    QCOMPARE(log.itemText(CLogView::kMaxLines - 1), QStringLiteral("line %1").arg(kLines - CLogView::kMaxLines));
    QCOMPARE(log.currentIndex(), 0);
    // The next line pushes the oldest out.
    PostLogLine(&log, QStringLiteral("newest"));
    QTRY_COMPARE(log.itemText(0), QStringLiteral("newest"));
    QCOMPARE(log.count(), CLogView::kMaxLines);
    QCOMPARE(log.itemText(CLogView::kMaxLines - 1), QStringLiteral("line %1").arg(kLines - CLogView::kMaxLines + 1));
  }

  // ---- My Computer ------------------------------------------------------------------

  void MyComputerShowsTheStartPageAndFollowsItsLinks() {
    // The view opens index.html from the folder it is given at once and keeps it as its last
    // address.
    CMyComputerView view(nullptr, kMedia);
    view.resize(700, 520);
    QCOMPARE(controls::ControlId(view.Browser()), 1131);
    QVERIFY(view.LastAddress().endsWith(QStringLiteral("/media/index.html")));
    QVERIFY(view.Browser()->toPlainText().contains(QStringLiteral("Recover files in five steps")));
    QVERIFY(!test::SaveScreenshot(&view, QStringLiteral("mainframe"), QStringLiteral("my_computer")).isEmpty());
    QList<QUrl> opened;
    // The opener is swapped for a collector, so links that leave the view are recorded in opened
    // rather than handed on.
    view.SetExternalOpener([&](const QUrl& u) { opened.append(u); });
    // A page of the media folder opens in place and becomes the last address.
    view.OnLinkClicked(QUrl(QStringLiteral("legend.html")));
    QVERIFY(view.LastAddress().endsWith(QStringLiteral("/media/legend.html")));
    QVERIFY(view.Browser()->toPlainText().contains(QStringLiteral("What the pictures")));
    // Web and mail links go to the desktop; the page stays.
    view.OnLinkClicked(QUrl(QStringLiteral("https://www.quenmar.example/products/vandrelpro/")));
    view.OnLinkClicked(QUrl(QStringLiteral("mailto:support@quenmar.example")));
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened[1].scheme(), QStringLiteral("mailto"));
    QVERIFY(view.LastAddress().endsWith(QStringLiteral("/media/legend.html")));
    // A file outside the media folder is not followed.
    view.OnLinkClicked(QUrl::fromLocalFile(QStringLiteral("/etc/hostname")));
    QVERIFY(view.LastAddress().endsWith(QStringLiteral("/media/legend.html")));
    QCOMPARE(opened.size(), 2);
  }

  void MyComputerWithoutItsPage() {
    test::TempDir empty;
    // Without index.html the view keeps no last address and shows a not-found text.
    CMyComputerView view(nullptr, QString::fromStdString(empty.path()));
    QVERIFY(view.LastAddress().isEmpty());
    QVERIFY(view.Browser()->toPlainText().contains(QStringLiteral("not found")));
  }

  // ---- Trash ------------------------------------------------------------------------

  void TrashListsItsItems() {
    test::TempDir dir;
    const std::string trash = dir / "Trash";
    // Lays out two items and one info file with no item, then a Pictures folder, as the MakeTrash
    // helper below does.
    MakeTrash(dir, trash);
    CRecycleBinView view(nullptr, QString::fromStdString(trash));
    view.resize(520, 200);
    QCOMPARE(view.windowTitle(), QStringLiteral("Trash"));
    QTreeWidget* list = view.List();
    QCOMPARE(controls::ControlId(list), 1132);
    // Four columns with fixed headers, each 100 wide at the start.
    QCOMPARE(list->columnCount(), 4);
    const QStringList headers{QStringLiteral("Name"), QStringLiteral("Original Location"),
                              QStringLiteral("Date Deleted"), QStringLiteral("Size")};
    for (int c = 0; c < 4; ++c) {
      QCOMPARE(list->headerItem()->text(c), headers[c]);
      QCOMPARE(list->columnWidth(c), 100);
    }
    // There are three info files but only two rows, because gone.txt has no file under files/ and
    // is left out.
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("holiday photo.jpg"));
    // Original Location shows the folder part of the info file's Path, not the full path. The Size
    // column, "5", is the byte length of the text "photo".
    QCOMPARE(list->topLevelItem(0)->text(1), QString::fromStdString(dir / "Pictures"));
    QCOMPARE(list->topLevelItem(0)->text(3), QStringLiteral("5"));
    QVERIFY(!list->topLevelItem(0)->text(2).isEmpty());
    QVERIFY(!list->topLevelItem(0)->icon(0).isNull());
    QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("notes.txt"));
    QVERIFY(!test::SaveScreenshot(&view, QStringLiteral("mainframe"), QStringLiteral("trash_view")).isEmpty());
    // A right click beside the rows opens nothing; on a row, Restore and Delete.
    QVERIFY(view.MakeContextMenu(QPoint(5, list->viewport()->height() - 3)) == nullptr);
    // On a row the menu holds exactly Restore then Delete. The caller deletes the returned menu
    // afterwards.
    QMenu* menu = view.MakeContextMenu(list->visualItemRect(list->topLevelItem(1)).center());
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 2);
    QCOMPARE(menu->actions()[0]->text(), QStringLiteral("Restore"));
    QCOMPARE(menu->actions()[1]->text(), QStringLiteral("Delete"));
    delete menu;
  }

  void TrashRestoreNeverReplaces() {
    test::TempDir dir;
    const std::string trash = dir / "Trash";
    MakeTrash(dir, trash);
    // Something else is at the photo's old place now.
    WriteFile(dir / "Pictures/holiday photo.jpg", "newer");
    // ScriptedBoxes records every message box shown, in shown, so the text and buttons can be
    // checked.
    test::ScriptedBoxes boxes;
    CRecycleBinView view(nullptr, QString::fromStdString(trash));
    // Restoring row 0 fails with one box. The newer file, the trashed copy, its info file and both
    // rows all stay as they were.
    QVERIFY(!view.RunCommand(CRecycleBinView::kCommandRestore, 0));
    QCOMPARE(boxes.shown.size(), 1);
    QVERIFY(boxes.shown[0].text.contains(QStringLiteral("Nothing was replaced")));
    QCOMPARE(ReadText(dir / "Pictures/holiday photo.jpg"), std::string("newer"));
    QCOMPARE(ReadText(trash + "/files/holiday photo.jpg"), std::string("photo"));
    QVERIFY(std::filesystem::exists(trash + "/info/holiday photo.jpg.trashinfo"));
    QCOMPARE(view.List()->topLevelItemCount(), 2);
    // The other one goes back, into its folder made anew.
    QVERIFY(view.RunCommand(CRecycleBinView::kCommandRestore, 1));
    QCOMPARE(ReadText(dir / "Documents/old/notes.txt"), std::string("some notes"));
    QVERIFY(!std::filesystem::exists(trash + "/files/notes.txt"));
    QVERIFY(!std::filesystem::exists(trash + "/info/notes.txt.trashinfo"));
    QCOMPARE(view.List()->topLevelItemCount(), 1);
  }

  void TrashDeleteAsksFirst() {
    test::TempDir dir;
    const std::string trash = dir / "Trash";
    MakeTrash(dir, trash);
    test::ScriptedBoxes boxes;
    CRecycleBinView view(nullptr, QString::fromStdString(trash));
    // Queue gives the answer to the next box. With No the delete is refused and the file stays;
    // with Yes the item and its info go and only notes.txt is left listed.
    boxes.Queue(Answer::No);
    QVERIFY(!view.RunCommand(CRecycleBinView::kCommandDelete, 0));
    QVERIFY(std::filesystem::exists(trash + "/files/holiday photo.jpg"));
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].buttons, Buttons::YesNo);
    boxes.Queue(Answer::Yes);
    QVERIFY(view.RunCommand(CRecycleBinView::kCommandDelete, 0));
    QVERIFY(!std::filesystem::exists(trash + "/files/holiday photo.jpg"));
    QVERIFY(!std::filesystem::exists(trash + "/info/holiday photo.jpg.trashinfo"));
    QCOMPARE(view.List()->topLevelItemCount(), 1);
    QCOMPARE(view.List()->topLevelItem(0)->text(0), QStringLiteral("notes.txt"));
  }

  void TrashInfoParsing_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("date");
    QTest::newRow("plain") << QByteArray("[Trash Info]\nPath=/home/u/a%20b.txt\nDeletionDate=2024-02-03T04:05:06\n")
                           << true << "/home/u/a b.txt" << "2024-02-03T04:05:06";
    // A relative Path is resolved against the top folder passed to ParseInfo, here /top.
    QTest::newRow("relative path") << QByteArray("[Trash Info]\nPath=docs/x\n") << true << "/top/docs/x" << "";
    // Without a [Trash Info] group the parse fails.
    QTest::newRow("no group") << QByteArray("Path=/a\n") << false << "" << "";
    // Keys under another group don't count, so the Path of [Other] is ignored and the parse fails.
    // The DeletionDate under [Trash Info] is still read.
    QTest::newRow("other group") << QByteArray("[Other]\nPath=/a\n[Trash Info]\nDeletionDate=2024-01-01T00:00:00\n")
                                 << false << "" << "2024-01-01T00:00:00";
    // When Path appears twice, only the first one is taken.
    QTest::newRow("first path counts") << QByteArray("[Trash Info]\nPath=/a\nPath=/b\n") << true << "/a" << "";
    // Percent escapes are decoded as UTF-8 bytes, so %C3%BC becomes one character.
    QTest::newRow("UTF-8 escaped") << QByteArray("[Trash Info]\nPath=/h/%C3%BCber.txt\n") << true
                                   << QString::fromUtf8("/h/über.txt") << "";
  }
  void TrashInfoParsing() {
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(QString, path);
    QFETCH(QString, date);
    QString original;
    QDateTime deleted;
    QCOMPARE(CTrashFolder::ParseInfo(text, QStringLiteral("/top"), original, deleted), ok);
    if (ok) QCOMPARE(original, path);
    // An unset or invalid date compares as an empty string, so rows without a DeletionDate expect
    // "".
    QCOMPARE(deleted.isValid() ? deleted.toString(Qt::ISODate) : QString(), date);
  }

  // ---- Data viewer: the form ----------------------------------------------------------

  void DataFormTexts_data() {
    QTest::addColumn<int>("flags");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("cluster");
    QTest::addColumn<int>("image");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("sizeText");
    QTest::addColumn<QString>("onDisk");
    QTest::addColumn<QString>("offset");
    // Size on disk rounds the size up to whole clusters: 1000 on 4096 gives 4096, 4097 gives 8192,
    // and 8192 stays 8192.
    QTest::newRow("live file, 1000 on 4096") << int(OBJ_NAMED) << 1000LL << 4096LL << 0 << "Live" << "1000" << "4096" << "8192";
    QTest::newRow("live file, 8192 on 4096") << int(OBJ_NAMED) << 8192LL << 4096LL << 0 << "Live" << "8192" << "8192" << "8192";
    QTest::newRow("deleted file") << int(OBJ_NAMED | OBJ_DELETED) << 4097LL << 4096LL << 1 << "Deleted" << "4097" << "8192" << "8192";
    // With a cluster size of 0 no rounding happens, and size on disk equals the size.
    QTest::newRow("no cluster size") << int(OBJ_NAMED) << 1000LL << 0LL << 0 << "Live" << "1000" << "1000" << "8192";
    // A size of -1 shows as unknown for both the size and the size on disk.
    QTest::newRow("unknown size") << int(OBJ_DELETED | OBJ_RAW) << -1LL << 4096LL << 1 << "Deleted" << "unknown" << "unknown" << "8192";
    // The folder rows show size, size on disk and offset as 0, although the object's offset is set
    // to 8192.
    QTest::newRow("folder") << int(OBJ_NAMED | OBJ_FOLDER) << 0LL << 4096LL << 2 << "Live" << "0" << "0" << "0";
    QTest::newRow("deleted folder") << int(OBJ_NAMED | OBJ_FOLDER | OBJ_DELETED) << 0LL << 512LL << 6 << "Deleted" << "0" << "0" << "0";
  }
  void DataFormTexts() {
    QFETCH(int, flags);
    QFETCH(qint64, size);
    QFETCH(qint64, cluster);
    QFETCH(int, image);
    QFETCH(QString, status);
    QFETCH(QString, sizeText);
    QFETCH(QString, onDisk);
    QFETCH(QString, offset);
    FoundObject r;
    r.flags = std::uint16_t(flags);
    r.SetName(u"a.bin");
    r.id = 7;
    r.parentId = 3;
    r.offset = 8192;
    r.size = size;
    // MakeTexts is static and works from the object alone. It takes the object, the cluster size,
    // and the type and location texts; the location comes back unchanged.
    const auto t = CDataInfo_View::MakeTexts(r, cluster, QStringLiteral("type"), QStringLiteral("dir/"));
    QCOMPARE(t.image, image);
    QCOMPARE(t.status, status);
    QCOMPARE(t.size, sizeText);
    QCOMPARE(t.sizeOnDisk, onDisk);
    QCOMPARE(t.offset, offset);
    QCOMPARE(t.id, QStringLiteral("7"));
    QCOMPARE(t.parentId, QStringLiteral("3"));
    QCOMPARE(t.location, QStringLiteral("dir/"));
  }

  void DataFormTimesEachUnderItsLabel() {
    FoundObject r;
    r.flags = OBJ_NAMED;
    r.SetName(u"a.txt");
    r.created = platform::FileTimeFromUnix(1500000000);
    r.modified = platform::FileTimeFromUnix(1600000000);
    // A time of 0 shows as unknown under its label.
    r.accessed = 0;
    const auto t = CDataInfo_View::MakeTexts(r, 512, {}, {});
    QCOMPARE(t.created, FormatFileTime(r.created));
    QCOMPARE(t.modified, FormatFileTime(r.modified));
    QCOMPARE(t.accessed, QStringLiteral("unknown"));
    // The created and modified times are kept distinct, so one time shown under both labels would
    // fail.
    QVERIFY(t.created != t.modified);
    r.created = 0;
    QCOMPARE(CDataInfo_View::MakeTexts(r, 512, {}, {}).created, QStringLiteral("unknown"));
  }

  // ---- Data viewer over the FAT16 fixture ----------------------------------------------

  void DataViewerShowsAFileOfTheFixture() {
    FatWorld world;
    // The file is found by its name and its folder path; HandleOf returns -1 when there is no
    // match.
    const std::int64_t handle = world.HandleOf("frag/", u"Fragmented file.bin");
    QVERIFY(handle >= 0);
    CHexViewer_Pane pane;
    pane.resize(1280, 260);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    // The first layout: w / 4 and w - w / 2.
    const int w = pane.Layout().client.width();
    QCOMPARE(pane.OuterSplitter()->sizes().first(), w / 4);
    QCOMPARE(pane.InnerSplitter()->sizes().first(), w - w / 2);
    QCOMPARE(pane.Title(), QStringLiteral("Data viewer"));
    QCOMPARE(pane.InfoPane()->ExtendedStyle(), 0x7u);
    QCOMPARE(pane.HexPane()->ExtendedStyle(), 0x7u);
    QCOMPARE(pane.RunListPane()->ExtendedStyle(), 0x6u);
    QCOMPARE(pane.RunListPane()->Title(), QStringLiteral("Data run list"));

    // The panes fill after control returns to the event loop, which is why the checks that follow
    // poll with QTRY.
    pane.SetObject(world.volume, handle);
    CDataRunsModel* runs = pane.RunList()->Runs();
    QTRY_COMPARE(runs->rowCount(), 2);
    // The two run lengths, 3072 and 5220, are printed with a space between thousands and add up to
    // the file's 8292 bytes.
    QCOMPARE(runs->data(runs->index(0, CDataRunsModel::kColumnLength)).toString(), QStringLiteral("3 072"));
    QCOMPARE(runs->data(runs->index(1, CDataRunsModel::kColumnLength)).toString(), QStringLiteral("5 220"));
    // The first run's offset is 98 * 512 + 191 * 1024 = 50176 + 195584 = 245760, printed through
    // the model's own Number formatting.
    QCOMPARE(runs->data(runs->index(0, CDataRunsModel::kColumnOffset)).toString(),
             CDataRunsModel::Number(98 * 512 + 191 * 1024));
    // The form.
    CDataInfo_View* info = pane.InfoView();
    QTRY_COMPARE(info->Field(CDataInfo_View::kIdSize)->text(), QStringLiteral("8292"));
    // 9216 is 8292 rounded up to the next multiple of 1024.
    QCOMPARE(info->Field(CDataInfo_View::kIdSizeOnDisk)->text(), QStringLiteral("9216"));
    QCOMPARE(info->Field(CDataInfo_View::kIdStatus)->text(), QStringLiteral("Live"));
    QCOMPARE(info->Field(CDataInfo_View::kIdLocation)->text(), QStringLiteral("frag/"));
    QCOMPARE(controls::FindControlAs<QLabel>(info, CDataInfo_View::kIdName)->text(), QStringLiteral("Fragmented file.bin"));
    // The hex view shows the file's first bytes as the image holds them.
    CHexEditorCtrl2* hex = pane.HexView();
    // The hex model spans exactly the file's size and can't be edited.
    QCOMPARE(hex->Model().Size(), std::uint64_t(8292));
    QVERIFY(hex->IsReadOnly());
    // A byte can be read only once its page has been fetched, so the test waits for IsAvailable
    // before reading.
    QTRY_VERIFY(hex->Model().IsAvailable(0));
    const std::vector<std::uint8_t> image = test::ReadWholeFile(test::FixtureImage("fat16.img"));
    const std::size_t first = 98 * 512 + 191 * 1024;
    // The first 64 bytes must match the image read straight from the first run's offset.
    for (std::uint64_t i = 0; i < 64; ++i) QCOMPARE(hex->Model().ByteAt(i), image[first + i]);
    // Past the first run the bytes come from the second.
    QVERIFY(hex->SetSelection(8000, 8000));
    QTRY_VERIFY(hex->Model().IsAvailable(8000));
    // Byte 3072, just past the first run's 3072 bytes, is the second run's first byte. Byte 8000
    // lies 8000 - 3072 = 4928 bytes into that run.
    QCOMPARE(hex->Model().ByteAt(3072), image[98 * 512 + 198 * 1024]);
    QCOMPARE(hex->Model().ByteAt(8000), image[98 * 512 + 198 * 1024 + (8000 - 3072)]);
    hex->SetSelection(0, 0);
    QVERIFY(!test::SaveScreenshot(&pane, QStringLiteral("mainframe"), QStringLiteral("data_viewer")).isEmpty());

    // A folder: the form says so, no data and no runs.
    const std::int64_t folder = world.HandleOf("", u"Documents");
    pane.SetObject(world.volume, folder);
    QTRY_COMPARE(info->Field(CDataInfo_View::kIdType)->text(), QStringLiteral("Folder"));
    QCOMPARE(info->Field(CDataInfo_View::kIdOffset)->text(), QStringLiteral("0"));
    // A folder gives the hex model no bytes and shows 0 as its offset.
    QCOMPARE(hex->Model().Size(), std::uint64_t(0));
    // The deleted invoice.
    pane.SetObject(world.volume, world.HandleOf("Documents/", u"Old invoice.pdf"));
    QTRY_COMPARE(info->Field(CDataInfo_View::kIdStatus)->text(), QStringLiteral("Deleted"));
    QTRY_COMPARE(runs->rowCount(), 1);
    QTRY_VERIFY(hex->Model().IsAvailable(0));
    QCOMPARE(hex->Model().ByteAt(0), std::uint8_t('%'));
    QCOMPARE(hex->Model().ByteAt(1), std::uint8_t('P'));
    // A store cleared under the form: the handle no longer resolves; the form empties.
    world.volume->Store().Clear();
    info->Refresh();
    QCOMPARE(info->Field(CDataInfo_View::kIdStatus)->text(), QString());
  }

  void HexViewOfFourGiBReadsOnlyThePagesShown() {
    test::TempDir dir;
    const std::string path = dir / "big.img";
    {
      const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
      QVERIFY(fd >= 0);
      // The file is 4 GiB plus 64 KiB, so the 4 GiB object at 4096 ends 61440 bytes before the
      // file's end. "HEAD" is written at the object's byte 0 and "TAIL" at its byte 4 GiB - 16.
      QCOMPARE(::ftruncate(fd, (std::int64_t(4) << 30) + 65536), 0);
      ::pwrite(fd, "HEAD", 4, 4096);
      ::pwrite(fd, "TAIL", 4, (std::int64_t(4) << 30) + 4096 - 16);
      ::close(fd);
    }
    ProgramLog log;
    // g_Log points at this local log. It is cleared at the end, after the pane's block has closed.
    g_Log = &log;
    auto volume = std::make_shared<CVolume>(CVolume::kImageFile);
    volume->SetDevicePath(platform::Utf8ToUtf16(path));
    volume->SetDeviceNodeId(-31);
    QCOMPARE(volume->QueryInformation(), 1);
    FoundObject big;
    big.flags = OBJ_DELETED | OBJ_RAW | OBJ_NAMED;
    big.SetName(u"big.bin");
    big.offset = 4096;
    big.size = std::int64_t(4) << 30;
    // RegisterObject returns the stored copy, and the store's handle for it is what the pane is
    // given.
    const FoundObject* stored = volume->Store().RegisterObject(big);
    const std::int64_t handle = volume->Store().HandleOf(stored);
    {
      // The pane is destroyed at the end of this block, while g_Log still points at the log.
      CHexViewer_Pane pane;
      pane.resize(1000, 300);
      pane.show();
      QVERIFY(QTest::qWaitForWindowExposed(&pane));
      pane.SetObject(volume, handle);
      CHexEditorCtrl2* hex = pane.HexView();
      QTRY_COMPARE(hex->Model().Size(), std::uint64_t(4) << 30);
      QTRY_VERIFY(hex->Model().IsAvailable(0));
      QCOMPARE(hex->Model().ByteAt(0), std::uint8_t('H'));
      // To the end: the last page.
      hex->SetSelection((std::uint64_t(4) << 30) - 1, (std::uint64_t(4) << 30) - 1);
      QTRY_VERIFY(hex->Model().IsAvailable((std::uint64_t(4) << 30) - 16));
      QCOMPARE(hex->Model().ByteAt((std::uint64_t(4) << 30) - 16), std::uint8_t('T'));
      // At most four pages may be read in total. So showing both the start and the end fetched
      // only the pages around them, never the 4 GiB between.
      QVERIFY2(pane.Reader().PagesRead() <= 4, qPrintable(QString::number(pane.Reader().PagesRead())));
      QVERIFY(pane.Pages().CachedPages() <= 4);
      // The object has one offset and one size, so it shows a single run.
      QCOMPARE(pane.RunList()->Runs()->rowCount(), 1);
    }
    g_Log = nullptr;
  }

 private:
  // A trash with two items: a photo deleted from <dir>/Pictures and a text file
  // from <dir>/Documents/old (a folder that is gone now).
  static void MakeTrash(const test::TempDir& dir, const std::string& trash) {
    WriteFile(trash + "/files/holiday photo.jpg", "photo");
    // The Path escapes the space as %20, and the Name column must still show the name with a
    // space.
    WriteFile(trash + "/info/holiday photo.jpg.trashinfo",
              "[Trash Info]\nPath=" + dir / "Pictures/holiday%20photo.jpg" + "\nDeletionDate=2024-05-06T07:08:09\n");
    WriteFile(trash + "/files/notes.txt", "some notes");
    WriteFile(trash + "/info/notes.txt.trashinfo",
              "[Trash Info]\nPath=" + dir / "Documents/old/notes.txt" + "\nDeletionDate=2024-05-07T10:00:00\n");
    // An info file without its item is not listed.
    WriteFile(trash + "/info/gone.txt.trashinfo", "[Trash Info]\nPath=/x/gone.txt\n");
    // Pictures exists but Documents/old does not, so restoring notes.txt must create its folder.
    std::filesystem::create_directories(dir / "Pictures");
  }

  // The FAT16 fixture analysed by its parser.
  struct FatWorld {
    // The steps run in order: the log is installed, the volume is opened on the fixture and
    // queried, then set up, then scanned by the FAT pass, which fills its store.
    FatWorld() {
      // Timestamps are turned off, so log lines come out the same on every run.
      log.SetTimeStamps(false);
      g_Log = &log;
      volume = std::make_shared<CVolume>(CVolume::kImageFile);
      volume->SetDevicePath(platform::Utf8ToUtf16(test::FixtureImage("fat16.img")));
      volume->SetDeviceNodeId(-31);
      volume->QueryInformation();
      volume->BootSetup();
      test::RunFatPass(*volume, progress);
    }
    // The volume is released before g_Log is cleared, so anything it logs while being released
    // still reaches this log.
    ~FatWorld() {
      volume.reset();
      g_Log = nullptr;
    }
    // Scans every stored object for the name and compares its folder path, in UTF-8, with folder;
    // the root's folder is the empty string. Returns the first match's handle, or -1 if none.
    std::int64_t HandleOf(const std::string& folder, std::u16string_view name) const {
      const auto view = volume->Store().Read();
      for (std::size_t i = 0; i < view.Count(); ++i) {
        const FoundObject* r = view.At(i);
        if (r->Name() != name) continue;
        std::u16string path;
        volume->GetObjectPath(*r, path);
        if (platform::Utf16ToUtf8(path) == folder) return view.HandleAt(i);
      }
      return -1;
    }
    // Declared before volume, so the members are destroyed in the reverse order and the log
    // outlives the volume.
    ProgramLog log;
    ScanProgress progress;
    std::shared_ptr<CVolume> volume;
  };
};
// Registers the test object with the project's Qt test registry, so its slots are run.
VANDREL_QT_TEST(SidePanesTest);

#include "SidePanesTest.moc"
