// Disk > Create Drive Image... cancelled as a person cancels it: the name typed
// into the save dialog, Cancel clicked while the drive holds a read, then the
// question about what was copied answered. The incomplete image never keeps the
// image's name: No removes it, Yes keeps it under the very name the question
// offered (the first free " (incomplete N)" one; nothing is replaced); where no
// such name can be made (all taken, too long for the file system) the window says
// so and it is removed. The log says how far it got; nothing is opened as a drive.
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "controls/ControlId.h"
#include "dialogs/VolumeImage_CreateDlg.h"
#include "engine/device/MemoryBlockDevice.h"
#include "engine/volume/ImageJob.h"
#include "engine/volume/Volume.h"
#include "mainframe/frame/CommandTable.h"
#include "app/QtText.h"
#include "platform/Text.h"
#include "support/FileBytes.h"
#include "support/QtTestRegistry.h"
#include "support/Screenshot.h"
#include "tests/mainframe/frame/FrameTestSupport.h"

namespace {

// The files of a folder, by name.
QStringList FilesIn(const std::string& folder) {
  QStringList files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    files << QString::fromStdString(entry.path().filename().string());
  files.sort();
  return files;
}

// The n-th name an incomplete image of `stem` is offered under.
QString IncompleteName(const QString& stem, int n) {
  return n == 1 ? stem + QStringLiteral(" (incomplete).dsk") : stem + QStringLiteral(" (incomplete %1).dsk").arg(n);
}

}  // namespace

class ImageCancelTest : public QObject {
  Q_OBJECT

 private slots:
  void AnIncompleteImageIsRemovedOrKeptUnderTheNameOffered_data() {
    QTest::addColumn<QString>("stem");     // the image's name without ".dsk"
    QTest::addColumn<int>("taken");        // names " (incomplete)" .. " (incomplete N)" taken beforehand
    QTest::addColumn<bool>("keep");        // the answer to the question
    QTest::addColumn<QString>("offered");  // the name the question offers; empty: no name can be made
    QTest::addColumn<QString>("why");      // then what the window says
    const QString long240 = QString(240, QLatin1Char('x'));
    const QString long236 = QString(236, QLatin1Char('y'));
    QTest::newRow("No removes it") << "card" << 0 << false << "card (incomplete).dsk" << QString();
    QTest::newRow("Yes keeps it as incomplete") << "card" << 0 << true << "card (incomplete).dsk" << QString();
    QTest::newRow("that name taken") << "card" << 1 << true << "card (incomplete 2).dsk" << QString();
    QTest::newRow("every name taken")
        << "card" << 999 << true << QString()
        << "every name from \"card (incomplete).dsk\" to \"card (incomplete 999).dsk\" is taken";
    QTest::newRow("a 240-character name") << long240 << 0 << true << QString()
                                          << QStringLiteral("the name \"%1\" is too long for the file system")
                                                 .arg(IncompleteName(long240, 1));
    QTest::newRow("a 240-character name with its extension")
        << long236 << 0 << true << IncompleteName(long236, 1) << QString();
  }
  void AnIncompleteImageIsRemovedOrKeptUnderTheNameOffered() {
    QFETCH(QString, stem);
    QFETCH(int, taken);
    QFETCH(bool, keep);
    QFETCH(QString, offered);
    QFETCH(QString, why);
    test::FrameWorld world;
    CMainFrame* frame = world.Open(32839);
    QVERIFY(frame);
    world.Idle();
    // Three chunks; the second one's read hangs until released.
    std::vector<std::uint8_t> bytes(3 * ImageJob::kChunkSectors * 512);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 7 + i / 512);
    auto device = std::make_shared<MemoryBlockDevice>(std::move(bytes));
    device->InjectFault(ImageJob::kChunkSectors + 100, MemoryBlockDevice::Fault::Hang);
    // It stands for an image file (a regular file), which any folder may copy.
    test::TempDir sourceDir;
    std::ofstream(sourceDir / "drive.img") << "";
    auto drive = std::make_shared<CVolume>(CVolume::kImageFile);
    drive->SetDevicePath(platform::Utf8ToUtf16(sourceDir / "drive.img"));
    drive->SetDeviceOpener([device](int&) { return device; });
    drive->SetReadRetries(0);
    drive->SetDeviceNodeId(world.computer->NewObjectId());
    drive->QueryInformation();
    drive->SetState(CVolume::kReady);
    world.computer->Volumes().Add(drive);
    CVolumeExploreView* explorer = frame->ExploreView();
    explorer->RefreshTree();
    explorer->SelectDeviceNode(drive->DeviceNodeId());
    world.Idle();

    test::TempDir dir;
    const QString imageName = stem + QStringLiteral(".dsk");
    const std::string image = dir / imageName.toStdString();
    for (int n = 1; n <= taken; ++n) std::ofstream(dir / IncompleteName(stem, n).toStdString()) << "another";
    const QStringList before = FilesIn(dir.path());
    bool named = false;
    test::AnswerPathDialog(QString::fromStdString(image), &named);
    // Cancel once the first chunk is on disk and the second read hangs; then what
    // the window says about what was copied, answered as a person does.
    QStringList said;
    bool cancelled = false;
    QTimer person;
    QObject::connect(&person, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->isVisible()) {
        said << box->text().remove(QChar(0x200B));  // the marks that let a long name wrap
        const QString row = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        test::SaveScreenshot(box, QStringLiteral("mainframe"), QStringLiteral("image_incomplete_") + row);
        QAbstractButton* answer = box->button(QMessageBox::Ok);
        if (!answer) answer = box->button(keep ? QMessageBox::Yes : QMessageBox::No);
        QTest::mouseClick(answer, Qt::LeftButton);
        return;
      }
      auto* d = qobject_cast<CVolumeImage_CreateDlg*>(modal);
      if (!d || cancelled || device->Hanging() == 0) return;
      if (taken == 0 && !keep)
        QVERIFY(!test::SaveScreenshot(d, QStringLiteral("mainframe"), QStringLiteral("image_before_cancel")).isEmpty());
      cancelled = true;
      QTest::mouseClick(controls::FindControlAs<QPushButton>(d, CVolumeImage_CreateDlg::IDC_CLOSE), Qt::LeftButton);
    });
    person.start(20);
    QVERIFY(test::ClickMenuItem(frame, mainframe::ID_CREATE_IMAGE));
    person.stop();
    QVERIFY(named);
    QVERIFY(cancelled);
    QVERIFY(!QApplication::activeModalWidget());
    device->ReleaseHangs();

    const QString copied =
        QStringLiteral("The drive image is not complete: 4 096 of 12 288 sectors (33%) were copied.");
    QCOMPARE(said.size(), 1);
    QStringList after = before;
    if (!offered.isEmpty()) {
      QCOMPARE(said[0], copied + QStringLiteral("\n\nKeep what was copied as \"%1\"? No removes it.").arg(offered));
      // The name offered is the name kept, beside what was there.
      if (keep) after << offered;
    } else {
      QCOMPARE(said[0], copied + QStringLiteral("\n\nIt can't be kept under a name that says so: %1. What was "
                                                 "copied is removed.")
                                    .arg(why));
    }
    after.sort();
    QCOMPARE(FilesIn(dir.path()), after);
    QVERIFY(!std::filesystem::exists(image));  // never under the image's own name
    if (keep && !offered.isEmpty())
      QCOMPARE(std::filesystem::file_size(dir / offered.toStdString()), std::uintmax_t(ImageJob::kChunkSectors * 512));
    for (int n = 1; n <= taken; ++n)
      QCOMPARE(test::ReadFile(dir / IncompleteName(stem, n).toStdString()).size(), std::size_t(7));
    QVERIFY(world.Logged(u"cancelled after 4096 of 12288 sectors (33%)"));
    QVERIFY(world.Logged(keep && !offered.isEmpty() ? u"the incomplete image was kept as" : u"was removed"));
    // Nothing was opened as a drive.
    for (const auto& v : world.computer->Volumes().Volumes())
      QVERIFY(v->GetPath().find(app::ToU16(stem)) == std::u16string::npos);
  }
};

VANDREL_QT_TEST(ImageCancelTest);
#include "ImageCancelTest.moc"
