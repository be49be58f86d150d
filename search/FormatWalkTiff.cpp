// The TIFF walk: the file ends with the furthest structure its IFDs reference (the
// IFD chain, SubIFDs, the Exif, GPS and interoperability IFDs, strips and tiles with
// their byte counts, a JPEG thumbnail, every value stored out of line). IFD0's Make
// tag tells the camera raw formats built on TIFF apart.
//
// What the walk checks: the header, every IFD, the values stored out of line (up to
// a size such structures have: a maker note with its preview), and the strips, tiles
// and thumbnails that are JPEG streams (their SOI and EOI where the offsets and counts
// put them, the EOI perhaps padded): a raw photo's preview is the photo's own. Other
// image data is only claimed: its stretches are the unchecked ones.
//
// The work is bounded whatever the bytes say: at most kMaxIfds distinct IFDs (counted
// as they are queued), kMaxEntriesPerWalk entries, and a budget of bytes read that
// grows with the span of the file but never past kMaxReadBytes; each strip or tile
// tag is read once per IFD. A walk past a bound has no end.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "search/FormatReader.h"
#include "search/FormatWalk.h"

namespace {

constexpr std::size_t kMaxIfds = 512;
constexpr std::uint32_t kMaxEntries = 4096;             // per IFD
constexpr std::uint32_t kMaxEntriesPerWalk = 65536;
constexpr std::uint32_t kMaxArray = 1u << 18;           // strip or tile offsets read per tag
constexpr std::int64_t kMaxReadBytes = std::int64_t(32) << 20;
constexpr std::int64_t kBaseReadBytes = std::int64_t(1) << 20;
constexpr std::uint64_t kMaxCheckedValue = 1u << 20;    // larger values are data, not structure
constexpr std::uint32_t kJpegChecksPerIfd = 64;

class TiffWalk {
 public:
  TiffWalk(FormatReader& r, bool little) : r_(r), little_(little) {}

  std::uint32_t U16(const std::uint8_t* p) const {
    return little_ ? std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 : std::uint32_t(p[0]) << 8 | p[1];
  }
  std::uint32_t U32(const std::uint8_t* p) const {
    return little_ ? U16(p) | U16(p + 2) << 16 : U16(p) << 16 | U16(p + 2);
  }

  FormatEnd Run(std::uint32_t first) {
    checked_.push_back({0, 8});
    if (!Queue(first)) return {};
    bool firstIfd = true;
    while (!pending_.empty()) {
      const std::uint32_t ifd = pending_.back();
      pending_.pop_back();
      if (!ReadIfd(ifd, firstIfd)) return {};
      firstIfd = false;
    }
    FormatEnd e;
    e.end = end_;
    e.typeId = 87;
    std::string make;
    for (char c : make_) make.push_back(char(c >= 'a' && c <= 'z' ? c - 32 : c));
    if (make.rfind("NIKON", 0) == 0) e.typeId = 114;
    else if (make.rfind("PENTAX", 0) == 0) e.typeId = 116;
    else if (make.rfind("SONY", 0) == 0) e.typeId = 118;
    e.unchecked = UncheckedStretches(std::move(checked_), end_);
    return e;
  }

 private:
  // An IFD to read: each offset once, and no more IFDs than the limit.
  bool Queue(std::uint32_t at) {
    if (!seen_.insert(at).second) return true;  // a loop of offsets, or a shared IFD
    if (seen_.size() > kMaxIfds) return false;
    pending_.push_back(at);
    return true;
  }

  bool Reach(std::uint64_t end) {
    if (end > std::uint64_t(r_.Limit())) return false;
    end_ = std::max<std::int64_t>(end_, std::int64_t(end));
    return true;
  }

  // Reads for the walk, within its budget of bytes.
  bool Read(std::int64_t at, void* out, std::size_t n) {
    read_ += std::int64_t(n);
    if (read_ > std::min(kMaxReadBytes, kBaseReadBytes + 2 * end_)) return false;
    return r_.Peek(at, out, n);
  }

  // The values of a SHORT or LONG array tag, into `out` (its memory kept between calls).
  bool Values(std::uint32_t type, std::uint32_t count, const std::uint8_t* inline4, std::uint32_t most,
              std::vector<std::uint32_t>& out) {
    out.clear();
    const std::uint32_t width = type == 3 ? 2 : (type == 4 || type == 13) ? 4 : 0;
    if (width == 0 || count > most) return false;
    const std::uint64_t bytes = std::uint64_t(width) * count;
    const std::uint8_t* p = inline4;
    if (bytes > 4) {
      buffer_.resize(std::size_t(bytes));
      if (!Read(U32(inline4), buffer_.data(), buffer_.size())) return false;
      p = buffer_.data();
    }
    out.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) out.push_back(width == 2 ? U16(p + 2 * i) : U32(p + 4 * i));
    return true;
  }

  // Whether a JPEG stream stands at [at, at + n): its SOI first, its EOI last, or
  // followed only by the zeros or fill bytes that cameras pad a preview with.
  bool JpegAt(std::uint64_t at, std::uint64_t n) {
    constexpr std::uint64_t kMaxPadding = 64;
    if (n < 4) return false;
    std::uint8_t soi[2], tail[kMaxPadding + 2];
    const std::size_t t = std::size_t(std::min(n - 2, kMaxPadding + 2));
    if (!Read(std::int64_t(at), soi, 2) || !Read(std::int64_t(at + n - t), tail, t)) return false;
    if (soi[0] != 0xFF || soi[1] != 0xD8) return false;
    std::size_t i = t - 1;
    while (i > 0 && tail[i] != 0xD9 && (tail[i] == 0x00 || tail[i] == 0xFF)) --i;
    return i > 0 && tail[i] == 0xD9 && tail[i - 1] == 0xFF;
  }

  bool ReadIfd(std::uint32_t at, bool first) {
    if (at < 8) return false;
    std::uint8_t countBytes[2];
    if (!Read(at, countBytes, 2)) return false;
    const std::uint32_t count = U16(countBytes);
    if (count == 0 || count > kMaxEntries) return false;
    entriesVisited_ += count;
    if (entriesVisited_ > kMaxEntriesPerWalk) return false;
    entries_.resize(std::size_t(count) * 12 + 4);
    if (!Read(std::int64_t(at) + 2, entries_.data(), entries_.size())) return false;
    if (!Reach(std::uint64_t(at) + 2 + entries_.size())) return false;
    checked_.push_back({at, std::int64_t(at) + 2 + std::int64_t(entries_.size())});

    static const std::uint8_t kTypeBytes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    // Strips, tiles, the JPEG thumbnail: offsets and byte counts, each tag read once.
    constexpr std::uint32_t kArrayTags[6] = {273, 279, 324, 325, 513, 514};
    bool taken[6] = {};
    std::uint32_t compression = 1;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* e = entries_.data() + 12 * i;
      const std::uint32_t tag = U16(e), type = U16(e + 2), n = U32(e + 4);
      const std::uint64_t bytes = std::uint64_t(type < 14 ? kTypeBytes[type] : 1) * n;
      if (bytes > 4) {
        const std::uint64_t value = U32(e + 8);
        if (!Reach(value + bytes)) return false;
        if (bytes <= kMaxCheckedValue) checked_.push_back({std::int64_t(value), std::int64_t(value + bytes)});
      }
      const std::uint32_t* slot = std::find(std::begin(kArrayTags), std::end(kArrayTags), tag);
      if (slot != std::end(kArrayTags)) {
        const std::size_t k = std::size_t(slot - kArrayTags);
        if (taken[k]) continue;  // a repeated tag is not read again
        taken[k] = true;
        if (!Values(type, n, e + 8, kMaxArray, arrays_[k])) return false;
        continue;
      }
      switch (tag) {
        case 259:
          if (type == 3 && n == 1) compression = U16(e + 8);
          break;
        case 330: case 34665: case 34853: case 40965:  // SubIFDs, Exif, GPS, interoperability
          if (!Values(type, n, e + 8, kMaxIfds, offsets_)) return false;
          for (std::uint32_t o : offsets_)
            if (!Queue(o)) return false;
          break;
        case 271:
          if (first && type == 2) {
            char text[33] = {};
            const std::size_t len = std::min<std::size_t>(n, 32);
            if (n <= 4) std::memcpy(text, e + 8, len);
            else if (!Read(U32(e + 8), text, len)) return false;
            make_.assign(text, strnlen(text, len));
          }
          break;
        default: break;
      }
    }
    std::uint32_t jpegChecks = 0;
    for (int k = 0; k < 3; ++k) {
      const std::vector<std::uint32_t>& offsets = arrays_[2 * k];
      const std::vector<std::uint32_t>& counts = arrays_[2 * k + 1];
      if (!taken[2 * k] || !taken[2 * k + 1]) continue;
      if (offsets.size() != counts.size()) {
        if (!offsets.empty() && !counts.empty()) return false;
        continue;
      }
      // Strips and tiles of JPEG data (compression 6 or 7), and the thumbnail, are
      // JPEG streams: where they hold, they are checked.
      const bool jpeg = k == 2 || compression == 6 || compression == 7;
      for (std::size_t i = 0; i < offsets.size(); ++i) {
        const std::uint64_t from = offsets[i], n = counts[i];
        if (!Reach(from + n)) return false;
        if (jpeg && n > 0 && jpegChecks < kJpegChecksPerIfd) {
          ++jpegChecks;
          if (JpegAt(from, n)) checked_.push_back({std::int64_t(from), std::int64_t(from + n)});
        }
      }
    }
    const std::uint32_t next = U32(entries_.data() + 12 * count);
    return next == 0 || Queue(next);
  }

  FormatReader& r_;
  const bool little_;
  std::int64_t end_ = 8;
  std::int64_t read_ = 0;
  std::uint32_t entriesVisited_ = 0;
  std::vector<std::uint32_t> pending_;
  std::unordered_set<std::uint32_t> seen_;
  std::vector<FileStretch> checked_;
  std::vector<std::uint8_t> entries_, buffer_;
  std::vector<std::uint32_t> arrays_[6], offsets_;
  std::string make_;
};

}  // namespace

FormatEnd WalkTiff(FormatReader& r) {
  const std::uint8_t* h = r.Get(0, 8);
  if (!h) return {};
  bool little;
  if (std::memcmp(h, "II*\0", 4) == 0) little = true;
  else if (std::memcmp(h, "MM\0*", 4) == 0) little = false;
  else return {};
  TiffWalk walk(r, little);
  return walk.Run(walk.U32(h + 4));
}
