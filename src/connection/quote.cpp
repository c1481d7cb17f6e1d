/*
 * Wraps a name in backticks and doubles each inner backtick, so a`b becomes `a``b`.
 */
#include "connection/quote.h"

namespace vesper::connection {

std::string Quote(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out += '`';
  for (char c : name) {
    if (c == '`') out += '`';
    out += c;
  }
  out += '`';
  return out;
}

}  // namespace vesper::connection
