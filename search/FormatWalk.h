#pragma once
// Where a carved file ends, by its own format: each walk starts at the file's first
// byte (the signature hit) and follows the format's structure (segments, chunks,
// blocks, boxes, headers, directories) to the record that ends it. A walk reads
// through a FormatReader, so it never reads past the format's largest size, the
// volume's end or a stop of the pass, and it reads the file's own bytes only, each
// once. Every length and offset it meets is checked before use; a loop of offsets, a
// length past the limit or a structure that does not hold ends the walk without an
// end (-1), and the file keeps the sizing it has without one.
//
// A walk also says which stretches of the file it could not check: bytes that only
// a length or an offset claims for the file, with no structure after them that
// stands where that claim puts it and none that accounts for them (a WAV's last
// data chunk, a media data box that no sample table covers, a TIFF's strips of raw
// data). A hit there may be a file of its own that now lies in a damaged file's
// claimed range; a hit anywhere else in the file is part of it (a movie's frame,
// a song's cover picture, an archive's member, a raw photo's preview).

#include <cstddef>
#include <cstdint>
#include <vector>

class FormatReader;

// The formats that a walk knows.
enum class FormatKind : std::uint8_t {
  None,
  Jpeg,      // marker segments, the entropy-coded data of every scan, EOI
  Png,       // chunks to IEND (its CRC checked)
  Gif,       // blocks and sub-blocks to the trailer
  Tiff,      // the furthest structure the IFDs reference (TIFF and the camera raws on it)
  Zip,       // local entries, central directory, end record agreeing with the start
  Pdf,       // the last "%%EOF" whose startxref points at an xref table or stream
  Riff,      // the chunks inside the RIFF chunk (WAV, AVI, WebP, CorelDraw), an ID3 tag, an AVI index
  IsoMedia,  // the top-level boxes (MP4, QuickTime, 3GP), the samples a movie's tables place
  Tar,       // headers by their sizes, the end-of-archive blocks and the record padding
  Gzip,      // each member's deflate stream and its trailer (zlib)
};

// The walk for a built-in type id; None for types without one.
FormatKind FormatKindOfType(std::int32_t typeId);
// The largest file a walk follows, in bytes.
std::int64_t FormatMaxBytes(FormatKind kind);

// A stretch of a file: bytes [from, to) from its first byte.
struct FileStretch {
  std::int64_t from = 0;
  std::int64_t to = 0;
  bool operator==(const FileStretch&) const = default;
};

struct FormatEnd {
  std::int64_t end = -1;  // bytes from the file's first byte; -1: no end found
  // TIFF: the type that IFD0's Make tag gives (NEF 114, PEF 116, SRF 118), else TIFF 87.
  std::int32_t typeId = 0;
  // The stretches before the end that the walk could not check (see above): in
  // order, apart, none empty; at most kMaxUnchecked of them.
  std::vector<FileStretch> unchecked;
  static constexpr std::size_t kMaxUnchecked = 64;
  bool Found() const { return end > 0; }
  // Bytes from the first byte on that the walk checked without a gap.
  std::int64_t CheckedPrefix() const { return unchecked.empty() ? end : unchecked.front().from; }
  // Bytes from the first byte to the end of the last stretch the walk checked: how
  // far the file's verified structure reaches.
  std::int64_t VerifiedReach() const {
    return !unchecked.empty() && unchecked.back().to >= end ? unchecked.back().from : end;
  }
};

// The stretches of [0, end) that no checked stretch covers, in order (checked
// stretches may overlap and come in any order); merged to at most
// FormatEnd::kMaxUnchecked by taking in the shortest checked gaps between them.
std::vector<FileStretch> UncheckedStretches(std::vector<FileStretch> checked, std::int64_t end);

// Walks the file that `reader` holds from its first byte.
FormatEnd WalkFormat(FormatKind kind, FormatReader& reader);

// The single walks, for the tests and the fuzz target.
FormatEnd WalkJpeg(FormatReader& reader);
FormatEnd WalkPng(FormatReader& reader);
FormatEnd WalkGif(FormatReader& reader);
FormatEnd WalkTiff(FormatReader& reader);
FormatEnd WalkZip(FormatReader& reader);
FormatEnd WalkPdf(FormatReader& reader);
FormatEnd WalkRiff(FormatReader& reader);
FormatEnd WalkIsoMedia(FormatReader& reader);
FormatEnd WalkTar(FormatReader& reader);
FormatEnd WalkGzip(FormatReader& reader);
