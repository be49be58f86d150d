#pragma once
// Containers that hold whole files, built byte by byte in the layouts the tools that
// make them write: Motion-JPEG movies (QuickTime with its movie box before or after
// the media data, AVI with its index), a WAV whose ID3 tag holds a cover picture, a
// tar and a zip of pictures, a TIFF with a JPEG preview. Each is built around whole
// JPEGs given to it, and puts one of them on a 512-byte boundary from its own start
// (`aligned`), where the signature search meets it. The planted-files tests, the
// walks' table test and the carving benchmark plant them.

#include <zlib.h>

#include <string>
#include <vector>

#include "FormatSamples.h"

namespace samples {

// Zeros that make `at` bytes a multiple of 512 (none when it is one).
inline std::size_t ToSector(std::size_t at) { return (512 - at % 512) % 512; }

inline Bytes FullBox(std::string_view type, std::uint32_t versionFlags, const Bytes& body) {
  return BoxOf(type, Cat({Be32(versionFlags), body}));
}

// A QuickTime movie of Motion-JPEG frames, 10 a second, in chunks of three samples
// (the last chunk holds what is left): the file type, the movie box (movie header,
// one video track whose sample table gives chunk offsets, sample sizes and samples per
// chunk) before the media data with `movieFirst` (as a fast start writes it), else
// after it (as a camera writes it). Frame `aligned` starts a sector: the frame before
// it carries zeros after its EOI, counted in its sample size. `wide64`: chunk offsets
// of 64 bits (co64). `claim`: a media data size that replaces the real one (0: none).
inline Bytes MotionJpegMov(const std::vector<Bytes>& frames, bool movieFirst, std::size_t aligned,
                           bool wide64 = false, std::uint32_t claim = 0) {
  const std::uint32_t count = std::uint32_t(frames.size());
  const std::uint32_t chunks = (count + 2) / 3;
  const Bytes ftyp = BoxOf("ftyp", Cat({Text("qt  "), Be32(0x200), Text("qt  ")}));
  auto movie = [&](const std::vector<std::uint32_t>& sizes, const std::vector<std::uint64_t>& offsets) {
    Bytes sizeTable, offsetTable;
    for (std::uint32_t s : sizes) sizeTable = Cat({sizeTable, Be32(s)});
    for (std::uint64_t o : offsets)
      offsetTable = Cat({offsetTable, wide64 ? Cat({Be32(std::uint32_t(o >> 32)), Be32(std::uint32_t(o))})
                                             : Be32(std::uint32_t(o))});
    Bytes stsc = Cat({Be32(1), Be32(3), Be32(1)});
    std::uint32_t entries = 1;
    if (count % 3 != 0 && chunks > 1) {
      stsc = Cat({stsc, Be32(chunks), Be32(count % 3), Be32(1)});
      ++entries;
    } else if (count < 3) {
      stsc = Cat({Be32(1), Be32(count), Be32(1)});
    }
    const Bytes jpegEntry = Cat({Be32(86), Text("jpeg"), Fill(6, 0), Be16(1), Fill(16, 0), Be16(160), Be16(120),
                                 Be32(0x00480000), Be32(0x00480000), Be32(0), Be16(1), Fill(32, 0), Be16(24),
                                 Be16(0xFFFF)});
    const Bytes stbl = BoxOf("stbl", Cat({FullBox("stsd", 0, Cat({Be32(1), jpegEntry})),
                                          FullBox("stts", 0, Cat({Be32(1), Be32(count), Be32(100)})),
                                          FullBox("stsc", 0, Cat({Be32(entries), stsc})),
                                          FullBox("stsz", 0, Cat({Be32(0), Be32(count), sizeTable})),
                                          FullBox(wide64 ? "co64" : "stco", 0, Cat({Be32(chunks), offsetTable}))}));
    const Bytes minf = BoxOf("minf", Cat({FullBox("vmhd", 1, Fill(8, 0)),
                                          BoxOf("dinf", FullBox("dref", 0, Cat({Be32(1), FullBox("url ", 1, {})}))),
                                          stbl}));
    const Bytes mdia = BoxOf("mdia", Cat({FullBox("mdhd", 0, Cat({Be32(0), Be32(0), Be32(1000), Be32(count * 100), Be32(0)})),
                                          FullBox("hdlr", 0, Cat({Be32(0), Text("vide"), Fill(12, 0), Text("video\0"sv)})),
                                          minf}));
    const Bytes tkhd = FullBox("tkhd", 3, Cat({Be32(0), Be32(0), Be32(1), Be32(0), Be32(count * 100), Fill(8, 0),
                                               Fill(8, 0), Be32(0x00010000), Fill(12, 0), Be32(0x00010000),
                                               Fill(12, 0), Be32(0x40000000), Be32(160 << 16),
                                               Be32(120 << 16)}));
    const Bytes mvhd = FullBox("mvhd", 0, Cat({Be32(0), Be32(0), Be32(1000), Be32(count * 100), Be32(0x00010000),
                                               Be16(0x0100), Fill(10, 0), Be32(0x00010000), Fill(12, 0),
                                               Be32(0x00010000), Fill(12, 0), Be32(0x40000000), Fill(24, 0), Be32(2)}));
    return BoxOf("moov", Cat({mvhd, BoxOf("trak", Cat({tkhd, mdia}))}));
  };
  // The layout first (the movie box's size does not depend on the values in it).
  std::vector<std::uint32_t> sizes(count);
  std::vector<std::uint64_t> offsets(chunks);
  for (std::uint32_t i = 0; i < count; ++i) sizes[i] = std::uint32_t(frames[i].size());
  const std::size_t movieBytes = movie(sizes, offsets).size();
  const std::size_t wide = 8, mdatHeader = 8;
  const std::size_t data = ftyp.size() + (movieFirst ? movieBytes : 0) + wide + mdatHeader;
  std::size_t at = data;
  Bytes media;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i == aligned && i > 0) {
      const std::size_t pad = ToSector(at);
      media = Cat({media, Fill(pad, 0)});
      sizes[i - 1] += std::uint32_t(pad);
      at += pad;
    }
    if (i % 3 == 0) offsets[i / 3] = at;
    media = Cat({media, frames[i]});
    at += frames[i].size();
  }
  const Bytes mdat = Cat({Be32(claim ? claim : std::uint32_t(mdatHeader + media.size())), Text("mdat"), media});
  const Bytes moov = movie(sizes, offsets);
  const Bytes wideBox = Cat({Be32(8), Text("wide")});
  return movieFirst ? Cat({ftyp, moov, wideBox, mdat}) : Cat({ftyp, wideBox, mdat, moov});
}

// A Motion-JPEG AVI: the header list (main header, one video stream), the movie list
// of "00dc" chunks (a JUNK chunk puts frame `aligned`'s data on a sector), the index.
inline Bytes MotionJpegAvi(const std::vector<Bytes>& frames, std::size_t aligned) {
  const std::uint32_t count = std::uint32_t(frames.size());
  const Bytes avih = Chunk("avih", Cat({Le32(100000), Le32(0), Le32(0), Le32(0x10), Le32(count), Le32(0), Le32(1),
                                        Le32(0), Le32(160), Le32(120), Fill(16, 0)}));
  const Bytes strh = Chunk("strh", Cat({Text("vidsMJPG"), Le32(0), Le16(0), Le16(0), Le32(0), Le32(1), Le32(10),
                                        Le32(0), Le32(count), Le32(0), Le32(0xFFFFFFFF), Le32(0), Fill(8, 0)}));
  const Bytes strf = Chunk("strf", Cat({Le32(40), Le32(160), Le32(120), Le16(1), Le16(24), Text("MJPG"),
                                        Le32(160 * 120 * 3), Fill(16, 0)}));
  const Bytes hdrl = Chunk("LIST", Cat({Text("hdrl"), avih, Chunk("LIST", Cat({Text("strl"), strh, strf}))}));
  const std::size_t moviType = 12 + hdrl.size() + 8;  // where "movi" stands
  Bytes movi = Text("movi"), index;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i == aligned) {
      // A JUNK chunk of its header and at least 4 bytes more.
      std::size_t pad = ToSector(moviType + movi.size() + 8 + 8 + 4) + 4;
      movi = Cat({movi, Chunk("JUNK", Fill(pad, 0))});
    }
    index = Cat({index, Text("00dc"), Le32(0x10), Le32(std::uint32_t(movi.size())), Le32(std::uint32_t(frames[i].size()))});
    movi = Cat({movi, Chunk("00dc", frames[i])});
  }
  const Bytes body = Cat({Text("AVI "), hdrl, Chunk("LIST", movi), Chunk("idx1", index)});
  return Cat({Text("RIFF"), Le32(std::uint32_t(body.size())), body});
}

// A WAV of `samples` bytes of sound whose last chunk ("id3 ") is an ID3 tag (version
// 2.3): a title, the cover picture (its JPEG on a sector) and padding.
inline Bytes WavWithCover(std::size_t samples, const Bytes& cover) {
  auto frame = [](std::string_view id, const Bytes& data) {
    return Cat({Text(id), Be32(std::uint32_t(data.size())), Fill(2, 0), data});
  };
  const Bytes head = Wav(samples);
  const Bytes picture = Cat({{0}, Text("image/jpeg\0"sv), {3}, Text("cover\0"sv)});
  // The title's length puts the picture on a sector.
  const std::size_t before = head.size() + 8 + 10 + 10 + 1 + 10 + picture.size();
  const Bytes title = Cat({{0}, Text("A song"), Fill(ToSector(before + 6), ' ')});
  const Bytes frames = Cat({frame("TIT2", title), frame("APIC", Cat({picture, cover})), Fill(300, 0)});
  const std::uint32_t n = std::uint32_t(frames.size());
  const Bytes tag = Cat({Text("ID3"), {3, 0, 0}, {std::uint8_t(n >> 21 & 0x7F), std::uint8_t(n >> 14 & 0x7F),
                                                 std::uint8_t(n >> 7 & 0x7F), std::uint8_t(n & 0x7F)},
                         frames});
  Bytes wav = Cat({head, Chunk("id3 ", tag)});
  const std::uint32_t riff = std::uint32_t(wav.size() - 8);
  for (int i = 0; i < 4; ++i) wav[4 + i] = std::uint8_t(riff >> (8 * i));
  return wav;
}

// A tar of the files (each member's data starts a 512-byte block), its end blocks and
// the rest of its 10 KB record.
inline Bytes TarOf(const std::vector<Bytes>& files) {
  Bytes out;
  for (std::size_t i = 0; i < files.size(); ++i)
    out = Cat({out, TarHeader("photo" + std::to_string(i) + ".jpg", files[i].size()), files[i],
               Fill(ToSector(files[i].size()), 0)});
  out = Cat({out, Fill(1024, 0)});
  return Cat({out, Fill((10240 - out.size() % 10240) % 10240, 0)});
}

// A zip of the files stored as they are; an extra field pads the local header of file
// `aligned` so that its data starts a sector.
inline Bytes StoredZipOf(const std::vector<Bytes>& files, std::size_t aligned) {
  Bytes local, central;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const Bytes name = Text("photo" + std::to_string(i) + ".jpg");
    const std::uint32_t crc = crc32(0, files[i].data(), uInt(files[i].size()));
    Bytes extra;
    if (i == aligned) {
      const std::size_t pad = ToSector(local.size() + 30 + name.size() + 4);
      extra = Cat({Le16(0xD935), Le16(std::uint32_t(pad)), Fill(pad, 0)});
    }
    const Bytes fields = Cat({Le16(0), Le16(0), Le16(0x6000), Le16(0x52E1), Le32(crc), Le32(std::uint32_t(files[i].size())),
                              Le32(std::uint32_t(files[i].size())), Le16(std::uint32_t(name.size()))});
    central = Cat({central, Le32(0x02014B50), Le16(0x031E), Le16(10), fields, Le16(0), Le16(0), Le16(0), Le16(0),
                   Le32(0x81A40000), Le32(std::uint32_t(local.size())), name});
    local = Cat({local, Le32(0x04034B50), Le16(10), fields, Le16(std::uint32_t(extra.size())), name, extra, files[i]});
  }
  return Cat({local, central, Le32(0x06054B50), Le16(0), Le16(0), Le16(std::uint32_t(files.size())),
              Le16(std::uint32_t(files.size())), Le32(std::uint32_t(central.size())), Le32(std::uint32_t(local.size())),
              Le16(0)});
}

// A little-endian TIFF as a camera writes one: IFD0 (the Make, one uncompressed strip
// of `rawBytes` noise) naming a SubIFD whose JPEG strip (compression 7) is the preview,
// on a sector. With `ifdsLast` the IFDs follow the image data (IFD0's offset points
// past the strips), else they come first.
inline Bytes TiffWithPreview(const Bytes& preview, std::size_t rawBytes, std::string_view make, bool ifdsLast = false) {
  auto entry = [](std::uint32_t tag, std::uint32_t type, std::uint32_t count, std::uint32_t value) {
    return Cat({Le16(tag), Le16(type), Le32(count), Le32(value)});
  };
  constexpr std::uint32_t kIfd0Entries = 10, kIfd1Entries = 6;
  Bytes text = Cat({Text(make), {0}});
  text.resize((text.size() + 1) / 2 * 2, 0);
  const std::size_t ifdBytes = 2 + 12 * kIfd0Entries + 4 + 2 + 12 * kIfd1Entries + 4 + text.size();
  // Where each part goes: the header, then the IFDs and the Make text, the raw strip
  // and the preview (on a sector); or the strip and the preview first.
  const std::size_t ifdsAt = ifdsLast ? 0 : 8;
  std::size_t rawAt = ifdsLast ? 8 : 8 + ifdBytes;
  std::size_t previewAt = rawAt + rawBytes;
  previewAt += ToSector(previewAt);
  const std::size_t ifd0 = ifdsLast ? previewAt + preview.size() + (preview.size() & 1) : ifdsAt;
  const std::size_t ifd1 = ifd0 + 2 + 12 * kIfd0Entries + 4, makeAt = ifd1 + 2 + 12 * kIfd1Entries + 4;
  const Bytes ifds = Cat({Le16(kIfd0Entries), entry(254, 4, 1, 0), entry(256, 3, 1, 32), entry(257, 3, 1, 24),
                          entry(259, 3, 1, 1), entry(262, 3, 1, 2), entry(271, 2, std::uint32_t(make.size() + 1), std::uint32_t(makeAt)),
                          entry(273, 4, 1, std::uint32_t(rawAt)), entry(277, 3, 1, 3),
                          entry(279, 4, 1, std::uint32_t(rawBytes)), entry(330, 4, 1, std::uint32_t(ifd1)), Le32(0),
                          Le16(kIfd1Entries), entry(254, 4, 1, 1), entry(256, 3, 1, 160), entry(257, 3, 1, 120),
                          entry(259, 3, 1, 7), entry(273, 4, 1, std::uint32_t(previewAt)),
                          entry(279, 4, 1, std::uint32_t(preview.size())), Le32(0)});
  const Bytes header = Cat({Text("II*\0"sv), Le32(std::uint32_t(ifd0))});
  const Bytes raw = Noise(rawBytes, 77);
  if (ifdsLast)
    return Cat({header, raw, Fill(previewAt - 8 - rawBytes, 0), preview, Fill(preview.size() & 1, 0), ifds, text});
  return Cat({header, ifds, text, raw, Fill(previewAt - rawAt - rawBytes, 0), preview});
}

}  // namespace samples
