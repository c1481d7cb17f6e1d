// The reference check of the import policy: words that reach outside the database (files,
// prepared statements) and schema-qualified names that reach another schema, wherever a
// statement can name a table, a routine or a column.
#include <fmt/format.h>

#include <array>
#include <vector>

#include "sqlscript/policy.h"
#include "sqlscript/words.h"

namespace vesper::sqlscript {

namespace {

using base::Error;

bool punct(const Token& t, char c) { return t.Kind == 'p' && t.Text[0] == c; }

}  // namespace

Error Policy::checkReferences(std::string_view text, const TokenList& toks) {
  // FEDERATED tables and CONNECTION= strings make the server dial another server.
  static constexpr std::array<std::string_view, 7> kForbidden = {
      "EXECUTE", "OUTFILE", "PREPARE", "DUMPFILE", "LOAD_FILE", "FEDERATED", "CONNECTION"};
  static constexpr std::array<std::string_view, 6> kReference = {"INTO", "JOIN",   "CALL",
                                                                 "FROM", "UPDATE", "REFERENCES"};
  // Further words after which a table name stands (also behind modifiers and parentheses).
  static constexpr std::array<std::string_view, 14> kTableAfter = {
      "INTO",  "JOIN", "CALL",  "FROM",   "UPDATE", "REFERENCES", "STRAIGHT_JOIN",
      "TABLE", "TO",   "USING", "DELETE", "INSERT", "REPLACE",    "UNION"};
  static constexpr std::array<std::string_view, 11> kSkip = {
      "LOW_PRIORITY", "HIGH_PRIORITY", "DELAYED", "IGNORE", "QUICK", "IF",
      "NOT",          "EXISTS",        "LATERAL", "INTO",   "FROM"};
  // Words that start a list of tables, where "," is followed by another table.
  static constexpr std::array<std::string_view, 8> kListStart = {
      "FROM", "JOIN", "STRAIGHT_JOIN", "UPDATE", "DELETE", "USING", "TABLE", "UNION"};
  static constexpr std::array<std::string_view, 19> kListEnd = {
      "SELECT", "WHERE", "GROUP",  "HAVING", "ORDER", "LIMIT", "WINDOW", "SET", "VALUES", "VALUE",
      "INTO",   "FOR",   "RETURN", "THEN",   "ELSE",  "DO",    "BEGIN",  "END", "WHEN"};

  const size_t n = toks.size();
  auto wordAt = [&](size_t i) { return i < n && toks[i].Kind == 'i'; };
  auto keywordAt = [&](size_t i) { return wordAt(i) && text[toks[i].Start] != '`'; };
  auto qualifiedAt = [&](size_t i) {
    return wordAt(i) && i + 2 < n && punct(toks[i + 1], '.') && wordAt(i + 2);
  };
  // After a table position: skip modifiers and opening parentheses, then check a qualified name.
  auto tableAt = [&](size_t j) -> Error {
    while (j < n && (punct(toks[j], '(') || punct(toks[j], '=') ||
                     (keywordAt(j) && upperIn(toks[j].Text, kSkip)))) {
      j++;
    }
    if (qualifiedAt(j)) return schemaReference(toks[j].Text);
    return {};
  };

  std::vector<bool> lists{false};  // per open parenthesis: is it inside a list of tables
  bool listPosition = false;       // the previous token makes "(" a table parenthesis
  for (size_t i = 0; i < n; i++) {
    const Token& t = toks[i];
    if (t.Kind == 'p') {
      const char c = t.Text[0];
      if (c == '(') {
        lists.push_back(lists.back() && listPosition);
        listPosition = lists.back();
      } else if (c == ')') {
        if (lists.size() > 1) lists.pop_back();
        listPosition = false;
      } else if (c == ',' && lists.back()) {
        if (Error err = tableAt(i + 1)) return err;
        listPosition = true;
      } else if (c == ';') {
        for (size_t k = 0; k < lists.size(); k++) lists[k] = false;
        listPosition = false;
      } else if (c == '=' && i > 0 && keywordAt(i - 1) && upperEq(toks[i - 1].Text, "UNION")) {
        listPosition = true;  // ENGINE=MERGE UNION=(t1, t2)
      } else if (c == '.' && i > 0 && wordAt(i - 1) && wordAt(i + 1) &&
                 !(i > 1 && (punct(toks[i - 2], '.') || punct(toks[i - 2], '@')))) {
        // db.table.column and db.routine(...) name a schema whatever precedes them.
        const bool threePart = i + 3 < n && punct(toks[i + 2], '.') && wordAt(i + 3);
        const bool call = i + 2 < n && punct(toks[i + 2], '(');
        if (threePart || call) {
          if (Error err = schemaReference(toks[i - 1].Text)) return err;
        }
        listPosition = false;
      } else {
        listPosition = false;
      }
      continue;
    }
    listPosition = false;
    if (t.Kind != 'i') continue;
    // Numbers, the bulk of a dump's rows, are no keyword.
    if (t.Text[0] >= '0' && t.Text[0] <= '9') continue;
    if (upperIn(t.Text, kForbidden)) {
      return Error::New(fmt::format("SQL 文件包含不支持的 {}", t.Upper()));
    }
    if (upperIn(t.Text, kReference) && i + 3 < n && wordAt(i + 1) && toks[i + 2].Text == "." &&
        wordAt(i + 3)) {
      if (Error err = schemaReference(toks[i + 1].Text)) return err;
    }
    if (text[t.Start] == '`') continue;
    if (upperIn(t.Text, kTableAfter)) {
      if (Error err = tableAt(i + 1)) return err;
    }
    if (upperEq(t.Text, "DIRECTORY") && i > 0 && keywordAt(i - 1) &&
        (upperEq(toks[i - 1].Text, "DATA") || upperEq(toks[i - 1].Text, "INDEX"))) {
      // Table files placed outside the data directory.
      return Error::New(fmt::format("SQL 文件包含不支持的 {} DIRECTORY", toks[i - 1].Upper()));
    }
    if (upperIn(t.Text, kListStart)) {
      // ON UPDATE / ON DELETE of a foreign key and ON DUPLICATE KEY UPDATE name no table.
      const bool clause = i > 0 && keywordAt(i - 1) &&
                          (upperEq(toks[i - 1].Text, "ON") || upperEq(toks[i - 1].Text, "KEY") ||
                           upperEq(toks[i - 1].Text, "FOR"));
      if (!clause) {
        lists.back() = true;
        listPosition = true;
      }
    } else if (upperIn(t.Text, kListEnd)) {
      lists.back() = false;
    }
  }
  return {};
}

void Policy::noteUserVariables(const TokenList& toks) {
  const size_t n = toks.size();
  size_t own = 0;
  for (size_t i = 0; i + 1 < n; i++) {
    if (!punct(toks[i], '@')) continue;
    if (punct(toks[i + 1], '@')) {
      i++;  // @@setting
      continue;
    }
    if (toks[i + 1].Kind != 'i' && toks[i + 1].Kind != 's') continue;
    while (own < ownUses_.size() && ownUses_[own] < i) own++;
    if (own < ownUses_.size() && ownUses_[own] == i) continue;
    std::string name(toks[i + 1].Text);
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    touched_.insert(std::move(name));
  }
  ownUses_.clear();
}

}  // namespace vesper::sqlscript
