// The walk of the ISO base media files (MP4, QuickTime, 3GP): the top-level boxes to
// the last one that stands where the one before it ends. The last box's size is only
// the file's claim; where that box is the media data, the movie's sample tables say
// which of its bytes are samples (each track's chunk offsets, the sample sizes, and
// which samples make each chunk): those bytes are the movie's own. A movie box at the
// end is checked by the boxes inside it filling it.
//
// The work is bounded whatever the bytes say: at most kMaxBoxes boxes are looked at
// inside the movie boxes, the tables are read in blocks within a budget of bytes
// (kMaxTableBytes) and never held whole, and the stretches of samples are kept to
// kMaxSampleStretches (joined where they touch): a table past a bound leaves the rest
// of the media data unchecked, as if it had none.
#include <algorithm>
#include <cstring>
#include <vector>

#include "search/FormatReader.h"
#include "search/FormatWalk.h"
#include "search/FormatWalkBytes.h"

namespace {

using formatwalk::Be32;
using formatwalk::Be64;
using formatwalk::Ended;
using formatwalk::FourCc;

constexpr int kMaxTopBoxes = 100000;
constexpr int kMaxBoxes = 4096;                          // inside the movie boxes, all of them
constexpr std::int64_t kMaxTableBytes = std::int64_t(32) << 20;
constexpr std::size_t kMaxSampleStretches = 1 << 16;
constexpr std::size_t kMaxMovies = 4;

// A box: its type, and its body [body, end).
struct Box {
  std::uint8_t type[4] = {};
  std::int64_t body = 0;
  std::int64_t end = 0;
  bool Is(const char* t) const { return std::memcmp(type, t, 4) == 0; }
};

// Table entries read in order, a block at a time: `count` values of `width` bytes
// (big-endian) from `at`.
class Entries {
 public:
  Entries(FormatReader& r, std::int64_t& budget, std::int64_t at, std::uint64_t count, std::uint32_t width)
      : r_(r), budget_(budget), at_(at), left_(count), width_(width) {}

  bool Next(std::uint64_t& value) {
    if (used_ == have_ && !Refill()) return false;
    const std::uint8_t* p = block_ + used_;
    value = width_ == 8 ? Be64(p) : Be32(p);
    used_ += width_;
    return true;
  }

 private:
  bool Refill() {
    if (left_ == 0) return false;
    const std::uint64_t n = std::min<std::uint64_t>(left_, sizeof block_ / width_);
    const std::size_t bytes = std::size_t(n) * width_;
    budget_ -= std::int64_t(bytes);
    if (budget_ < 0 || !r_.Peek(at_, block_, bytes)) {
      left_ = 0;
      return false;
    }
    at_ += std::int64_t(bytes);
    left_ -= n;
    have_ = bytes;
    used_ = 0;
    return true;
  }

  FormatReader& r_;
  std::int64_t& budget_;
  std::int64_t at_;
  std::uint64_t left_;
  const std::uint32_t width_;
  std::uint8_t block_[8192];
  std::size_t have_ = 0, used_ = 0;
};

// The stretches of a movie's samples that lie in the media data [from, to).
class SampleTables {
 public:
  SampleTables(FormatReader& r, std::int64_t from, std::int64_t to, std::vector<FileStretch>& out)
      : r_(r), from_(from), to_(to), out_(out) {}

  // The tracks of the movie box whose body is [body, end).
  void Movie(std::int64_t body, std::int64_t end) {
    movieEnd_ = end;
    cached_ = 0;
    Children(body, end, "trak", [this](const Box& trak) {
      Children(trak.body, trak.end, "mdia", [this](const Box& mdia) {
        Children(mdia.body, mdia.end, "minf", [this](const Box& minf) {
          Children(minf.body, minf.end, "stbl", [this](const Box& stbl) { Track(stbl); });
        });
      });
    });
  }

 private:
  struct Table {
    std::int64_t at = -1;     // the first entry
    std::uint64_t count = 0;  // entries
    std::uint32_t width = 0;  // bytes of one entry (stsc: of one of its three fields)
    std::uint64_t uniform = 0;  // stsz: the size of every sample, 0 when listed
  };

  // `n` bytes (16 at most) of the movie box at `pos`, read through a cache of its bytes
  // from the last position read; null when they cannot be had.
  const std::uint8_t* Cached(std::int64_t pos, std::size_t n) {
    if (pos < cacheAt_ || pos + std::int64_t(n) > cacheAt_ + std::int64_t(cached_)) {
      const std::int64_t want = std::min<std::int64_t>(sizeof cache_, movieEnd_ - pos);
      cached_ = 0;
      budget_ -= want;
      if (want < std::int64_t(n) || budget_ < 0 || !r_.Peek(pos, cache_, std::size_t(want))) return nullptr;
      cacheAt_ = pos;
      cached_ = std::size_t(want);
    }
    return cache_ + (pos - cacheAt_);
  }

  // The box at `pos` inside [pos, to): false when no box of a sane size stands there.
  bool ReadBox(std::int64_t pos, std::int64_t to, Box& box) {
    if (++boxes_ > kMaxBoxes || to - pos < 8) return false;
    const std::uint8_t* h = Cached(pos, 8);
    if (!h || !FourCc(h + 4)) return false;
    std::uint64_t size = Be32(h);
    std::int64_t header = 8;
    if (size == 1) {
      if (to - pos < 16 || !(h = Cached(pos, 16))) return false;
      size = Be64(h + 8);
      header = 16;
    } else if (size == 0) {
      size = std::uint64_t(to - pos);  // to the end of the box around it
    }
    if (size < std::uint64_t(header) || size > std::uint64_t(to - pos)) return false;
    std::memcpy(box.type, h + 4, 4);
    box.body = pos + header;
    box.end = pos + std::int64_t(size);
    return true;
  }

  // Calls `take` for each box of type `type` inside [from, to).
  template <typename Take>
  void Children(std::int64_t from, std::int64_t to, const char* type, Take&& take) {
    Box box;
    for (std::int64_t pos = from; pos < to && budget_ > 0; pos = box.end) {
      if (!ReadBox(pos, to, box)) return;
      if (box.Is(type)) take(box);
    }
  }

  // A full box's table: its version and flags, `fields` numbers of 4 bytes, then
  // entries of `width` bytes, as many as the last field says (the one before it is
  // `first`); false when they do not fit the box.
  bool ReadTable(const Box& box, int fields, std::uint32_t width, Table& t, std::uint32_t* first = nullptr) {
    const std::int64_t header = 4 + 4 * fields;
    const std::uint8_t* h = box.end - box.body < header ? nullptr : Cached(box.body, std::size_t(header));
    if (!h) return false;
    if (first) *first = Be32(h + header - 8);
    t.count = Be32(h + header - 4);
    t.width = width;
    t.at = box.body + header;
    return (first && *first != 0) || t.count <= std::uint64_t(box.end - t.at) / width;
  }

  // One track's sample table: the bytes of each chunk, its samples one after the other.
  void Track(const Box& stbl) {
    Table runs, sizes, chunks;
    Box box;
    for (std::int64_t pos = stbl.body; pos < stbl.end; pos = box.end) {
      if (!ReadBox(pos, stbl.end, box)) return;
      bool holds = true;
      if (box.Is("stsc")) {
        holds = ReadTable(box, 1, 12, runs);
      } else if (box.Is("stsz")) {
        // The size of every sample, or 0 and each sample's size listed; the count.
        std::uint32_t uniform = 0;
        holds = ReadTable(box, 2, 4, sizes, &uniform);
        sizes.uniform = uniform;
      } else if (box.Is("stco")) {
        holds = ReadTable(box, 1, 4, chunks);
      } else if (box.Is("co64")) {
        holds = ReadTable(box, 1, 8, chunks);
      }
      if (!holds) return;
    }
    if (runs.at < 0 || chunks.at < 0 || sizes.at < 0) return;
    std::uint64_t samplesLeft = sizes.count;
    Entries offsets(r_, budget_, chunks.at, chunks.count, chunks.width);
    Entries listed(r_, budget_, sizes.at, sizes.uniform ? 0 : sizes.count, 4);
    Entries run(r_, budget_, runs.at, runs.count * 3, 4);
    // Each stsc entry: the first chunk of a run (from 1), its samples per chunk, the
    // sample description.
    std::uint64_t perChunk = 0, nextFirst = 0, nextPer = 0, description = 0;
    bool more = run.Next(nextFirst) && run.Next(nextPer) && run.Next(description);
    std::uint64_t offset = 0;
    for (std::uint64_t chunk = 1; samplesLeft > 0 && offsets.Next(offset); ++chunk) {
      while (more && nextFirst <= chunk) {
        perChunk = nextPer;
        more = run.Next(nextFirst) && run.Next(nextPer) && run.Next(description);
      }
      const std::uint64_t n = std::min(perChunk, samplesLeft);
      samplesLeft -= n;
      std::uint64_t bytes = 0;
      if (sizes.uniform) {
        bytes = n * sizes.uniform;  // below 2^64: both below 2^32
      } else {
        for (std::uint64_t i = 0; i < n; ++i) {
          std::uint64_t size = 0;
          if (!listed.Next(size)) return;
          bytes += size;
        }
      }
      Add(offset, bytes);
    }
  }

  // A chunk's bytes, as far as they lie in the media data.
  void Add(std::uint64_t offset, std::uint64_t bytes) {
    if (full_ || bytes == 0 || offset >= std::uint64_t(to_)) return;
    const std::int64_t from = std::max<std::int64_t>(from_, std::int64_t(offset));
    const std::int64_t to = std::int64_t(std::min<std::uint64_t>(std::uint64_t(to_), offset + std::min(bytes, std::uint64_t(to_))));
    if (from >= to) return;
    if (!out_.empty() && out_.back().to == from) {
      out_.back().to = to;
      return;
    }
    if (out_.size() >= kMaxSampleStretches) {
      // Tracks interleave: their chunks join once in order.
      std::sort(out_.begin(), out_.end(), [](const FileStretch& a, const FileStretch& b) { return a.from < b.from; });
      std::size_t kept = 0;
      for (const FileStretch& s : out_) {
        if (kept > 0 && s.from <= out_[kept - 1].to) out_[kept - 1].to = std::max(out_[kept - 1].to, s.to);
        else out_[kept++] = s;
      }
      out_.resize(kept);
      if (kept >= kMaxSampleStretches / 2) {
        full_ = true;
        return;
      }
    }
    out_.push_back({from, to});
  }

  FormatReader& r_;
  const std::int64_t from_, to_;
  std::vector<FileStretch>& out_;
  std::int64_t budget_ = kMaxTableBytes;
  int boxes_ = 0;
  std::int64_t movieEnd_ = 0;
  std::uint8_t cache_[16384];
  std::int64_t cacheAt_ = 0;
  std::size_t cached_ = 0;
  bool full_ = false;
};

// Whether the boxes inside [from, to) (each a size of at least 8 and a four-character
// type) fill it exactly: the box around them is what it claims to be.
bool BoxesFill(FormatReader& r, std::int64_t from, std::int64_t to) {
  constexpr int kMaxFilling = 4096;
  std::int64_t pos = from;
  for (int boxes = 0; pos < to && boxes < kMaxFilling; ++boxes) {
    const std::uint8_t* h = r.Get(pos, 8);
    if (!h || !FourCc(h + 4)) return false;
    std::uint64_t size = Be32(h);
    if (size == 1) {
      const std::uint8_t* big = r.Get(pos + 8, 8);
      if (!big) return false;
      size = Be64(big);
      if (size < 16) return false;
    } else if (size < 8) {
      return false;
    }
    if (size > std::uint64_t(to - pos)) return false;
    pos += std::int64_t(size);
  }
  return pos == to;
}

}  // namespace

FormatEnd WalkIsoMedia(FormatReader& r) {
  // The box types that stand at the top level of these files.
  static const char* const kTopLevel[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot", "uuid",
                                          "meta", "moof", "mfra", "sidx", "ssix", "styp", "pdin", "prft",
                                          "emsg", "udta", "junk", "PICT"};
  auto known = [](const std::uint8_t* type) {
    for (const char* t : kTopLevel)
      if (std::memcmp(type, t, 4) == 0) return true;
    return false;
  };
  // The boxes that hold boxes (meta has a version and flags first).
  auto holdsBoxes = [](const std::uint8_t* type) {
    for (const char* t : {"moov", "moof", "mfra", "udta", "meta"})
      if (std::memcmp(type, t, 4) == 0) return true;
    return false;
  };
  std::int64_t pos = 0;
  // The movie boxes' bodies, for their sample tables.
  std::vector<FileStretch> movies;
  // The last box: a box's size is right when the next box stands where it ends.
  std::int64_t lastBody = 0;
  std::uint8_t lastType[4] = {};
  for (std::int32_t boxes = 0; boxes < kMaxTopBoxes; ++boxes) {
    if (pos == r.Limit()) break;
    const std::uint8_t* h = r.Get(pos, 8);
    if (!h || !known(h + 4)) {
      if (pos == 0 || r.Stopped()) return {};
      break;  // the next bytes are not a box of the file: it ends here
    }
    std::uint64_t size = Be32(h);
    std::memcpy(lastType, h + 4, 4);
    const bool isMovie = std::memcmp(h + 4, "moov", 4) == 0;
    std::int64_t header = 8;
    if (size == 1) {
      const std::uint8_t* big = r.Get(pos + 8, 8);
      if (!big) return {};
      size = Be64(big);
      if (size < 16) return {};
      header = 16;
    } else if (size < 8) {
      return {};  // 0: the box runs to the end of a file whose end is not known
    }
    if (size > std::uint64_t(r.Limit() - pos)) return {};
    lastBody = pos + header;
    pos += std::int64_t(size);
    if (isMovie && movies.size() < kMaxMovies) movies.push_back({lastBody, pos});
  }
  if (movies.empty()) return {};
  FormatEnd e = Ended(pos);
  // The last box's size is the file's own claim; it holds where the boxes inside it
  // fill it (a movie box at the end).
  const std::int64_t inner = lastBody + (std::memcmp(lastType, "meta", 4) == 0 ? 4 : 0);
  if (lastBody >= pos || (holdsBoxes(lastType) && inner <= pos && BoxesFill(r, inner, pos))) return e;
  // Media data last: what the movie's sample tables place in it is the movie's.
  std::vector<FileStretch> checked;
  if (std::memcmp(lastType, "mdat", 4) == 0) {
    SampleTables tables(r, lastBody, pos, checked);
    for (const FileStretch& m : movies) tables.Movie(m.from, m.to);
  }
  checked.push_back({0, lastBody});
  e.unchecked = UncheckedStretches(std::move(checked), pos);
  return e;
}
