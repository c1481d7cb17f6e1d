/*
 * Wires the test host's handlers onto the server. Call, event and dialog routes first check the
 * token through the shared `authorized` lambda, then hand off to App, EventHub or ScriptedShell,
 * replying with JSON shaped {"result": ...} or {"error": ...}. The event stream subscribes to the
 * hub for each request and delivers at most one event per content-provider callback. Page routes
 * serve the embedded files, with the index rewritten to load the bridge first. cpp-httplib tries
 * patterns in registration order, so specific routes are registered ahead of the catch-alls.
 */
#include "routes.h"

#include <openssl/crypto.h>

#include <chrono>
#include <memory>
#include <string_view>

#include "app/operations.h"
#include "bridge_script.h"
#include "desktop/page_files.h"
#include "model/json.h"

namespace vesper::devhost {
namespace {

using model::OrderedJSON;
// Caps how long one provider callback waits, so an idle stream rechecks its socket about twice a
// second.
constexpr auto kStreamPoll = std::chrono::milliseconds(500);
constexpr std::string_view kBridgeTag = "<script src=\"/bridge.js\"></script>";

void sendJSON(httplib::Response& res, int status, const OrderedJSON& body) {
  res.status = status;
  res.set_content(model::DumpJSON(body), "application/json; charset=utf-8");
}

void sendError(httplib::Response& res, int status, const std::string& message) {
  sendJSON(res, status, OrderedJSON{{"error", message}});
}

// A header starting with "Bearer " wins; otherwise the token query parameter is used, which the
// EventSource stream needs because it cannot set headers.
std::string givenToken(const httplib::Request& req) {
  const std::string auth = req.get_header_value("Authorization");
  constexpr std::string_view kBearer = "Bearer ";
  if (auth.compare(0, kBearer.size(), kBearer) == 0) return auth.substr(kBearer.size());
  return req.get_param_value("token");
}

// The index page with the bridge loaded before the page's own scripts.
std::string indexWithBridge() {
  // Requires /index.html among the embedded page files.
  const desktop::PageFile* index = desktop::FindPageFile("/index.html");
  std::string html(index->data);
  const size_t head = html.find("<head>");
  // Inserts just after the literal "<head>" (6 characters); a page without that exact tag gets the
  // bridge at offset 0.
  const size_t at = head == std::string::npos ? 0 : head + 6;
  html.insert(at, kBridgeTag);
  return html;
}

// One Server-Sent Events line block; data lines cannot hold a line break.
std::string sseBlock(const Event& e) {
  std::string out = "event: " + e.name + "\n";
  size_t start = 0;
  for (;;) {
    const size_t nl = e.data.find('\n', start);
    // On the last line nl is npos, so the length reaches past the end and substr takes the rest;
    // "a\nb" becomes "data: a" and "data: b".
    out += "data: " + e.data.substr(start, nl - start) + "\n";
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  // The blank line ends the event.
  return out + "\n";
}

}  // namespace

bool TokenMatches(const std::string& given, const std::string& token) {
  // An empty configured token never matches; CRYPTO_memcmp does not stop at the first differing
  // byte.
  if (given.size() != token.size() || token.empty()) return false;
  return CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

void InstallRoutes(httplib::Server& server, app::App& app, ScriptedShell& shell, EventHub& hub,
                   const std::string& token) {
  // On a mismatch the 401 reply is already written, so handlers only return.
  auto authorized = [token](const httplib::Request& req, httplib::Response& res) {
    if (TokenMatches(givenToken(req), token)) return true;
    sendError(res, 401, "访问令牌无效");
    return false;
  };

  // Only letters, digits and underscores match here; any other /call/ path falls to the catch-all
  // below.
  server.Post(R"(/call/([A-Za-z0-9_]+))",
              [&app, authorized](const httplib::Request& req, httplib::Response& res) {
                if (!authorized(req, res)) return;
                const std::string name = req.matches[1];
                if (!app::HasOperation(name)) return sendError(res, 404, "未知操作：" + name);
                // An empty body means no arguments.
                auto args = model::ParseJSON(req.body.empty() ? "[]" : req.body);
                if (!args.ok()) return sendError(res, 400, args.error().message());
                if (!args->is_array()) return sendError(res, 400, "参数必须是 JSON 数组");
                auto result = app::CallOperation(app, name, *args);
                // Operation failures still answer 200, leaving other statuses for bad tokens,
                // names and arguments.
                if (!result.ok())
                  return sendJSON(res, 200, OrderedJSON{{"error", result.error().message()}});
                OrderedJSON body = OrderedJSON::object();
                body["result"] = std::move(*result);
                sendJSON(res, 200, body);
              });
  // Checks the token first, so an unauthorized caller gets 401 rather than 404.
  server.Post(R"(/call/.*)", [authorized](const httplib::Request& req, httplib::Response& res) {
    if (authorized(req, res)) sendError(res, 404, "未知操作");
  });

  server.Get("/events", [&hub, authorized](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req, res)) return;
    res.set_header("Cache-Control", "no-cache");
    auto sub = hub.Subscribe();
    // The flag lives in a shared_ptr so it persists across provider calls; the first call sends
    // only an SSE comment, which clients ignore.
    auto greeted = std::make_shared<bool>(false);
    res.set_chunked_content_provider(
        "text/event-stream",
        [&hub, sub, greeted](size_t, httplib::DataSink& sink) {
          if (!*greeted) {
            *greeted = true;
            static const std::string kHello = ": connected\n\n";
            return sink.write(kHello.data(), kHello.size());
          }
          Event e;
          // Returning false ends the stream: a timeout keeps it only while the socket is writable,
          // and kClosed finishes the body.
          switch (hub.Next(*sub, e, kStreamPoll)) {
            case EventHub::Wait::kClosed:
              sink.done();
              return true;
            case EventHub::Wait::kTimeout:
              return sink.is_writable();
            case EventHub::Wait::kEvent: {
              const std::string block = sseBlock(e);
              return sink.write(block.data(), block.size());
            }
          }
          return false;
        },
        [&hub, sub](bool) { hub.Unsubscribe(sub); });
  });

  server.Post("/events", [&app, authorized](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req, res)) return;
    auto task = model::Decode<model::Task>(req.body);
    if (!task.ok()) return sendError(res, 400, task.error().message());
    app.emitTask(*task);
    sendJSON(res, 200, OrderedJSON{{"result", nullptr}});
  });

  server.Post("/dialogs",
              [&shell, authorized](const httplib::Request& req, httplib::Response& res) {
                if (!authorized(req, res)) return;
                auto answers = model::Decode<std::vector<std::string>>(req.body);
                if (!answers.ok()) return sendError(res, 400, answers.error().message());
                // New answers queue behind any still unused.
                shell.AddAnswers(*answers);
                sendJSON(res, 200, OrderedJSON{{"result", nullptr}});
              });
  server.Get("/dialogs", [&shell, authorized](const httplib::Request& req, httplib::Response& res) {
    if (!authorized(req, res)) return;
    sendJSON(res, 200, shell.Shown());
  });

  // No token check: the page and bridge must load before the script can read the token from the
  // address.
  server.Get("/bridge.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kBridgeScript, "text/javascript; charset=utf-8");
  });
  auto index = [](const httplib::Request&, httplib::Response& res) {
    // no-store makes the browser refetch the rewritten index each time.
    res.set_header("Cache-Control", "no-store");
    res.set_content(indexWithBridge(), "text/html; charset=utf-8");
  };
  server.Get("/", index);
  server.Get("/index.html", index);
  server.Get(R"(/.+)", [](const httplib::Request& req, httplib::Response& res) {
    const desktop::PageFile* file = desktop::FindPageFile(req.path);
    if (file == nullptr) {
      res.status = 404;
      return;
    }
    // The explicit size sends the whole file even if it holds zero bytes; the std::string copy
    // supplies a terminated C string.
    res.set_content(file->data.data(), file->data.size(), std::string(file->content_type).c_str());
  });
}

}  // namespace vesper::devhost
