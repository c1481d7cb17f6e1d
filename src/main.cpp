// VesperDB: opens the application window and runs until the user closes it. A window that cannot
// be shown is reported on standard error, with the date and time, and exit status 1.
#include <cstdio>
#include <ctime>

#include "app/app.h"
#include "base/context.h"
#include "desktop/gtk_shell.h"
#include "desktop/window.h"

int main() {
  using namespace vesper;
  // The shell outlives the App: the engine's worker may still emit while the App is destroyed.
  desktop::GtkShell shell;
  app::App app;
  base::CancelContext app_ctx = base::WithCancel(base::Background());
  base::Error err = desktop::RunWindow(app, shell, app_ctx);
  app_ctx.cancel();
  if (err) {
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) != nullptr) {
      std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    }
    std::fprintf(stderr, "%s %s\n", stamp, err.message().c_str());
    return 1;
  }
  return 0;
}
