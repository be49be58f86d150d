#include "search/FormatWalk.h"

#include <algorithm>
#include <cstring>

#include "search/FormatReader.h"
#include "search/FormatWalkBytes.h"

namespace {

using formatwalk::Be16;
using formatwalk::Be32;
using formatwalk::Ended;
using formatwalk::FourCc;
using formatwalk::Le32;

// JPEG: from the first position after an 0xFF of the entropy-coded data, the position
// of the marker that ends the scan (its 0xFF), or -1. Stuffed zeros, restart markers
// and fill bytes belong to the scan.
std::int64_t EndOfScan(FormatReader& r, std::int64_t pos) {
  for (;;) {
    const platform::Bytes s = r.Span(pos);
    if (s.empty()) return -1;
    const void* ff = std::memchr(s.data(), 0xFF, s.size());
    if (!ff) {
      pos += std::int64_t(s.size());
      continue;
    }
    const std::int64_t at = pos + (static_cast<const std::uint8_t*>(ff) - s.data());
    std::int64_t next = at + 1;
    int b = r.At(next);
    while (b == 0xFF) b = r.At(++next);  // fill bytes before a marker
    if (b < 0) return -1;
    if (b == 0x00 || (b >= 0xD0 && b <= 0xD7)) {
      pos = next + 1;
      continue;
    }
    return next - 1;  // the last 0xFF before the marker code
  }
}

FormatEnd WalkKind(FormatKind kind, FormatReader& reader);

}  // namespace

FormatKind FormatKindOfType(std::int32_t typeId) {
  switch (typeId) {
    case 83: return FormatKind::Jpeg;
    case 88: return FormatKind::Png;
    case 85: return FormatKind::Gif;
    case 87: case 114: case 116: case 118: return FormatKind::Tiff;
    case 300: case 338: return FormatKind::Zip;
    case 47: return FormatKind::Pdf;
    case 200: case 524: case 94: return FormatKind::Riff;
    case 141: case 170: case 181: return FormatKind::IsoMedia;
    case 330: return FormatKind::Tar;
    case 331: return FormatKind::Gzip;
    default: return FormatKind::None;
  }
}

std::int64_t FormatMaxBytes(FormatKind kind) {
  constexpr std::int64_t MB = std::int64_t(1) << 20;
  switch (kind) {
    case FormatKind::Jpeg: return 256 * MB;
    case FormatKind::Png: return 256 * MB;
    case FormatKind::Gif: return 64 * MB;
    case FormatKind::Tiff: return 4096 * MB;
    case FormatKind::Zip: return 16384 * MB;
    case FormatKind::Pdf: return 256 * MB;
    case FormatKind::Riff: return 4096 * MB + 8;
    case FormatKind::IsoMedia: return 65536 * MB;
    case FormatKind::Tar: return 65536 * MB;
    case FormatKind::Gzip: return 4096 * MB;
    case FormatKind::None: break;
  }
  return 0;
}

FormatEnd WalkFormat(FormatKind kind, FormatReader& reader) {
  FormatEnd e = WalkKind(kind, reader);
  // An end the bytes at hand do not reach is none.
  if (!e.Found() || e.end > reader.Limit()) return FormatEnd{};
  // What the walk could not check lies before its end.
  auto& u = e.unchecked;
  for (FileStretch& s : u) s.to = std::min(s.to, e.end);
  u.erase(std::remove_if(u.begin(), u.end(), [](const FileStretch& s) { return s.from >= s.to || s.from < 0; }),
          u.end());
  return e;
}

std::vector<FileStretch> UncheckedStretches(std::vector<FileStretch> checked, std::int64_t end) {
  std::sort(checked.begin(), checked.end(), [](const FileStretch& a, const FileStretch& b) { return a.from < b.from; });
  std::vector<FileStretch> gaps;
  std::int64_t at = 0;
  for (const FileStretch& c : checked) {
    if (c.from >= end) break;
    if (c.from > at) gaps.push_back({at, c.from});
    at = std::max(at, c.to);
  }
  if (at < end) gaps.push_back({at, end});
  // Too many: the shortest checked stretches between two gaps are taken in (the
  // first of equal ones first), so the gaps only grow (a hit in them is looked
  // at, never dropped unseen). Taking one in leaves the others' lengths as they
  // are, so all are chosen at once: linear, whatever a file's count of stretches.
  if (gaps.size() <= FormatEnd::kMaxUnchecked) return gaps;
  std::vector<std::pair<std::int64_t, std::size_t>> between;  // length, gap before it
  between.reserve(gaps.size() - 1);
  for (std::size_t i = 0; i + 1 < gaps.size(); ++i) between.emplace_back(gaps[i + 1].from - gaps[i].to, i);
  const std::size_t takeIn = gaps.size() - FormatEnd::kMaxUnchecked;
  std::nth_element(between.begin(), between.begin() + std::ptrdiff_t(takeIn - 1), between.end());
  std::vector<char> joined(gaps.size(), 0);  // joined[i]: gap i + 1 joins gap i
  for (std::size_t k = 0; k < takeIn; ++k) joined[between[k].second] = 1;
  std::vector<FileStretch> kept;
  kept.reserve(FormatEnd::kMaxUnchecked);
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    if (i > 0 && joined[i - 1])
      kept.back().to = gaps[i].to;
    else
      kept.push_back(gaps[i]);
  }
  return kept;
}

namespace {

// Unchecked stretches in any order, overlapping perhaps, as FormatEnd keeps them.
std::vector<FileStretch> TidyUnchecked(std::vector<FileStretch> unchecked, std::int64_t end) {
  std::sort(unchecked.begin(), unchecked.end(), [](const FileStretch& a, const FileStretch& b) { return a.from < b.from; });
  std::vector<FileStretch> checked;
  std::int64_t at = 0;
  for (const FileStretch& u : unchecked) {
    if (u.from > at) checked.push_back({at, u.from});
    at = std::max(at, u.to);
  }
  if (at < end) checked.push_back({at, end});
  return UncheckedStretches(std::move(checked), end);
}

FormatEnd WalkKind(FormatKind kind, FormatReader& reader) {
  switch (kind) {
    case FormatKind::Jpeg: return WalkJpeg(reader);
    case FormatKind::Png: return WalkPng(reader);
    case FormatKind::Gif: return WalkGif(reader);
    case FormatKind::Tiff: return WalkTiff(reader);
    case FormatKind::Zip: return WalkZip(reader);
    case FormatKind::Pdf: return WalkPdf(reader);
    case FormatKind::Riff: return WalkRiff(reader);
    case FormatKind::IsoMedia: return WalkIsoMedia(reader);
    case FormatKind::Tar: return WalkTar(reader);
    case FormatKind::Gzip: return WalkGzip(reader);
    case FormatKind::None: break;
  }
  return {};
}

}  // namespace

namespace {

// A Multi-Picture Format index (an APP2 segment "MPF\0"): the images it names
// after the first, as positions from the file's first byte and sizes.
struct MpfImages {
  struct Image {
    std::int64_t at = 0;
    std::int64_t size = 0;
  };
  std::vector<Image> images;
};

// Reads the MP index of an APP2 segment whose data (after the length) is at `data`,
// `bytes` long. The index is a little TIFF: byte order, the offset of its IFD, and
// the MPEntry tag (0xB002): 16 bytes per image (attributes, size, offset from the
// index's own start, two dependent-image numbers). The first image is this one.
void ReadMpf(FormatReader& r, std::int64_t data, std::uint32_t bytes, MpfImages& out) {
  constexpr std::size_t kMaxImages = 16;
  if (bytes < 16 || !out.images.empty()) return;
  // Other APP2 segments (an ICC profile) are not read further.
  const std::uint8_t* id = r.Get(data, 4);
  if (!id || std::memcmp(id, "MPF\0", 4) != 0) return;
  std::vector<std::uint8_t> b(bytes);
  if (!r.Peek(data, b.data(), b.size())) return;
  const std::int64_t base = data + 4;  // the index's start: offsets count from here
  const std::uint8_t* t = b.data() + 4;
  const std::uint32_t n = bytes - 4;
  bool little;
  if (std::memcmp(t, "II*\0", 4) == 0) little = true;
  else if (std::memcmp(t, "MM\0*", 4) == 0) little = false;
  else return;
  auto u16 = [little](const std::uint8_t* p) { return little ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 : Be16(p); };
  auto u32 = [little](const std::uint8_t* p) { return little ? Le32(p) : Be32(p); };
  const std::uint32_t ifd = u32(t + 4);
  if (ifd < 8 || std::uint64_t(ifd) + 2 > n) return;
  const std::uint32_t count = u16(t + ifd);
  for (std::uint32_t i = 0; i < count && std::uint64_t(ifd) + 2 + 12 * (i + 1) <= n; ++i) {
    const std::uint8_t* e = t + ifd + 2 + 12 * i;
    if (u16(e) != 0xB002) continue;
    const std::uint32_t length = u32(e + 4), at = u32(e + 8);
    if (length % 16 != 0 || length < 32 || std::uint64_t(at) + length > n) return;
    for (std::uint32_t k = 1; k < length / 16 && out.images.size() < kMaxImages; ++k) {
      const std::uint8_t* m = t + at + 16 * k;
      const std::uint32_t size = u32(m + 4), offset = u32(m + 8);
      if (offset != 0 && size != 0) out.images.push_back({base + offset, size});
    }
    return;
  }
}

// One JPEG from SOI to EOI starting at `start`: the position after its EOI, or -1.
// With `mpf`, the MP index among its segments is read into it.
std::int64_t JpegImage(FormatReader& r, std::int64_t start, MpfImages* mpf) {
  const std::uint8_t* soi = r.Get(start, 2);
  if (!soi || soi[0] != 0xFF || soi[1] != 0xD8) return -1;
  std::int64_t pos = start + 2;
  bool scanned = false;
  for (;;) {
    const std::uint8_t* m = r.Get(pos, 2);
    if (!m || m[0] != 0xFF) return -1;
    if (m[1] == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    const std::uint8_t code = m[1];
    if (code == 0xD9) return scanned ? pos + 2 : -1;
    if (code == 0xD8 || code == 0x00) return -1;
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) {  // no length
      pos += 2;
      continue;
    }
    const std::uint8_t* len = r.Get(pos + 2, 2);
    if (!len) return -1;
    const std::uint32_t n = Be16(len);
    if (n < 2) return -1;
    if (code == 0xE2 && mpf && !scanned) ReadMpf(r, pos + 4, n - 2, *mpf);
    pos += 2 + n;
    if (code == 0xDA) {
      pos = EndOfScan(r, pos);
      if (pos < 0) return -1;
      scanned = true;
    }
  }
}

}  // namespace

FormatEnd WalkJpeg(FormatReader& r) {
  MpfImages mpf;
  const std::int64_t first = JpegImage(r, 0, &mpf);
  if (first < 0) return {};
  FormatEnd e = Ended(first);
  // The images an MP index names after the first (a camera's preview), each a whole
  // JPEG where the index says: the file ends with the last of them. Bytes between
  // them that no image holds are the file's, but unchecked.
  std::sort(mpf.images.begin(), mpf.images.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
  std::vector<FileStretch> checked = {{0, first}};
  for (const MpfImages::Image& image : mpf.images) {
    if (image.at < e.end || image.size > r.Limit() - image.at) continue;
    const std::int64_t end = JpegImage(r, image.at, nullptr);
    if (end < 0 || end > image.at + image.size) continue;
    checked.push_back({image.at, end});
    e.end = std::max(e.end, image.at + image.size);
  }
  if (checked.size() > 1) e.unchecked = UncheckedStretches(std::move(checked), e.end);
  return e;
}

FormatEnd WalkPng(FormatReader& r) {
  static const std::uint8_t kMagic[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const std::uint8_t* magic = r.Get(0, 8);
  if (!magic || std::memcmp(magic, kMagic, 8) != 0) return {};
  auto letter = [](std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  std::int64_t pos = 8;
  for (;;) {
    const std::uint8_t* h = r.Get(pos, 8);
    if (!h) return {};
    const std::uint32_t length = Be32(h);
    if (length > 0x7FFFFFFFu) return {};
    for (int i = 4; i < 8; ++i)
      if (!letter(h[i])) return {};
    const bool iend = std::memcmp(h + 4, "IEND", 4) == 0;
    const std::int64_t end = pos + 12 + std::int64_t(length);
    if (iend) {
      // An empty chunk whose CRC is that of its type alone.
      const std::uint8_t* crc = r.Get(pos + 8, 4);
      if (length != 0 || !crc || Be32(crc) != 0xAE426082u) return {};
      return Ended(end);
    }
    if (end > r.Limit()) return {};
    pos = end;
  }
}

FormatEnd WalkGif(FormatReader& r) {
  const std::uint8_t* h = r.Get(0, 13);
  if (!h || std::memcmp(h, "GIF8", 4) != 0 || (h[4] != '7' && h[4] != '9') || h[5] != 'a') return {};
  auto tableBytes = [](std::uint8_t flags) { return (flags & 0x80) ? 3 * (2 << (flags & 7)) : 0; };
  std::int64_t pos = 13 + tableBytes(h[10]);
  // Sub-blocks: a length byte and that many bytes, to an empty one.
  auto subBlocks = [&r](std::int64_t& at) {
    for (;;) {
      const int n = r.At(at);
      if (n < 0) return false;
      at += 1 + n;
      if (n == 0) return true;
    }
  };
  bool image = false;
  for (;;) {
    const int b = r.At(pos);
    if (b == 0x3B) return image ? Ended(pos + 1) : FormatEnd{};
    if (b == 0x21) {
      if (r.At(pos + 1) < 0) return {};
      pos += 2;
      if (!subBlocks(pos)) return {};
    } else if (b == 0x2C) {
      const std::uint8_t* d = r.Get(pos, 11);
      if (!d) return {};
      pos += 10 + tableBytes(d[9]);
      const int codeSize = r.At(pos);
      if (codeSize < 1 || codeSize > 12) return {};
      ++pos;
      if (!subBlocks(pos)) return {};
      image = true;
    } else {
      return {};
    }
  }
}

namespace {

// The chunks of a RIFF file: each a four-character code, a size and its data padded
// to an even length; a LIST's data is a list type and chunks again. A chunk's data
// is checked when the next chunk's header stands where its size ends; the last
// chunk's is not (nothing after it says the size was right), unless its own
// structure accounts for it: a LIST whose chunks end where it ends, an ID3 tag that
// fits its chunk, an AVI index whose entries name the movie's chunks.
class RiffChunks {
 public:
  explicit RiffChunks(FormatReader& r) : r_(r) {}

  // Walks the chunks in [from, to): the position where they stop holding (to when
  // they fill it), or -1 when the walk cannot go on (a read failed, a stop). `movie`:
  // the chunks of an AVI's movie list.
  std::int64_t Walk(std::int64_t from, std::int64_t to, int depth, bool movie = false) {
    std::int64_t pos = from;
    while (pos + 8 <= to) {
      if (++chunks_ > kMaxChunks) {
        // Enough work for one file: the rest is claimed, not checked.
        unchecked_.push_back({pos, to});
        return to;
      }
      const std::uint8_t* h = r_.Get(pos, 8);
      if (!h) return -1;
      if (!FourCc(h)) return pos;
      Confirm();
      std::uint8_t id[4];
      std::memcpy(id, h, 4);
      const std::uint32_t size = Le32(h + 4);
      std::int64_t end = pos + 8 + std::int64_t(size);
      if (end > to) {
        // Its size runs past the list around it: its data is claimed to there.
        unchecked_.push_back({pos + 8, to});
        return to;
      }
      if (std::memcmp(id, "LIST", 4) == 0 && size >= 4 && depth < 4) {
        const std::uint8_t* type = r_.Get(pos + 8, 4);
        if (!type) return -1;
        const bool movi = depth == 0 && std::memcmp(type, "movi", 4) == 0;
        if (movi) moviType_ = pos + 8;
        const std::int64_t inner = Walk(pos + 12, end, depth + 1, movi);
        if (inner < 0) return -1;
        if (inner < end) {
          // Its chunks stop holding inside it: the rest of it is claimed only.
          LeaveLastUnchecked();
          unchecked_.push_back({inner, end});
        } else {
          Confirm();  // its chunks end where its size says: the last one's size was right
        }
      } else {
        if (movie) NoteMovieChunk(pos, id, size);
        pending_ = {pos + 8, end};
        if (std::memcmp(id, "id3 ", 4) == 0 || std::memcmp(id, "ID3 ", 4) == 0) {
          pending_ = Id3Tag(pos + 8, end);
        } else if (depth == 0 && std::memcmp(id, "idx1", 4) == 0 && IndexNamesTheMovie(pos + 8, size)) {
          pending_ = {};
        }
      }
      // The pad byte after an odd size, unless the next header stands right after.
      if ((size & 1) && end < to) {
        const std::uint8_t* next = r_.Get(end, 4);
        if (!next) return -1;
        if (!FourCc(next)) ++end;
      }
      pos = std::min(end, to);
    }
    return pos;
  }
  // The last chunk's data as unchecked (the walk ends with it).
  void LeaveLastUnchecked() {
    if (pending_.to > pending_.from) unchecked_.push_back(pending_);
    pending_ = {};
  }
  // A header stands where the last chunk's size ended: its data was right.
  void Confirm() { pending_ = {}; }
  std::vector<FileStretch>& Unchecked() { return unchecked_; }

 private:
  static constexpr std::int64_t kMaxChunks = 1 << 20;
  static constexpr int kMaxFrames = 4096;

  // A chunk of an AVI's movie list: where it is, its code and size.
  struct MovieChunk {
    std::int64_t at = -1;
    std::uint8_t id[4] = {};
    std::uint32_t size = 0;
  };
  void NoteMovieChunk(std::int64_t at, const std::uint8_t* id, std::uint32_t size) {
    // Padding and the movie's own indexes are not in idx1.
    if (std::memcmp(id, "JUNK", 4) == 0 || (id[0] == 'i' && id[1] == 'x')) return;
    lastMovieChunk_.at = at;
    std::memcpy(lastMovieChunk_.id, id, 4);
    lastMovieChunk_.size = size;
    if (firstMovieChunk_.at < 0) firstMovieChunk_ = lastMovieChunk_;
  }

  // An AVI's index (idx1, after the movie list): 16 bytes an entry (code, flags,
  // offset from the movie list's type or from the file's start, size). It holds when
  // its first entry names the movie list's first chunk and its last the last one.
  bool IndexNamesTheMovie(std::int64_t data, std::uint32_t size) {
    if (firstMovieChunk_.at < 0 || size < 16 || size % 16 != 0) return false;
    auto names = [this](const std::uint8_t* e, const MovieChunk& c) {
      const std::uint32_t offset = Le32(e + 8);
      return std::memcmp(e, c.id, 4) == 0 && Le32(e + 12) == c.size &&
             (std::int64_t(offset) == c.at - moviType_ || std::int64_t(offset) == c.at);
    };
    const std::uint8_t* first = r_.Get(data, 16);
    if (!first || !names(first, firstMovieChunk_)) return false;
    const std::uint8_t* last = r_.Get(data + size - 16, 16);
    return last && names(last, lastMovieChunk_);
  }

  // An ID3 tag's chunk (a WAV's tags and cover picture), its data [from, to): the
  // part the tag gives no account of. The tag's header (version 2 to 4, a size of
  // seven-bit bytes) must fit the chunk, and its frames (an identifier of capitals
  // and digits, a size in the version's form) chain to its end or to the zeros of
  // its padding; where they stop holding, the rest is unchecked.
  FileStretch Id3Tag(std::int64_t from, std::int64_t to) {
    const std::uint8_t* h = r_.Get(from, 10);
    if (!h || std::memcmp(h, "ID3", 3) != 0 || h[3] < 2 || h[3] > 4 || h[4] == 0xFF) return {from, to};
    if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return {from, to};
    const int version = h[3];
    const std::uint8_t flags = h[5];
    auto syncsafe = [](const std::uint8_t* p) {
      return std::int64_t(p[0]) << 21 | std::int64_t(p[1]) << 14 | std::int64_t(p[2]) << 7 | p[3];
    };
    const std::int64_t framesEnd = from + 10 + syncsafe(h + 6);
    const std::int64_t tagEnd = framesEnd + (version == 4 && (flags & 0x10) ? 10 : 0);
    if (tagEnd > to) return {from, to};
    // Frames written unsynchronised (before version 4) or compressed (version 2) are
    // not read: the header that fits is all there is to check.
    if ((version < 4 && (flags & 0x80)) || (version == 2 && (flags & 0x40))) return {tagEnd, to};
    std::int64_t first = from + 10;
    if (version > 2 && (flags & 0x40)) {  // an extended header
      const std::uint8_t* x = r_.Get(first, 4);
      if (!x) return {first, to};
      first += version == 3 ? 4 + std::int64_t(Be32(x)) : syncsafe(x);
      if (first > framesEnd) return {from + 10, to};
    }
    const std::int64_t header = version == 2 ? 6 : 10;
    const int idBytes = version == 2 ? 3 : 4;
    // The frames as the version gives their sizes, and for version 4 also with plain
    // sizes (as some writers give them), side by side: each step reads at the lower of
    // the two positions, so the bytes are read in order. Where one reaches the end or
    // the zeros of the padding, the tag holds; else it holds to the furthest frame.
    std::int64_t pos[2] = {first, first};
    bool going[2] = {true, version == 4};
    std::int64_t held = first;
    for (int frames = 0; frames < 2 * kMaxFrames && (going[0] || going[1]); ++frames) {
      const int k = !going[0] || (going[1] && pos[1] < pos[0]) ? 1 : 0;
      if (pos[k] + header > framesEnd) return {tagEnd, to};
      const std::uint8_t* f = r_.Get(pos[k], std::size_t(header));
      if (f && f[0] == 0) return {tagEnd, to};  // padding
      bool holds = f != nullptr;
      for (int i = 0; holds && i < idBytes; ++i) holds = (f[i] >= 'A' && f[i] <= 'Z') || (f[i] >= '0' && f[i] <= '9');
      std::int64_t n = 0;
      if (holds) {
        if (version == 2) n = std::int64_t(Be16(f + 3)) << 8 | f[5];
        else if (version == 3 || k == 1) n = Be32(f + 4);
        else if ((f[4] | f[5] | f[6] | f[7]) & 0x80) holds = false;
        else n = syncsafe(f + 4);
        holds = holds && n <= framesEnd - pos[k] - header;
      }
      if (!holds) {
        going[k] = false;
        held = std::max(held, pos[k]);
        continue;
      }
      pos[k] += header + n;
    }
    for (int k = 0; k < 2; ++k)
      if (going[k]) held = std::max(held, pos[k]);
    return {held, to};
  }

  FormatReader& r_;
  FileStretch pending_;
  std::vector<FileStretch> unchecked_;
  std::int64_t chunks_ = 0;
  std::int64_t moviType_ = 0;
  MovieChunk firstMovieChunk_, lastMovieChunk_;
};

}  // namespace

FormatEnd WalkRiff(FormatReader& r) {
  const std::uint8_t* h = r.Get(0, 12);
  if (!h || std::memcmp(h, "RIFF", 4) != 0) return {};
  const bool avi = std::memcmp(h + 8, "AVI ", 4) == 0;
  RiffChunks chunks(r);
  std::int64_t end = 0;
  // An AVI past 1 GB goes on in "AVIX" RIFF chunks after the first.
  for (int part = 0; part < 4096; ++part) {
    const std::uint8_t* c = r.Get(end, 12);
    if (part > 0) {
      if (!c || std::memcmp(c, "RIFF", 4) != 0 || std::memcmp(c + 8, "AVIX", 4) != 0) break;
      chunks.Confirm();
    }
    const std::uint32_t size = Le32(c + 4);
    if (size < 4) {
      if (part == 0) return {};
      break;
    }
    const std::int64_t claimed = end + 8 + std::int64_t(size);
    const std::int64_t to = std::min(claimed, r.Limit());
    const std::int64_t stop = chunks.Walk(end + 12, to, 0);
    if (stop < 0) return {};
    if (stop == to && claimed > to) {
      // A size past the volume whose chunks hold to there: no end to give.
      if (part == 0) return {};
      break;
    }
    // Where the chunks stop holding, the file ends: a damaged size in its header
    // may claim more than its chunks hold.
    end = stop;
    if (stop < claimed || !avi) break;
  }
  if (end <= 12) return {};
  chunks.LeaveLastUnchecked();
  FormatEnd e = Ended(end);
  e.unchecked = TidyUnchecked(chunks.Unchecked(), end);
  return e;
}

FormatEnd WalkTar(FormatReader& r) {
  constexpr std::int64_t kBlock = 512;
  constexpr std::int64_t kRecord = 20 * kBlock;  // GNU tar's default record
  auto zero = [](const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      if (p[i]) return false;
    return true;
  };
  // A numeric field: octal digits (leading blanks, ended by NUL or blank), or
  // base-256 with the high bit of the first byte set.
  auto number = [](const std::uint8_t* p, std::size_t n, std::uint64_t& out) {
    out = 0;
    if (p[0] & 0x80) {
      if (p[0] != 0x80) return false;  // negative or too large
      for (std::size_t i = 1; i < n; ++i) {
        if (out >> 55) return false;
        out = out << 8 | p[i];
      }
      return true;
    }
    std::size_t i = 0;
    while (i < n && p[i] == ' ') ++i;
    bool digits = false;
    for (; i < n && p[i] >= '0' && p[i] <= '7'; ++i) {
      if (out >> 60) return false;
      out = out * 8 + (p[i] - '0');
      digits = true;
    }
    return (digits || i == n || p[i] == 0) && (i == n || p[i] == 0 || p[i] == ' ');
  };
  std::int64_t pos = 0;
  std::int64_t members = 0;
  for (;;) {
    const std::uint8_t* h = r.Get(pos, kBlock);
    if (!h) return {};
    if (zero(h, kBlock)) {
      const std::uint8_t* second = r.Get(pos + kBlock, kBlock);
      if (!second || !zero(second, kBlock) || members == 0) return {};
      std::int64_t end = pos + 2 * kBlock;
      // The rest of the last record, zero as tar writes it.
      const std::int64_t padded = (end + kRecord - 1) / kRecord * kRecord;
      bool zeros = padded <= r.Limit();
      for (std::int64_t at = end; zeros && at < padded; at += kBlock) {
        const std::uint8_t* b = r.Get(at, kBlock);
        zeros = b && zero(b, kBlock);
      }
      return Ended(zeros ? padded : end);
    }
    std::uint64_t stored = 0, size = 0;
    if (!number(h + 148, 8, stored) || !number(h + 124, 12, size)) return {};
    std::uint64_t sum = 0;
    for (std::int64_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
    if (sum != stored) return {};
    const std::uint8_t kind = h[156];
    // Links, devices, folders and fifos carry no data blocks.
    const bool data = !(kind >= '1' && kind <= '6');
    const std::uint64_t blocks = data ? (size + kBlock - 1) / kBlock : 0;
    if (blocks > std::uint64_t(r.Limit() / kBlock)) return {};
    pos += kBlock * (1 + std::int64_t(blocks));
    ++members;
  }
}
