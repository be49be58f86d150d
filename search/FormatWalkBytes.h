#pragma once
// What the format walks share: numbers in either byte order from bytes already
// bounds-checked by the caller, the four-character codes of chunks and boxes, and
// an end found.

#include <cstdint>

#include "search/FormatWalk.h"

namespace formatwalk {

inline std::uint32_t Be16(const std::uint8_t* p) { return std::uint32_t(p[0]) << 8 | p[1]; }
inline std::uint32_t Be32(const std::uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }
inline std::uint64_t Be64(const std::uint8_t* p) { return std::uint64_t(Be32(p)) << 32 | Be32(p + 4); }
inline std::uint32_t Le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
inline std::uint32_t Le32(const std::uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }
inline std::uint64_t Le64(const std::uint8_t* p) { return std::uint64_t(Le32(p)) | std::uint64_t(Le32(p + 4)) << 32; }

// A four-character code as RIFF chunks and ISO boxes name themselves: printable ASCII.
inline bool FourCc(const std::uint8_t* p) {
  for (int i = 0; i < 4; ++i)
    if (p[i] < 0x20 || p[i] > 0x7E) return false;
  return true;
}

inline FormatEnd Ended(std::int64_t end) {
  FormatEnd e;
  e.end = end;
  return e;
}

}  // namespace formatwalk
