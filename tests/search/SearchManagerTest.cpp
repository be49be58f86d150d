// The sector pass on volumes held in memory: how it cuts the volume into blocks,
// the records it makes and their fix-ups, reads that fail, stopping, the settings it
// leaves alone, and where its hits go.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <stdexcept>
#include <thread>

#include "SearchTestSupport.h"
#include "engine/records/Messages.h"
#include "engine/records/Notifier.h"
#include "engine/records/ProgramLog.h"
#include "search/BuiltinFileTypes.h"
#include "search/FormatReader.h"
#include "search/HeaderCheck.h"
#include "search/SearchManager.h"
#include "search/StoreHitSink.h"
#include "support/LogLines.h"

using test::Ascii;
using test::MemoryVolume;
using test::Plant;
using test::RecordingDevice;
using test::RecordingSink;
using test::SearchSettings;
using namespace std::literals;

namespace {

// 4,096 sectors of 512 bytes is 2,097,152 bytes, the size BlockBytes gives for a setting of 0 with
// small clusters, so multiples of this constant land markers at known places in the second and
// third blocks.
constexpr std::int64_t kBlockSectors = 4096;  // the default 2 MB block in 512-byte sectors

// Each test gets its own log, notifier, progress record and small type database; SetUp hooks the
// log and notifier in globally and TearDown unhooks them before these members are destroyed.
struct SearchPassThreads : ::testing::Test {
  ProgramLog log;
  RecordingNotifier notifier;
  ScanProgress progress;
  test::SmallTypes types;

  void SetUp() override {
    log.SetTimeStamps(false);
    // The global log points at the fixture's member, so TearDown must clear it before the fixture
    // goes away.
    g_Log = &log;
    SetNotifier(&notifier);
    // The pass reads nothing while this flag is 0 (see ANotRunningPassReadsNothing), so every test
    // starts with it set.
    progress.running.store(1);
  }
  void TearDown() override {
    SetNotifier(nullptr);
    g_Log = nullptr;
  }
  // Searches the fixture's log; time stamps are off so that lines compare as plain text.
  bool Logged(std::u16string_view text) const {
    return test::LogHolds(log, text);
  }
  // Runs a search with a recording sink over the volume.
  std::vector<RecordingSink::Hit> Run(const std::shared_ptr<CVolume>& volume, const AppSettings& settings,
                                      ISignatureHitSink* next = nullptr) {
    // The recording sink passes each hit on to `next` when one is given, so a store can sit behind
    // it; it is declared before the search so that it outlives the search.
    RecordingSink sink;
    sink.next = next;
    CSearchManager search(volume, progress, settings, types.db, &sink);
    EXPECT_EQ(search.RunSearch(), 0);
    return sink.Hits();
  }
};

// The default filler 0x11 is not zero, so a signature of zero bytes can only match sectors that
// were never read into the buffer.
std::vector<std::uint8_t> Filled(std::size_t bytes, std::uint8_t value = 0x11) { return std::vector<std::uint8_t>(bytes, value); }

}  // namespace

// ---- Blocks ---------------------------------------------------------------------------

struct BlockCase {
  // Names the case in SCOPED_TRACE output.
  const char* what;
  std::int64_t totalSectors;
  std::int32_t clusterBytes;
  // A buffer setting of 0 means the default block size; BlockBytes rounds other values down to
  // whole clusters.
  std::int32_t bufferSetting;
  // Counted in clusters; with 512-byte clusters, cluster 1,000 is also sector 1,000.
  std::int64_t searchStart;  // clusters
  // The sector reads the device must see, in order, for one worker.
  std::vector<std::pair<std::int64_t, std::int64_t>> reads;  // (first sector, sectors)
};

TEST_F(SearchPassThreads, CutsTheVolumeIntoBlocksOfWholeClusters) {
  // For the first case, 10,000 sectors split into 4,096, 4,096 and 10,000 − 8,192 = 1,808. With a
  // start at 1,000 the blocks begin at 1,000, 5,096 and 9,192, leaving 808. 3 MB with 2 KB
  // clusters is 6,144 sectors, and 8,292 − 6,144 = 2,148 remain. A 5,000-byte or 6,144-byte buffer
  // rounds down to one 4 KB cluster, which is 8 sectors.
  const BlockCase cases[] = {
      {"10,000 clusters of 512 bytes, default buffer", 10000, 512, 0, 0, {{0, 4096}, {4096, 4096}, {8192, 1808}}},
      {"search start at cluster 1,000", 10000, 512, 0, 1000, {{1000, 4096}, {5096, 4096}, {9192, 808}}},
      {"a buffer of 5,000 bytes with 4 KB clusters is one cluster", 32, 4096, 5000, 0, {{0, 8}, {8, 8}, {16, 8}, {24, 8}}},
      {"a buffer smaller than a cluster is one cluster", 24, 4096, 100, 0, {{0, 8}, {8, 8}, {16, 8}}},
      {"a buffer of 1.5 clusters is one cluster", 16, 4096, 6144, 0, {{0, 8}, {8, 8}}},
      {"3 MB with 2 KB clusters", 8192 + 100, 2048, 3 << 20, 0, {{0, 6144}, {6144, 2148}}},
      {"a search start past the end reads nothing", 100, 512, 0, 500, {}},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.what);
    notifier.Clear();
    // The device records every sector read, so the block cuts can be checked exactly.
    auto device = std::make_shared<RecordingDevice>(Filled(std::size_t(c.totalSectors) * 512));
    auto volume = MemoryVolume(device, c.totalSectors, c.clusterBytes);
    progress.searchStart.store(c.searchStart);
    // Starting from −1 shows that the pass itself set the progress count rather than leaving an
    // earlier value.
    progress.current.store(-1);
    EXPECT_TRUE(Run(volume, SearchSettings(1, c.bufferSetting)).empty());
    EXPECT_EQ(device->SectorReads(), c.reads);
    // Progress is counted in clusters. For example, 32 sectors with 4 KB clusters give 32 / 8 = 4.
    const std::int64_t clusters = c.totalSectors / (c.clusterBytes / 512);
    EXPECT_EQ(progress.total.load(), clusters);
    // When the start lies past the end, nothing is read and the current count is not checked.
    if (!c.reads.empty()) {
      EXPECT_EQ(progress.current.load(), clusters);
    }
    // One progress message per block and one at the end.
    EXPECT_EQ(notifier.Count(WM_SEARCH_PROGRESS), c.reads.size() + 1);

    // Several workers read blocks of their own as well: the same blocks, each once.
    notifier.Clear();
    // A fresh device is used so that the reads of the four-worker run are counted alone.
    auto shared = std::make_shared<RecordingDevice>(Filled(std::size_t(c.totalSectors) * 512));
    progress.current.store(-1);
    EXPECT_TRUE(Run(MemoryVolume(shared, c.totalSectors, c.clusterBytes), SearchSettings(4, c.bufferSetting)).empty());
    auto reads = shared->SectorReads();
    // Worker threads read in no fixed order, so the reads are sorted before comparing; each block
    // must still appear exactly once.
    std::sort(reads.begin(), reads.end());
    EXPECT_EQ(reads, c.reads);
    if (!c.reads.empty()) {
      EXPECT_EQ(progress.current.load(), clusters);
    }
    EXPECT_EQ(notifier.Count(WM_SEARCH_PROGRESS), c.reads.size() + 1);
  }
  progress.searchStart.store(0);
}

// ---- Records and fix-ups ----------------------------------------------------------------

TEST_F(SearchPassThreads, MakesOneRecordPerHitWithItsFixUps) {
  // Each type pairs an id with a name. The id decides which size fix-up, if any, applies to a hit,
  // as the expected records below show.
  FileType* bmp = types.Add(525, u"Bitmap");
  bmp->AddBytesSignature(PATTERN_BYTES, Ascii("BM"), 0, 2);
  FileType* avi = types.AddBytes(524, u"AVI", Ascii("RIFF"), 0);
  avi->GetSignature(0).AddPattern(PATTERN_BYTES, Ascii("AVI LIST"), 8, 8);
  FileType* iso = types.AddBytes(526, u"Disc image", Ascii("CD001"), 1);
  FileType* entry = types.AddBytes(25, u"File-system entry", Ascii("INDX"), 0);
  FileType* plain = types.AddBytes(300, u"Archive", Ascii("PK\x03\x04"), 0);

  // 400 sectors of filler, with each header planted at the start of a sector.
  std::vector<std::uint8_t> image = Filled(400 * 512);
  // The little-endian size field at offset 2 reads as 0x00011036, the size expected for the bitmap
  // record.
  Plant(image, 3 * 512, {'B', 'M', 0x36, 0x10, 0x01, 0x00, 0, 0, 0, 0});  // size 0x00011036
  // The RIFF size 0x110 counts only the bytes after its 8-byte chunk header, so the record's size
  // is 8 + 0x110.
  Plant(image, 5 * 512, Ascii("RIFF\x10\x01\x00\x00" "AVI LIST"sv));        // 8 + 0x110: its RIFF chunk
  // The disc-image signature sits at offset 1 of its unit. Its record's offset is 32,768 bytes
  // before the unit, the place of an ISO 9660 volume descriptor: 40,960 − 32,768 = 8,192.
  Plant(image, 80 * 512, Ascii("\x01" "CD001"));                          // 40,960: offset 8,192
  // 16,384 − 32,768 would be negative, so this unit yields no record; the expected list has no
  // entry for it.
  Plant(image, 32 * 512, Ascii("\x01" "CD001"));                          // 16,384: would lie before the volume
  Plant(image, 7 * 512, Ascii("INDX"));
  Plant(image, 9 * 512, Ascii("PK\x03\x04"));
  // Clusters of 1,024 bytes: the first cluster is the offset's, not the unit's.
  auto volume = MemoryVolume(std::make_shared<MemoryBlockDevice>(image), 400, 1024);
  // Hits reach the sink in unit order, so the disc image comes last even though its fixed offset
  // is the smallest.
  const auto hits = Run(volume, SearchSettings());

  // Carved records are marked both deleted and raw; the file-system entry type (id 25) is the
  // exception in the list below.
  const std::uint16_t raw = OBJ_DELETED | OBJ_RAW;
  const std::vector<RecordingSink::Hit> expected = {
      {3 * 512, 525, bmp->key(), 0x00011036, raw, 0, 1},
      {5 * 512, 524, avi->key(), 8 + 0x110, raw, 0, 2},
      {7 * 512, 25, entry->key(), -1, 0x200, -1, 3},
      {9 * 512, 300, plain->key(), -1, raw, 0, 4},
      {8192, 526, iso->key(), -1, raw, 0, 40},  // first cluster of the signature's unit
  };
  // The last field is the byte offset divided by the 1,024-byte cluster. For example, 1,536 /
  // 1,024 = 1 for the bitmap, and 40,960 / 1,024 = 40 for the disc image's unit.
  EXPECT_EQ(hits, expected);
}

// A size a header gives reaches the volume's end at most; one that fits is kept.
TEST_F(SearchPassThreads, ASizeFromTheFormatEndsAtTheVolumesEnd) {
  // Three types whose headers give a size: bitmap and AVI read a length field, and the storage
  // file reads its compound-document structure.
  FileType* bmp = types.Add(525, u"Bitmap");
  bmp->AddBytesSignature(PATTERN_BYTES, Ascii("BM"), 0, 2);
  FileType* avi = types.AddBytes(524, u"AVI", Ascii("RIFF"), 0);
  avi->GetSignature(0).AddPattern(PATTERN_BYTES, Ascii("AVI LIST"), 8, 8);
  types.Add(500, u"Microsoft Storage File")
      ->AddBytesSignature(PATTERN_BYTES, std::vector<std::uint8_t>{0xD0, 0xCF, 0x11, 0xE0}, 0, 4);

  // The volume is 64 sectors, so a record starting at sector s can hold at most (64 − s) × 512
  // bytes.
  std::vector<std::uint8_t> image = Filled(64 * 512);
  // An all-ones length is clamped to 62 sectors, from sector 2 to the end.
  Plant(image, 2 * 512, {'B', 'M', 0xFF, 0xFF, 0xFF, 0xFF});              // 4 GiB - 1
  Plant(image, 4 * 512, {'B', 'M', 0x00, 0x10, 0x00, 0x00});              // 4,096: fits
  Plant(image, 10 * 512, Ascii("RIFF\xF0\xFF\xFF\x7F" "AVI LIST"sv));     // about 2 GiB + 2,048
  // The sizes this document claims reach far past the 44 sectors left after sector 20.
  Plant(image, 20 * 512, test::CompoundDocument({u"Root Entry"}, 12, 600));  // 600 x 1,024 x 4,096 bytes
  auto volume = MemoryVolume(std::make_shared<MemoryBlockDevice>(image), 64);
  const auto hits = Run(volume, SearchSettings());

  // Keyed by offset, so each hit can be checked without depending on the order the hits arrive in.
  std::map<std::int64_t, std::int64_t> sizes;
  for (const auto& h : hits) sizes[h.offset] = h.size;
  EXPECT_EQ(sizes.at(2 * 512), 62 * 512);
  EXPECT_EQ(sizes.at(4 * 512), 4096);
  // 2 GiB from sector 10 is clamped to the 54 sectors that remain.
  EXPECT_EQ(sizes.at(10 * 512), 54 * 512);
  EXPECT_EQ(sizes.at(20 * 512), 44 * 512);
}

TEST_F(SearchPassThreads, AUnitMatchingTwoTypesGivesTwoHitsAndOneRecordTypedByTheLater) {
  // "TWO!" at offset 0 and "!" at offset 3 both match the same unit, so one unit yields two hits.
  FileType* first = types.AddBytes(300, u"First", Ascii("TWO!"), 0);
  FileType* second = types.AddBytes(301, u"Second", Ascii("!"), 3);
  // Installs this database as the program's own, presumably so that the store can resolve the type
  // keys it is given.
  types.db.InstallAsProgramDatabase();
  std::vector<std::uint8_t> image = Filled(64 * 512);
  Plant(image, 10 * 512, Ascii("TWO!"));
  auto volume = MemoryVolume(std::make_shared<MemoryBlockDevice>(image), 64);
  // Turns on the offset index, which the FindByOffset lookup below uses to find the record.
  volume->Store().EnableOffsetIndex(1);
  StoreHitSink store(volume->Store());

  // The recording sink forwards each hit to the store sink, so both the hits and the stored
  // records can be checked.
  const auto hits = Run(volume, SearchSettings(), &store);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].typeKey, first->key());
  EXPECT_EQ(hits[1].typeKey, second->key());
  // Sector 10 is at byte 5,120.
  EXPECT_EQ(hits[0].offset, 5120);
  EXPECT_EQ(hits[1].offset, 5120);

  std::size_t files = 0;
  {
    auto view = volume->Store().Read();
    // The store can also hold folder records, so only files are counted.
    for (std::size_t i = 0; i < view.Count(); ++i) files += !view.At(i)->IsFolder();
  }
  EXPECT_EQ(files, 1u);
  FoundObject* record = volume->Store().FindByOffset(5120);
  ASSERT_NE(record, nullptr);
  // The second hit merged into the first record and gave it the later type's key and id.
  EXPECT_EQ(record->typeKey, second->key());
  EXPECT_EQ(record->typeId, 301);
  std::vector<std::int64_t> found;
  // Only the carved added and merged messages are kept; the store may post other kinds of
  // WM_FOUND_OBJECT.
  for (const PostedMessage& m : notifier.Messages(WM_FOUND_OBJECT))
    if (m.lParam == FOUND_CARVED_ADDED || m.lParam == FOUND_CARVED_MERGED) found.push_back(m.lParam);
  // The first hit adds the record and the second merges into it, in that order.
  EXPECT_EQ(found, (std::vector<std::int64_t>{FOUND_CARVED_ADDED, FOUND_CARVED_MERGED}));
  EXPECT_EQ(store.Hits(), 2);
  // Both hits reached the store, though only one file record exists.
  EXPECT_EQ(store.Stored(), 2);
}

TEST_F(SearchPassThreads, PatternsSeeTheBlockBeyondTheUnitButNothingUnread) {
  // A type whose signature looks 600 bytes past the unit's start: into the next unit.
  FileType* reach = types.AddBytes(300, u"Reaching", Ascii("HEAD"), 0);
  // TAIL at offset 600 lies in the sector after the unit, so the match depends on bytes of the
  // block beyond the unit.
  reach->GetSignature(0).AddPattern(PATTERN_BYTES, Ascii("TAIL"), 600, 4);
  std::vector<std::uint8_t> image = Filled(16 * 512);
  // 1,024 + 600 = 1,624, which is inside the 12-sector volume.
  Plant(image, 2 * 512, Ascii("HEAD"));
  Plant(image, 2 * 512 + 600, Ascii("TAIL"));
  // The last unit of the volume: its TAIL would lie past the volume's end.
  Plant(image, 11 * 512, Ascii("HEAD"));
  Plant(image, 11 * 512 + 600, Ascii("TAIL"));
  // Only 12 of the image's 16 sectors belong to the volume.
  auto volume = MemoryVolume(std::make_shared<MemoryBlockDevice>(image), 12);
  const auto hits = Run(volume, SearchSettings());
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].offset, 2 * 512);
}

TEST_F(SearchPassThreads, TheShortLastBlockIsParsedOnlyAsFarAsItWasRead) {
  types.AddBytes(300, u"Marker", Ascii("MARK"), 0);
  // Two full blocks and 100 sectors; the device holds more than the volume.
  const std::int64_t sectors = 2 * kBlockSectors + 100;
  std::vector<std::uint8_t> image = Filled(std::size_t(3 * kBlockSectors) * 512);
  // Block 0 leaves MARK at sector 200 of its buffer; the last block reads only 100
  // sectors into that same buffer, so a parse of its tail would find it again.
  Plant(image, 200 * 512, Ascii("MARK"));
  Plant(image, std::size_t(2 * kBlockSectors + 50) * 512, Ascii("MARK"));
  Plant(image, std::size_t(2 * kBlockSectors + 150) * 512, Ascii("MARK"));  // past the volume's end
  auto volume = MemoryVolume(std::make_shared<MemoryBlockDevice>(image), sectors);
  const auto hits = Run(volume, SearchSettings());
  // Only two hits. The stale MARK left in the buffer from block 0 and the MARK past the end are
  // both excluded.
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].offset, 200 * 512);
  EXPECT_EQ(hits[1].offset, (2 * kBlockSectors + 50) * 512);
}

TEST_F(SearchPassThreads, StorageFileAndMailFolderHitsAreToldApart) {
  // The mail folder and the storage file share id 500, and the compound-document streams decide
  // which row a storage hit becomes.
  FileType* mail = types.Add(500, u"Outlook Express E-mail Folder", CATEGORY_DATABASES);
  mail->AddBytesSignature(PATTERN_BYTES, std::vector<std::uint8_t>{0xCF, 0xAD, 0x12, 0xFE}, 0, 4);
  FileType* storage = types.Add(500, u"Microsoft Storage File");
  storage->AddBytesSignature(PATTERN_BYTES, std::vector<std::uint8_t>{0xD0, 0xCF, 0x11, 0xE0}, 0, 4);
  // Access shares id 501 with Excel; the Workbook document below must still get Excel's key, not
  // this type's.
  FileType* access = types.AddBytes(501, u"Microsoft Access Database", Ascii("Standard Jet DB"), 4);
  FileType* word = types.Add(502, u"Microsoft Word Document");
  FileType* excel = types.Add(501, u"Microsoft Excel Document");

  std::vector<std::uint8_t> image = Filled(256 * 512);
  Plant(image, 4 * 512, {0xCF, 0xAD, 0x12, 0xFE});
  // A Word document is recognized by its WordDocument stream, an Excel document by its Workbook
  // stream.
  Plant(image, 16 * 512, test::CompoundDocument({u"Root Entry", u"\x01" u"CompObj", u"WordDocument"}));
  Plant(image, 64 * 512, test::CompoundDocument({u"Root Entry", u"Workbook"}));
  Plant(image, 128 * 512, test::CompoundDocument({u"Root Entry", u"BodyText"}));
  auto volume = MemoryVolume(std::make_shared<MemoryBlockDevice>(image), 256);
  const auto hits = Run(volume, SearchSettings());

  const std::uint16_t raw = OBJ_DELETED | OBJ_RAW;
  // Each compound document is given a size of 65,536 bytes. The mail folder's size stays −1.
  const std::vector<RecordingSink::Hit> expected = {
      {4 * 512, 500, mail->key(), -1, raw, 0, 4},  // not probed: no size
      {16 * 512, 502, word->key(), 65536, raw, 0, 16},
      {64 * 512, 501, excel->key(), 65536, raw, 0, 64},
      {128 * 512, 500, storage->key(), 65536, raw, 0, 128},  // BodyText names no row
  };
  EXPECT_EQ(hits, expected);
  (void)access;
}

// ---- Reads that fail --------------------------------------------------------------------

TEST_F(SearchPassThreads, AFailedBlockReadLeavesItsBadSectorsOutAndTheSearchGoesOn) {
  // A type that matches zero bytes would find every unread sector if it were parsed.
  types.AddBytes(300, u"Zeros", {0, 0, 0, 0}, 0);
  types.AddBytes(301, u"Marker", Ascii("MARK"), 0);
  // Both an outright read error and a read that returns fewer bytes must lead to the same result.
  for (MemoryBlockDevice::Fault fault : {MemoryBlockDevice::Fault::Error, MemoryBlockDevice::Fault::Short}) {
    SCOPED_TRACE(fault == MemoryBlockDevice::Fault::Error ? "error" : "short read");
    // Two full blocks; the bad sectors 5 and 6 are in the first block, between markers at sectors
    // 4 and 7.
    std::vector<std::uint8_t> image = Filled(std::size_t(2 * kBlockSectors) * 512);
    for (std::int64_t s : {4, 7, 4096 + 3}) Plant(image, std::size_t(s) * 512, Ascii("MARK"));
    auto device = std::make_shared<RecordingDevice>(image);
    // Faults are injected on the inner memory device, below the recording layer that logs the
    // reads.
    device->inner->InjectFault(5, fault);
    device->inner->InjectFault(6, fault);
    auto volume = MemoryVolume(device, 2 * kBlockSectors);
    const auto hits = Run(volume, SearchSettings());
    std::vector<std::int64_t> offsets;
    for (const auto& h : hits) offsets.push_back(h.offset / 512);
    // The markers on both sides of the bad sectors are found, and the Zeros type produces no hit,
    // so the unread sectors were never parsed.
    EXPECT_EQ(offsets, (std::vector<std::int64_t>{4, 7, 4096 + 3}));
    // Losing only a few sectors does not count as skipping the block.
    EXPECT_FALSE(Logged(u"block skipped"));
  }
}

TEST_F(SearchPassThreads, AWhollyUnreadableBlockIsSkippedAndTheSearchGoesOn) {
  types.AddBytes(301, u"Marker", Ascii("MARK"), 0);
  std::vector<std::uint8_t> image = Filled(std::size_t(3 * kBlockSectors) * 512);
  for (std::int64_t s : {std::int64_t(10), kBlockSectors + 10, 2 * kBlockSectors + 10}) Plant(image, std::size_t(s) * 512, Ascii("MARK"));
  auto device = std::make_shared<RecordingDevice>(image);
  // Every sector of the second block fails, so not even the per-sector reads can salvage any of
  // it.
  for (std::int64_t s = kBlockSectors; s < 2 * kBlockSectors; ++s) device->inner->InjectFault(std::uint64_t(s), MemoryBlockDevice::Fault::Error);
  auto volume = MemoryVolume(device, 3 * kBlockSectors);
  const auto hits = Run(volume, SearchSettings());
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].offset, 10 * 512);
  EXPECT_EQ(hits[1].offset, (2 * kBlockSectors + 10) * 512);
  // The whole block was lost, which is logged, yet the third block is still searched.
  EXPECT_TRUE(Logged(u"block skipped"));
  // Every sector of the bad block was asked for once, after the block's read.
  EXPECT_EQ(device->ReadsWithin(kBlockSectors, 2 * kBlockSectors), std::size_t(1 + kBlockSectors));
  // Progress still reaches the end of the volume; the default clusters here are one sector each.
  EXPECT_EQ(progress.current.load(), 3 * kBlockSectors);
}

TEST_F(SearchPassThreads, PastManyUnreadableSectorsTheSearchGoesOnAtTheNextReadableOne) {
  // 300 unreadable sectors at the start of the second block, a file right after them.
  types.AddBytes(301, u"Marker", Ascii("MARK"), 0);
  std::vector<std::uint8_t> image = Filled(std::size_t(2 * kBlockSectors) * 512);
  // The marker at kBlockSectors + 300 is the first sector readable after the faults, so the
  // salvage must go on to parse it.
  for (std::int64_t s : {kBlockSectors + 300, kBlockSectors + 4000}) Plant(image, std::size_t(s) * 512, Ascii("MARK"));
  auto device = std::make_shared<RecordingDevice>(image);
  for (std::int64_t s = kBlockSectors; s < kBlockSectors + 300; ++s)
    device->inner->InjectFault(std::uint64_t(s), MemoryBlockDevice::Fault::Error);
  auto volume = MemoryVolume(device, 2 * kBlockSectors);
  // The progress record is installed globally so that the unreadable-sector count reaches it; it
  // is removed again after the run.
  SetScanProgress(&progress);
  progress.BeginUnreadableCount(volume.get());
  const auto hits = Run(volume, SearchSettings());
  SetScanProgress(nullptr);
  std::vector<std::int64_t> offsets;
  for (const auto& h : hits) offsets.push_back(h.offset / 512);
  EXPECT_EQ(offsets, (std::vector<std::int64_t>{kBlockSectors + 300, kBlockSectors + 4000}));
  // "Read errors:" counts each unreadable sector once, not once for the block's read
  // and again for its salvage.
  EXPECT_EQ(progress.unreadable.load(), 300);
  // One log line covers the whole run of 300 bad sectors, starting at the block's first sector.
  EXPECT_TRUE(Logged(platform::Format(u"CSearchManager.ReadBlock: Can't read sector at: %I64d (300 sectors)",
                                      kBlockSectors)));
  EXPECT_FALSE(Logged(u"block skipped"));
}

// ---- Stopping, settings, the device -----------------------------------------------------

TEST_F(SearchPassThreads, ANotRunningPassReadsNothing) {
  types.AddBytes(301, u"Marker", Ascii("MARK"), 0);
  std::vector<std::uint8_t> image = Filled(64 * 512);
  Plant(image, 0, Ascii("MARK"));
  auto device = std::make_shared<RecordingDevice>(image);
  auto volume = MemoryVolume(device, 64);
  // A stop requested before RunSearch starts.
  progress.running.store(0);
  EXPECT_TRUE(Run(volume, SearchSettings()).empty());
  EXPECT_TRUE(device->SectorReads().empty());
  // The search never sets the flag itself: a stop before it started holds.
  EXPECT_EQ(progress.running.load(), 0);
}

TEST_F(SearchPassThreads, KeepsItsSettingsToItselfAndTheDeviceOpen) {
  types.AddBytes(301, u"Marker", Ascii("MARK"), 0);
  auto volume = MemoryVolume(std::make_shared<MemoryBlockDevice>(Filled(64 * 512)), 64);
  // A buffer setting of 0 and unit mode 0 are the values that RunSearch must leave unchanged.
  AppSettings snapshot = SearchSettings(1, 0);
  snapshot.SetSearchUnitMode(0);
  // A byte image of both the passed settings and the program's global settings, so any change made
  // by the pass would show.
  const std::vector<std::uint8_t> before = snapshot.Bytes();
  const std::vector<std::uint8_t> program = Settings().Bytes();
  // The drive is opened before the search, and the search must leave it open.
  ASSERT_NE(volume->OpenDrive(), nullptr);
  Run(volume, snapshot);
  EXPECT_EQ(snapshot.Bytes(), before);
  EXPECT_EQ(Settings().Bytes(), program);
  EXPECT_EQ(snapshot.SearchBufferSize(), 0);
  EXPECT_EQ(snapshot.SearchUnitMode(), 0);
  EXPECT_TRUE(volume->IsOpen());
}

// Block size and worker count are computed from the settings and the cluster size without any
// volume.
TEST(SearchSettings, BlockSizeAndWorkerCountAreClamped) {
  struct Case {
    std::int32_t setting;
    std::int64_t clusterBytes;
    std::int32_t workers;
    std::size_t bytes;
  } cases[] = {
      {0, 512, 1, 2097152},
      {-7, 512, 1, 2097152},
      {65536, 512, 1, 65536},
      {0x7FFFFFFF, 512, 1, std::size_t(64) << 20},
      {0x7FFFFFFF, 512, 64, (std::size_t(256) << 20) / 65 / 512 * 512},  // 256 MB for all 65 blocks
      {0, 4096, 64, 2097152},
      {100, 4096, 1, 4096},
      {6144, 4096, 1, 4096},
      {0, 65536, 1, 2097152},
      {100000, 65536, 1, 65536},
      {0, 300, 1, 2097152},  // no cluster below a sector
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(CSearchManager::BlockBytes(c.setting, c.clusterBytes, c.workers), c.bytes);
  }
  // The worker count is clamped to the range 1 to 64.
  EXPECT_EQ(CSearchManager::WorkerCount(0), 1);
  EXPECT_EQ(CSearchManager::WorkerCount(-3), 1);
  EXPECT_EQ(CSearchManager::WorkerCount(8), 8);
  EXPECT_EQ(CSearchManager::WorkerCount(64), 64);
  EXPECT_EQ(CSearchManager::WorkerCount(1000), 64);
}

TEST_F(SearchPassThreads, HitsGoToTheSearchedVolumesStoreByDefault) {
  types.AddBytes(301, u"Marker", Ascii("MARK"), 0);
  types.db.InstallAsProgramDatabase();
  std::vector<std::uint8_t> image = Filled(64 * 512);
  Plant(image, 3 * 512, Ascii("MARK"));
  auto searched = MemoryVolume(std::make_shared<MemoryBlockDevice>(image), 64);
  auto other = MemoryVolume(std::make_shared<MemoryBlockDevice>(image), 64);
  searched->Store().EnableOffsetIndex(1);
  // Sets a different volume on the progress record, to check that the pass stores into the volume
  // it was constructed with.
  progress.SetVolume(other);  // the volume the user interface shows is not the one searched
  // No sink is passed, so hits go to the searched volume's store.
  CSearchManager search(searched, progress, SearchSettings(), types.db);
  EXPECT_EQ(search.RunSearch(), 0);
  EXPECT_NE(searched->Store().FindByOffset(3 * 512), nullptr);
  EXPECT_EQ(other->Store().Count(), 0u);
  // The progress record is cleared of the other volume before it is destroyed.
  progress.SetVolume(nullptr);
}

TEST_F(SearchPassThreads, AThrowingSinkIsSwallowed) {
  types.AddBytes(301, u"Marker", Ascii("MARK"), 0);
  std::vector<std::uint8_t> image = Filled(64 * 512);
  Plant(image, 3 * 512, Ascii("MARK"));
  Plant(image, 9 * 512, Ascii("MARK"));
  struct Throwing : ISignatureHitSink {
    int calls = 0;
    void OnSignatureHit(const FoundObject&) override {
      ++calls;
      throw std::runtime_error("sink");
    }
  } sink;
  // Every hit throws, yet the pass still returns 0 and reaches the second marker.
  CSearchManager search(MemoryVolume(std::make_shared<MemoryBlockDevice>(image), 64), progress, SearchSettings(),
                        types.db, &sink);
  EXPECT_EQ(search.RunSearch(), 0);
  // Two calls show that the search went on after the first exception.
  EXPECT_EQ(sink.calls, 2);
}

TEST_F(SearchPassThreads, AVolumeThatDoesNotOpenFails) {
  auto volume = std::make_shared<CVolume>(CVolume::kImageFile);
  // The opener reports ENOENT and returns no device, so the volume cannot be opened.
  volume->SetDeviceOpener([](int& error) -> std::shared_ptr<IBlockDevice> {
    error = ENOENT;
    return nullptr;
  });
  CSearchManager search(volume, progress, SearchSettings(), types.db);
  // A volume that does not open makes RunSearch return −1 without searching.
  EXPECT_EQ(search.RunSearch(), -1);
}

// ---- Threads ---------------------------------------------------------------------------

namespace {

// A volume of random bytes with built-in headers planted in it.
struct RandomVolume {
  std::vector<std::uint8_t> image;
  // Fills the image eight bytes at a time with an xorshift64 sequence (shifts 13, 7, 17) from the
  // seed; 512-byte sectors are always a multiple of 8 bytes.
  explicit RandomVolume(std::size_t sectors, std::uint64_t seed) : image(sectors * 512) {
    std::uint64_t x = seed;
    for (std::size_t i = 0; i < image.size(); i += 8) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      std::memcpy(&image[i], &x, 8);
    }
    const std::vector<std::vector<std::uint8_t>> headers = {
        Ascii("%PDF-1.4"), {0xFF, 0xD8, 0xFF, 0xE0}, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R'},
        Ascii("PK\x03\x04"), Ascii("<html>"), Ascii("{\\rtf1"), Ascii("Rar!")};
    // A header every 37 sectors from sector 7, chosen by s % 7, stopping 40 sectors before the
    // end.
    for (std::size_t s = 7; s + 40 < sectors; s += 37) Plant(image, s * 512, headers[s % headers.size()]);
    // The compound document at sector 300 overwrites whatever random bytes or header lay there.
    Plant(image, 300 * 512, test::CompoundDocument({u"Root Entry", u"WordDocument"}));
  }
};

}  // namespace


TEST_F(SearchPassThreads, OneAndFourWorkersGiveTheSameRecords) {
  // The full built-in type list is loaded, so the random data meets every real signature.
  for (auto& t : MakeBuiltinFileTypes()) types.db.AppendFileType(std::move(t));
  types.db.InstallAsProgramDatabase();
  // With 64 KB blocks of 128 sectors, 2,125 sectors make 16 full blocks and one block of 77
  // sectors.
  const std::int64_t sectors = 2048 + 77;
  RandomVolume data(std::size_t(sectors), 0x9E3779B97F4A7C15ull);
  const std::int32_t buffer = 64 * 1024;  // many blocks
  // The priority of the test thread, recorded so it can be checked after both searches.
  const int ownPriority = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));

  std::vector<std::vector<RecordingSink::Hit>> sets;
  // Each stored file is reduced to its offset, type id, type key and size.
  std::vector<std::vector<std::tuple<std::int64_t, std::int16_t, std::uint32_t, std::int64_t>>> stores;
  for (std::int32_t workers : {1, 4}) {
    auto volume = MemoryVolume(std::make_shared<MemoryBlockDevice>(data.image), sectors);
    volume->Store().EnableOffsetIndex(1);
    StoreHitSink store(volume->Store());
    RecordingSink sink;
    sink.next = &store;
    CSearchManager search(volume, progress, SearchSettings(workers, buffer), types.db, &sink);
    EXPECT_EQ(search.RunSearch(), 0);
    // No workers are left once RunSearch returns.
    EXPECT_EQ(search.WorkerTotal(), 0u);  // joined
    // Sorted so that the hits of one worker and of four workers compare regardless of their order.
    sets.push_back(sink.SortedHits());
    std::vector<std::tuple<std::int64_t, std::int16_t, std::uint32_t, std::int64_t>> records;
    {
      auto view = volume->Store().Read();
      for (std::size_t i = 0; i < view.Count(); ++i) {
        const FoundObject* r = view.At(i);
        if (!r->IsFolder()) records.emplace_back(r->offset, r->typeId, r->typeKey, r->size);
      }
    }
    std::sort(records.begin(), records.end());
    stores.push_back(records);
    // Every worker ran at the lowest priority; this thread kept its own.
    for (int p : sink.Priorities()) EXPECT_EQ(p, 19);
  }
  EXPECT_EQ(sets[0], sets[1]);
  EXPECT_EQ(stores[0], stores[1]);
  // The search did not lower the priority of the thread that called it here.
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())), ownPriority);

  // And the hits are those of the plain list-order loop over every block, but for
  // two-byte signatures whose header cannot be one of their type.
  std::size_t expected = 0, impossible = 0;
  const std::size_t blockBytes = buffer;
  std::vector<std::uint8_t> scratch;
  // Each block is scanned unit by unit, and each unit sees the rest of its block but nothing of
  // the next block.
  for (std::size_t block = 0; block < data.image.size(); block += blockBytes) {
    const std::size_t end = std::min(block + blockBytes, data.image.size());
    for (std::size_t unit = block; unit < end; unit += 512) {
      const platform::Bytes rest(data.image.data() + unit, end - unit);
      for (std::uint32_t key : test::ListOrderMatches(types.db, rest)) {
        FormatReader reader(rest, std::int64_t(rest.size()), std::int64_t(rest.size()), {}, {}, scratch);
        // A match is only expected as a hit when its type's header check accepts the bytes.
        const bool possible = HeaderIsPossible(types.db.FindByKey(key)->typeId(), reader);
        expected += possible;
        impossible += !possible;
      }
    }
  }
  // At least one match was rejected, so the header check was really exercised.
  EXPECT_GT(impossible, 0u);
  EXPECT_EQ(sets[0].size(), expected);
  // The random volume yields enough hits for the comparison to mean something.
  EXPECT_GT(expected, 50u);
}

TEST_F(SearchPassThreads, ClearingTheRunningFlagStopsTheDispatch) {
  types.AddBytes(301, u"Marker", Ascii("MARK"), 0);
  const std::int64_t blocks = 40;
  // 40 blocks of 8 sectors each, with a marker at the start of every block.
  std::vector<std::uint8_t> image = Filled(std::size_t(blocks * 8) * 512);
  for (std::int64_t b = 0; b < blocks; ++b) Plant(image, std::size_t(b * 8) * 512, Ascii("MARK"));
  for (std::int32_t workers : {1, 4}) {
    SCOPED_TRACE(workers);
    progress.running.store(1);
    auto device = std::make_shared<RecordingDevice>(image);
    auto volume = MemoryVolume(device, blocks * 8);
    // The first hit stops the pass, as the stop button would. Hits reach the sink in
    // block order, so how many blocks several workers have read and parsed by then
    // depends on how the threads ran: what is bounded is what is read after it.
    struct Stopper : ISignatureHitSink {
      ScanProgress* progress;
      RecordingDevice* device;
      std::atomic<int> hits{0};
      std::atomic<std::size_t> readsBefore{0};
      void OnSignatureHit(const FoundObject&) override {
        if (++hits == 1) readsBefore.store(device->SectorReads().size());
        progress->running.store(0);
      }
    } sink;
    sink.progress = &progress;
    sink.device = device.get();
    // A 4,096-byte buffer is 8 sectors, one block per marker.
    CSearchManager search(volume, progress, SearchSettings(workers, 4096), types.db, &sink);
    EXPECT_EQ(search.RunSearch(), 0);
    EXPECT_GE(sink.hits.load(), 1);
    // After the stop each worker reads at most the block it had claimed, and the
    // dispatch the spare block it was reading.
    EXPECT_LE(device->SectorReads().size() - sink.readsBefore.load(), std::size_t(workers + 1));
    // One worker: the block it parsed first stopped the pass; the spare read beside
    // it was not parsed.
    if (workers == 1) {
      EXPECT_EQ(sink.hits.load(), 1);
      // One worker reads at most the block it parsed and the spare beside it.
      EXPECT_LE(device->SectorReads().size(), 2u);
    }
  }
}

TEST_F(SearchPassThreads, AStopFromAnotherThreadEndsTheSearch) {
  types.AddBytes(301, u"Marker", Ascii("MARK"), 0);
  // 64 blocks of 2 MB: enough work for the stop to arrive in the middle of the search.
  const std::int64_t sectors = 64 * kBlockSectors;  // 32 MB
  auto device = std::make_shared<MemoryBlockDevice>(Filled(std::size_t(sectors) * 512));
  auto volume = MemoryVolume(device, sectors);
  std::atomic<int> result{1};
  std::atomic<int> runnerPriority{0};
  CSearchManager search(volume, progress, SearchSettings(4), types.db);
  std::thread runner([&] {
    result = search.RunSearch();
    runnerPriority = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  });
  while (progress.current.load() == 0 && result.load() == 1) std::this_thread::yield();
  progress.running.store(0);
  runner.join();
  EXPECT_EQ(result.load(), 0);
  // All workers have been joined by the time RunSearch returns.
  EXPECT_EQ(search.WorkerTotal(), 0u);
  // The search lowered its own thread, which is not the process's first.
  EXPECT_EQ(runnerPriority.load(), 19);
}
