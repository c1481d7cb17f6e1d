#include "sqlscript/program_rules.h"

#include <fmt/format.h>

#include <array>

#include "sqlscript/ident.h"
#include "sqlscript/words.h"

namespace vesper::sqlscript {

namespace {

bool keyword(std::string_view text, const Token& t) {
  return t.Kind == 'i' && text[t.Start] != '`';
}

}  // namespace

bool programKind(std::string_view kind) {
  return kind == "EVENT" || kind == "TRIGGER" || kind == "FUNCTION" || kind == "PROCEDURE";
}

base::Error programRules(std::string_view text, const TokenList& toks, const std::string& kind) {
  if (!programKind(kind)) return {};
  // Words that are a statement of their own wherever they stand.
  static constexpr std::array<std::string_view, 15> kAlone = {
      "GRANT",     "REVOKE", "FLUSH", "PURGE",  "SHUTDOWN", "RESTART",      "CLONE", "INSTALL",
      "UNINSTALL", "KILL",   "RESET", "GLOBAL", "PERSIST",  "PERSIST_ONLY", "SONAME"};
  // Objects outside the schema, after CREATE, ALTER, DROP or RENAME.
  static constexpr std::array<std::string_view, 10> kServerObjects = {
      "USER",       "ROLE",     "DATABASE", "SCHEMA", "SERVER",
      "TABLESPACE", "INSTANCE", "LOGFILE",  "UNDO",   "RESOURCE"};
  static constexpr std::array<std::string_view, 4> kDdl = {"CREATE", "ALTER", "DROP", "RENAME"};
  static constexpr std::array<std::string_view, 4> kReplication = {"REPLICA", "SLAVE",
                                                                   "GROUP_REPLICATION", "MASTER"};
  const size_t n = toks.size();
  std::string_view prev;  // the previous keyword, upper-cased on comparison
  for (size_t i = 0; i < n; i++) {
    const Token& t = toks[i];
    if (!keyword(text, t)) {
      prev = {};
      continue;
    }
    std::string found;
    if (upperIn(t.Text, kAlone)) {
      found = std::string(t.Text);
    } else if (i > 0 && upperIn(t.Text, kServerObjects) && upperIn(prev, kDdl)) {
      found = std::string(prev) + " " + std::string(t.Text);
    } else if (i > 0 && (upperEq(t.Text, "PASSWORD") || upperEq(t.Text, "ROLE")) &&
               (upperEq(prev, "SET") || upperEq(prev, "DEFAULT"))) {
      found = std::string(prev) + " " + std::string(t.Text);
    } else if (i > 0 && upperEq(t.Text, "RESOURCE") && upperEq(prev, "SET")) {
      found = "SET RESOURCE";
    } else if (upperEq(t.Text, "GTID_NEXT")) {
      found = std::string(t.Text);
    } else if (i > 0 && upperIn(t.Text, kReplication) &&
               (upperEq(prev, "START") || upperEq(prev, "STOP") || upperEq(prev, "CHANGE") ||
                upperEq(prev, "RESET"))) {
      found = std::string(prev) + " " + std::string(t.Text);
    } else if (i > 0 && upperEq(t.Text, "INSTANCE") && upperEq(prev, "LOCK")) {
      found = std::string(prev) + " " + std::string(t.Text);
    }
    if (!found.empty()) {
      for (char& c : found) c = upperByte(c);
      return base::Error::New(fmt::format("存储程序或事件包含不允许的 {}，已停止", found));
    }
    prev = t.Text;
  }
  return {};
}

}  // namespace vesper::sqlscript
