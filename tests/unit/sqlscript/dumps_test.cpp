// Real dumps written by mysqldump 9.7 of a small schema (tables with data, a view on a view,
// triggers, routines with BEGIN/END bodies, an event, DEFINERs) pass the gate: read and
// analysed without refusal, mapped onto the target schema, every DEFINER made CURRENT_USER.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/string_reader.h"
#include "sqlscript/policy.h"
#include "sqlscript/reader.h"

namespace vesper::sqlscript {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Dumps, PassTheGate) {
  const std::vector<std::string> tables = {"big_order_names", "big_orders", "customers", "orders",
                                           "audit_log"};
  const std::vector<std::string> programs = {"TRIGGER:customers_bi", "TRIGGER:orders_ai",
                                             "FUNCTION:order_total", "PROCEDURE:add_order",
                                             "EVENT:purge_audit"};
  struct Case {
    std::string file;
    std::string source;  // what the dump reveals of its schema
    std::vector<std::string> objects;
  } cases[] = {
      {"default.sql", "", {"TRIGGER:customers_bi", "TRIGGER:orders_ai"}},
      {"routines_events.sql", "", programs},
      {"databases.sql", "gate_src", programs},
      {"add_drop_table.sql",
       "",
       {"TRIGGER:customers_bi", "TRIGGER:orders_ai", "FUNCTION:order_total",
        "PROCEDURE:add_order"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string script = ReadFile(std::string(VESPER_SQLSCRIPT_DUMPS) + "/" + c.file);
    ASSERT_FALSE(script.empty());
    base::StringReader src(script);
    Reader r = NewReader(src);
    Policy p = NewPolicy("gate_dst");
    std::string kept;
    for (;;) {
      base::Result<std::string_view> s = r.Next();
      if (!s.ok()) {
        ASSERT_TRUE(base::Is(s.error(), ErrEndOfInput)) << s.error().message();
        break;
      }
      base::Result<std::string> out = p.Analyze(*s);
      ASSERT_TRUE(out.ok()) << "statement " << r.count() << ": " << out.error().message() << "\n"
                            << *s;
      kept += *out + "\n";
    }
    EXPECT_EQ(p.Validate().message(), "");
    EXPECT_EQ(p.Source, c.source);
    std::vector<std::string> names = tables;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(p.Names(), names);
    for (const std::string& key : c.objects) EXPECT_TRUE(p.Objects.count(key)) << key;
    EXPECT_EQ(p.Objects.size(), 5 + c.objects.size());  // 3 tables, 2 views
    // Every definer is the importing account; nothing names the dump's schema or its user.
    EXPECT_EQ(kept.find("gate_definer"), std::string::npos);
    EXPECT_EQ(kept.find("gate_src"), std::string::npos);
    EXPECT_NE(kept.find("DEFINER=CURRENT_USER"), std::string::npos);
    EXPECT_NE(kept.find("it\\'s \\\"quoted\\\"; with a semicolon"), std::string::npos);
    EXPECT_FALSE(p.HasTransactionControl);
  }
}

}  // namespace
}  // namespace vesper::sqlscript
