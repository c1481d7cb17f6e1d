/*
 * Checks the connection form rules. Quote wraps an identifier in backticks and doubles any inner
 * ones. ValidateSchema allows 1 to 64 characters, counted as characters rather than bytes; it bans
 * dots, slashes, backslashes and NUL, and refuses system schemas in any letter case.
 * ValidateSource requires name, host, user and a port from 1 to 65535. Only when SSH is on does it
 * check the SSH host, port, user, auth method and key source.
 */
#include <gtest/gtest.h>

#include "connection/key_source.h"
#include "connection/quote.h"
#include "connection/validate_schema.h"
#include "connection/validate_source.h"

namespace vesper::connection {
namespace {

const char* kBadName = "schema 名称不能为空，不能包含点、斜线或空字符，最长 64 字符";
const char* kSystem = "不允许修改或导出系统 schema";

TEST(Quote, DoublesInnerBackticks) {
  EXPECT_EQ(Quote("a`b"), "`a``b`");
  EXPECT_EQ(Quote(""), "``");
  EXPECT_EQ(Quote("订单"), "`订单`");
}

TEST(ValidateSchema, Cases) {
  std::string zh64, zh65;
  for (int i = 0; i < 64; i++) zh64 += "库";
  // Each 库 is three UTF-8 bytes, so zh64 is 192 bytes and still passes, while one more character
  // fails.
  zh65 = zh64 + "x";
  struct Case {
    std::string name;
    const char* want;  // nullptr: accepted
  } cases[] = {
      {"shop", nullptr},
      {" shop  x ", nullptr},
      {"mysql2", nullptr},
      {std::string(64, 'a'), nullptr},
      {zh64, nullptr},
      {"", kBadName},
      {std::string(65, 'a'), kBadName},
      {zh65, kBadName},
      {"a.b", kBadName},
      {"a/b", kBadName},
      {"a\\b", kBadName},
      {std::string("a\0b", 3), kBadName},
      {"MySQL", kSystem},
      {"SYS", kSystem},
      {"Information_Schema", kSystem},
      {"performance_schema", kSystem},
  };
  // System names match in any letter case, but only as whole names, so mysql2 passes.
  for (const auto& c : cases) {
    base::Error err = ValidateSchema(c.name);
    if (c.want == nullptr) {
      EXPECT_FALSE(err) << c.name << ": " << err.message();
    } else {
      EXPECT_EQ(err.message(), c.want) << c.name;
    }
  }
}

TEST(ValidateSource, Cases) {
  auto base = [] {
    model::Source s;
    s.name = "prod";
    s.host = "db";
    s.port = 3306;
    s.user = "root";
    return s;
  };
  auto tunnel = [&](std::string auth, std::string ks, std::string path) {
    model::Source s = base();
    // tunnel builds an enabled SSH hop with the given auth method, key source and key path, and
    // fixes the other fields to valid values.
    s.ssh = model::SSH{true, "jump", 22, "ops", auth, ks, path, ""};
    return s;
  };
  struct Case {
    const char* label;
    model::Source source;
    const char* want;
  };
  std::vector<Case> cases;
  cases.push_back({"plain", base(), nullptr});
  {
    auto s = base();
    s.name = "  ";
    cases.push_back({"blank name", s, "请填写连接名称、数据库地址和用户名"});
  }
  {
    auto s = base();
    s.host = "";
    cases.push_back({"no host", s, "请填写连接名称、数据库地址和用户名"});
  }
  {
    auto s = base();
    s.user = "";
    cases.push_back({"no user", s, "请填写连接名称、数据库地址和用户名"});
  }
  {
    auto s = base();
    // Ports 0 and 65536 sit just outside 1 to 65535.
    s.port = 0;
    cases.push_back({"port 0", s, "数据库端口无效"});
  }
  {
    auto s = base();
    s.port = 65536;
    cases.push_back({"port 65536", s, "数据库端口无效"});
  }
  {
    auto s = base();
    s.ssh = model::SSH{false, "", 0, "", "bogus", "bogus", "", ""};
    cases.push_back({"ssh off ignores the rest", s, nullptr});
  }
  {
    auto s = tunnel("password", "", "");
    s.ssh.port = 70000;
    cases.push_back({"ssh port", s, "请填写有效的 SSH 地址、端口和用户名"});
  }
  {
    auto s = tunnel("password", "", "");
    s.ssh.user = "";
    cases.push_back({"ssh user", s, "请填写有效的 SSH 地址、端口和用户名"});
  }
  // Only password and key pass as auth methods; agent is refused.
  cases.push_back({"bad auth", tunnel("agent", "", ""), "SSH 认证方式无效"});
  cases.push_back({"password", tunnel("password", "", ""), nullptr});
  cases.push_back({"key file without path", tunnel("key", "", ""), "请选择 SSH 私钥"});
  cases.push_back({"key file", tunnel("key", "file", "/k"), nullptr});
  // An inline key needs no path, unlike a file key.
  cases.push_back({"inline", tunnel("key", "inline", ""), nullptr});
  cases.push_back({"odd key source", tunnel("key", "agent", ""), "SSH 私钥来源无效"});
  // Cases are checked in the order they were pushed, and each failure names its label.
  for (const auto& c : cases) {
    base::Error err = ValidateSource(c.source);
    if (c.want == nullptr) {
      EXPECT_FALSE(err) << c.label << ": " << err.message();
    } else {
      EXPECT_EQ(err.message(), c.want) << c.label;
    }
  }
}

TEST(KeySource, EmptyCountsAsFile) {
  model::SSH ssh;
  // A default SSH has an empty key source, which KeySource reports as file.
  EXPECT_EQ(KeySource(ssh), "file");
  ssh.keySource = "inline";
  EXPECT_EQ(KeySource(ssh), "inline");
}

}  // namespace
}  // namespace vesper::connection
