// The format walks that give a carved file its end, over small hand-built files:
// each finds the end its structure gives, and each damaged case (a length past the
// end, a loop of offsets, a 64-bit size, a length of 0xFFFFFFFF, a missing end
// record) stops without an end and without reading past the volume.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "search/FormatReader.h"
#include "search/FormatWalk.h"
#include "search/HeaderCheck.h"
#include "ContainerSamples.h"
#include "FormatSamples.h"

namespace {

using namespace samples;

// What a walk saw: its end, its type, and the bytes it read beyond the head.
struct Walked {
  FormatEnd end;
  std::int64_t bytesRead = 0;
  std::int64_t furthest = 0;  // one past the last byte read from the "volume"
};

// Walks `file` as the search does: the first `head` bytes are in hand, the rest is
// read in sectors from a volume that ends with the file (padded to a sector).
Walked WalkBytes(FormatKind kind, Bytes file, std::size_t head = 512) {
  const std::size_t size = file.size();
  file.resize((size + 511) / 512 * 512, 0);
  Walked w;
  std::vector<std::uint8_t> scratch;
  FormatReader reader(
      platform::Bytes(file.data(), std::min(head, file.size())), std::int64_t(file.size()),
      std::max<std::int64_t>(FormatMaxBytes(kind), 1),
      [&](std::int64_t position, std::uint8_t* out, std::size_t length) -> std::int64_t {
        EXPECT_EQ(position % 512, 0);
        EXPECT_EQ(length % 512, 0u);
        if (position < 0 || std::size_t(position) >= file.size()) return 0;
        const std::size_t n = std::min(length, file.size() - std::size_t(position));
        std::memcpy(out, file.data() + position, n);
        w.furthest = std::max<std::int64_t>(w.furthest, position + std::int64_t(n));
        return std::int64_t(n);
      },
      {}, scratch);
  w.end = WalkFormat(kind, reader);
  w.bytesRead = reader.BytesRead();
  EXPECT_LE(w.furthest, std::int64_t(file.size()));
  return w;
}

struct Case {
  const char* what;
  FormatKind kind;
  Bytes file;
  std::int64_t end;  // -1: no end
  std::size_t head = 512;
  std::vector<FileStretch> unchecked = {};  // what the walk could not check
};

}  // namespace

TEST(FormatWalk, EachFormatEndsWhereItsStructureSaysAndDamageStopsSafely) {
  const Bytes jpeg = Jpeg(), progressive = Jpeg(true), png = Png(), gif = Gif(), zip = Zip(), pdf = Pdf(),
              tar = Tar(), gz = Gzip(5000);
  const Bytes tiff = Tiff("Canon");
  const Bytes updated = Cat({pdf, PdfUpdate(pdf.size(), 45)});
  const Bytes mp4 = Cat({Box("ftyp", 16), Box("moov", 700), Box("free", 0), Box("mdat", 3000)});
  Bytes bigBox = Cat({Be32(1), Text("mdat"), Be32(0), Be32(16 + 100), Noise(100, 5)});
  // A camera's layout: the media data first, the movie box (boxes inside it) last.
  const Bytes moovLast = Cat({Box("ftyp", 16), Box("mdat", 3000),
                              BoxOf("moov", Cat({Box("mvhd", 100), BoxOf("trak", Box("tkhd", 84))}))});
  const Bytes moovLastDamaged = Cat({Box("ftyp", 16), Box("mdat", 3000), BoxOf("moov", Noise(300, 6))});
  // A TIFF's strip (and the bytes around it that no tag names) can't be checked.
  const std::vector<FileStretch> tiffStrip = {{68, 1094}};
  const Bytes wav = Wav(3000), tagged = Wav(3001, Chunk("LIST", Cat({Text("INFO"), Chunk("INAM", Text("tone"))})));
  const Bytes avi = Cat({Text("RIFF"), Le32(4 + 12 + 3 * 108 + 24), Text("AVI "),
                         Chunk("LIST", Cat({Text("movi"), Chunk("00dc", Noise(100, 1)), Chunk("00dc", Noise(100, 2)),
                                            Chunk("01wb", Noise(100, 3))})),
                         Chunk("idx1", Noise(16, 4))});
  const Bytes gz2 = Cat({gz, Gzip(700)});
  const Bytes preview = Jpeg(true), mpf = MpfJpeg(preview), mpfGap = MpfJpeg(preview, 512);
  // Motion-JPEG movies, the frames in chunks of three and one on a sector; the media
  // data of one claims 5000 bytes more than its samples.
  std::vector<Bytes> frames;
  for (int i = 0; i < 8; ++i) frames.push_back(Jpeg(i % 3 == 1));
  const Bytes movFirst = MotionJpegMov(frames, true, 5), movFirst64 = MotionJpegMov(frames, true, 5, true),
              movLast = MotionJpegMov(frames, false, 5);
  const std::int64_t media = std::int64_t(movFirst.size()) -
                             (std::search(movFirst.begin(), movFirst.end(), std::begin("mdat"), std::end("mdat") - 1) -
                              movFirst.begin() - 4);
  const Bytes movClaim = MotionJpegMov(frames, true, 5, false, std::uint32_t(media + 5000));
  const std::int64_t movEnd = std::int64_t(movFirst.size());
  // A WAV whose ID3 tag holds a cover; the same with the picture's frame overwritten,
  // and with a tag that claims more than its chunk.
  const Bytes song = WavWithCover(3000, Jpeg());
  const std::int64_t apic = std::search(song.begin(), song.end(), std::begin("APIC"), std::end("APIC") - 1) - song.begin();
  Bytes songBroken = song;
  std::memcpy(&songBroken[std::size_t(apic)], "apic", 4);
  const std::int64_t tagAt = std::int64_t(Wav(3000).size()) + 8;
  Bytes songLong = song;
  songLong[std::size_t(tagAt) + 6] = 0x7F;
  const Bytes camera = MotionJpegAvi(frames, 3);
  const Bytes listBroken = Wav(3001, Chunk("LIST", Cat({Text("INFO"), Chunk("INAM", Text("tone")), Fill(12, 0)})));
  const std::vector<Case> cases = {
      {"JPEG: segments, an Exif thumbnail, the scan to EOI", FormatKind::Jpeg, Cat({jpeg, Noise(3000, 1)}),
       std::int64_t(jpeg.size())},
      {"JPEG read from the volume beyond a small head", FormatKind::Jpeg, Cat({jpeg, Noise(3000, 1)}),
       std::int64_t(jpeg.size()), 0},
      {"progressive JPEG: the EOI after the last scan", FormatKind::Jpeg, Cat({progressive, Noise(900, 2)}),
       std::int64_t(progressive.size())},
      {"JPEG whose end was overwritten", FormatKind::Jpeg, Cat({Bytes(jpeg.begin(), jpeg.begin() + 1500),
                                                                {0xFF, 0xC4, 0xFF, 0xF0}, Noise(4000, 3)}),
       -1},
      {"JPEG whose segment length runs past the volume", FormatKind::Jpeg, Cat({{0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF},
                                                                               Noise(600, 4)}),
       -1},
      {"JPEG cut inside its scan", FormatKind::Jpeg, Bytes(jpeg.begin(), jpeg.end() - 3), -1},
      {"PNG: chunks to IEND", FormatKind::Png, Cat({png, Noise(700, 1)}), std::int64_t(png.size())},
      {"PNG chunk length 0xFFFFFFFF", FormatKind::Png,
       Cat({Bytes(png.begin(), png.begin() + 33), Be32(0xFFFFFFFF), Text("IDAT"), Noise(600, 2)}), -1},
      {"PNG whose IEND has a wrong CRC", FormatKind::Png, Cat({Bytes(png.begin(), png.end() - 1), {0}}), -1},
      {"GIF: blocks and sub-blocks to the trailer", FormatKind::Gif, Cat({gif, Noise(600, 1)}),
       std::int64_t(gif.size())},
      {"GIF without its trailer", FormatKind::Gif, Cat({Bytes(gif.begin(), gif.end() - 1), {0x99}}), -1},
      {"TIFF: the furthest structure an IFD references", FormatKind::Tiff, Cat({tiff, Noise(800, 1)}),
       std::int64_t(tiff.size()), 512, tiffStrip},
      {"big-endian TIFF", FormatKind::Tiff, Cat({Tiff("NIKON", 0, 300, true), Noise(800, 1)}),
       std::int64_t(tiff.size()), 512, tiffStrip},
      {"TIFF whose IFD chain loops back to IFD0", FormatKind::Tiff, Cat({Tiff("Canon", 8), Noise(800, 1)}),
       std::int64_t(tiff.size()), 512, tiffStrip},
      {"TIFF whose strip runs past the volume", FormatKind::Tiff, Tiff("Canon", 0, 0xFFFFFFF0u), -1},
      {"ZIP: entries, directory, end record and comment", FormatKind::Zip, Cat({zip, Noise(700, 1)}),
       std::int64_t(zip.size())},
      {"ZIP whose end record names another directory", FormatKind::Zip, Cat({Zip(512), Noise(700, 1)}), -1},
      {"ZIP whose comment runs past the volume", FormatKind::Zip,
       Cat({Bytes(zip.begin(), zip.end() - 13), Le16(0xFFFF), Text("zip comment")}), -1},
      {"ZIP placed back to back before another", FormatKind::Zip, Cat({zip, zip}), std::int64_t(zip.size())},
      {"PDF: the %%EOF after a startxref that points at xref", FormatKind::Pdf, Cat({pdf, Noise(700, 1)}),
       std::int64_t(pdf.size())},
      {"PDF placed back to back before another", FormatKind::Pdf, Cat({pdf, pdf}), std::int64_t(pdf.size())},
      {"PDF with an incremental update", FormatKind::Pdf, Cat({updated, Noise(700, 1)}), std::int64_t(updated.size())},
      {"PDF whose startxref points at no xref", FormatKind::Pdf, Cat({Pdf(3), Noise(700, 1)}), -1},
      {"WAV: its chunks, the data last and not checked", FormatKind::Riff, Cat({wav, Noise(2000, 1)}),
       std::int64_t(wav.size()), 512, {{44, std::int64_t(wav.size())}}},
      {"WAV with a tag list after its data: its chunks end where it ends", FormatKind::Riff,
       Cat({tagged, Noise(2000, 1)}), std::int64_t(tagged.size())},
      {"WAV with a tag list whose chunks stop holding inside it", FormatKind::Riff, Cat({listBroken, Noise(2000, 1)}),
       std::int64_t(listBroken.size()), 512,
       {{std::int64_t(listBroken.size()) - 16, std::int64_t(listBroken.size())}}},
      {"WAV whose last chunk is an ID3 tag with a cover picture", FormatKind::Riff, Cat({song, Noise(2000, 1)}),
       std::int64_t(song.size())},
      {"WAV whose ID3 tag's frames stop holding", FormatKind::Riff, Cat({songBroken, Noise(2000, 1)}),
       std::int64_t(song.size()), 512, {{apic, std::int64_t(song.size())}}},
      {"WAV whose ID3 tag claims more than its chunk", FormatKind::Riff, Cat({songLong, Noise(2000, 1)}),
       std::int64_t(song.size()), 512, {{tagAt, std::int64_t(song.size())}}},
      {"WAV whose RIFF size claims 1 GiB: the end where its chunks stop", FormatKind::Riff,
       Cat({Wav(3000, {}, 1u << 30), Noise(2000, 1)}), std::int64_t(wav.size()), 512, {{44, std::int64_t(wav.size())}}},
      {"WAV whose data size runs past the RIFF's end", FormatKind::Riff,
       Cat({Bytes(wav.begin(), wav.begin() + 40), Le32(90000), Noise(3000, 1), Noise(2000, 2)}),
       std::int64_t(wav.size()), 512, {{44, std::int64_t(wav.size())}}},
      {"RIFF whose chunks are noise", FormatKind::Riff, Cat({Text("RIFF"), Le32(1000), Text("WAVE"), Noise(2000, 1)}),
       -1},
      {"AVI: the movie list's chunks checked, the index last", FormatKind::Riff, Cat({avi, Noise(600, 5)}),
       std::int64_t(avi.size()), 512, {{std::int64_t(avi.size()) - 16, std::int64_t(avi.size())}}},
      {"AVI going on in an AVIX chunk", FormatKind::Riff,
       Cat({avi, Text("RIFF"), Le32(4 + 108), Text("AVIX"), Chunk("00dc", Noise(100, 6)), Text("RIFF"), Le32(100),
            Text("WAVE"), Noise(200, 3)}),
       std::int64_t(avi.size()) + 120, 512, {{std::int64_t(avi.size()) + 20, std::int64_t(avi.size()) + 120}}},
      {"RIFF size 0xFFFFFFFF past the volume", FormatKind::Riff, Cat({Text("RIFF"), Le32(0xFFFFFFFF), Text("WAVE")}),
       -1},
      {"Motion-JPEG AVI: its movie list, the index naming its chunks", FormatKind::Riff, Cat({camera, Noise(900, 4)}),
       std::int64_t(camera.size())},
      {"MOV with its movie box first: the samples fill the media data", FormatKind::IsoMedia,
       Cat({movFirst, Noise(900, 2)}), movEnd},
      {"MOV with 64-bit chunk offsets", FormatKind::IsoMedia, Cat({movFirst64, Noise(900, 2)}),
       std::int64_t(movFirst64.size())},
      {"MOV with its movie box last", FormatKind::IsoMedia, Cat({movLast, Noise(900, 2)}), std::int64_t(movLast.size())},
      {"MOV whose media data claims more than its samples", FormatKind::IsoMedia, Cat({movClaim, Noise(5900, 2)}),
       movEnd + 5000, 512, {{movEnd, movEnd + 5000}}},
      {"MP4: the top-level boxes, the media data last and not checked", FormatKind::IsoMedia,
       Cat({mp4, Noise(900, 2)}), std::int64_t(mp4.size()), 512, {{748, std::int64_t(mp4.size())}}},
      {"MP4 with a 64-bit box size", FormatKind::IsoMedia, Cat({Box("ftyp", 16), Box("moov", 100), bigBox, Noise(50, 3)}),
       std::int64_t(24 + 108 + bigBox.size()), 512, {{24 + 108 + 16, std::int64_t(24 + 108 + bigBox.size())}}},
      {"MOV with its movie box last, the boxes inside it filling it", FormatKind::IsoMedia,
       Cat({moovLast, Noise(900, 2)}), std::int64_t(moovLast.size())},
      {"MOV whose last movie box holds no boxes", FormatKind::IsoMedia, Cat({moovLastDamaged, Noise(900, 2)}),
       std::int64_t(moovLastDamaged.size()), 512, {{24 + 3008 + 8, std::int64_t(moovLastDamaged.size())}}},
      {"MP4 box with a 64-bit size past the volume", FormatKind::IsoMedia,
       Cat({Box("ftyp", 16), Box("moov", 100), Be32(1), Text("mdat"), Be32(0x10), Be32(0), Noise(60, 4)}), -1},
      {"MP4 without a movie box", FormatKind::IsoMedia, Cat({Box("ftyp", 16), Box("mdat", 100), Noise(60, 4)}), -1},
      {"MP4 whose last box runs to an unknown end", FormatKind::IsoMedia,
       Cat({Box("ftyp", 16), Box("moov", 100), Be32(0), Text("mdat"), Noise(60, 4)}), -1},
      {"tar: headers by their sizes, the end blocks, the record padding", FormatKind::Tar,
       Cat({tar, Fill(10240 - tar.size(), 0), Noise(600, 1)}), 10240},
      {"tar without its record padding", FormatKind::Tar, Cat({tar, Noise(600, 1)}), std::int64_t(tar.size())},
      {"tar whose member size runs past the volume", FormatKind::Tar, Cat({TarHeader("a", 1ull << 40), Noise(600, 1)}),
       -1},
      {"tar with a damaged header", FormatKind::Tar, Cat({TarHeader("a", 1), Fill(511, 1), Noise(512, 2)}), -1},
      {"gzip: the deflate stream and its trailer", FormatKind::Gzip, Cat({gz, Noise(900, 1)}), std::int64_t(gz.size())},
      {"gzip cut short", FormatKind::Gzip, Bytes(gz.begin(), gz.end() - 6), -1},
      {"gzip of two members", FormatKind::Gzip, Cat({gz2, Noise(900, 1)}), std::int64_t(gz2.size())},
      {"gzip whose second member is cut short", FormatKind::Gzip, Cat({gz, Bytes(gz.begin(), gz.end() - 6)}),
       std::int64_t(gz.size())},
      {"JPEG with an MP index: the preview after it belongs to it", FormatKind::Jpeg, Cat({mpf, Noise(900, 1)}),
       std::int64_t(mpf.size())},
      {"JPEG with an MP index and bytes before its preview", FormatKind::Jpeg, Cat({mpfGap, Noise(900, 1)}),
       std::int64_t(mpfGap.size()), 512,
       {{std::int64_t(mpfGap.size() - preview.size() - 512), std::int64_t(mpfGap.size() - preview.size())}}},
      {"JPEG whose MP index points at no JPEG", FormatKind::Jpeg, Cat({MpfJpeg(preview, 0, 100), Noise(900, 1)}),
       std::int64_t(mpf.size() - preview.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Walked w = WalkBytes(c.kind, c.file, c.head);
    EXPECT_EQ(w.end.end, c.end);
    EXPECT_EQ(w.end.unchecked, c.unchecked);
    // Each byte read once: sequential walks read no more than the volume holds past
    // the bytes in hand (the TIFF, PDF and ZIP look-ups, and a movie's sample tables,
    // may read a sector again).
    const std::int64_t padded = std::int64_t((c.file.size() + 511) / 512 * 512);
    const std::int64_t inHand = std::min<std::int64_t>(padded, std::int64_t(c.head));
    if (c.kind != FormatKind::Tiff && c.kind != FormatKind::Pdf && c.kind != FormatKind::Zip &&
        c.kind != FormatKind::IsoMedia) {
      EXPECT_LE(w.bytesRead, padded - inHand);
    } else {
      EXPECT_LE(w.bytesRead, padded - inHand + 2048);
    }
  }
}

TEST(FormatWalk, TiffMakeTagChoosesTheCameraRawType) {
  const std::vector<std::pair<std::string_view, std::int32_t>> makes = {
      {"NIKON CORPORATION", 114}, {"PENTAX Corporation", 116}, {"SONY", 118}, {"Canon", 87}, {"", 87}};
  for (const auto& [make, type] : makes) {
    SCOPED_TRACE(std::string(make));
    const Walked w = WalkBytes(FormatKind::Tiff, Tiff(make.empty() ? "\0" : make));
    EXPECT_TRUE(w.end.Found());
    EXPECT_EQ(w.end.typeId, type);
  }
}

TEST(FormatWalk, AStopEndsAWalkAndTheLimitIsNeverPassed) {
  // A JPEG scan that never ends: the walk reads to the limit and stops there.
  const std::size_t jpegBytes = Jpeg().size();
  Bytes endless = Cat({Jpeg(), Noise(1 << 20, 5)});
  endless.resize(endless.size() / 512 * 512);
  // Its EOI (and the fill byte before it) overwritten: the scan goes on.
  for (std::size_t i = jpegBytes - 3; i < jpegBytes; ++i) endless[i] = 0x12;
  std::vector<std::uint8_t> scratch;
  std::int64_t furthest = 0;
  auto read = [&](std::int64_t position, std::uint8_t* out, std::size_t length) -> std::int64_t {
    const std::size_t n = std::min(length, endless.size() - std::size_t(position));
    std::memcpy(out, endless.data() + position, n);
    furthest = std::max<std::int64_t>(furthest, position + std::int64_t(n));
    return std::int64_t(n);
  };
  {
    FormatReader reader(platform::Bytes(endless.data(), 512), std::int64_t(endless.size()), 300000, read, {},
                        scratch);
    EXPECT_FALSE(WalkJpeg(reader).Found());
    EXPECT_LE(furthest, 300000 + 512);
  }
  int calls = 0;
  FormatReader stopped(platform::Bytes(endless.data(), 512), std::int64_t(endless.size()),
                       std::int64_t(endless.size()), read, [&] { return ++calls < 3; }, scratch);
  EXPECT_FALSE(WalkJpeg(stopped).Found());
  EXPECT_TRUE(stopped.Stopped());
}

// ---- Header checks of the two-byte signatures -------------------------------------------

namespace {

bool Holds(bool (*check)(FormatReader&), Bytes bytes) {
  bytes.resize(std::max<std::size_t>(bytes.size(), 1024), 0);
  std::vector<std::uint8_t> scratch;
  FormatReader reader(platform::Bytes(bytes), std::int64_t(bytes.size()), std::int64_t(bytes.size()), {}, {},
                      scratch);
  return check(reader);
}

Bytes DosHeader(std::uint16_t lastPage, std::uint16_t pages, std::uint16_t relocations, std::uint16_t paragraphs,
                std::uint16_t table, std::uint32_t newHeader = 0) {
  Bytes h = Cat({Text("MZ"), Le16(lastPage), Le16(pages), Le16(relocations), Le16(paragraphs), Le16(0), Le16(0xFFFF),
                 Le16(0), Le16(0xB8), Le16(0), Le16(0), Le16(0), Le16(table), Le16(0)});
  h.resize(64, 0);
  std::memcpy(&h[60], Le32(newHeader).data(), 4);
  return h;
}

Bytes ArjHeader(bool goodCrc) {
  Bytes basic = Cat({{30, 11, 1, 2, 0x10, 0, 2, 0}, Le32(0x52A1C000), Le32(0), Le32(0), Le32(0), Le32(0), Le16(0),
                     Le16(0), Text("archive.arj"), {0}, {0}});
  const std::uint32_t crc = crc32(0, basic.data(), uInt(basic.size())) ^ (goodCrc ? 0 : 1);
  return Cat({{0x60, 0xEA}, Le16(std::uint32_t(basic.size())), basic, Le32(crc), Le16(0)});
}

// HA: the count, then an entry: type (version 2, method), packed and original
// lengths, CRC, time, path, name, machine data.
Bytes HaArchive(std::uint8_t type, std::uint32_t packed, std::uint32_t original, std::string_view name) {
  return Cat({Text("HA"), Le16(1), {type}, Le32(packed), Le32(original), Le32(0x1234), Le32(0x5000), {0},
              Text(name), {0}, {2, 1, 0x20}});
}

}  // namespace

TEST(HeaderCheck, TwoByteSignaturesNeedAHeaderThatHolds) {
  Bytes pe = DosHeader(0x90, 3, 0, 4, 0x40, 0x80);
  pe.resize(0x80, 0);
  pe = Cat({pe, Text("PE\0\0"sv)});
  Bytes ne = DosHeader(0x90, 3, 0, 4, 0x40, 0x80);
  ne.resize(0x80, 0);
  ne = Cat({ne, Text("NE")});
  Bytes bogusNew = DosHeader(0x90, 3, 0, 4, 0x40, 0x80);
  bogusNew.resize(0x80, 0);
  bogusNew = Cat({bogusNew, Text("XY")});
  // A PE whose DOS fields are all zero still runs (the loader reads only the offset).
  Bytes bare = Cat({Text("MZ"), Fill(58, 0), Le32(0x40), Text("PE\0\0"sv)});
  const struct {
    const char* what;
    bool (*check)(FormatReader&);
    Bytes bytes;
    bool holds;
  } cases[] = {
      {"plain DOS program, no new header", DosExecutableHeaderHolds, DosHeader(0x1F0, 20, 2, 3, 0x1C), true},
      {"DOS program with room for a new header left zero", DosExecutableHeaderHolds, DosHeader(0x90, 3, 0, 4, 0x40),
       true},
      {"Windows program (PE)", DosExecutableHeaderHolds, pe, true},
      {"Windows 3 program (NE)", DosExecutableHeaderHolds, ne, true},
      {"PE with zero DOS fields", DosExecutableHeaderHolds, bare, true},
      {"new header offset at no header", DosExecutableHeaderHolds, bogusNew, false},
      {"last page bytes over 511", DosExecutableHeaderHolds, DosHeader(600, 3, 0, 4, 0x40), false},
      {"no pages", DosExecutableHeaderHolds, DosHeader(0, 0, 0, 4, 0x40), false},
      {"header larger than the program", DosExecutableHeaderHolds, DosHeader(0, 1, 0, 40, 0x40), false},
      {"relocations outside the header", DosExecutableHeaderHolds, DosHeader(0, 8, 40, 4, 0x40), false},
      {"random bytes after MZ", DosExecutableHeaderHolds, Cat({Text("MZ"), Noise(200, 1)}), false},
      {"gzip, deflate", GzipHeaderHolds, Cat({{0x1F, 0x8B, 8, 0x08}, Fill(6, 0)}), true},
      {"gzip, method 7", GzipHeaderHolds, Cat({{0x1F, 0x8B, 7, 0}, Fill(6, 0)}), false},
      {"gzip, reserved flag", GzipHeaderHolds, Cat({{0x1F, 0x8B, 8, 0x20}, Fill(6, 0)}), false},
      {"ARJ with its CRC", ArjHeaderHolds, ArjHeader(true), true},
      {"ARJ with a wrong CRC", ArjHeaderHolds, ArjHeader(false), false},
      {"ARJ, random bytes", ArjHeaderHolds, Cat({{0x60, 0xEA}, Noise(300, 2)}), false},
      {"HA, stored file", HaHeaderHolds, HaArchive(0x20, 10, 10, "readme.txt"), true},
      {"HA, compressed file", HaHeaderHolds, HaArchive(0x22, 6, 10, "readme.txt"), true},
      {"HA, folder", HaHeaderHolds, HaArchive(0x2E, 0, 0, "docs"), true},
      {"HA, stored with unequal lengths", HaHeaderHolds, HaArchive(0x20, 6, 10, "readme.txt"), false},
      {"HA, unknown method", HaHeaderHolds, HaArchive(0x27, 6, 10, "readme.txt"), false},
      {"HA, no name", HaHeaderHolds, HaArchive(0x22, 6, 10, ""), false},
      {"HA, random bytes", HaHeaderHolds, Cat({Text("HA"), Noise(300, 3)}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Holds(c.check, c.bytes), c.holds);
  }
  // Types without a check always hold.
  EXPECT_TRUE(Holds([](FormatReader& r) { return HeaderIsPossible(47, r); }, Text("anything")));
}

TEST(FormatReader, ReadsEachByteOnceAcrossTheHeadsEndAndNeverPastTheVolume) {
  const Bytes file = Noise(8192, 3);
  std::vector<std::uint8_t> scratch;
  std::vector<std::pair<std::int64_t, std::size_t>> reads;
  auto read = [&](std::int64_t position, std::uint8_t* out, std::size_t length) -> std::int64_t {
    reads.emplace_back(position, length);
    EXPECT_LE(position + std::int64_t(length), std::int64_t(file.size()));
    std::memcpy(out, file.data() + position, length);
    return std::int64_t(length);
  };
  FormatReader r(platform::Bytes(file.data(), 1024), std::int64_t(file.size()), 6000, read, {}, scratch);
  // A byte just past the head, then a pair across its end, then on to the limit.
  ASSERT_NE(r.Get(1024, 1), nullptr);
  const std::uint8_t* pair = r.Get(1023, 2);
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(std::memcmp(pair, file.data() + 1023, 2), 0);
  std::int64_t at = 1025;
  while (true) {
    const platform::Bytes s = r.Span(at);
    if (s.empty()) break;
    EXPECT_EQ(std::memcmp(s.data(), file.data() + at, s.size()), 0);
    at += std::int64_t(s.size());
  }
  EXPECT_EQ(at, 6000);  // the limit
  EXPECT_EQ(r.Get(5999, 2), nullptr);
  std::uint8_t back[4];
  EXPECT_TRUE(r.Peek(100, back, 4));  // in the head: no read
  EXPECT_EQ(std::memcmp(back, file.data() + 100, 4), 0);
  std::int64_t total = 0;
  for (auto [position, length] : reads) total += std::int64_t(length);
  EXPECT_LE(total, 6144 - 1024);  // the sectors up to the limit past the head, once
}

// A damaged file costs little: a walk gives up within a bounded stretch of bytes
// instead of searching the rest of the volume for an end.
TEST(FormatWalk, ADamagedFileCostsLittle) {
  const Bytes noise = Noise(std::size_t(80) << 20, 7);
  const Bytes zip = Zip(), jpeg = Jpeg(), gz = Gzip(100);
  Bytes streamed = Bytes(zip.begin(), zip.begin() + 30 + 5);
  streamed[6] = 8;  // sizes after the data, in a descriptor that never comes
  const struct {
    const char* what;
    FormatKind kind;
    Bytes head;
    std::int64_t most;  // bytes read at most
  } cases[] = {
      {"PDF header, then noise", FormatKind::Pdf, Text("%PDF-1.4\n"), 4096},
      {"PDF whose objects stop", FormatKind::Pdf, Text("%PDF-1.4\n1 0 obj\n<< >>\nendobj\n"), (34 << 20) + 4096},
      {"ZIP entry whose descriptor never comes", FormatKind::Zip, streamed, (66 << 20)},
      {"JPEG header, then noise", FormatKind::Jpeg, Bytes(jpeg.begin(), jpeg.begin() + 30), 4096},
      {"gzip header, then noise", FormatKind::Gzip, Bytes(gz.begin(), gz.begin() + 12), 1 << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Walked w = WalkBytes(c.kind, Cat({c.head, noise}));
    EXPECT_FALSE(w.end.Found());
    EXPECT_LE(w.bytesRead, c.most);
  }
}

// A small file read from the volume costs little more than its own bytes, however
// much the volume holds after it; a large one is read in runs that grow.
TEST(FormatReader, ReadsLittleBeyondASmallFile) {
  const Bytes jpeg = Jpeg();
  const Walked small = WalkBytes(FormatKind::Jpeg, Cat({jpeg, Noise(std::size_t(4) << 20, 1)}), 0);
  EXPECT_EQ(small.end.end, std::int64_t(jpeg.size()));
  EXPECT_LE(small.bytesRead, std::int64_t(jpeg.size()) + FormatReader::kFirstFill);
  const Bytes gz = Gzip(std::size_t(3) << 20);
  const Walked large = WalkBytes(FormatKind::Gzip, Cat({gz, Noise(std::size_t(4) << 20, 2)}), 0);
  EXPECT_EQ(large.end.end, std::int64_t(gz.size()));
  EXPECT_LE(large.bytesRead, std::int64_t(gz.size()) + std::int64_t(FormatReader::kWindowBytes));
}

namespace {

// A little-endian TIFF of one IFD at 8 whose entries are given; `data` follows it.
Bytes TiffOf(const std::vector<std::array<std::uint32_t, 4>>& entries, const Bytes& data = {}) {
  Bytes out = Cat({Text("II*\0"sv), Le32(8), Le16(std::uint32_t(entries.size()))});
  for (const auto& [tag, type, count, value] : entries) out = Cat({out, Le16(tag), Le16(type), Le32(count), Le32(value)});
  return Cat({out, Le32(0), data});
}
constexpr std::uint32_t IfdEnd(std::size_t entries) { return std::uint32_t(8 + 2 + 12 * entries + 4); }

}  // namespace

// Thumbnails and JPEG strips are checked where the offsets put them; the work of a
// walk stays bounded whatever its IFDs name: IFD offsets by the thousand, strip
// tags repeated in every entry, a chain of more IFDs than the limit.
TEST(FormatWalk, TiffWalkChecksJpegDataAndStaysBounded) {
  const Bytes jpeg = Jpeg();
  const Bytes thumb = TiffOf({{513, 4, 1, IfdEnd(2)}, {514, 4, 1, std::uint32_t(jpeg.size())}}, jpeg);
  Walked w = WalkBytes(FormatKind::Tiff, Cat({thumb, Noise(700, 1)}));
  EXPECT_EQ(w.end.end, std::int64_t(thumb.size()));
  EXPECT_TRUE(w.end.unchecked.empty());
  // A JPEG-compressed strip (compression 7) whose end was overwritten is not checked.
  Bytes broken = TiffOf({{259, 3, 1, 7}, {273, 4, 1, IfdEnd(3)}, {279, 4, 1, std::uint32_t(jpeg.size())}}, jpeg);
  broken[broken.size() - 1] = 0;
  w = WalkBytes(FormatKind::Tiff, broken);
  EXPECT_EQ(w.end.end, std::int64_t(broken.size()));
  EXPECT_EQ(w.end.unchecked, (std::vector<FileStretch>{{IfdEnd(3), std::int64_t(broken.size())}}));

  // Thousands of SubIFD offsets, each another IFD.
  const std::uint32_t many = 5000;
  Bytes offsets;
  for (std::uint32_t i = 0; i < many; ++i) offsets = Cat({offsets, Le32(IfdEnd(1) + 4 * many + 14 * i)});
  Bytes subIfds;
  for (std::uint32_t i = 0; i < many; ++i) subIfds = Cat({subIfds, Le16(1), Le16(254), Le16(4), Le32(1), Le32(0)});
  w = WalkBytes(FormatKind::Tiff, TiffOf({{330, 4, many, IfdEnd(1)}}, Cat({offsets, subIfds})));
  EXPECT_FALSE(w.end.Found());
  EXPECT_LE(w.bytesRead, 64 << 10);
  // A chain of 600 IFDs, each naming the next.
  Bytes chain = Cat({Text("II*\0"sv), Le32(8)});
  for (std::uint32_t i = 0; i < 600; ++i) chain = Cat({chain, Le16(1), Le16(254), Le16(4), Le32(1), Le32(0), Le32(8 + 18 * (i + 1))});
  w = WalkBytes(FormatKind::Tiff, chain);
  EXPECT_FALSE(w.end.Found());
  // Every entry a strip tag naming the same 1 MB array: read once, not per entry.
  const std::uint32_t strips = 1u << 18;
  std::vector<std::array<std::uint32_t, 4>> repeated(4096, {273, 4, strips, IfdEnd(4096)});
  repeated[4095] = {279, 4, strips, IfdEnd(4096)};
  w = WalkBytes(FormatKind::Tiff, TiffOf(repeated, Fill(4 * strips, 0)));
  EXPECT_TRUE(w.end.Found());
  EXPECT_LE(w.bytesRead, 3 * 4 * std::int64_t(strips));
}

// More unchecked stretches than a file keeps: the shortest checked stretches
// between them are taken in (the first of equal ones first) until 64 are left,
// as taking them in one at a time would. Also fast for a TIFF's 100,000.
TEST(FormatWalk, ManyUncheckedStretchesJoinAcrossTheShortestCheckedOnes) {
  const auto oneAtATime = [](std::vector<FileStretch> gaps) {
    while (gaps.size() > FormatEnd::kMaxUnchecked) {
      std::size_t best = 0;
      for (std::size_t i = 1; i + 1 < gaps.size(); ++i)
        if (gaps[i + 1].from - gaps[i].to < gaps[best + 1].from - gaps[best].to) best = i;
      gaps[best].to = gaps[best + 1].to;
      gaps.erase(gaps.begin() + std::ptrdiff_t(best) + 1);
    }
    return gaps;
  };
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return std::int64_t((seed >> 8) % range);
  };
  for (const std::size_t count : {10u, 64u, 65u, 200u, 3000u}) {
    // Checked stretches of few distinct lengths (many ties) with gaps between.
    std::vector<FileStretch> checked;
    std::int64_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
      at += 1 + next(5);
      const std::int64_t length = 1 + next(4);
      checked.push_back({at, at + length});
      at += length;
    }
    const std::int64_t end = at + 3;
    const std::vector<FileStretch> all = UncheckedStretches(checked, end);  // under 65: none joined
    ASSERT_EQ(all.size(), std::min<std::size_t>(count + 1, FormatEnd::kMaxUnchecked)) << count;
    std::vector<FileStretch> gaps;
    at = 0;
    for (const FileStretch& c : checked) {
      gaps.push_back({at, c.from});
      at = c.to;
    }
    gaps.push_back({at, end});
    const std::vector<FileStretch> want = oneAtATime(gaps);
    ASSERT_EQ(all.size(), want.size()) << count;
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(all[i].from, want[i].from) << count << " " << i;
      EXPECT_EQ(all[i].to, want[i].to) << count << " " << i;
    }
  }
  // A TIFF's worth of stretches is joined without a pass per stretch.
  std::vector<FileStretch> many;
  for (std::int64_t i = 0; i < 100000; ++i) many.push_back({i * 10 + 1, i * 10 + 5});
  EXPECT_EQ(UncheckedStretches(many, 1000000).size(), FormatEnd::kMaxUnchecked);
}

// A raw photo's JPEG preview where its IFD puts it is the photo's own, with the zeros
// a camera pads it with; the raw strip is only claimed. With the IFDs after the data
// the photo's verified structure reaches its end.
TEST(FormatWalk, TiffPreviewsAreCheckedAndTheRawDataIsNot) {
  const Bytes preview = Jpeg();
  for (const bool ifdsLast : {false, true}) {
    SCOPED_TRACE(ifdsLast);
    const Bytes nef = TiffWithPreview(preview, 3000, "NIKON CORPORATION", ifdsLast);
    const std::int64_t previewAt =
        std::search(nef.begin(), nef.end(), preview.begin(), preview.begin() + 64) - nef.begin();
    ASSERT_EQ(previewAt % 512, 0);
    const Walked w = WalkBytes(FormatKind::Tiff, Cat({nef, Noise(900, 1)}));
    EXPECT_EQ(w.end.end, std::int64_t(nef.size()));
    EXPECT_EQ(w.end.typeId, 114);
    // The raw strip (and the unused bytes before the preview) unchecked.
    const std::int64_t rawAt = ifdsLast ? 8 : 8 + 126 + 78 + 18;  // after the header, or the IFDs and the Make text
    ASSERT_FALSE(w.end.unchecked.empty());
    EXPECT_EQ(w.end.unchecked.front(), (FileStretch{rawAt, previewAt}));
    EXPECT_EQ(w.end.VerifiedReach(), std::int64_t(nef.size()));
  }
  // A thumbnail whose byte count takes in zeros after its EOI.
  const Bytes padded = Cat({preview, Fill(40, 0)});
  const Bytes tiff = Cat({Text("II*\0"sv), Le32(8), Le16(2), Le16(513), Le16(4), Le32(1), Le32(8 + 2 + 24 + 4),
                          Le16(514), Le16(4), Le32(1), Le32(std::uint32_t(padded.size())), Le32(0), padded});
  const Walked w = WalkBytes(FormatKind::Tiff, Cat({tiff, Noise(900, 2)}));
  EXPECT_EQ(w.end.end, std::int64_t(tiff.size()));
  EXPECT_TRUE(w.end.unchecked.empty());
}

// Sample tables are read in blocks within a budget, never held whole: a table of a
// million chunks apart from each other, entries claiming more than their boxes hold,
// and samples of 4 GB each, end without reading past the volume, with the samples
// that lie in the media data checked and the stretches kept few.
TEST(FormatWalk, SampleTablesStayBoundedWhateverTheySay) {
  // A movie box of one track whose sample table is `stbl`, then media data of `media` bytes.
  auto movie = [](const Bytes& stbl, std::size_t media) {
    const Bytes moov = BoxOf("moov", BoxOf("trak", BoxOf("mdia", BoxOf("minf", BoxOf("stbl", stbl)))));
    return Cat({BoxOf("ftyp", Text("isom\0\0\0\0"sv)), moov, Be32(std::uint32_t(8 + media)), Text("mdat"),
                Noise(media, 3)});
  };
  auto table = [](std::string_view type, std::initializer_list<std::uint32_t> fields, const Bytes& entries = {}) {
    Bytes body = Be32(0);
    for (std::uint32_t f : fields) body = Cat({body, Be32(f)});
    return BoxOf(type, Cat({body, entries}));
  };
  // A million one-byte samples, one a chunk, a byte apart (the offsets of a movie
  // whose media data starts at `media`).
  constexpr std::uint32_t kChunks = 1 << 20;
  auto manyChunks = [&](std::size_t media) {
    Bytes offsets(4 * std::size_t(kChunks));
    for (std::uint32_t i = 0; i < kChunks; ++i) {
      const std::uint32_t at = std::uint32_t(media + 2 * i);
      offsets[4 * i] = std::uint8_t(at >> 24), offsets[4 * i + 1] = std::uint8_t(at >> 16);
      offsets[4 * i + 2] = std::uint8_t(at >> 8), offsets[4 * i + 3] = std::uint8_t(at);
    }
    return movie(Cat({table("stsc", {1}, Cat({Be32(1), Be32(1), Be32(1)})), table("stsz", {1, kChunks}),
                      table("stco", {kChunks}, offsets)}),
                 2 * std::size_t(kChunks));
  };
  const Bytes many = manyChunks(manyChunks(0).size() - 2 * std::size_t(kChunks));
  Walked w = WalkBytes(FormatKind::IsoMedia, many);
  EXPECT_EQ(w.end.end, std::int64_t(many.size()));
  EXPECT_EQ(w.end.unchecked.size(), FormatEnd::kMaxUnchecked);
  EXPECT_LE(w.bytesRead, std::int64_t(many.size()) * 2);
  // Counts past what the boxes hold: no table, the media data unchecked.
  const Bytes lying = movie(Cat({table("stsc", {0xFFFFFFF0u}), table("stsz", {0, 0xFFFFFFF0u}),
                                 table("stco", {0xFFFFFFF0u})}),
                            4000);
  w = WalkBytes(FormatKind::IsoMedia, lying);
  EXPECT_EQ(w.end.end, std::int64_t(lying.size()));
  EXPECT_EQ(w.end.unchecked, (std::vector<FileStretch>{{std::int64_t(lying.size()) - 4000, std::int64_t(lying.size())}}));
  // Samples of 4 GB each, four billion of them to a chunk: the media data is theirs.
  const Bytes huge = movie(Cat({table("stsc", {1}, Cat({Be32(1), Be32(0xFFFFFFFFu), Be32(1)})),
                                table("stsz", {0xFFFFFFFFu, 0xFFFFFFFFu}), table("co64", {1}, Cat({Be32(0), Be32(0)}))}),
                           4000);
  w = WalkBytes(FormatKind::IsoMedia, huge);
  EXPECT_EQ(w.end.end, std::int64_t(huge.size()));
  EXPECT_TRUE(w.end.unchecked.empty());
}
