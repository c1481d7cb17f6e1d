/*
 * Writes each byte as two lowercase hex digits into a string sized once up front.
 */
#include "base/hex.h"

namespace vesper::base {

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // High nibble first: 0xab writes 'a', then 'b'.
    out[2 * i] = kDigits[b >> 4];
    out[2 * i + 1] = kDigits[b & 0xf];
  }
  return out;
}

}  // namespace vesper::base
