// ShowAboutDialog: the application's About box (title and the company and product lines), modal
// over `parent`. Toolkit thread only.
#pragma once

#include <gtk/gtk.h>

namespace vesper::desktop {

void ShowAboutDialog(GtkWindow* parent);

}  // namespace vesper::desktop
