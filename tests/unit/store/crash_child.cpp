// Saves the store in an endless loop so a test can kill it with SIGKILL at random moments.
// Usage: store_crash_child DIR START. Save number i stores SettingsFor(i) (crash_state.h).
#include <cstdio>
#include <cstdlib>

#include "crash_state.h"
#include "store/local_vault.h"
#include "store/store.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string dir = argv[1];
  auto vault = vesper::store::NewLocalVault(dir + "/credentials");
  if (!vault.ok()) return 3;
  auto store = vesper::store::Store::Open(dir, std::move(vault).value());
  if (!store.ok()) {
    std::fprintf(stderr, "%s\n", store.error().message().c_str());
    return 4;
  }
  // Tell the test the writing starts now, so its random delays land inside the loop.
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  for (long i = std::atol(argv[2]);; i++) {
    if ((*store)->SaveSettings(vesper::store::testing::SettingsFor(i))) return 5;
  }
}
