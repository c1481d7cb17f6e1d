// RunWindow: opens the one application window showing the embedded page, starts `app` (before
// the page loads), and runs until the user closes the window (after the close guard agreed) or
// the process is asked to end. Then it runs the shutdown hook, ends `app_ctx`, waits for the
// page's running calls and destroys the view. Returns an error only when no window can be shown
// (no display). Call once, from main's thread.
#pragma once

#include "app/app.h"
#include "base/context.h"
#include "base/error.h"
#include "desktop/gtk_shell.h"

namespace vesper::desktop {

base::Error RunWindow(app::App& app, GtkShell& shell, const base::CancelContext& app_ctx);

}  // namespace vesper::desktop
