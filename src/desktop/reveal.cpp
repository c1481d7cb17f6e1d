/*
 * Shows a file in the user's file manager. RevealInFileManager first asks the session bus's
 * FileManager1 service to show the item. If that fails and the context is not done, it runs
 * xdg-open on the file's parent directory instead. One cancellable, cancelled when the context
 * ends, is passed to every blocking call. When the context is done, its error is returned in place
 * of the step's own.
 */
#include "desktop/reveal.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include "base/context.h"

namespace vesper::desktop {
namespace {

// The ShowItems bus call gives up after ten seconds.
constexpr int kBusTimeoutMs = 10000;

base::Error takeError(GError* err) {
  // A null GError produces a generic message; the error passed in is always freed.
  base::Error e = base::Error::New(err != nullptr ? err->message : "unknown error");
  if (err != nullptr) g_error_free(err);
  return e;
}

base::Error showItems(GCancellable* cancel, const std::string& path) {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancel, &err);
  if (bus == nullptr) return takeError(err);
  // ShowItems takes URIs, so the path is converted first; a path that cannot be converted fails
  // before the bus call.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &err);
  if (uri == nullptr) {
    g_object_unref(bus);
    return takeError(err);
  }
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&items, "s", uri);
  g_free(uri);
  // The call's arguments are the one-item URI list and an empty startup id.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, cancel, &err);
  g_object_unref(bus);
  if (reply == nullptr) return takeError(err);
  g_variant_unref(reply);
  return {};
}

base::Error openParent(GCancellable* cancel, const std::string& path) {
  gchar* parent = g_path_get_dirname(path.c_str());
  GError* err = nullptr;
  GSubprocess* proc =
      g_subprocess_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE |
                                                     G_SUBPROCESS_FLAGS_STDERR_PIPE),
                       &err, "xdg-open", parent, nullptr);
  g_free(parent);
  if (proc == nullptr) return takeError(err);
  gchar* stderr_text = nullptr;
  // Waits for the child to exit and collects its stderr; stdout is discarded.
  const bool waited =
      g_subprocess_communicate_utf8(proc, nullptr, cancel, nullptr, &stderr_text, &err);
  base::Error result;
  if (!waited) {
    // Cancelled: the child must not outlive the request.
    g_subprocess_force_exit(proc);
    g_subprocess_wait(proc, nullptr, nullptr);
    result = takeError(err);
  } else if (!g_subprocess_get_successful(proc)) {
    // The error message uses the trimmed stderr text. If that is empty, it reports the exit
    // status, or the signal that ended the child.
    std::string detail = stderr_text != nullptr ? g_strstrip(stderr_text) : "";
    if (detail.empty()) {
      detail = g_subprocess_get_if_exited(proc)
                   ? fmt::format("退出状态 {}", g_subprocess_get_exit_status(proc))
                   : fmt::format("被信号 {} 终止", g_subprocess_get_term_sig(proc));
    }
    result = base::Error::New("xdg-open: " + detail);
  }
  g_free(stderr_text);
  g_object_unref(proc);
  return result;
}

}  // namespace

base::Error RevealInFileManager(const base::Ctx& ctx, const std::string& path) {
  GCancellable* cancel = g_cancellable_new();
  base::Error result;
  {
    // The guard lives only inside this block, which ends before the cancellable is released.
    base::OnDoneGuard guard(ctx, [cancel] { g_cancellable_cancel(cancel); });
    result = showItems(cancel, path);
    // A set result means ShowItems failed, so the fallback runs only then, and only while the
    // context is still live.
    if (result && !ctx->Done()) result = openParent(cancel, path);
  }
  g_object_unref(cancel);
  // A failure while the context is done is reported as the context's error, so a cancelled request
  // returns its cancellation rather than the step's own error.
  if (result && ctx->Done()) return ctx->Err();
  return result;
}

}  // namespace vesper::desktop
