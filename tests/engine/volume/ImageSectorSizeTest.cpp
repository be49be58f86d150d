// Image files report no logical sector size: their partition tables tell in which
// unit they count. One table of disks as sfdisk made them, of 512-byte and of
// 4096-byte sectors, GPT and MBR with an extended partition: each opened as an
// image, its partitions must be where and as large as sfdisk --dump gives them, and
// each partition's file-system pass must give its files (live and deleted) with the
// MD5s the recipe recorded. Then the decision itself on tables built from bytes:
// a GPT header where only the other unit puts it, a lost primary header, an MBR
// whose entries make sense in one unit only, boot-sector-like bytes at start x 4096
// that do not fit that unit, and tables that give no reason to leave 512; and a card
// of 512-byte sectors (made by sfdisk and mkfs.fat) whose partition lost its boot
// sector while a floppy image kept on it starts at the entry's start x 4096.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <regex>

#include "AnalysisTestSupport.h"
#include "PartitionTestSupport.h"
#include "platform/Text.h"
#include "support/Fixtures.h"
#include "support/ManifestFiles.h"

namespace {

struct Extent {
  std::int64_t offset;
  std::int64_t size;
  bool operator==(const Extent&) const = default;
  friend void PrintTo(const Extent& e, std::ostream* os) {
    *os << "{at byte " << e.offset << ", " << e.size << " bytes}";
  }
};

// The partitions of an sfdisk dump in bytes (its "sector-size:" the unit), without
// extended partitions, in table order.
std::vector<Extent> SfdiskExtents(const std::string& dump, std::int64_t* unit) {
  std::ifstream in(std::string(VANDREL_FIXTURE_SRC_DIR) + "/" + dump);
  const std::regex entry(R"(^\S+ : start=\s*(\d+), size=\s*(\d+), type=([0-9A-Fa-f-]+))");
  const std::regex sectorSize(R"(^sector-size: (\d+))");
  std::vector<Extent> out;
  *unit = 512;
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, sectorSize)) *unit = std::stoll(m[1].str());
    if (!std::regex_search(line, m, entry)) continue;
    const std::string type = m[3].str();
    if (type == "5" || type == "f" || type == "85") continue;  // an extended partition is no volume
    out.push_back({std::stoll(m[1].str()) * *unit, std::stoll(m[2].str()) * *unit});
  }
  return out;
}

class ImageSectorSizeThreads : public test::ComputerFixture {
 protected:
  std::vector<std::shared_ptr<CVolume>> PartitionsOf(const std::shared_ptr<CVolume>& image) {
    std::vector<std::shared_ptr<CVolume>> out;
    for (const auto& v : computer->Volumes().Volumes())
      if (v->GetKind() == CVolume::kFoundPartition && v->GetParentVolume() == image) out.push_back(v);
    return out;
  }
};

}  // namespace

TEST_F(ImageSectorSizeThreads, PartitionsWhereSfdiskPutThemAndTheirFilesByteExact) {
  struct Case {
    const char* image;
    const char* dump;
    const char* manifest;  // gives files by partition, path, state and MD5; empty: none
  } cases[] = {
      {"mbr.img", "mbr.sfdisk", ""},
      {"gpt.img", "gpt.sfdisk", "gpt"},
      {"mbr4k.img", "mbr4k.sfdisk", "mbr4k"},
      {"gpt4k.img", "gpt4k.sfdisk", "gpt4k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    std::int64_t unit = 0;
    const std::vector<Extent> expected = SfdiskExtents(c.dump, &unit);
    ASSERT_FALSE(expected.empty());
    auto image = computer->OpenImageFile(platform::Utf8ToUtf16(test::FixtureImage(c.image)));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Info().logicalSectorSize, std::uint32_t(unit));
    std::vector<Extent> found;
    for (const auto& p : PartitionsOf(image)) {
      found.push_back({p->Geometry().baseOffset, p->Info().totalBytes});
      // Sectors stay 512-byte units everywhere but in the tables.
      EXPECT_EQ(p->Geometry().totalSectors, p->Info().totalBytes / 512);
    }
    EXPECT_EQ(found, expected);
    if (!*c.manifest) continue;

    const nlohmann::json manifest = test::FixtureManifest(c.manifest);
    const std::vector<std::shared_ptr<CVolume>> partitions = PartitionsOf(image);
    for (const auto& part : manifest["partitions"]) {
      const int number = part["number"].get<int>();
      SCOPED_TRACE(number);
      const std::int64_t start =
          part.contains("start_sector") ? part["start_sector"].get<std::int64_t>() * 512 : part["start"].get<std::int64_t>() * unit;
      std::shared_ptr<CVolume> volume;
      for (const auto& p : partitions)
        if (p->Geometry().baseOffset == start) volume = p;
      if (!volume) {
        ADD_FAILURE() << "no partition at byte " << start;
        continue;
      }
      EXPECT_EQ(platform::Utf16ToUtf8(volume->GetFileSystemName()), part["file_system"].get<std::string>());
      ASSERT_TRUE(FileSystemPassAlone(volume));
      const auto missing = test::MissingFiles(test::ListedFiles(*volume), manifest,
                                              [&](const nlohmann::json& f) { return f["partition"] == number; });
      EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
    }
  }
  EXPECT_TRUE(Logged(u"The partition tables of mbr4k.img count sectors of 4096 bytes"));
  EXPECT_TRUE(Logged(u"The partition tables of gpt4k.img count sectors of 4096 bytes"));
  EXPECT_FALSE(Logged(u"The partition tables of mbr.img count"));
}

// A card of 512-byte sectors whose partition lost its boot sector and holds a floppy
// image as a file, the floppy's boot sector at the entry's start x 4096: it stays at
// 512, its partition listed where the table puts it, and no volume at the floppy.
TEST_F(ImageSectorSizeThreads, AFloppyImageAtTheEntrysStartTimes4096LeavesTheUnitAt512) {
  const nlohmann::json manifest = test::FixtureManifest("wipedcard");
  auto image = computer->OpenImageFile(platform::Utf8ToUtf16(test::FixtureImage("wipedcard.img")));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Info().logicalSectorSize, 512u);
  std::vector<Extent> found;
  for (const auto& p : PartitionsOf(image)) found.push_back({p->Geometry().baseOffset, p->Info().totalBytes});
  const std::int64_t start = manifest["partition"]["start_sector"].get<std::int64_t>() * 512;
  const std::int64_t size = manifest["partition"]["sectors"].get<std::int64_t>() * 512;
  EXPECT_EQ(found, (std::vector<Extent>{{start, size}}));
  EXPECT_FALSE(Logged(u"The partition tables of wipedcard.img count"));
}

TEST(ImageSectorSize, TheTablesTellTheirUnit) {
  using test::DiskBytes;
  // A FAT12 boot sector whose fields hold together, at a byte offset of a disk: its
  // sector size and the sectors it describes.
  auto bootSector = [](DiskBytes& disk, std::size_t at, std::uint16_t bytesPerSector, std::uint16_t sectors) {
    platform::LeWriter w(disk.At(at), 512);
    std::memcpy(disk.At(at + 3), "MSDOS5.0", 8);
    w.U16(11, bytesPerSector);
    w.U8(13, 4);
    w.U16(14, 1);
    w.U8(16, 2);
    w.U16(19, sectors);
    std::memcpy(disk.At(at + 54), "FAT12   ", 8);
    w.U8(510, 0x55);
    w.U8(511, 0xAA);
  };
  auto gptHeader = [](DiskBytes& disk, std::size_t at) { std::memcpy(disk.At(at), "EFI PART", 8); };
  struct Case {
    const char* what;
    std::function<void(DiskBytes&)> build;
    std::uint32_t unit;
  } cases[] = {
      {"a GPT header at byte 512", [&](DiskBytes& d) { d.Table(0, {{0xEE, 1, 2047}}); gptHeader(d, 512); }, 512},
      {"a GPT header at byte 4096 only", [&](DiskBytes& d) { d.Table(0, {{0xEE, 1, 255}}); gptHeader(d, 4096); }, 4096},
      {"the backup header in the last 4096-byte sector only",
       [&](DiskBytes& d) { d.Table(0, {{0xEE, 1, 255}}); gptHeader(d, d.bytes.size() - 4096); }, 4096},
      {"the backup header in the last 512-byte sector",
       [&](DiskBytes& d) { d.Table(0, {{0xEE, 1, 2047}}); gptHeader(d, d.bytes.size() - 512); }, 512},
      {"an MBR whose boot sector of 4096-byte sectors lies at 64 x 4096 and fits its entry",
       [&](DiskBytes& d) { d.Table(0, {{0x01, 64, 64}}); bootSector(d, 64 * 4096, 4096, 64); }, 4096},
      {"an MBR whose boot sector lies at 64 x 512",
       [&](DiskBytes& d) { d.Table(0, {{0x01, 64, 64}}); bootSector(d, 64 * 512, 512, 512); }, 512},
      {"an MBR whose extended boot record lies at 128 x 4096",
       [&](DiskBytes& d) { d.Table(0, {{0x05, 128, 64}}); d.Table(128 * 8, {{0x01, 8, 32}}); }, 4096},
      {"an MBR valid in both units stays at 512",
       [&](DiskBytes& d) {
         d.Table(0, {{0x01, 64, 8}, {0x01, 300, 8}});
         bootSector(d, 64 * 512, 512, 8);
         bootSector(d, 300 * 4096, 4096, 8);
       }, 512},
      // Boot-sector-like bytes at start x 4096 on a disk of 512-byte sectors whose
      // partition lost its own boot sector.
      {"a floppy's boot sector (512-byte sectors) at 64 x 4096",
       [&](DiskBytes& d) { d.Table(0, {{0x01, 64, 64}}); bootSector(d, 64 * 4096, 512, 2880); }, 512},
      {"a boot sector at 64 x 4096 that describes more than its entry",
       [&](DiskBytes& d) { d.Table(0, {{0x01, 64, 64}}); bootSector(d, 64 * 4096, 4096, 65); }, 512},
      {"an entry that ends beyond the image in 4096-byte sectors",
       [&](DiskBytes& d) { d.Table(0, {{0x06, 64, 4032}}); bootSector(d, 64 * 4096, 4096, 64); }, 512},
      {"a second entry that ends beyond the image in 4096-byte sectors",
       [&](DiskBytes& d) {
         d.Table(0, {{0x01, 64, 64}, {0x07, 128, 1000}});
         bootSector(d, 64 * 4096, 4096, 64);
       }, 512},
      {"an MBR of unformatted partitions stays at 512", [&](DiskBytes& d) { d.Table(0, {{0x07, 64, 64}}); }, 512},
      {"an entry beyond the image is not read", [&](DiskBytes& d) { d.Table(0, {{0x01, 100000, 64}}); }, 512},
      {"no table at all", [](DiskBytes&) {}, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DiskBytes disk(4096);  // 2 MiB of 512-byte sectors
    c.build(disk);
    test::PartitionVolumes computer;
    computer.setUpEach = false;
    auto image = computer.Register(test::MemoryDisk(disk.bytes, 512, CVolume::kImageFile));
    ASSERT_EQ(image->BootSetup(), 1);
    EXPECT_EQ(image->Info().logicalSectorSize, c.unit);
  }
}
