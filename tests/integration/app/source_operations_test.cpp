// TestSource, Schemas and Tables against the sandbox MySQL server, through the operation table:
// the secret merge of TestSource, the success text, and no session left open on any path.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/operations.h"
#include "support/sandbox_server.h"
#include "unit/app/fakes.h"

namespace vesper::app {
namespace {

namespace sandbox = connection::testing;

// Starts a fresh App on a scratch directory with a fake shell, next to a test user on the sandbox
// server. SetUp stops the test when start-up reports an error.
class SourceOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.startup(&shell_, base::Background(), dir_.path());
    ASSERT_TRUE(app_.ready().ok()) << app_.ready().message();
  }

  // The saved source of `user_` with its password stored.
  model::Source save() {
    // A failed save is recorded as a test failure but still returns an empty Source, so the test
    // goes on and fails at its own checks.
    model::SourceInput in;
    in.source = user_.source();
    in.secrets = user_.secrets();
    auto saved = app_.SaveSource(in);
    EXPECT_TRUE(saved.ok()) << saved.error().message();
    return saved.ok() ? *saved : model::Source{};
  }

  // The operation's JSON result, or its error message prefixed with "error: ".
  std::string call(const char* op, const model::OrderedJSON& args) {
    auto r = CallOperation(app_, op, args);
    if (!r.ok()) return "error: " + r.error().message();
    // String results are returned as they are and anything else as dumped JSON, so every check can
    // be a plain string comparison.
    return r->is_string() ? r->get<std::string>() : model::DumpJSON(*r);
  }

  std::string testSource(const model::SourceInput& in) {
    return call("TestSource", model::OrderedJSON::array({model::ToJSON(in)}));
  }

  // Sessions closing on the server can lag behind the client. This polls the user's connection
  // count up to 40 times at 50 ms, about 2 s, until it is zero. n starts at -1 so the loop runs at
  // least once.
  void expectNoSessionLeft() {
    sandbox::Admin admin;
    int n = -1;
    for (int i = 0; i < 40 && n != 0; ++i) {
      n = admin.Connections(user_.name());
      if (n != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(n, 0) << "connections of " << user_.name() << " still open";
  }

  std::string connected() {
    auto version = sandbox::Admin().Scalar("SELECT VERSION()");
    // Builds the expected success text from the server's own version. A failed version query gives
    // "?", which then fails the comparison.
    return "连接成功 · MySQL " + version.value_or("?");
  }

  // Members are destroyed in reverse order, so app_ goes before shell_ and dir_, which it uses.
  vesper::testing::ScratchDir dir_;
  testing::FakeShell shell_;
  App app_;
  sandbox::TestUser user_;
};

// A source that was never saved is tested with exactly the secrets typed. A wrong password must
// fail right after a right one worked, so nothing is carried over between calls.
TEST_F(SourceOperations, NewSourceUsesOnlyTheTypedSecrets) {
  model::SourceInput in;
  in.source = user_.source();
  in.secrets = user_.secrets();
  EXPECT_EQ(testSource(in), connected());

  in.secrets.password = "wrong";
  EXPECT_NE(testSource(in).find("Access denied"), std::string::npos);
  expectNoSessionLeft();
}

struct MergeCase {
  const char* name;
  const char* password;
  bool clear_password;
  const char* want;  // "ok", or a part of the error
};

class SavedSourceMerge : public SourceOperations,
                         public ::testing::WithParamInterface<MergeCase> {};

// Starts from the saved source with its stored password, then varies only what is typed and the
// clear flag.
TEST_P(SavedSourceMerge, TypedSecretsOverrideTheStoredOnes) {
  const MergeCase& c = GetParam();
  model::SourceInput in;
  in.source = save();
  in.secrets.password = c.password;
  in.clearPassword = c.clear_password;
  const std::string got = testSource(in);
  if (std::string(c.want) == "ok") {
    EXPECT_EQ(got, connected());
  } else {
    EXPECT_NE(got.find(c.want), std::string::npos) << got;
  }
  expectNoSessionLeft();
}

// An empty typed password falls back to the stored one, and a typed one replaces it. clearPassword
// connects with no password at all, which the server reports as "using password: NO".
INSTANTIATE_TEST_SUITE_P(Secrets, SavedSourceMerge,
                         ::testing::Values(MergeCase{"EmptyUsesStored", "", false, "ok"},
                                           MergeCase{"TypedWins", "wrong", false, "Access denied"},
                                           MergeCase{"ClearedConnectsWithout", "", true,
                                                     "using password: NO"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SourceOperations, MissingCredentialFileNeedsTheSecretTypedAgain) {
  model::SourceInput in;
  in.source = save();
  // Deletes the file the vault keeps for this source under the data directory; the file is named
  // after the source id.
  std::filesystem::remove(dir_ / ("Vesper DB/credentials/" + in.source.id + ".enc"));
  // A new start on this machine: nothing of the secrets is held in memory any more.
  App again;
  // The same data directory means the new App sees the saved source but has no secrets for it.
  again.startup(&shell_, base::Background(), dir_.path());
  auto test = [&](const model::SourceInput& input) {
    auto r = CallOperation(again, "TestSource", model::OrderedJSON::array({model::ToJSON(input)}));
    return r.ok() ? r->get<std::string>() : "error: " + r.error().message();
  };

  // With nothing typed, TestSource returns the vault's missing-credentials error unchanged.
  EXPECT_EQ(test(in), "error: " + store::ErrCredentialsMissing.message());
  in.secrets = user_.secrets();
  // Typing the password again is enough to connect, even though the credential file is still gone.
  EXPECT_EQ(test(in), connected());
  expectNoSessionLeft();
}

TEST_F(SourceOperations, UnknownSavedSourceIsRefused) {
  model::SourceInput in;
  in.source = user_.source();
  // A well-formed id that was never saved is refused, even though the host, user and secrets would
  // connect.
  in.source.id = "0123456789abcdef0123456789abcdef";
  in.secrets = user_.secrets();
  EXPECT_EQ(testSource(in), "error: 数据源不存在");
}

TEST_F(SourceOperations, EditedSettingsAreTestedNotTheStoredOnes) {
  model::SourceInput in;
  in.source = save();
  // The settings in the input win over the stored ones. With the user renamed, the login fails
  // even though the saved source would connect.
  in.source.user = user_.name() + "_renamed";
  EXPECT_NE(testSource(in).find("Access denied"), std::string::npos);
}

TEST_F(SourceOperations, SchemasAndTablesOfASavedSource) {
  const model::Source src = save();
  sandbox::TestSchema schema;
  sandbox::Admin().Exec("CREATE TABLE " + schema.Quoted() + ".orders (id INT PRIMARY KEY)");
  sandbox::Admin().Exec("CREATE VIEW " + schema.Quoted() + ".recent AS SELECT id FROM " +
                        schema.Quoted() + ".orders");

  // Schemas must include the new schema. Tables must give the table and the view in that order,
  // each as an object with a "name".
  auto schemas = CallOperation(app_, "Schemas", model::OrderedJSON::array({src.id}));
  ASSERT_TRUE(schemas.ok()) << schemas.error().message();
  bool listed = false;
  for (const auto& s : *schemas) listed = listed || s == schema.name();
  EXPECT_TRUE(listed) << model::DumpJSON(*schemas);

  auto tables = CallOperation(app_, "Tables", model::OrderedJSON::array({src.id, schema.name()}));
  ASSERT_TRUE(tables.ok()) << tables.error().message();
  ASSERT_EQ(tables->size(), 2u) << model::DumpJSON(*tables);
  EXPECT_EQ((*tables)[0]["name"], "orders");
  EXPECT_EQ((*tables)[1]["name"], "recent");
  expectNoSessionLeft();

  // An unknown id is refused by Schemas with the same message that TestSource gives.
  EXPECT_EQ(call("Schemas", model::OrderedJSON::array({"0123456789abcdef0123456789abcdef"})),
            "error: 数据源不存在");
}

}  // namespace
}  // namespace vesper::app
