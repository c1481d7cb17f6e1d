// A failed start-up is kept and returned by every operation, through the same table the window
// and the test host call.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/operations.h"
#include "store/local_vault.h"
#include "unit/app/fakes.h"

namespace vesper::app {
namespace {

// Puts one credential file in place that the local vault cannot open, and records the exact error
// the vault gives for it. It then checks that App keeps that error as its ready() state and
// returns it from each of the seventeen operations listed. Last, it checks that no state file was
// written and that beforeClose returns false.
TEST(StartUp, EveryOperationReturnsTheVaultErrorWhenTheKeyIsMissing) {
  vesper::testing::ScratchDir dir;
  const std::string credentials = dir / "Vesper DB/credentials";
  std::filesystem::create_directories(credentials);
  std::ofstream(credentials + "/0123456789abcdef0123456789abcdef.enc") << "sealed";
  // The expected text comes from the vault itself, so the test does not depend on its wording.
  const base::Error vault_error = store::NewLocalVault(credentials).error();
  ASSERT_TRUE(vault_error.failed());

  testing::FakeShell shell;
  App app;
  app.startup(&shell, base::Background(), dir.path());
  EXPECT_EQ(app.ready().message(), vault_error.message());

  // Each call gets arguments shaped for its operation. The check is that the message equals the
  // vault's error, not some argument error.
  const std::pair<const char*, const char*> calls[] = {
      {"ListSources", "[]"},
      {"SaveSource", R"([{"source":{"name":"a","host":"h","port":3306,"user":"u"}}])"},
      {"DeleteSource", R"(["0123456789abcdef0123456789abcdef"])"},
      {"TestSource", R"([{"source":{"name":"a","host":"h","port":3306,"user":"u"}}])"},
      {"Schemas", R"(["x"])"},
      {"Tables", R"(["x","y"])"},
      {"Prepare", R"([{"kind":"copy"}])"},
      {"Start", R"(["token"])"},
      {"Cancel", R"(["task"])"},
      {"Tasks", "[]"},
      {"Environment", "[]"},
      {"SaveSettings", R"([{"shellPath":"/usr/bin/mysqlsh"}])"},
      {"CopyConfig", "[]"},
      {"SaveCopyConfig", R"([{"kind":"copy"}])"},
      {"ExportConfig", "[]"},
      {"SaveExportConfig", R"([{"kind":"export"}])"},
      {"RevealExport", R"(["task"])"},
  };
  for (const auto& [op, args] : calls) {
    // HasOperation is checked first, so a renamed or missing operation fails here under its own
    // name.
    ASSERT_TRUE(HasOperation(op)) << op;
    auto r = CallOperation(app, op, *model::ParseJSON(args));
    ASSERT_FALSE(r.ok()) << op << " succeeded";
    EXPECT_EQ(r.error().message(), vault_error.message()) << op;
  }
  // Nothing was written beside the credential file.
  EXPECT_FALSE(std::filesystem::exists(dir / "Vesper DB/state.json"));
  EXPECT_FALSE(app.beforeClose());
}

}  // namespace
}  // namespace vesper::app
