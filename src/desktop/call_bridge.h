// CallBridge: answers the page's calls in the window. A message arrives on the toolkit's thread,
// runs on the worker pool, and its reply ({"result": ...} or {"error": "..."}) is handed back to
// the toolkit's thread. Connect and the handler run on the toolkit's thread only.
#pragma once

#include <webkit2/webkit2.h>

#include "app/app.h"
#include "desktop/worker_pool.h"

namespace vesper::desktop {

inline constexpr const char* kMessageHandlerName = "vesper";

class CallBridge {
 public:
  CallBridge(app::App& app, WorkerPool& pool) : app_(app), pool_(pool) {}
  CallBridge(const CallBridge&) = delete;
  CallBridge& operator=(const CallBridge&) = delete;

  // Registers the "vesper" message handler (with replies) on `manager`.
  void Connect(WebKitUserContentManager* manager);

 private:
  static gboolean onMessage(WebKitUserContentManager* manager, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer self);

  app::App& app_;
  WorkerPool& pool_;
};

}  // namespace vesper::desktop
