/*
 * Pins the JSON form of model records: key order, which keys are left out, null versus empty
 * lists, progress numbers, invalid UTF-8, and times that keep their offset. On reading, it checks
 * that missing, unknown and null keys are tolerated while mistyped values and truncated text are
 * refused. Encode yields text, ToJSON a json value and Decode<T> a Result.
 */
#include "model/json.h"

#include <gtest/gtest.h>

namespace vesper::model {
namespace {

TEST(RecordJSON, KeyOrderAndOmittedKeys) {
  Source s;
  s.id = "a";
  s.port = 3306;
  s.ssh.port = 22;
  // The expected text fixes the key order, starting with needsCredentials, so reordering the
  // serialised fields breaks it.
  EXPECT_EQ(Encode(s),
            R"({"needsCredentials":false,"id":"a","name":"","host":"","port":3306,"user":"",)"
            R"("tls":false,"ssh":{"enabled":false,"host":"","port":22,"user":"","auth":"",)"
            R"("keyPath":"","fingerprint":""},"hasPassword":false,"hasSSHSecret":false,)"
            R"("hasSSHPrivateKey":false})");
  // The fourth Secrets field, privateKey, is left out when empty, while the other three are
  // written even if empty.
  EXPECT_EQ(Encode(Secrets{"p", "", "", ""}),
            R"({"password":"p","sshPassword":"","passphrase":""})");
  EXPECT_EQ(Encode(Secrets{"", "", "", "KEY"}),
            R"({"password":"","sshPassword":"","passphrase":"","privateKey":"KEY"})");
}

TEST(RecordJSON, ListsAbsentAreNullAndEmptyAreBrackets) {
  Task t;
  t.startedAt = base::Time{std::chrono::system_clock::time_point{}, 0};
  auto j = ToJSON(t);
  // An unset optional log list and an unset end time encode as null.
  EXPECT_TRUE(j["logs"].is_null());
  EXPECT_TRUE(j["endedAt"].is_null());
  t.logs = std::vector<std::string>{};
  EXPECT_EQ(ToJSON(t)["logs"].dump(), "[]");
}

TEST(RecordJSON, ProgressNumbers) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {{-1, "-1"},   {0, "0"},     {37.5, "37.5"},
               {100, "100"}, {0.1, "0.1"}, {33.333, "33.333"}};
  for (const auto& c : cases) {
    Task t;
    t.progress = c.in;
    // Whole values print without a fraction, 0.1 and 33.333 print in short form, and decoding
    // gives back exactly the same double.
    EXPECT_EQ(ToJSON(t)["progress"].dump(), c.out) << c.in;
    auto back = Decode<Task>(Encode(t));
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(back->progress, c.in);
  }
}

TEST(RecordJSON, InvalidUTF8IsReplacedNotFatal) {
  Task t;
  t.logs = std::vector<std::string>{"12:00:00  \xe4\xb8", "ok \xff end"};
  std::string text = Encode(t);
  // Invalid byte runs become the replacement character's bytes instead of failing Encode, and the
  // result still decodes.
  EXPECT_NE(text.find("12:00:00  \xef\xbf\xbd"), std::string::npos) << text;
  EXPECT_NE(text.find("ok \xef\xbf\xbd end"), std::string::npos) << text;
  EXPECT_TRUE(Decode<Task>(text).ok());
}

TEST(RecordJSON, ReadingMissingUnknownAndNullKeys) {
  // The unknown "future" key is skipped, a null name reads as empty, and fields left out, such as
  // ssh.keySource, keep their defaults.
  auto s = Decode<Source>(R"({"id":"x","ssh":{"auth":"key"},"future":{"a":[1]},"name":null})");
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(s->id, "x");
  EXPECT_FALSE(s->needsCredentials);
  EXPECT_EQ(s->ssh.auth, "key");
  EXPECT_EQ(s->ssh.keySource, "");
  EXPECT_EQ(s->name, "");
  auto r = Decode<Request>(R"({"excludedTables":["a","b"]})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r->excludedTables, (std::vector<std::string>{"a", "b"}));
  // A missing list stays unset rather than becoming empty.
  EXPECT_FALSE(Decode<Request>("{}")->excludedTables.has_value());
}

TEST(RecordJSON, DecodingErrors) {
  // A port given as a string, tls as a number and ssh as an array are refused, as is truncated
  // text.
  for (const char* text : {R"({"port":"3306"})", R"({"tls":1})", R"({"ssh":[]})", "{", "[1,"}) {
    EXPECT_FALSE(Decode<Source>(text).ok()) << text;
  }
}

TEST(RecordJSON, TimesRoundTripInTheirZone) {
  Task t;
  t.startedAt = *base::ParseRFC3339("2026-12-15T13:09:27.5+08:00");
  t.endedAt = *base::ParseRFC3339("2026-12-15T05:10:00Z");
  auto j = ToJSON(t);
  // Each time is written with the offset and fraction it was parsed with, +08:00 and Z, and the
  // round trip compares equal.
  EXPECT_EQ(j["startedAt"], "2026-12-15T13:09:27.5+08:00");
  EXPECT_EQ(j["endedAt"], "2026-12-15T05:10:00Z");
  auto back = Decode<Task>(j.dump());
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, t);
}

TEST(RecordJSON, PreviewAndCopiesAreDeep) {
  Preview p;
  p.objects = std::vector<std::string>{"a"};
  Preview copy = p;
  // Copying a Preview copies the optional list, so pushing to the copy leaves the original at one
  // element; an unset excluded list encodes as null.
  copy.objects->push_back("b");
  EXPECT_EQ(p.objects->size(), 1u);
  EXPECT_TRUE(ToJSON(p)["excluded"].is_null());
}

}  // namespace
}  // namespace vesper::model
