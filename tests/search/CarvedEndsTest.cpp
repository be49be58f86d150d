// The signature search sizes a carved file by its format's own end, and a hit inside
// such a file is no file of its own: over hand-built files planted in noise, with
// small blocks so that a file and the hits inside it fall to different blocks (and,
// with several workers, to different workers).
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "ContainerSamples.h"
#include "FormatSamples.h"
#include "SearchTestSupport.h"
#include "engine/records/ProgramLog.h"
#include "search/BuiltinFileTypes.h"
#include "search/SearchManager.h"
#include "search/StoreHitSink.h"

using namespace samples;

namespace {

struct CarvedEndsThreads : ::testing::Test {
  ProgramLog log;
  ScanProgress progress;
  test::SmallTypes types;

  void SetUp() override {
    log.SetTimeStamps(false);
    g_Log = &log;
    progress.running.store(1);
    for (auto& t : MakeBuiltinFileTypes()) types.db.AppendFileType(std::move(t));
    types.db.InstallAsProgramDatabase();
  }
  void TearDown() override { g_Log = nullptr; }

  using Records = std::vector<std::tuple<std::int64_t, std::int64_t, std::int16_t>>;
  // Searches the bytes with `workers` workers and blocks of `blockBytes`: the files
  // stored (offset, size, type) in offset order; `innerHits` the hits dropped.
  Records Search(const std::vector<std::uint8_t>& bytes, std::int32_t workers, std::int32_t blockBytes,
                 std::int64_t& innerHits) {
    auto volume = test::MemoryVolume(std::make_shared<MemoryBlockDevice>(bytes), std::int64_t(bytes.size() / 512));
    volume->Store().EnableOffsetIndex(1);
    StoreHitSink sink(volume->Store());
    CSearchManager search(volume, progress, test::SearchSettings(workers, blockBytes), types.db, &sink);
    EXPECT_EQ(search.RunSearch(), 0);
    innerHits = search.InnerHits();
    Records records;
    auto view = volume->Store().Read();
    for (std::size_t i = 0; i < view.Count(); ++i)
      if (!view.At(i)->IsFolder()) records.emplace_back(view.At(i)->offset, view.At(i)->size, view.At(i)->typeId);
    std::sort(records.begin(), records.end());
    return records;
  }
};

struct Planted {
  std::int64_t offset;
  std::int64_t size;
  std::int16_t typeId;
};

// Files one after the other at sector offsets, with noise between them (or none).
struct Image {
  Bytes bytes;
  std::vector<Planted> files;
  void Gap(std::size_t sectors, std::uint32_t seed) {
    const Bytes n = Noise(sectors * 512, seed);
    bytes.insert(bytes.end(), n.begin(), n.end());
  }
  // Plants the file at the next sector and pads its last sector with noise.
  void Put(const Bytes& file, std::int16_t typeId, std::int64_t size = -2) {
    files.push_back({std::int64_t(bytes.size()), size == -2 ? std::int64_t(file.size()) : size, typeId});
    bytes.insert(bytes.end(), file.begin(), file.end());
    const Bytes pad = Noise((512 - bytes.size() % 512) % 512, std::uint32_t(bytes.size()));
    bytes.insert(bytes.end(), pad.begin(), pad.end());
  }
};

// A tar whose members are JPEGs (each member's data starts a sector, as does each
// header: every one of them is a hit of its own).
Bytes TarOfJpegs(int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) {
    const Bytes jpeg = Jpeg(i % 2 == 1);
    out = Cat({out, TarHeader("photo" + std::to_string(i) + ".jpg", jpeg.size()), jpeg,
               Fill((512 - jpeg.size() % 512) % 512, 0)});
  }
  out = Cat({out, Fill(1024, 0)});
  return Cat({out, Fill((10240 - out.size() % 10240) % 10240, 0)});
}

// A JPEG whose scan data holds, at a sector boundary, the bytes of a PNG header.
Bytes JpegWithPngInside() {
  Bytes jpeg = Jpeg();
  const Bytes png = Png();
  const std::size_t scanAt = jpeg.size() - 1200;  // inside the scan
  const std::size_t at = (scanAt + 511) / 512 * 512;
  jpeg = Cat({Bytes(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(scanAt)), Noise(at - scanAt, 4),
              Bytes(png.begin(), png.begin() + 40), Bytes(jpeg.begin() + std::ptrdiff_t(scanAt), jpeg.end())});
  return jpeg;
}

}  // namespace

TEST_F(CarvedEndsThreads, FilesEndWhereTheirFormatsSayAndNoHitInsideOneIsAFile) {
  Image image;
  image.Gap(3, 1);
  image.Put(TarOfJpegs(3), 330);
  image.Gap(2, 2);
  image.Put(JpegWithPngInside(), 83);
  image.Put(Pdf(), 47);  // back to back
  image.Put(Pdf(), 47);
  image.Gap(1, 3);
  image.Put(Zip(), 300);
  image.Put(Gzip(3000), 331);
  image.Gap(2, 4);
  image.Put(Cat({Text("RIFF"), Le32(1992), Text("WAVEfmt "), Noise(1984, 5)}), 200);
  image.Put(Tiff("NIKON CORPORATION"), 114);
  image.Put(Tiff("Canon"), 87);
  // An RTF has no walk: it reaches to the next file.
  const std::int64_t rtf = std::int64_t(image.bytes.size());
  image.Put(Cat({Text("{\\rtf1 hello}"), Noise(900, 6)}), 41, 1024);
  image.Put(Gif(), 85);
  image.Put(Png(), 88);
  image.Gap(5, 7);

  std::vector<Records> results;
  for (std::int32_t workers : {1, 8}) {
    SCOPED_TRACE(workers);
    std::int64_t inner = 0;
    const Records records = Search(image.bytes, workers, 4096, inner);
    EXPECT_EQ(inner, 2 + 3 + 1);  // tar headers and JPEGs, the PNG bytes
    ASSERT_EQ(records.size(), image.files.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      SCOPED_TRACE(image.files[i].offset);
      EXPECT_EQ(std::get<0>(records[i]), image.files[i].offset);
      EXPECT_EQ(std::get<1>(records[i]), image.files[i].size);
      EXPECT_EQ(std::get<2>(records[i]), image.files[i].typeId);
    }
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const auto& r) { return std::get<0>(r) == rtf; }));
    results.push_back(records);
  }
  EXPECT_EQ(results[0], results[1]);
}

// Where a walk could not check a file (a WAV's data, claimed past what now lies
// there), a hit is listed: one whose own format holds ends the WAV where it starts,
// one without a walk (an RTF) is listed and ends nothing. Where a walk checked the
// file (a TIFF's JPEG thumbnail where its tags put it), a hit is part of it.
TEST_F(CarvedEndsThreads, OnlyWhatAWalkCheckedHidesTheHitsInsideIt) {
  Image image;
  image.Gap(2, 1);
  const std::int64_t wav = std::int64_t(image.bytes.size());
  image.bytes = Cat({image.bytes, Wav(0), Noise(512 - 44, 2)});
  const std::int64_t rtf = std::int64_t(image.bytes.size());
  image.Put(Cat({Text("{\\rtf1 hello}"), Noise(900, 3)}), 41, 0);
  image.Gap(1, 4);
  const std::int64_t jpeg = std::int64_t(image.bytes.size());
  image.Put(Jpeg(), 83);
  image.Gap(4, 5);
  const std::int64_t claimed = std::int64_t(image.bytes.size()) - wav;
  std::memcpy(&image.bytes[std::size_t(wav) + 4], Le32(std::uint32_t(claimed - 8)).data(), 4);
  std::memcpy(&image.bytes[std::size_t(wav) + 40], Le32(std::uint32_t(claimed - 44)).data(), 4);
  image.files.front().size = jpeg - rtf;  // to the next file
  image.files.insert(image.files.begin(), {wav, jpeg - wav, 200});
  // A TIFF whose thumbnail, a whole JPEG, starts a sector.
  const Bytes thumb = Jpeg();
  Bytes tiff = Cat({Text("II*\0"sv), Le32(8), Le16(2), Le16(513), Le16(4), Le32(1), Le32(512), Le16(514), Le16(4),
                    Le32(1), Le32(std::uint32_t(thumb.size())), Le32(0)});
  tiff = Cat({tiff, Noise(512 - tiff.size(), 6), thumb});
  image.Put(tiff, 87);
  image.Gap(3, 7);

  for (std::int32_t workers : {1, 8}) {
    SCOPED_TRACE(workers);
    std::int64_t inner = 0;
    const Records records = Search(image.bytes, workers, 1024, inner);
    EXPECT_EQ(inner, 1);  // the thumbnail
    ASSERT_EQ(records.size(), image.files.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      SCOPED_TRACE(image.files[i].offset);
      EXPECT_EQ(records[i], std::make_tuple(image.files[i].offset, image.files[i].size, image.files[i].typeId));
    }
  }
}

// Containers keep what they hold (a movie's frames, a song's cover, a raw photo's
// preview are theirs, hits dropped) and a file whose format holds in the bytes a
// container's structure gives no account of is listed: a JPEG written over a raw
// photo's strip is listed, and the photo, whose IFDs or preview after it show that its
// structure goes on, stays whole; a movie whose media data claims more than its
// samples ends where a JPEG after them starts.
TEST_F(CarvedEndsThreads, ContainersKeepTheirFilesAndListAFileOnlyWhereTheyGiveNoAccount) {
  std::vector<Bytes> frames;
  for (int i = 0; i < 8; ++i) frames.push_back(Jpeg(i % 3 == 1));
  Image image;
  image.Gap(2, 1);
  image.Put(MotionJpegMov(frames, true, 3), 170);
  image.Put(MotionJpegMov(frames, false, 6, true), 170);
  image.Gap(1, 2);
  image.Put(MotionJpegAvi(frames, 2), 524);
  image.Put(WavWithCover(5000, Jpeg()), 200);
  // Raw photos whose strip, at 1024 from their start, holds a JPEG now.
  for (const bool ifdsLast : {false, true}) {
    Bytes raw = TiffWithPreview(Jpeg(true), 6000, "NIKON CORPORATION", ifdsLast);
    const Bytes over = Jpeg();
    std::copy(over.begin(), over.end(), raw.begin() + 1024);
    image.Put(raw, 114);
    image.files.push_back({image.files.back().offset + 1024, std::int64_t(over.size()), 83});
  }
  image.Gap(2, 3);
  // A movie whose media data claims 5000 bytes past its samples, a JPEG there.
  const Bytes movie = MotionJpegMov({frames[0], frames[1]}, true, 1);
  const std::int64_t media = std::int64_t(movie.size()) -
                             (std::search(movie.begin(), movie.end(), std::begin("mdat"), std::end("mdat") - 1) -
                              movie.begin() - 4);
  const std::int64_t movieAt = std::int64_t(image.bytes.size());
  image.Put(MotionJpegMov({frames[0], frames[1]}, true, 1, false, std::uint32_t(media + 5000)), 170);
  image.Gap(1, 4);
  image.Put(Jpeg(), 83);
  image.files[image.files.size() - 2].size = image.files.back().offset - movieAt;
  image.Gap(12, 5);
  std::sort(image.files.begin(), image.files.end(), [](const Planted& a, const Planted& b) { return a.offset < b.offset; });

  for (std::int32_t workers : {1, 8}) {
    SCOPED_TRACE(workers);
    std::int64_t inner = 0;
    const Records records = Search(image.bytes, workers, 4096, inner);
    EXPECT_GE(inner, 3 + 1 + 2);  // at least the frames, the cover and the previews on sectors
    ASSERT_EQ(records.size(), image.files.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      SCOPED_TRACE(image.files[i].offset);
      EXPECT_EQ(records[i], std::make_tuple(image.files[i].offset, image.files[i].size, image.files[i].typeId));
    }
  }
}
