// The JSON form of the records: keys in field order with fixed names, "omitted when empty" keys
// left out, absent lists as null and present ones as [], text that is not UTF-8 written with
// U+FFFD (writing never fails), integral floats without a fraction, times as RFC 3339. Reading
// leaves missing keys empty and ignores unknown ones; a wrong type is a decoding error.
//
// Every record lists its fields once, in `Fields(visitor, record)`; Encode and Decode work for
// any type that has such a function (found by argument-dependent lookup).
#pragma once

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "model/records.h"

namespace vesper::model {

using OrderedJSON = nlohmann::ordered_json;

// ---- field lists ---------------------------------------------------------------------------

template <class V, class S>
requires std::is_same_v<std::remove_const_t<S>, Settings>
void Fields(V& v, S& s) { v("shellPath", s.shellPath); }

// The requires clause admits both T and const T. This lets one field list serve JSONWriter, which
// gets a const record, and JSONReader, which fills a mutable one. The call order sets the key
// order of the output.
template <class V, class S>
requires std::is_same_v<std::remove_const_t<S>, Secrets>
void Fields(V& v, S& s) {
  v("password", s.password);
  v("sshPassword", s.sshPassword);
  v("passphrase", s.passphrase);
  v.OmitEmpty("privateKey", s.privateKey);
}

template <class V, class S>
requires std::is_same_v<std::remove_const_t<S>, SSH>
void Fields(V& v, S& s) {
  v("enabled", s.enabled);
  v("host", s.host);
  v("port", s.port);
  v("user", s.user);
  v("auth", s.auth);
  // keySource goes through OmitEmpty, so an empty value writes no key, and reading a missing key
  // leaves it empty.
  v.OmitEmpty("keySource", s.keySource);
  v("keyPath", s.keyPath);
  v("fingerprint", s.fingerprint);
}

template <class V, class S>
requires std::is_same_v<std::remove_const_t<S>, Source>
void Fields(V& v, S& s) {
  v("needsCredentials", s.needsCredentials);
  v("id", s.id);
  v("name", s.name);
  v("host", s.host);
  v("port", s.port);
  v("user", s.user);
  v("tls", s.tls);
  // A nested record goes through the class-type ToJSON and FromJSON templates, which call Fields
  // for SSH in turn.
  v("ssh", s.ssh);
  v("hasPassword", s.hasPassword);
  v("hasSSHSecret", s.hasSSHSecret);
  v("hasSSHPrivateKey", s.hasSSHPrivateKey);
}

template <class V, class S>
requires std::is_same_v<std::remove_const_t<S>, SourceInput>
void Fields(V& v, S& s) {
  v("source", s.source);
  v("secrets", s.secrets);
  v("clearPassword", s.clearPassword);
  v("clearPassphrase", s.clearPassphrase);
  v("clearPrivateKey", s.clearPrivateKey);
}

template <class V, class S>
requires std::is_same_v<std::remove_const_t<S>, Request>
void Fields(V& v, S& s) {
  v("exportFormat", s.exportFormat);
  // An OptionalList is written as null when absent and as an array, possibly [], when present.
  v("excludedTables", s.excludedTables);
  v("kind", s.kind);
  v("sourceId", s.sourceId);
  v("sourceSchema", s.sourceSchema);
  v("targetId", s.targetId);
  v("targetSchema", s.targetSchema);
  v("path", s.path);
  v("compression", s.compression);
  v("consistent", s.consistent);
  v("threads", s.threads);
  v("maxRate", s.maxRate);
}

template <class V, class S>
requires std::is_same_v<std::remove_const_t<S>, Preview>
void Fields(V& v, S& s) {
  v("excluded", s.excluded);
  v("token", s.token);
  v("request", s.request);
  v("sourceLabel", s.sourceLabel);
  v("targetLabel", s.targetLabel);
  v("objects", s.objects);
  v("overwrite", s.overwrite);
  v("preserve", s.preserve);
  v("warnings", s.warnings);
}

template <class V, class S>
requires std::is_same_v<std::remove_const_t<S>, Task>
void Fields(V& v, S& s) {
  v("id", s.id);
  v("kind", s.kind);
  v("title", s.title);
  v("status", s.status);
  v("stage", s.stage);
  v("progress", s.progress);
  v("startedAt", s.startedAt);
  // endedAt is written as null until it is set.
  v("endedAt", s.endedAt);
  v("logs", s.logs);
  v("error", s.error);
  v("path", s.path);
}

template <class V, class S>
requires std::is_same_v<std::remove_const_t<S>, Table>
void Fields(V& v, S& s) {
  v("name", s.name);
  v("type", s.type);
  v("rows", s.rows);
  v("bytes", s.bytes);
  v("engine", s.engine);
}

template <class V, class S>
requires std::is_same_v<std::remove_const_t<S>, Environment>
void Fields(V& v, S& s) {
  v("shellPath", s.shellPath);
  v("shellVersion", s.shellVersion);
  v("shellError", s.shellError);
  v("configDir", s.configDir);
}

// ---- writing -------------------------------------------------------------------------------

OrderedJSON ToJSON(const std::string& s);
OrderedJSON ToJSON(bool b);
OrderedJSON ToJSON(int64_t n);
OrderedJSON ToJSON(double f);
OrderedJSON ToJSON(const Time& t);

// These templates are declared before JSONWriter so that its operator() can call them for
// optional, vector and nested record values.
template <class T>
OrderedJSON ToJSON(const std::optional<T>& v);
template <class T>
OrderedJSON ToJSON(const std::vector<T>& list);
// For std::string the non-template overload is chosen over this template. Partial ordering prefers
// the optional and vector templates over this one.
template <class T>
requires std::is_class_v<T> OrderedJSON ToJSON(const T& record);

// Collects each visited key into an ordered object. Assigning the same key again overwrites the
// old value in its place.
class JSONWriter {
 public:
  template <class T>
  void operator()(const char* key, const T& value) {
    out[key] = ToJSON(value);
  }
  void OmitEmpty(const char* key, const std::string& value) {
    if (!value.empty()) out[key] = value;
  }
  // Unlike ToJSON of an optional, which writes null, an empty optional here writes no key at all.
  template <class T>
  void OmitAbsent(const char* key, const std::optional<T>& value) {
    if (value) out[key] = ToJSON(*value);
  }
  OrderedJSON out = OrderedJSON::object();
};

template <class T>
OrderedJSON ToJSON(const std::optional<T>& v) {
  return v ? ToJSON(*v) : OrderedJSON(nullptr);
}

template <class T>
OrderedJSON ToJSON(const std::vector<T>& list) {
  // An empty vector gives [], never null.
  OrderedJSON arr = OrderedJSON::array();
  for (const auto& item : list) arr.push_back(ToJSON(item));
  return arr;
}

template <class T>
requires std::is_class_v<T> OrderedJSON ToJSON(const T& record) {
  JSONWriter w;
  Fields(w, record);
  return std::move(w.out);
}

// Compact text (indent < 0) or pretty-printed with `indent` spaces; invalid UTF-8 becomes U+FFFD.
std::string DumpJSON(const OrderedJSON& j, int indent = -1);

template <class T>
std::string Encode(const T& value, int indent = -1) {
  return DumpJSON(ToJSON(value), indent);
}

// ---- reading -------------------------------------------------------------------------------

using JSON = nlohmann::json;

base::Error FromJSON(const OrderedJSON& j, std::string& out);
base::Error FromJSON(const OrderedJSON& j, bool& out);
base::Error FromJSON(const OrderedJSON& j, int64_t& out);
base::Error FromJSON(const OrderedJSON& j, double& out);
base::Error FromJSON(const OrderedJSON& j, Time& out);

template <class T>
base::Error FromJSON(const OrderedJSON& j, std::optional<T>& out);
template <class T>
base::Error FromJSON(const OrderedJSON& j, std::vector<T>& out);
template <class T>
requires std::is_class_v<T> base::Error FromJSON(const OrderedJSON& j, T& record);

// Fills a record from an object. A missing or null key leaves the field at its current value. The
// first type error stops every later field and names its key, as in: json: field "port": expected
// a whole number.
class JSONReader {
 public:
  explicit JSONReader(const OrderedJSON& in) : in_(in) {}
  template <class T>
  void operator()(const char* key, T& value) {
    if (err) return;
    auto it = in_.find(key);
    if (it == in_.end() || it->is_null()) return;
    if (base::Error e = FromJSON(*it, value)) {
      err = base::Error::New(std::string("json: field \"") + key + "\": " + e.message());
    }
  }
  // Omission affects only writing; reading treats these keys like any other.
  void OmitEmpty(const char* key, std::string& value) { (*this)(key, value); }
  template <class T>
  void OmitAbsent(const char* key, std::optional<T>& value) {
    (*this)(key, value);
  }
  base::Error err;

 private:
  // Only a reference is held, so the JSON value must outlive the reader.
  const OrderedJSON& in_;
};

template <class T>
base::Error FromJSON(const OrderedJSON& j, std::optional<T>& out) {
  // A null resets the optional to absent rather than leaving its old value.
  if (j.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  if (base::Error e = FromJSON(j, value)) return e;
  out = std::move(value);
  return {};
}

template <class T>
base::Error FromJSON(const OrderedJSON& j, std::vector<T>& out) {
  if (!j.is_array()) return base::Error::New("expected an array");
  // The old contents are cleared first. After an error partway through, the vector holds the items
  // read before it.
  out.clear();
  out.reserve(j.size());
  for (const auto& item : j) {
    T value{};
    // A null element becomes a default value: [null,"a"] read into a vector of strings gives ""
    // and "a".
    if (!item.is_null()) {
      if (base::Error e = FromJSON(item, value)) return e;
    }
    out.push_back(std::move(value));
  }
  return {};
}

template <class T>
requires std::is_class_v<T> base::Error FromJSON(const OrderedJSON& j, T& record) {
  if (!j.is_object()) return base::Error::New("expected an object");
  JSONReader r(j);
  Fields(r, record);
  return r.err;
}

// Parses JSON text; the error carries the parser's message.
base::Result<OrderedJSON> ParseJSON(std::string_view text);

template <class T>
base::Result<T> Decode(std::string_view text) {
  auto j = ParseJSON(text);
  if (!j.ok()) return j.error();
  T value{};
  // A whole text of null decodes to a default T, not an error.
  if (!j->is_null()) {
    if (base::Error e = FromJSON(*j, value)) return e;
  }
  return value;
}

}  // namespace vesper::model
