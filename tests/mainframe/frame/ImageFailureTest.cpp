// Disk > Create Drive Image... into a folder that can't take the image, as a
// person meets it:
//   - a small file system that fills up: the box and the log say what failed,
//     the system's reason ("No space left on device") and how far the image got;
//     then what was copied is settled (here removed);
//   - a folder no file can be written into (a read-only mount, an immutable
//     folder, no write permission): refused with the system's reason before any
//     image starts, as the recovery refuses its destination.
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstring>
#include <filesystem>

#include "app/QtText.h"
#include "dialogs/VolumeImage_CreateDlg.h"
#include "engine/volume/ImageJob.h"
#include "engine/volume/Volume.h"
#include "mainframe/frame/CommandTable.h"
#include "platform/Text.h"
#include "support/QtTestRegistry.h"
#include "support/Screenshot.h"
#include "support/SmallTmpfs.h"
#include "support/UnwritableFolderRows.h"
#include "tests/mainframe/frame/FrameTestSupport.h"

namespace {

// The card fixture opened as an image and selected in the drive tree.
std::shared_ptr<CVolume> SelectCard(test::FrameWorld& world, CMainFrame* frame) {
  auto card = world.computer->OpenImageFile(platform::Utf8ToUtf16(test::FixtureImage("card.img")));
  if (!card) return nullptr;
  CVolumeExploreView* explorer = frame->ExploreView();
  explorer->RefreshTree();
  explorer->SelectDeviceNode(card->DeviceNodeId());
  world.Idle();
  return card;
}

// Answers every message box as a person would (No to the question, OK to the
// rest), keeping the texts, and notes whether the image dialog came up.
struct Person {
  explicit Person(const QString& shotName) {
    QObject::connect(&timer, &QTimer::timeout, [this, shotName] {
      QWidget* modal = QApplication::activeModalWidget();
      auto* box = qobject_cast<QMessageBox*>(modal);
      // A box over the image dialog: the image had started.
      if (qobject_cast<CVolumeImage_CreateDlg*>(box ? box->parentWidget() : modal)) progressShown = true;
      if (!box || !box->isVisible()) return;
      texts << box->text().remove(QChar(0x200B));  // the marks that let a long name wrap
      captions << box->windowTitle();
      if (texts.size() == 1) test::SaveScreenshot(box, QStringLiteral("mainframe"), shotName);
      QAbstractButton* answer = box->button(QMessageBox::No);
      if (!answer) answer = box->button(QMessageBox::Ok);
      QTest::mouseClick(answer, Qt::LeftButton);
    });
    timer.start(20);
  }
  QTimer timer;
  QStringList texts;
  QStringList captions;
  bool progressShown = false;
};

}  // namespace

class ImageFailureTest : public QObject {
  Q_OBJECT

 private slots:
  void AFullFolderSaysWhatFailedWhyAndHowFar() {
    test::TempDir dir;
    // 5 MiB: two chunks of 2 MiB fit, the third does not.
    test::SmallTmpfs small(dir / "small", 5u << 20);
    if (!small.Made()) QSKIP(qPrintable(QString::fromStdString("no small file system to fill: " + small.Why())));
    test::FrameWorld world;
    CMainFrame* frame = world.Open(32839);
    QVERIFY(frame);
    world.Idle();
    QVERIFY(SelectCard(world, frame));

    const std::string image = small / "card.dsk";
    bool named = false;
    test::AnswerPathDialog(QString::fromStdString(image), &named);
    Person person(QStringLiteral("image_failed_no_space"));
    QVERIFY(test::ClickMenuItem(frame, mainframe::ID_CREATE_IMAGE));
    QVERIFY(test::WaitUntil([&] { return !QApplication::activeModalWidget() && person.texts.size() >= 2; }, 60000));
    person.timer.stop();
    QVERIFY(named);
    QVERIFY(person.progressShown);

    // The failure first: what, why, how far; then the question about the copy.
    const QString failure = QStringLiteral("The image file \"%1\" can't be written: No space left on device.")
                                .arg(QString::fromStdString(image));
    QCOMPARE(person.texts.size(), 2);
    QCOMPARE(person.texts[0], failure + QStringLiteral("\n\n8 192 of 81 920 sectors (10%) were copied."));
    QCOMPARE(person.captions[0], QStringLiteral("Error"));
    QVERIFY(person.texts[1].startsWith(
        QStringLiteral("The drive image is not complete: 8 192 of 81 920 sectors (10%) were copied.")));
    QVERIFY(world.Logged(u"Image_Create: Can't write sector: 0x2000"));
    QVERIFY(world.Logged(u"Image_Create: " + app::ToU16(failure)));
    QVERIFY(world.Logged(u"Image_Create: stopped after 8192 of 81920 sectors (10%)"));
    // No answered: nothing is left, and nothing was opened as a drive.
    QVERIFY(std::filesystem::is_empty(small.path()));
    for (const auto& v : world.computer->Volumes().Volumes())
      QVERIFY(v->GetPath().find(u"card.dsk") == std::u16string::npos);
  }

  void AFolderThatCantTakeAFileIsRefusedBeforeTheImageStarts_data() { test::AddUnwritableFolderRows(); }
  void AFolderThatCantTakeAFileIsRefusedBeforeTheImageStarts() {
    test::TempDir dir;
    const std::string folder = dir / "images";
    std::filesystem::create_directory(folder);
    VANDREL_UNWRITABLE_FOLDER(unwritable, folder);
    test::FrameWorld world;
    CMainFrame* frame = world.Open(32839);
    QVERIFY(frame);
    world.Idle();
    QVERIFY(SelectCard(world, frame));

    bool named = false;
    test::AnswerPathDialog(QString::fromStdString(folder + "/card.dsk"), &named);
    Person person(QStringLiteral("image_refused_") + QString::fromLatin1(test::UnwritableFolder::Name(
                                                          test::UnwritableFolder::Way(way))).replace(' ', '_'));
    QVERIFY(test::ClickMenuItem(frame, mainframe::ID_CREATE_IMAGE));
    QVERIFY(test::WaitUntil([&] { return !QApplication::activeModalWidget() && !person.texts.isEmpty(); }));
    person.timer.stop();
    QVERIFY(named);
    QVERIFY(!person.progressShown);  // refused before anything started
    const QString why = QString::fromUtf8(std::strerror(unwritable.Errno()));
    const QString text =
        QStringLiteral("\nCan't write into folder:\n\"%1\"\n\n%2").arg(QString::fromStdString(folder), why);
    QCOMPARE(person.texts, QStringList{text + QStringLiteral("\n\nNo drive image was written.")});
    QCOMPARE(person.captions, QStringList{QStringLiteral("Error")});
    QVERIFY(world.Logged(app::ToU16(text)));
    QVERIFY(std::filesystem::is_empty(folder));
  }
};

VANDREL_QT_TEST(ImageFailureTest);
#include "ImageFailureTest.moc"
