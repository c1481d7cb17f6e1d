/*
 * Turns each call message from the page into a JSON reply without blocking the toolkit's thread.
 * The handler copies the message text and takes references on the reply handle and the script
 * context. A pool worker then runs the operation through answer, and an idle source carries the
 * reply text back, where deliver returns it to the page and release drops the references. If the
 * pool refuses the job, the refusal is delivered at once on the toolkit's thread.
 */
#include "desktop/call_bridge.h"

#include <string>

#include "app/operations.h"
#include "model/json.h"

namespace vesper::desktop {
namespace {

using model::OrderedJSON;

// Every failure, whether in parsing or in the operation, becomes an {"error": message} reply,
// which the page script turns into a rejected promise.
std::string errorReply(const std::string& message) {
  OrderedJSON j = OrderedJSON::object();
  j["error"] = message;
  return model::DumpJSON(j);
}

// Runs one call message: {"name": "<operation>", "args": [...]}.
std::string answer(app::App& app, const std::string& message) {
  auto parsed = model::ParseJSON(message);
  if (!parsed.ok()) return errorReply(parsed.error().message());
  const OrderedJSON& m = *parsed;
  if (!m.is_object() || !m.contains("name") || !m["name"].is_string()) {
    return errorReply("调用格式无效");
  }
  // A message without "args" is run with an empty argument list.
  OrderedJSON args = m.contains("args") ? m["args"] : OrderedJSON::array();
  auto result = app::CallOperation(app, m["name"].get<std::string>(), args);
  if (!result.ok()) return errorReply(result.error().message());
  OrderedJSON j = OrderedJSON::object();
  j["result"] = std::move(*result);
  return model::DumpJSON(j);
}

// A reply on its way back to the toolkit's thread.
struct Pending {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::string text;
};

gboolean deliver(gpointer p) {
  auto* pending = static_cast<Pending*>(p);
  JSCValue* value = jsc_value_new_string(pending->context, pending->text.c_str());
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
  return G_SOURCE_REMOVE;
}

void release(gpointer p) {
  auto* pending = static_cast<Pending*>(p);
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->context);
  delete pending;
}

}  // namespace

void CallBridge::Connect(WebKitUserContentManager* manager) {
  g_signal_connect(manager, "script-message-with-reply-received::vesper",
                   G_CALLBACK(&CallBridge::onMessage), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, kMessageHandlerName, nullptr);
}

gboolean CallBridge::onMessage(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer self) {
  auto* bridge = static_cast<CallBridge*>(self);
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "调用格式无效");
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  std::string message(text != nullptr ? text : "");
  g_free(text);

  // The reply goes out after this handler returns, so these references keep the reply handle and
  // the context alive until release.
  auto* pending = new Pending{webkit_script_message_reply_ref(reply),
                              JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), ""};
  app::App& app = bridge->app_;
  const bool queued = bridge->pool_.Submit([&app, pending, message] {
    pending->text = answer(app, message);
    // release is the source's destroy function, so it runs after deliver and also on the toolkit's
    // thread.
    g_idle_add_full(G_PRIORITY_DEFAULT, deliver, pending, release);
  });
  // A refused job never runs, so the handler answers here and releases the references itself.
  if (!queued) {
    pending->text = errorReply("应用正在退出");
    deliver(pending);
    release(pending);
  }
  return TRUE;
}

}  // namespace vesper::desktop
