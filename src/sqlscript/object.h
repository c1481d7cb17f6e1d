// Object: one object that an SQL script creates, as the import policy records it: its name and
// its KIND word (TABLE, VIEW, TRIGGER, EVENT, FUNCTION or PROCEDURE). JSON keys "name", "kind".
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace vesper::sqlscript {

struct Object {
  std::string Name;
  std::string Kind;
  bool operator==(const Object&) const = default;
};

inline void to_json(nlohmann::json& j, const Object& o) {
  j = nlohmann::json{{"name", o.Name}, {"kind", o.Kind}};
}

}  // namespace vesper::sqlscript
