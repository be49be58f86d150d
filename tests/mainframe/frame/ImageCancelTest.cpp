// Disk > Create Drive Image... cancelled as a person cancels it: the name typed
// into the save dialog, Cancel clicked while the drive holds a read, then the
// question about what was copied answered. The incomplete image never keeps the
// image's name: No removes it, Yes keeps it under a name that says it is
// incomplete; the log says how far it got; nothing is opened as a drive.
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
#include "platform/Text.h"
#include "support/QtTestRegistry.h"
#include "support/Screenshot.h"
#include "tests/mainframe/frame/FrameTestSupport.h"

class ImageCancelTest : public QObject {
  Q_OBJECT

 private slots:
  void AnIncompleteImageIsRemovedOrKeptAsIncomplete_data() {
    QTest::addColumn<bool>("keep");
    QTest::addColumn<QString>("left");  // the file left in the folder, if any
    QTest::newRow("No removes it") << false << QString();
    QTest::newRow("Yes keeps it as incomplete") << true << "card (incomplete).dsk";
  }
  void AnIncompleteImageIsRemovedOrKeptAsIncomplete() {
    QFETCH(bool, keep);
    QFETCH(QString, left);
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
    const std::string image = dir / "card.dsk";
    bool named = false;
    test::AnswerPathDialog(QString::fromStdString(image), &named);
    // Cancel once the first chunk is on disk and the second read hangs; then the
    // question.
    QString asked;
    bool cancelled = false;
    QTimer person;
    QObject::connect(&person, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->isVisible()) {
        asked = box->text();
        QTest::mouseClick(box->button(keep ? QMessageBox::Yes : QMessageBox::No), Qt::LeftButton);
        person.stop();
        return;
      }
      auto* d = qobject_cast<CVolumeImage_CreateDlg*>(modal);
      if (!d || cancelled || device->Hanging() == 0) return;
      QVERIFY(!test::SaveScreenshot(d, QStringLiteral("mainframe"), QStringLiteral("image_before_cancel")).isEmpty());
      cancelled = true;
      QTest::mouseClick(controls::FindControlAs<QPushButton>(d, CVolumeImage_CreateDlg::IDC_CLOSE), Qt::LeftButton);
    });
    person.start(20);
    QVERIFY(test::ClickMenuItem(frame, mainframe::ID_CREATE_IMAGE));
    QVERIFY(named);
    QVERIFY(cancelled);
    QVERIFY(!QApplication::activeModalWidget());
    device->ReleaseHangs();

    QCOMPARE(asked, QStringLiteral("The drive image is not complete: 4 096 of 12 288 sectors (33%) were copied.\n\n"
                                   "Keep what was copied as \"card (incomplete).dsk\"? No removes it."));
    QVERIFY(!std::filesystem::exists(image));
    QStringList files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      files << QString::fromStdString(entry.path().filename().string());
    QCOMPARE(files, left.isEmpty() ? QStringList{} : QStringList{left});
    if (keep) QCOMPARE(std::filesystem::file_size(dir / left.toStdString()), std::uintmax_t(ImageJob::kChunkSectors * 512));
    QVERIFY(world.Logged(u"cancelled after 4096 of 12288 sectors (33%)"));
    QVERIFY(world.Logged(keep ? u"the incomplete image was kept as" : u"was removed"));
    // Nothing was opened as a drive.
    for (const auto& v : world.computer->Volumes().Volumes())
      QVERIFY(v->GetPath().find(u"card") == std::u16string::npos);
  }
};

VANDREL_QT_TEST(ImageCancelTest);
#include "ImageCancelTest.moc"
