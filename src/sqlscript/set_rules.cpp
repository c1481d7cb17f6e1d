// The SET statement rules of the import policy, and the session settings that decide how the
// server lexes the statements after a SET: the SQL mode and the client character set.
#include <fmt/format.h>

#include <array>

#include "sqlscript/ident.h"
#include "sqlscript/policy.h"
#include "sqlscript/words.h"

namespace vesper::sqlscript {

namespace {

using base::Error;

const char* const kSqlModeRefused = "此 SQL_MODE 会改变 SQL 解析规则，请导出标准 MySQL dump";

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// A string literal's value as the server reads it (backslash escapes of a MySQL string).
std::string literalValue(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    switch (c) {
      case '0':
        out += '\0';
        break;
      case 'b':
        out += '\b';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'Z':
        out += '\x1a';
        break;
      case '%':
      case '_':
        out += '\\';
        out += c;
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Whether an SQL mode list keeps the lexing rules the reader and the tokenizer assume.
bool safeSqlMode(std::string_view value) {
  std::string modes = literalValue(value);
  size_t at = 0;
  while (at <= modes.size()) {
    size_t comma = modes.find(',', at);
    if (comma == std::string::npos) comma = modes.size();
    std::string_view m = std::string_view(modes).substr(at, comma - at);
    while (!m.empty() && (m.front() == ' ' || m.front() == '\t')) m.remove_prefix(1);
    while (!m.empty() && (m.back() == ' ' || m.back() == '\t')) m.remove_suffix(1);
    if (upperEq(m, "ANSI_QUOTES") || upperEq(m, "NO_BACKSLASH_ESCAPES") || upperEq(m, "ANSI")) {
      return false;
    }
    at = comma + 1;
  }
  return true;
}

// Client character sets in which every quote, backslash and comment byte is the ASCII byte it
// looks like, so the server splits the text as the tokenizer does. Multi-byte sets whose
// second byte can be a backslash or quote (big5, cp932, gbk, gb18030, sjis) and the UCS ones
// are not among them.
bool asciiSafeCharset(std::string_view cs) {
  static constexpr std::array<std::string_view, 33> kSafe = {
      "UTF8MB4", "UTF8MB3", "UTF8",   "ASCII",    "BINARY", "LATIN1", "LATIN2",
      "LATIN5",  "LATIN7",  "CP1250", "CP1251",   "CP1256", "CP1257", "CP850",
      "CP852",   "CP866",   "DEC8",   "GREEK",    "HEBREW", "HP8",    "KEYBCS2",
      "KOI8R",   "KOI8U",   "MACCE",  "MACROMAN", "SWE7",   "TIS620", "ARMSCII8",
      "GEOSTD8", "EUCJPMS", "EUCKR",  "GB2312",   "UJIS"};
  return upperIn(cs, kSafe);
}

}  // namespace

base::Result<std::string> Policy::setRules(std::string_view text, const TokenList& toks) {
  for (const Token& t : toks) {
    if (upperEq(t.Text, "GTID_PURGED") || upperEq(t.Text, "SQL_LOG_BIN") ||
        upperEq(t.Text, "MYSQLDUMP_TEMP_LOG_BIN")) {
      return std::string();
    }
  }
  // SET ROLE widens the import session's rights; SET DEFAULT ROLE changes other accounts and
  // SET RESOURCE GROUP other threads.
  if (toks.size() > 1 && ident(text, toks[1], "ROLE")) {
    return Error::New("SQL 导入不允许 SET ROLE 语句");
  }
  if (toks.size() > 2 && ident(text, toks[1], "DEFAULT") && ident(text, toks[2], "ROLE")) {
    return Error::New("SQL 导入不允许 SET DEFAULT ROLE 语句");
  }
  if (toks.size() > 2 && ident(text, toks[1], "RESOURCE") && ident(text, toks[2], "GROUP")) {
    return Error::New("SQL 导入不允许 SET RESOURCE GROUP 语句");
  }
  bool sqlMode = false;
  for (const Token& t : toks) {
    if (t.Kind == 'i' && upperEq(t.Text, "GTID_NEXT")) {
      // A chosen GTID enters the server's executed set, and one already there makes the server
      // skip the next transaction without an error.
      return Error::New("SQL 导入不允许设置 GTID_NEXT");
    }
    if (t.Kind == 'i' && (upperEq(t.Text, "GLOBAL") || upperEq(t.Text, "PERSIST") ||
                          upperEq(t.Text, "PERSIST_ONLY") || upperEq(t.Text, "PASSWORD"))) {
      return Error::New("SQL 导入不允许设置全局变量或密码");
    }
    if (upperEq(t.Text, "SQL_MODE")) sqlMode = true;
  }
  if (sqlMode) {
    const std::string up = [&] {
      std::string s(text);
      for (char& c : s) c = upperByte(c);
      return s;
    }();
    if (up.find("NO_BACKSLASH_ESCAPES") != std::string::npos ||
        up.find("ANSI_QUOTES") != std::string::npos) {
      return Error::New(kSqlModeRefused);
    }
  }
  if (Error err = sessionSettings(text, toks)) return err;
  return checkAndRewrite(text, toks);
}

// Reads the assignments of a SET statement. The SQL mode and the client character set must be
// given as a plain literal that keeps the lexing rules, or restored from a user variable that
// the script only ever fills from the same setting (checked in Validate, since a trigger or a
// later statement could fill it too). Any other form could hide ANSI_QUOTES,
// NO_BACKSLASH_ESCAPES or a multi-byte character set from the gate ('ANSI', 4, 0x..., CONCAT).
Error Policy::sessionSettings(std::string_view text, const TokenList& toks) {
  ownUses_.clear();
  size_t n = toks.size();
  while (n > 0 && toks[n - 1].Kind == 'p' && toks[n - 1].Text == ";") n--;
  auto isPunct = [&](size_t i, char c) {
    return i < n && toks[i].Kind == 'p' && toks[i].Text[0] == c;
  };
  auto userVar = [&](size_t i) {  // "@" name, not part of "@@"
    return isPunct(i, '@') && i + 1 < n && (toks[i + 1].Kind == 'i' || toks[i + 1].Kind == 's') &&
           !(i > 0 && isPunct(i - 1, '@'));
  };
  auto charsetValue = [&](size_t i, size_t end) -> Error {
    if (i < end && (toks[i].Kind == 'i' || toks[i].Kind == 's')) {
      std::string cs = toks[i].Kind == 's' ? literalValue(toks[i].Text) : std::string(toks[i].Text);
      if (asciiSafeCharset(cs)) {
        clientCharset_ = lower(cs);
        return {};
      }
      return Error::New(
          fmt::format("字符集 {} 会改变 SQL 解析规则，请导出 utf8mb4 的标准 MySQL dump", cs));
    }
    return Error::New("字符集设置无法确认，请导出 utf8mb4 的标准 MySQL dump");
  };

  size_t a = 1;
  while (a < n) {
    size_t b = a;
    int depth = 0;
    while (b < n) {
      if (isPunct(b, '(')) depth++;
      if (isPunct(b, ')')) depth--;
      if (isPunct(b, ',') && depth == 0) break;
      b++;
    }
    // One assignment: tokens [a, b).
    if (ident(text, toks[a], "NAMES") || ident(text, toks[a], "CHARSET")) {
      if (Error err = charsetValue(a + 1, b)) return err;
    } else if (ident(text, toks[a], "CHARACTER") && a + 1 < b && ident(text, toks[a + 1], "SET")) {
      if (Error err = charsetValue(a + 2, b)) return err;
    } else {
      size_t p = a;
      bool user = false;
      std::string name;
      if (isPunct(p, '@') && isPunct(p + 1, '@')) {
        p += 2;
        if (p + 1 < b && isPunct(p + 1, '.')) p += 2;  // @@SESSION.name
      } else if (userVar(p)) {
        user = true;
        p += 1;
      } else if (p < b && toks[p].Kind == 'i' &&
                 (upperEq(toks[p].Text, "SESSION") || upperEq(toks[p].Text, "LOCAL"))) {
        p++;
      }
      if (p < b) {
        name = lower(toks[p].Text);
        p++;
      }
      while (p + 1 < b && isPunct(p, '.')) {  // component.variable
        name += '.';
        name += lower(toks[p + 1].Text);
        p += 2;
      }
      if (isPunct(p, '=')) {
        p++;
      } else if (isPunct(p, ':') && isPunct(p + 1, '=')) {
        p += 2;
      } else {
        a = b + 1;
        continue;  // not a variable assignment (TRANSACTION ..., and so on)
      }
      const size_t len = b - p;
      const bool valueIsUserVar = len == 2 && userVar(p);
      if (user) {
        // @v = @@setting saves a setting for a later restore.
        size_t q = p;
        if (isPunct(q, '@') && isPunct(q + 1, '@')) {
          q += 2;
          if (q + 2 < b && isPunct(q + 1, '.')) q += 2;
          if (q + 1 == b && toks[q].Kind == 'i') {
            const std::string setting = lower(toks[q].Text);
            savedFrom_[name].insert(setting);
            if (setting == "character_set_client") savedCharset_[name] = clientCharset_;
            ownUses_.push_back(a);
          }
        }
      } else if (name == "sql_mode") {
        if (len == 1 && toks[p].Kind == 's') {
          if (!safeSqlMode(toks[p].Text)) return Error::New(kSqlModeRefused);
        } else if (valueIsUserVar) {
          restores_.emplace_back(lower(toks[p + 1].Text), name);
          ownUses_.push_back(p);
        } else {
          return Error::New(kSqlModeRefused);
        }
      } else if (name == "character_set_client") {
        if (valueIsUserVar) {
          const std::string var = lower(toks[p + 1].Text);
          restores_.emplace_back(var, name);
          ownUses_.push_back(p);
          auto saved = savedCharset_.find(var);
          if (saved != savedCharset_.end()) clientCharset_ = saved->second;
        } else if (len == 1) {
          if (Error err = charsetValue(p, b)) return err;
        } else {
          return charsetValue(b, b);
        }
      } else if (valueIsUserVar) {
        ownUses_.push_back(p);  // a plain read, as in SET TIME_ZONE=@OLD_TIME_ZONE
      }
    }
    a = b + 1;
  }
  return {};
}

}  // namespace vesper::sqlscript
