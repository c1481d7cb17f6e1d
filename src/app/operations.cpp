/*
 * Maps each operation name to a wrapper that checks the length of the JSON argument array, decodes
 * each element in order into the member's parameter type, calls the App member and encodes its
 * result. Values become their JSON form, and a successful Error becomes JSON null; any failure
 * passes through as an error. The table is built once on first use and is shared by CallOperation,
 * HasOperation and OperationNames.
 */
#include "app/operations.h"

#include <fmt/format.h>

#include <functional>
#include <map>
#include <tuple>

namespace vesper::app {

using base::Error;
using base::Result;
using model::OrderedJSON;

namespace {

using Operation = std::function<Result<OrderedJSON>(App&, const OrderedJSON& args)>;

template <class T>
Result<OrderedJSON> toJSON(Result<T> r) {
  if (!r.ok()) return r.error();
  return model::ToJSON(*r);
}

Result<OrderedJSON> toJSON(Error e) {
  if (e) return e;
  return OrderedJSON(nullptr);
}

// A missing value (null) reads as the empty value of its type.
template <class T>
Error readArg(const OrderedJSON& j, size_t index, T& out) {
  if (j.is_null()) return {};
  if (Error e = model::FromJSON(j, out)) {
    return base::Wrapf(fmt::format("第 {} 个参数无效：%w", index + 1), e);
  }
  return {};
}

// Adapts a member call taking `Args...` to the table's JSON form.
template <class... Args, class F>
Operation op(F f) {
  return [f](App& app, const OrderedJSON& args) -> Result<OrderedJSON> {
    // A non-array counts as zero arguments in the message; for example, an object sent to Tables
    // reports that 2 are needed and 0 were received.
    if (!args.is_array() || args.size() != sizeof...(Args)) {
      return Error::New(fmt::format("参数个数不符：需要 {} 个，收到 {} 个", sizeof...(Args),
                                    args.is_array() ? args.size() : 0));
    }
    std::tuple<Args...> values;
    Error err;
    size_t i = 0;
    // Decodes left to right; after the first failure err stays set and later elements are not
    // decoded, though i still advances.
    std::apply([&](auto&... v) { ((err = err ? err : readArg(args[i], i, v), ++i), ...); }, values);
    if (err) return err;
    return std::apply([&](auto&... v) { return toJSON(f(app, v...)); }, values);
  };
}

const std::map<std::string, Operation, std::less<>>& table() {
  using std::string;
  // Allocated and never freed, so the table outlives static destruction; std::less<> lets find and
  // contains take a string_view without building a string.
  static const auto* ops = new std::map<string, Operation, std::less<>>{
      {"ListSources", op<>([](App& a) { return a.ListSources(); })},
      {"SaveSource", op<model::SourceInput>([](App& a, auto& in) { return a.SaveSource(in); })},
      {"DeleteSource", op<string>([](App& a, auto& id) { return a.DeleteSource(id); })},
      {"TestSource", op<model::SourceInput>([](App& a, auto& in) { return a.TestSource(in); })},
      {"Schemas", op<string>([](App& a, auto& id) { return a.Schemas(id); })},
      {"Tables", op<string, string>([](App& a, auto& id, auto& s) { return a.Tables(id, s); })},
      {"Prepare", op<model::Request>([](App& a, auto& r) { return a.Prepare(r); })},
      {"Start", op<string>([](App& a, auto& token) { return a.Start(token); })},
      {"Cancel", op<string>([](App& a, auto& id) { return a.Cancel(id); })},
      {"Tasks", op<>([](App& a) { return a.Tasks(); })},
      {"Environment", op<>([](App& a) { return a.Environment(); })},
      {"SaveSettings", op<model::Settings>([](App& a, auto& s) { return a.SaveSettings(s); })},
      {"CopyConfig", op<>([](App& a) { return a.CopyConfig(); })},
      {"SaveCopyConfig", op<model::Request>([](App& a, auto& r) { return a.SaveCopyConfig(r); })},
      {"ExportConfig", op<>([](App& a) { return a.ExportConfig(); })},
      {"SaveExportConfig",
       op<model::Request>([](App& a, auto& r) { return a.SaveExportConfig(r); })},
      {"RevealExport", op<string>([](App& a, auto& id) { return a.RevealExport(id); })},
  };
  return *ops;
}

}  // namespace

Result<OrderedJSON> CallOperation(App& app, std::string_view name, const OrderedJSON& args) {
  auto it = table().find(name);
  if (it == table().end()) return Error::New(fmt::format("未知操作：{}", name));
  return it->second(app, args);
}

bool HasOperation(std::string_view name) { return table().contains(name); }

std::vector<std::string> OperationNames() {
  std::vector<std::string> names;
  // Names come out in the map's sorted order, not in the order listed above.
  for (const auto& [name, _] : table()) names.push_back(name);
  return names;
}

}  // namespace vesper::app
