#include "sqlscript/policy.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "connection/quote.h"
#include "connection/validate_schema.h"
#include "sqlscript/after_exists.h"
#include "sqlscript/flatten.h"
#include "sqlscript/ident.h"
#include "sqlscript/kind_index.h"
#include "sqlscript/literal_insert.h"
#include "sqlscript/object_at.h"
#include "sqlscript/program_rules.h"
#include "sqlscript/rewrite.h"
#include "sqlscript/single_statement.h"
#include "sqlscript/tokens.h"
#include "sqlscript/words.h"

namespace vesper::sqlscript {

namespace {

using base::Error;

bool word(const TokenList& toks, size_t i) { return i < toks.size() && toks[i].Kind == 'i'; }

// Whether the words between CREATE/ALTER/DROP and the kind word at k are the modifiers that
// may stand there (OR REPLACE, TEMPORARY, ALGORITHM=..., DEFINER=user, SQL SECURITY ...), and
// the kind word is a keyword. Anything else means the kind word belongs to another statement
// (CREATE USER `table` ...) or to a name (DEFINER=`view`@...).
bool kindInPlace(std::string_view text, const TokenList& toks, size_t k) {
  static constexpr std::array<std::string_view, 11> kModifiers = {
      "OR",        "REPLACE", "TEMPORARY", "ALGORITHM", "UNDEFINED", "MERGE",
      "TEMPTABLE", "SQL",     "SECURITY",  "INVOKER",   "AGGREGATE"};
  size_t j = 1;
  while (j < k) {
    const Token& t = toks[j];
    if (t.Text == "=" && t.Kind == 'p') {
      j++;
    } else if (ident(text, t, "DEFINER") && j + 1 < k && toks[j + 1].Text == "=") {
      j += 2;
      if (j < k && ident(text, toks[j], "CURRENT_USER")) {
        j++;
        if (j + 1 < k && toks[j].Text == "(" && toks[j + 1].Text == ")") j += 2;
      } else if (j < k && (toks[j].Kind == 'i' || toks[j].Kind == 's')) {
        j++;
        if (j + 1 < k && toks[j].Text == "@" &&
            (toks[j + 1].Kind == 'i' || toks[j + 1].Kind == 's')) {
          j += 2;
        }
      } else {
        return false;
      }
    } else if (t.Kind == 'i' && text[t.Start] != '`' &&
               (upperIn(t.Text, kModifiers) || upperEq(t.Text, "DEFINER"))) {
      j++;
    } else {
      return false;
    }
  }
  return j == k && toks[k].Kind == 'i' && text[toks[k].Start] != '`';
}

}  // namespace

Policy NewPolicy(std::string target) {
  Policy p;
  p.Target = std::move(target);
  return p;
}

Error Policy::setSource(std::string_view name) {
  if (Error err = connection::ValidateSchema(name)) return err;
  if (Source.empty() || Source == name) {
    Source = std::string(name);
    return {};
  }
  return Error::New(
      fmt::format("SQL 文件涉及多个 schema（{}、{}），请使用单 schema 导出", Source, name));
}

Error Policy::schemaReference(std::string_view schema) {
  if (Source.empty()) return setSource(schema);
  if (schema == Source || schema == Target) return {};
  return Error::New(fmt::format("发现跨 schema 引用 {}，请先调整 SQL 文件", schema));
}

base::Result<std::string> Policy::Analyze(std::string_view statement) {
  if (insertShortcut_ && literalInsert(statement, toks_)) {
    if (Error err = singleStatement(statement, toks_)) return err;
    return judge(statement, toks_);
  }
  bool same = false;
  if (Error err = flattenInto(statement, toks_, flat_, &same)) return err;
  std::string_view text = statement;
  if (!same) {
    text = flat_;
    toks_.clear();
    if (Error err = appendTokens(text, 0, toks_)) return err;
  }
  if (toks_.empty()) return std::string();
  if (Error err = singleStatement(text, toks_)) return err;
  return judge(text, toks_);
}

base::Result<std::string> Policy::judge(std::string_view text, const TokenList& toks) {
  if (Error err = lexingRules(text, toks)) return err;
  const std::string w = toks[0].Upper();
  if (w == "BEGIN" || w == "START" || w == "COMMIT" || w == "ROLLBACK") {
    HasTransactionControl = true;
  } else if (w == "SET") {
    for (const Token& t : toks) {
      if (t.Kind == 'i' && (upperEq(t.Text, "AUTOCOMMIT") || upperEq(t.Text, "TRANSACTION"))) {
        HasTransactionControl = true;
        break;
      }
    }
  }
  if (w == "SET") return setRules(text, toks);
  if (w == "USE") {
    if (toks.size() != 2) return Error::New("USE 语句格式无效");
    if (Error err = setSource(toks[1].Text)) return err;
    return std::string();
  }
  if (w == "CREATE" || w == "ALTER" || w == "DROP") return objectRules(text, toks, w);
  if (w == "INSERT" || w == "REPLACE") return dataRules(text, toks);
  if (w == "LOCK" || w == "UNLOCK") return std::string();
  if (w == "BEGIN" || w == "START" || w == "COMMIT" || w == "ROLLBACK") {
    // START REPLICA, START GROUP_REPLICATION and the like change the server, not a transaction.
    if (w == "START" && !(toks.size() > 1 && upperEq(toks[1].Text, "TRANSACTION"))) {
      return Error::New(fmt::format("SQL 导入不支持 {} 语句；请提供 schema 数据转储文件", w));
    }
    return std::string(text);
  }
  return Error::New(fmt::format("SQL 导入不支持 {} 语句；请提供 schema 数据转储文件", w));
}

base::Result<std::string> Policy::objectRules(std::string_view text, const TokenList& toks,
                                              const std::string& w) {
  const int k = kindIndex(toks);
  if (k < 0 || !kindInPlace(text, toks, static_cast<size_t>(k))) {
    return Error::New(fmt::format("不支持的 {} 语句", w));
  }
  const std::string kind = toks[k].Upper();
  if (kind == "DATABASE" || kind == "SCHEMA") {
    if (w == "DROP") return Error::New("不执行 DROP DATABASE，避免删除目标独有表");
    if (w == "ALTER") return Error::New("不支持 ALTER DATABASE");
    const size_t p = afterExists(toks, k + 1);
    if (p >= toks.size()) return Error::New("schema 名称缺失");
    if (Error err = setSource(toks[p].Text)) return err;
    return std::string();
  }
  base::Result<ObjectName> obj = objectAt(toks, afterExists(toks, k + 1));
  if (!obj.ok()) return obj.error();
  if (!obj->schema.empty()) {
    if (Error err = setSource(obj->schema)) return err;
  }
  const std::string name(obj->name);
  const std::string key = kind + ":" + name;
  if (w == "CREATE") {
    Objects[key] = Object{name, kind};
    if (Error err = programRules(text, toks, kind)) return err;
    if (programKind(kind)) {
      if (Error err = noteProgramObjects(text, toks)) return err;
    }
    if (kind == "TABLE") {
      // CREATE TABLE t LIKE other.x copies another schema's definition.
      size_t p = obj->next;
      if (p < toks.size() && toks[p].Text == "(") p++;
      if (p < toks.size() && ident(text, toks[p], "LIKE") && word(toks, p + 1) &&
          p + 3 < toks.size() && toks[p + 2].Text == "." && word(toks, p + 3)) {
        if (Error err = schemaReference(toks[p + 1].Text)) return err;
      }
    } else if (kind == "TRIGGER") {
      // The table a trigger is attached to decides the schema it lives and acts in.
      for (size_t p = obj->next; p < toks.size(); p++) {
        if (ident(text, toks[p], "ON")) {
          if (word(toks, p + 1) && p + 3 < toks.size() && toks[p + 2].Text == "." &&
              word(toks, p + 3)) {
            if (Error err = schemaReference(toks[p + 1].Text)) return err;
          }
          break;
        }
      }
    }
    return checkAndRewrite(text, toks);
  }
  if (w == "DROP") {
    if (obj->next < toks.size()) return Error::New("仅支持单对象 DROP 语句");
    DropNames.insert(key);
    return "DROP " + kind + " IF EXISTS " + connection::Quote(Target) + "." +
           connection::Quote(name);
  }
  if (kind != "TABLE") return Error::New("仅支持 ALTER TABLE");
  AlterNames.insert(name);
  for (size_t p = obj->next; p < toks.size(); p++) {
    const Token& t = toks[p];
    if (t.Kind == 'i' && (upperEq(t.Text, "RENAME") || upperEq(t.Text, "EXCHANGE") ||
                          upperEq(t.Text, "DISCARD") || upperEq(t.Text, "IMPORT"))) {
      return Error::New("不支持改变对象归属的 ALTER TABLE");
    }
  }
  return checkAndRewrite(text, toks);
}

base::Result<std::string> Policy::dataRules(std::string_view text, const TokenList& toks) {
  size_t into = 1;
  while (into < toks.size() && !upperEq(toks[into].Text, "INTO")) into++;
  if (into >= toks.size()) return Error::New("INSERT/REPLACE 缺少 INTO");
  base::Result<ObjectName> obj = objectAt(toks, into + 1);
  if (!obj.ok()) return obj.error();
  if (!obj->schema.empty()) {
    if (Error err = setSource(obj->schema)) return err;
  }
  DataTables.insert(std::string(obj->name));
  return checkAndRewrite(text, toks);
}

base::Result<std::string> Policy::checkAndRewrite(std::string_view text, const TokenList& toks) {
  if (Error err = checkReferences(text, toks)) return err;
  noteUserVariables(toks);
  return rewriteTokens(text, toks, Source, Target, true);
}

Error Policy::Validate() const {
  auto recreated = [&](const std::string& key) {
    return Objects.count(key) > 0 ||
           (key.rfind("TABLE:", 0) == 0 && Objects.count("VIEW:" + key.substr(6)) > 0);
  };
  auto dropped = [](const std::string& key) {
    return Error::New(fmt::format("文件仅删除对象 {}，却未提供重建或数据；已停止", key));
  };
  auto altered = [](const std::string& name) {
    return Error::New(fmt::format("ALTER TABLE {} 不属于本次导入的表，已停止", name));
  };
  for (const std::string& key : DropNames) {
    if (!recreated(key)) return dropped(key);
  }
  for (const std::string& name : AlterNames) {
    if (Objects.count("TABLE:" + name) || DataTables.count(name)) continue;
    return altered(name);
  }
  // Stored programs and events may also drop or alter what they create themselves.
  for (const std::string& key : programDrops_) {
    if (!recreated(key) && !programCreates_.count(key)) return dropped(key);
  }
  for (const std::string& name : programAlters_) {
    if (Objects.count("TABLE:" + name) || DataTables.count(name) ||
        programCreates_.count("TABLE:" + name)) {
      continue;
    }
    return altered(name);
  }
  if (Names().empty() && Objects.empty()) {
    return Error::New("SQL 文件没有可导入的表或数据库对象");
  }
  for (const auto& restore : restores_) {
    const std::string& var = restore.first;
    const std::string& setting = restore.second;
    auto saved = savedFrom_.find(var);
    const bool foreign = saved != savedFrom_.end() &&
                         std::any_of(saved->second.begin(), saved->second.end(),
                                     [&](const std::string& s) { return s != setting; });
    if (touched_.count(var) || foreign) {
      return Error::New(
          fmt::format("SQL 文件用变量 @{} 恢复会话设置，但该变量另有赋值或引用，已停止", var));
    }
  }
  return {};
}

std::vector<std::string> Policy::Names() const {
  std::set<std::string> names(DataTables.begin(), DataTables.end());
  for (const auto& [key, obj] : Objects) {
    if (obj.Kind == "TABLE" || obj.Kind == "VIEW") names.insert(obj.Name);
  }
  return {names.begin(), names.end()};
}

}  // namespace vesper::sqlscript
