// The script the window runs at the start of every page load: it defines the page's binding
// object `window.vesper` ({call, on}) over the "vesper" message handler, and the function through
// which the window delivers events. Constant text; any thread.
#pragma once

namespace vesper::desktop {

extern const char kBridgeScript[];

}  // namespace vesper::desktop
