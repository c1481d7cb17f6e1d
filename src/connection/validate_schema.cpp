#include "connection/validate_schema.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace vesper::connection {

namespace {

// Code points in UTF-8 text: every byte that is not a continuation byte starts one. Invalid
// sequences count byte by byte, which can only make a name longer, never let one through.
size_t CodePoints(std::string_view s) {
  return static_cast<size_t>(std::count_if(
      s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

bool IsSystemSchema(std::string_view name) {
  static constexpr std::array<std::string_view, 4> kSystem = {"information_schema", "mysql",
                                                              "performance_schema", "sys"};
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(kSystem.begin(), kSystem.end(), lower) != kSystem.end();
}

base::Error ValidateSchema(std::string_view name) {
  if (name.empty() || CodePoints(name) > 64 ||
      name.find_first_of(std::string_view("\0/\\.", 4)) != std::string_view::npos) {
    return base::Error::New("schema 名称不能为空，不能包含点、斜线或空字符，最长 64 字符");
  }
  if (IsSystemSchema(name)) return base::Error::New("不允许修改或导出系统 schema");
  return {};
}

}  // namespace vesper::connection
