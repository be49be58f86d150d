// The format walks that give a carved file its end and the header checks of the
// two-byte signatures, over arbitrary bytes, read as the search reads a file: the
// first bytes in hand, the rest in sectors from a volume that ends with the input.
//
// The input's first byte chooses what runs (its value modulo 14: the ten walks in
// FormatKind order from JPEG, then the DOS, gzip, ARJ and HA header checks), the
// second how many sectors are in hand (modulo 8), the third a limit below the
// volume's end (0: none; else that many KB). The rest is the file.
//
// A walk's end lies inside the limit and the volume, and the stretches it could not
// check lie before the end, in order and apart; no read goes past the volume's end or
// starts off a sector; the walk reads no byte twice beyond one window. Run with an RSS
// limit of 512 MB (tools/fuzz-seeds): a walk's memory stays within a few MB.
//
// Seeds (fuzz/corpus/carving) are the samples of tests/fixtures/samples.bin (made by
// ImageMagick, cjpeg, jpegtran, exiftool, img2pdf, Python, GNU tar and gzip; see
// tests/fixtures/make_samples.sh), each behind the bytes that choose its walk, cut
// short copies of them, and hand-made files that push the walks' bounds (a TIFF with
// thousands of SubIFD offsets, one whose every entry is a strip tag, an AVI's chunk
// lists and its index, a WAV claiming 1 GiB, WAVs whose ID3 tag holds a cover,
// Motion-JPEG movies whose sample tables place their frames, claim more or count more
// entries than their boxes hold); see make_seeds.sh.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "search/FormatReader.h"
#include "search/FormatWalk.h"
#include "search/HeaderCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int what = data[0] % 14;
  const std::size_t headSectors = data[1] % 8;
  const std::int64_t limitKB = data[2];
  std::vector<std::uint8_t> volume(data + 3, data + size);
  volume.resize((volume.size() + 511) / 512 * 512, 0);
  const std::int64_t volumeBytes = std::int64_t(volume.size());

  const FormatKind kind = what < 10 ? FormatKind(what + 1) : FormatKind::None;
  std::int64_t limit = kind != FormatKind::None ? FormatMaxBytes(kind) : std::int64_t(1) << 20;
  if (limitKB) limit = std::min(limit, limitKB * 1024);

  std::int64_t readBytes = 0;
  std::vector<std::uint8_t> scratch;
  const std::size_t head = std::min(volume.size(), headSectors * 512);
  FormatReader reader(
      platform::Bytes(volume.data(), head), volumeBytes, limit,
      [&](std::int64_t position, std::uint8_t* out, std::size_t length) -> std::int64_t {
        fuzz::Check(position >= 0 && position % 512 == 0 && length % 512 == 0 &&
                        position + std::int64_t(length) <= volumeBytes,
                    "a read off a sector or past the volume");
        std::memcpy(out, volume.data() + position, length);
        readBytes += std::int64_t(length);
        return std::int64_t(length);
      },
      {}, scratch);

  if (kind != FormatKind::None) {
    const FormatEnd end = WalkFormat(kind, reader);
    fuzz::Check(!end.Found() || end.end <= std::min(limit, volumeBytes), "an end past the limit or the volume");
    fuzz::Check(end.Found() || end.unchecked.empty(), "unchecked stretches without an end");
    fuzz::Check(end.unchecked.size() <= FormatEnd::kMaxUnchecked, "too many unchecked stretches");
    std::int64_t after = 0;
    for (const FileStretch& s : end.unchecked) {
      fuzz::Check(s.from >= after && s.from < s.to && s.to <= end.end, "unchecked stretches out of order or place");
      after = s.to;
    }
    // Sequential walks read each byte once; the TIFF and PDF look-ups may read a few
    // sectors more, and the ZIP descriptor search as well. A movie's sample tables are
    // read where they stand, each once, and the boxes around them through a cache.
    if (kind == FormatKind::IsoMedia)
      fuzz::Check(readBytes <= 3 * volumeBytes + (64 << 10), "a movie's bytes read again and again");
    else if (kind != FormatKind::Tiff && kind != FormatKind::Pdf && kind != FormatKind::Zip)
      fuzz::Check(readBytes <= volumeBytes, "a byte read twice");
  } else {
    static bool (*const kChecks[])(FormatReader&) = {DosExecutableHeaderHolds, GzipHeaderHolds, ArjHeaderHolds,
                                                      HaHeaderHolds};
    kChecks[what - 10](reader);
  }
  return 0;
}
