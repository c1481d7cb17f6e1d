// Lowercase hexadecimal text of bytes, for digests and identifiers. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace vesper::base {

// Two lowercase hex digits per byte: "\x01\xab" gives "01ab".
std::string Hex(std::string_view bytes);

}  // namespace vesper::base
