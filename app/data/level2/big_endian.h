/*
 * Assembles integers from bytes by shifts, so host byte order and alignment don't matter; the
 * signed and float readers reinterpret the unsigned result.
 */
#pragma once
// Big-endian field readers for Archive II bytes. Callers check bounds first.

#include <cstdint>
#include <cstring>

namespace be {

inline std::uint16_t u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::int16_t s16(const std::uint8_t* p) { return static_cast<std::int16_t>(u16(p)); }
inline std::uint32_t u32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}
inline std::int32_t s32(const std::uint8_t* p) { return static_cast<std::int32_t>(u32(p)); }
// memcpy moves the bits without breaking aliasing rules; the float then widens exactly.
inline double f32(const std::uint8_t* p) {
  const std::uint32_t bits = u32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace be
