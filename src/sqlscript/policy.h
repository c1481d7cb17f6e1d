// Policy: the import gate between an SQL script and the target server. Analyze judges each
// statement in script order and returns the text to run in its place ("" = dropped) or the
// refusal; Validate judges the script as a whole at the end. Whatever could reach outside the
// target schema, change server-wide state, change how later SQL is lexed, or drop objects the
// script does not re-create is refused. One policy serves one pass, on one thread; the first
// error ends its use.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "sqlscript/object.h"
#include "sqlscript/token.h"

namespace vesper::sqlscript {

class Policy {
 public:
  // True once a statement controls transactions itself (BEGIN, START, COMMIT, ROLLBACK, SET
  // autocommit or transaction); the importer then adds no transactions of its own.
  bool HasTransactionControl = false;
  // The script's own schema, learned from the script; set at most once.
  std::string Source;
  // The schema the import writes into.
  std::string Target;
  // Objects the script creates, keyed by KIND ":" name.
  std::map<std::string, Object> Objects;
  // Tables the script inserts rows into.
  std::set<std::string> DataTables;
  // Keys (KIND ":" name) of the objects the script drops.
  std::set<std::string> DropNames;
  // Tables the script alters.
  std::set<std::string> AlterNames;

  // The text to execute for one statement as the reader returns it: "" when it is dropped.
  base::Result<std::string> Analyze(std::string_view statement);
  // The script as a whole, after its last statement.
  base::Error Validate() const;
  // The tables and views the script creates and the tables it fills, sorted by bytes.
  std::vector<std::string> Names() const;
  // Checks a schema named by the script and learns it as Source.
  base::Error setSource(std::string_view name);

 private:
  friend Policy NewPolicy(std::string target);

  base::Result<std::string> judge(std::string_view text, const TokenList& toks);
  base::Result<std::string> objectRules(std::string_view text, const TokenList& toks,
                                        const std::string& w);
  base::Result<std::string> dataRules(std::string_view text, const TokenList& toks);
  base::Result<std::string> setRules(std::string_view text, const TokenList& toks);
  base::Result<std::string> checkAndRewrite(std::string_view text, const TokenList& toks);
  base::Error checkReferences(std::string_view text, const TokenList& toks);
  base::Error schemaReference(std::string_view schema);
  base::Error lexingRules(std::string_view text, const TokenList& toks) const;
  base::Error sessionSettings(std::string_view text, const TokenList& toks);
  void noteUserVariables(const TokenList& toks);
  base::Error noteProgramObjects(std::string_view text, const TokenList& toks);

  friend struct PolicyTestAccess;

  // Whether extended INSERTs of literal rows take the shortcut of literalInsert; tests turn it
  // off to compare both paths.
  bool insertShortcut_ = true;
  // Scratch space reused from statement to statement.
  TokenList toks_;
  std::string flat_;

  // Session settings that decide how the server lexes later statements.
  std::string clientCharset_ = "utf8mb4";            // the importer's own session starts in utf8mb4
  std::map<std::string, std::string> savedCharset_;  // user variable -> charset saved
  std::map<std::string, std::set<std::string>> savedFrom_;     // user variable -> variables saved
  std::set<std::string> touched_;                              // user variables used otherwise
  std::vector<std::pair<std::string, std::string>> restores_;  // (user variable, setting)
  std::vector<size_t> ownUses_;  // token positions of user variables read or saved by SET

  // What stored-program and event bodies drop (KIND:name), create (KIND:name) and alter (name).
  std::set<std::string> programDrops_;
  std::set<std::string> programCreates_;
  std::set<std::string> programAlters_;
};

Policy NewPolicy(std::string target);

}  // namespace vesper::sqlscript
