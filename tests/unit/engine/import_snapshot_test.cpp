// The snapshot record format and the insert test of the batcher: pure parts of the import.
#include "engine/import_snapshot.h"

#include <gtest/gtest.h>

#include "base/string_reader.h"
#include "engine/sql_batch.h"

namespace vesper::engine {
namespace {

// An in-memory ByteWriter: every Write appends to text, and Write and Close both report success,
// so tests can inspect the exact bytes produced.
class StringWriter : public base::ByteWriter {
 public:
  base::Error Write(std::string_view d) override {
    text.append(d);
    return {};
  }
  base::Error Close() override { return {}; }
  std::string text;
};

TEST(ImportSnapshot, RecordsRoundTrip) {
  StringWriter w;
  // Covers an empty statement, embedded newlines with a trailing digit run that could pass for a
  // length, and a 100000-byte body.
  const std::vector<std::string> statements = {"SET NAMES utf8mb4", "", "a\nb\n12\n",
                                               std::string(100000, 'x')};
  for (const auto& s : statements) ASSERT_FALSE(WriteSnapshotRecord(w, s));
  // Each record is the decimal byte length, a newline, then the text: "SET NAMES utf8mb4" is 17
  // bytes, so the first 20 bytes are "17\n" and the statement.
  EXPECT_EQ(w.text.substr(0, 20), "17\nSET NAMES utf8mb4");

  base::StringReader in(w.text);
  SnapshotReader r(in);
  std::string s;
  for (const auto& want : statements) {
    auto more = r.Next(s);
    ASSERT_TRUE(more.ok() && *more) << more.error().message();
    EXPECT_EQ(s, want);
  }
  // Once every record is read, Next reports ok with false rather than an error.
  auto end = r.Next(s);
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(*end);
}

TEST(ImportSnapshot, DamagedRecords) {
  for (const char* bad : {"5\nabc",      // ends inside a statement
                          "12",          // ends inside a length
                          "x\nabc",      // not a length
                          "-1\n",        // negative
                          "\nabc",       // no digits
                          "67108865\n",  // one byte over 64 MiB
                          "99999999999\nabc"}) {
    base::StringReader in(bad);
    SnapshotReader r(in);
    std::string s;
    auto got = r.Next(s);
    // All damaged inputs give one message; 67108865 is 64×1024×1024+1.
    EXPECT_EQ(got.error().message(), "导入快照损坏") << bad;
  }
}

TEST(InsertStatement, FirstWord) {
  struct Case {
    const char* text;
    bool insert;
  } cases[] = {
      {"INSERT INTO t VALUES (1)", true},
      {"insert\tINTO t VALUES (1)", true},
      {"Replace\nINTO t VALUES (1)", true},
      {"REPLACE\rINTO t", true},
      {"INSERT", false},
      {"INSERTINTO t", false},
      {"CREATE TABLE t (a INT)", false},
      {" INSERT INTO t VALUES (1)", false},
      {"", false},
      {"INSERT(1)", false},
  };
  // Only INSERT or REPLACE, in any case, directly followed by a space, tab, newline or carriage
  // return counts; leading space, no separator, a parenthesis or the bare word do not.
  for (const auto& c : cases) EXPECT_EQ(insertStatement(c.text), c.insert) << c.text;
}

}  // namespace
}  // namespace vesper::engine
