// The "vesper" URI scheme: serves the embedded page (vesper://app/...) to the window from
// memory, as a secure origin. Register before the first load; toolkit thread only.
#pragma once

#include <webkit2/webkit2.h>

namespace vesper::desktop {

inline constexpr const char* kPageScheme = "vesper";
inline constexpr const char* kPageURL = "vesper://app/";

void RegisterPageScheme(WebKitWebContext* context);

}  // namespace vesper::desktop
