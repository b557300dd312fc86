// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace tessel {

// Tables of contents store their numbers little-endian, whatever the machine.

/// Stores a 16-bit field at p, low byte first.
inline void Put16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

/// Stores a 32-bit field at p, low byte first.
inline void Put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

/// The 16-bit field at p.
inline uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

/// The 16-bit field at p read as a signed number.
inline int16_t GetSigned16(const unsigned char* p) { return static_cast<int16_t>(Get16(p)); }

/// The 32-bit field at p.
inline uint32_t Get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace tessel
