// The volume information sheet: its pages by file-system type, the values of each
// page over the fixture images and over volumes built in memory, and screenshots.
#include <QLabel>
#include <QTest>

#include <filesystem>

#include "controls/ControlId.h"
#include "dialogs/FormParts.h"
#include "dialogs/VolumeInformationDlg.h"
#include "dialogs/VolumeInformationDlg_Capabilities.h"
#include "dialogs/VolumeInformationDlg_General.h"
#include "dialogs/VolumeInformationDlg_Information.h"
#include "platform/ByteOrder.h"
#include "support/QtTestRegistry.h"
#include "support/TempDir.h"
#include "support/Screenshot.h"
#include "tests/dialogs/VolumeDialogsTestSupport.h"

namespace {

using General = CVolumeInformationDlg_General;
using Information = CVolumeInformationDlg_Information;

// Reads the text that `dialogs::InfoText` finds for control `id` on `page`, so that each check
// below stays on one line.
QString Text(controls::CResizablePropertyPage* page, int id) { return dialogs::InfoText(page, id); }

// The sheet shown, with every page made current once (pages fill themselves when
// first shown).
void ShowAllPages(CVolumeInformationDlg& sheet) {
  sheet.show();
  // The loop counts down so that page 0 is made current last and the sheet ends on its first page.
  // Every page is still shown once, which fills it.
  for (int i = sheet.PageCount() - 1; i >= 0; --i) sheet.SetActivePage(i);
  // Runs the queued events so that pages filled on activation have their text and layout before
  // the checks read them.
  QCoreApplication::processEvents();
}

// Every capability row of the page: whether it reads "Yes".
QMap<std::uint32_t, bool> Capabilities(CVolumeInformationDlg_Capabilities* page) {
  // The map is keyed by flag, so its size is the number of distinct flags in `Rows()`. A row is
  // true only for the exact text "Yes"; any other text, including something other than "Yes" or
  // "No", gives false.
  QMap<std::uint32_t, bool> out;
  for (const auto& row : CVolumeInformationDlg_Capabilities::Rows()) {
    const QString text = dialogs::InfoText(page, row.controlId);
    out[row.flag] = text == QStringLiteral("Yes");
    if (text != QStringLiteral("Yes") && text != QStringLiteral("No")) out[row.flag] = false;
  }
  return out;
}

// Converts the UTF-8 fixture path to UTF-16 and opens it through the world's computer. The callers
// check the returned pointer before using it.
std::shared_ptr<CVolume> OpenFixture(test::DialogWorld& world, const std::string& name) {
  return world.computer->OpenImageFile(platform::Utf8ToUtf16(test::FixtureImage(name)));
}

}  // namespace

class VolumeInformationDlgTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls `init` before each test function and `cleanup` after it, so every test gets a
  // fresh `DialogWorld` and none sees another's opened volumes.
  void init() { world_ = std::make_unique<test::DialogWorld>(); }
  void cleanup() { world_.reset(); }

  // Each row gives a type code and the page titles expected in order. Code 0 gets only General and
  // Information; every other row also gets Capabilities as the third page.
  void PagesByTypeCode_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("pages");
    const QStringList two{QStringLiteral("General"), QStringLiteral("Information")};
    const QStringList three = two + QStringList{QStringLiteral("Capabilities")};
    QTest::newRow("unknown") << 0 << two;
    QTest::newRow("FAT12") << 1 << three;
    QTest::newRow("FAT16 LBA") << 14 << three;
    QTest::newRow("FAT32") << 11 << three;
    QTest::newRow("NTFS") << 7 << three;
  }
  void PagesByTypeCode() {
    QFETCH(int, code);
    QFETCH(QStringList, pages);
    // A blank volume of 64 × 512 = 32,768 zero bytes, whose type code is then set by hand, so the
    // page set depends on the code alone.
    auto volume = test::MemoryImage(std::make_shared<MemoryBlockDevice>(std::vector<std::uint8_t>(64 * 512)));
    volume->SetFileSystemTypeCode(code);
    CVolumeInformationDlg sheet;
    sheet.SetVolume(volume);
    QStringList titles;
    for (int i = 0; i < sheet.PageCount(); ++i) titles << sheet.Page(i)->Title();
    QCOMPARE(titles, pages);
    // The capabilities page must exist exactly when three titles are expected.
    QCOMPARE(sheet.CapabilitiesPage() != nullptr, pages.size() == 3);
    QCOMPARE(sheet.windowTitle(), QStringLiteral("Volume Information"));
    ShowAllPages(sheet);
    // Visibility is checked only after `ShowAllPages`, because `isVisible` stays false for
    // controls of a sheet that was never shown.
    QVERIFY(!controls::FindControl(&sheet, 0x3021)->isVisible());  // no Apply
    QVERIFY(controls::FindControl(&sheet, 9)->isVisible());        // Help
  }

  void CapabilitiesByFileSystem_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QList<uint>>("yes");
    const QList<uint> ntfs{0x40000, 0x10000, 0x80, 0x40, 0x10, 0x1, 0x2, 0x20, 0x20000, 0x8, 0x4};
    QTest::newRow("FAT16") << QStringLiteral("fat16.img") << false << QList<uint>{0x2, 0x4};
    QTest::newRow("FAT32") << QStringLiteral("fat32.img") << false << QList<uint>{0x2, 0x4};
    QTest::newRow("NTFS") << QStringLiteral("ntfs.img") << false << ntfs;
    // Same flags as the FAT16 row, plus one more, which must turn to "Yes" once
    // `kFsReadOnlyVolume` is set on the volume's flags below.
    QTest::newRow("FAT16 mounted read-only") << QStringLiteral("fat16.img") << true << QList<uint>{0x2, 0x4, 0x80000};
  }
  void CapabilitiesByFileSystem() {
    QFETCH(QString, fixture);
    QFETCH(bool, readOnly);
    QFETCH(QList<uint>, yes);
    auto volume = OpenFixture(*world_, fixture.toStdString());
    QVERIFY(volume);
    if (readOnly) volume->UpdateInfo([](VolumeInfo& i) { i.fileSystemFlags |= CVolume::kFsReadOnlyVolume; });
    CVolumeInformationDlg sheet;
    sheet.SetVolume(volume);
    QVERIFY(sheet.CapabilitiesPage());
    ShowAllPages(sheet);
    const auto shown = Capabilities(sheet.CapabilitiesPage());
    // All 13 rows must be present. Each one must read "Yes" exactly when its flag is listed in
    // `yes`, and a failure names the flag in hex.
    QCOMPARE(shown.size(), 13);
    for (auto it = shown.cbegin(); it != shown.cend(); ++it)
      QVERIFY2(it.value() == yes.contains(it.key()), qPrintable(QString::number(it.key(), 16)));
  }

  void GeneralAndInformationOfTheFat16Image() {
    auto volume = OpenFixture(*world_, "fat16.img");
    QVERIFY(volume);
    const auto boot = test::ReadWholeFile(test::FixtureImage("fat16.img"));
    // Takes the 32-bit little-endian value at byte 39 of the first 512 bytes, where a FAT12/16
    // boot sector keeps its volume serial.
    const std::uint32_t serial = platform::LeView(boot.data(), 512).U32(39);
    // A nonzero serial is needed because the page leaves the serial empty when it reads as none
    // (see `FormTextsStayWhereThereIsNothingToShow`).
    QVERIFY(serial != 0);
    CVolumeInformationDlg sheet;
    sheet.SetVolume(volume);
    ShowAllPages(sheet);
    auto* general = sheet.GeneralPage();
    QCOMPARE(Text(general, General::IDC_NAME), QStringLiteral("fat16.img"));
    QCOMPARE(Text(general, General::IDC_FILE_SYSTEM), QStringLiteral("FAT16"));
    QCOMPARE(Text(general, General::IDC_STATUS), QStringLiteral("Ready"));
    QCOMPARE(Text(general, General::IDC_LABEL).trimmed(), QStringLiteral("VANDREL16"));
    QCOMPARE(Text(general, General::IDC_OEM_ID), QStringLiteral("mkfs.fat"));
    // The serial is shown as upper-case hex with no padding, as `QString::number(serial, 16)`
    // produces it.
    QCOMPARE(Text(general, General::IDC_SERIAL), QString::number(serial, 16).toUpper());
    // Total: 8,388,608 = 8 × 1,048,576 bytes, so 8 MB. Free: (8143 − 189) × 1024 = 8,144,896
    // bytes, about 7.77 MB, which is shown as 7 MB, so the MB figure is cut down rather than
    // rounded.
    QCOMPARE(Text(general, General::IDC_TOTAL_SPACE), QStringLiteral("8 MB (8 388 608 bytes)"));
    // What its table counts free: fsck.fat -n gives 189 of 8143 clusters of 1 KB in use.
    QCOMPARE(Text(general, General::IDC_FREE_SPACE), QStringLiteral("7 MB (8 144 896 bytes)"));
    QVERIFY(!controls::FindControlAs<QLabel>(general, General::IDC_ICON)->pixmap().isNull());
    auto* info = sheet.InformationPage();
    QCOMPARE(Text(info, Information::IDC_OFFSET), QStringLiteral("0"));
    // 2 sectors per cluster × 512 bytes per sector gives the 1024 bytes per cluster checked below.
    QCOMPARE(Text(info, Information::IDC_SECTORS_PER_CLUSTER), QStringLiteral("2"));
    QCOMPARE(Text(info, Information::IDC_BYTES_PER_SECTOR), QStringLiteral("512"));
    QCOMPARE(Text(info, Information::IDC_BYTES_PER_CLUSTER), QStringLiteral("1024"));
  }

  void ADriveWithoutAFileSystemShowsNoOemIdAndNoFreeSpace() {
    // Sector 0 full of noise (no file system, no table): its bytes 3 to 10 are no
    // OEM name, and no free space is known. A count of 0 is not shown as known.
    std::vector<std::uint8_t> bytes(64 * 512);
    // A fixed seed feeds a xorshift (13, 17, 5), so the noise in sector 0 is the same on every
    // run. Each byte is taken from bits 7 to 14 of the state.
    std::uint32_t x = 2463534242u;
    for (std::size_t i = 0; i < 512; ++i) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      bytes[i] = std::uint8_t(x >> 7);
    }
    bytes[54] = bytes[82] = bytes[3] = 'x';  // none of the names a boot sector carries
    auto volume = test::MemoryImage(std::make_shared<MemoryBlockDevice>(bytes));
    // Asks for a free count on a volume with no file system. The page must still show no free
    // space afterwards.
    volume->CountFreeSpace();
    QCOMPARE(volume->FileSystemTypeCode(), 0);
    // The OEM bytes are read into the geometry, yet the page must leave the OEM field empty for a
    // type code of 0.
    QVERIFY(!volume->Info().geometry.oemName.empty());  // the bytes are there
    CVolumeInformationDlg sheet;
    sheet.SetVolume(volume);
    ShowAllPages(sheet);
    auto* general = sheet.GeneralPage();
    QCOMPARE(Text(general, General::IDC_FILE_SYSTEM), QStringLiteral("Unknown"));
    QCOMPARE(Text(general, General::IDC_OEM_ID), QString());
    QCOMPARE(Text(general, General::IDC_FREE_SPACE), QString());
    // 64 × 512 = 32,768 bytes, shown as 32 KB.
    QCOMPARE(Text(general, General::IDC_TOTAL_SPACE), QStringLiteral("32 KB (32 768 bytes)"));
  }

  void FormTextsStayWhereThereIsNothingToShow() {
    auto volume = test::MemoryImage(std::make_shared<MemoryBlockDevice>(std::vector<std::uint8_t>(1024)));
    volume->UpdateInfo([](VolumeInfo& i) {
      // The high part alone is nonzero, so the serial field must stay empty.
      i.geometry.serialHigh = 0x1234;  // the low part decides: none shown
      i.geometry.serialLow = 0;
      // A cluster size of 0 is not hidden: the information page shows "0" for both cluster fields.
      i.geometry.clusterBytes = 0;
      // The base offset is shown as a plain decimal byte count on the information page.
      i.geometry.baseOffset = 32256;
      i.freeBytes = 4096;
    });
    // The `kQuerying` state is what the status field shows as "Information request".
    volume->SetState(CVolume::kQuerying);
    CVolumeInformationDlg sheet;
    sheet.SetVolume(volume);
    ShowAllPages(sheet);
    auto* general = sheet.GeneralPage();
    QCOMPARE(Text(general, General::IDC_SERIAL), QString());
    QCOMPARE(Text(general, General::IDC_TOTAL_SPACE), QStringLiteral("0"));  // 1024 bytes
    // A free count set directly on the volume is shown even while the volume is querying and its
    // file system is unknown.
    QCOMPARE(Text(general, General::IDC_FREE_SPACE), QStringLiteral("4 KB (4 096 bytes)"));
    QCOMPARE(Text(general, General::IDC_STATUS), QStringLiteral("Information request"));
    QCOMPARE(Text(general, General::IDC_FILE_SYSTEM), QStringLiteral("Unknown"));
    auto* info = sheet.InformationPage();
    QCOMPARE(Text(info, Information::IDC_OFFSET), QStringLiteral("32256"));
    QCOMPARE(Text(info, Information::IDC_SECTORS_PER_CLUSTER), QStringLiteral("0"));
    QCOMPARE(Text(info, Information::IDC_BYTES_PER_CLUSTER), QStringLiteral("0"));
  }

  void Screenshots() {
    auto volume = OpenFixture(*world_, "ntfs.img");
    QVERIFY(volume);
    // 11 × 1024 × 1024 = 11,534,336 bytes, so the NTFS shot has a free-space value to show.
    volume->UpdateInfo([](VolumeInfo& i) { i.freeBytes = 11 * 1024 * 1024; });
    CVolumeInformationDlg sheet;
    sheet.SetVolume(volume);
    ShowAllPages(sheet);
    // One name per page: the NTFS image gives a sheet of three pages, and each screenshot is named
    // by its index.
    const char* names[] = {"volume_information_general", "volume_information_information",
                           "volume_information_capabilities"};
    for (int i = 0; i < sheet.PageCount(); ++i) {
      sheet.SetActivePage(i);
      // Each page is made current before its shot, and the test requires a non-empty result from
      // `SaveScreenshot`.
      QVERIFY(!test::SaveScreenshot(&sheet, QStringLiteral("dialogs"), QString::fromLatin1(names[i])).isEmpty());
    }
    // A drive of a long name is shown whole: the sheet is as wide as it needs.
    test::TempDir dir;
    // A long file name is placed in a temporary folder and linked to the FAT16 fixture, so the
    // volume opens with that name without copying the image.
    const std::string longName = dir / "Holiday camera card, copied before the recovery - 2019-07-14 (Canon EOS 650D).dsk";
    std::filesystem::create_symlink(test::FixtureImage("fat16.img"), longName);
    auto named = world_->computer->OpenImageFile(platform::Utf8ToUtf16(longName));
    QVERIFY(named);
    CVolumeInformationDlg wide;
    wide.SetVolume(named);
    ShowAllPages(wide);
    wide.SetActivePage(0);
    QVERIFY(!test::SaveScreenshot(&wide, QStringLiteral("dialogs"), QStringLiteral("volume_information_long_name")).isEmpty());
  }

 private:
  // Recreated by `init` and dropped by `cleanup` for each test function.
  std::unique_ptr<test::DialogWorld> world_;
};
VANDREL_QT_TEST(VolumeInformationDlgTest);

#include "VolumeInformationDlgTest.moc"
