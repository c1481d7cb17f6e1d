// The test host's bridge: a script loaded before the page's own, giving it the same binding
// object as the window (`window.vesper` with call and on) over HTTP and Server-Sent Events.
// It reads the access token from the page address (?token=...). Constant text.
#pragma once

namespace vesper::devhost {

extern const char kBridgeScript[];

}  // namespace vesper::devhost
