// js: the JSON text of a value with object keys in sorted order. Used for every literal that
// enters a MySQL Shell script and inside the preflight's stamp, so the same value always gives
// the same text. Invalid UTF-8 is written as U+FFFD.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "model/json.h"

namespace vesper::engine {

inline std::string js(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A record through its JSON form, re-keyed in sorted order.
template <class T>
requires std::is_class_v<T> std::string js(const T& record) {
  return js(nlohmann::json::parse(model::Encode(record)));
}

}  // namespace vesper::engine
