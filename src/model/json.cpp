/*
 * Converts single values to and from ordered JSON and turns text into JSON and back. The record
 * templates call these overloads. Readers check the JSON type before taking a value and return an
 * error instead of throwing.
 */
#include "model/json.h"

#include <limits>

namespace vesper::model {

OrderedJSON ToJSON(const std::string& s) { return s; }
OrderedJSON ToJSON(bool b) { return b; }
OrderedJSON ToJSON(int64_t n) { return n; }

OrderedJSON ToJSON(double f) {
  // Integral values are written without a fraction (100, -1) so the page and older files see
  // plain numbers; others in the shortest form that reads back exactly.
  if (std::isfinite(f) && std::trunc(f) == f && std::fabs(f) < 9007199254740992.0) {
    return static_cast<int64_t>(f);
  }
  // NaN and the infinities are written as null.
  if (!std::isfinite(f)) return nullptr;
  return f;
}

OrderedJSON ToJSON(const Time& t) { return base::FormatRFC3339(t); }

std::string DumpJSON(const OrderedJSON& j, int indent) {
  // The replace handler writes invalid UTF-8 as U+FFFD, so dumping does not throw on it.
  return j.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

base::Error FromJSON(const OrderedJSON& j, std::string& out) {
  if (!j.is_string()) return base::Error::New("expected a string");
  out = j.get<std::string>();
  return {};
}

base::Error FromJSON(const OrderedJSON& j, bool& out) {
  if (!j.is_boolean()) return base::Error::New("expected true or false");
  out = j.get<bool>();
  return {};
}

base::Error FromJSON(const OrderedJSON& j, int64_t& out) {
  if (j.is_number_integer()) {
    out = j.get<int64_t>();
    return {};
  }
  if (j.is_number_float()) {
    double d = j.get<double>();
    // 9.2e18 stays just inside the int64 range. So 3.0 reads as 3, while 2.5 and 1e19 are errors.
    if (std::trunc(d) == d && std::fabs(d) < 9.2e18) {
      out = static_cast<int64_t>(d);
      return {};
    }
  }
  return base::Error::New("expected a whole number");
}

base::Error FromJSON(const OrderedJSON& j, double& out) {
  if (!j.is_number()) return base::Error::New("expected a number");
  out = j.get<double>();
  return {};
}

base::Error FromJSON(const OrderedJSON& j, Time& out) {
  if (!j.is_string()) return base::Error::New("expected a time text");
  auto t = base::ParseRFC3339(j.get_ref<const std::string&>());
  if (!t.ok()) return t.error();
  out = *t;
  return {};
}

base::Result<OrderedJSON> ParseJSON(std::string_view text) {
  try {
    // Parser exceptions become an error carrying the parser's message.
    return OrderedJSON::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return base::Error::New(e.what());
  }
}

}  // namespace vesper::model
