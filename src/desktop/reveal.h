// RevealInFileManager: shows `path` selected in the desktop's file manager through the
// org.freedesktop.FileManager1 ShowItems call on the session bus; where no file manager answers
// it opens the parent folder with xdg-open. Returns the failure of the last way tried, or the
// context's error when `ctx` ends first. Any thread; blocks until the request was handed over.
#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"

namespace vesper::desktop {

base::Error RevealInFileManager(const base::Ctx& ctx, const std::string& path);

}  // namespace vesper::desktop
