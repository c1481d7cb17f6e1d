/*
 * Builds the single toolkit window around a web view that may show only the embedded page, with
 * the bridge script injected before the page's own scripts and page calls served on a worker pool
 * through CallBridge. Every callback reaches the shared WindowState through a pointer to
 * RunWindow's stack variable, so all handlers must be gone before RunWindow returns. Closing goes
 * through the delete-event guard or a SIGTERM/SIGINT source, and both end in quit(). After the
 * main loop ends, teardown runs in a fixed order: shutdown hook, cancel, drain the workers,
 * deliver pending replies, destroy the window, release objects.
 */
#include "desktop/window.h"

#include <glib-unix.h>

#include <csignal>

#include "app/config_dir.h"
#include "desktop/about_dialog.h"
#include "desktop/bridge_script.h"
#include "desktop/call_bridge.h"
#include "desktop/page_scheme.h"
#include "desktop/worker_pool.h"

namespace vesper::desktop {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 860;
constexpr int kMinWidth = 1080;
constexpr int kMinHeight = 720;
constexpr const char* kTitle = "VesperDB";
constexpr size_t kCallThreads = 6;
// Same colour as the CSS in setBackground (246, 247, 249 is #F6F7F9), so the window and the view
// look alike before the page paints.
const GdkRGBA kBackground{246 / 255.0, 247 / 255.0, 249 / 255.0, 1.0};

// Shared by every signal handler below; it lives on RunWindow's stack for the whole main loop.
struct WindowState {
  app::App& app;
  GtkShell& shell;
  GtkWidget* window = nullptr;
  bool asking = false;    // the close guard's dialog is open
  bool quitting = false;  // the main loop was told to end
};

// Idempotent: a second signal, or a close after a signal, finds `quitting` set and returns at
// once.
void quit(WindowState* w) {
  if (w->quitting) return;
  w->quitting = true;
  // A dialog a call left open runs a nested loop that would keep the main loop from ending.
  w->shell.Close();
  gtk_main_quit();
}

// Always returns TRUE, so the toolkit never destroys the window on its own; leaving happens only
// through quit().
gboolean onDelete(GtkWidget*, GdkEvent*, gpointer p) {
  auto* w = static_cast<WindowState*>(p);
  // A second close request while the guard is still deciding, or after quitting began, is
  // swallowed rather than asking again.
  if (w->asking || w->quitting) return TRUE;
  w->asking = true;
  // beforeClose can run for a while (the guard's dialog), and `asking` blocks reentry meanwhile; a
  // true result keeps the window open.
  const bool keep = w->app.beforeClose();
  w->asking = false;
  if (!keep) quit(w);
  // The window is destroyed only after the page's running calls have finished.
  return TRUE;
}

// SIGTERM and SIGINT both arrive here on the main loop, not in a raw signal handler.
gboolean onSignal(gpointer p) {
  quit(static_cast<WindowState*>(p));
  // The source stays installed, so its id is still valid for the g_source_remove calls after
  // gtk_main, and a repeated signal just reaches the idempotent quit().
  return G_SOURCE_CONTINUE;
}

// Only the embedded page may be shown: the binding object must never face other content.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  // Requests for a new window, such as links with a target, are refused outright.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // A missing URI, or any URI that does not begin with kPageURL, is refused, so the bridge is
    // only ever exposed to the embedded page.
    if (uri == nullptr || !g_str_has_prefix(uri, kPageURL)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  // Other decision kinds, such as responses, get WebKit's default handling.
  return FALSE;
}

void onAbout(GSimpleAction*, GVariant*, gpointer p) {
  ShowAboutDialog(GTK_WINDOW(static_cast<WindowState*>(p)->window));
}

gboolean onAboutKey(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer p) {
  ShowAboutDialog(GTK_WINDOW(static_cast<WindowState*>(p)->window));
  // TRUE marks F1 as handled so the key goes no further.
  return TRUE;
}

gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                       gpointer action) {
  // The separator goes in only when WebKit already put items in the menu, so the menu never starts
  // with one.
  if (webkit_context_menu_get_n_items(menu) > 0) {
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  }
  webkit_context_menu_append(
      menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action), "关于 VesperDB", nullptr));
  // FALSE lets WebKit go on and show the extended menu.
  return FALSE;
}

// Runs what is ready on the main loop: replies and events still on their way.
void runPending() {
  // Non-blocking iterations, capped at 10000 so a source that keeps rescheduling itself cannot
  // hold teardown forever.
  for (int i = 0; i < 10000 && g_main_context_pending(nullptr); ++i) {
    g_main_context_iteration(nullptr, FALSE);
  }
}

void setBackground(GtkWidget* window) {
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: #F6F7F9; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The style context keeps its own reference to the provider, so the local one is dropped here.
  g_object_unref(css);
}

}  // namespace

base::Error RunWindow(app::App& app, GtkShell& shell, const base::CancelContext& app_ctx) {
  // Fails when no display can be opened; no window or other state has been created yet.
  if (!gtk_init_check(nullptr, nullptr)) {
    return base::Error::New("无法启动窗口：没有可用的图形显示（DISPLAY 或 WAYLAND_DISPLAY）");
  }
  WindowState w{app, shell};
  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(w.window);
  gtk_window_set_title(window, kTitle);
  gtk_window_set_default_size(window, kWidth, kHeight);
  // Only the minimum size is hinted; the window can grow freely from its 1280×860 default.
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  setBackground(w.window);

  // Nothing of the page's browsing data is kept on disk.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  RegisterPageScheme(context);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const char* const page_only[] = {"vesper://*/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, page_only, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  // The pool and the bridge live on this stack frame; the pool is drained after gtk_main, before
  // they go out of scope.
  WorkerPool pool(kCallThreads);
  CallBridge bridge(app, pool);
  bridge.Connect(content);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &kBackground);
  gtk_container_add(GTK_CONTAINER(w.window), view);

  GSimpleAction* about = g_simple_action_new("about", nullptr);
  g_signal_connect(about, "activate", G_CALLBACK(onAbout), &w);
  g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), about);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
  GtkAccelGroup* keys = gtk_accel_group_new();
  gtk_accel_group_connect(keys, GDK_KEY_F1, static_cast<GdkModifierType>(0), GTK_ACCEL_VISIBLE,
                          g_cclosure_new(G_CALLBACK(onAboutKey), &w, nullptr));
  gtk_window_add_accel_group(window, keys);
  g_signal_connect(w.window, "delete-event", G_CALLBACK(onDelete), &w);
  // Both ids are kept so the sources can be removed once the loop has ended and `w` is about to go
  // away.
  const guint term = g_unix_signal_add(SIGTERM, onSignal, &w);
  const guint intr = g_unix_signal_add(SIGINT, onSignal, &w);

  // The shell is attached before startup so that `app` can use it, and startup runs before the
  // page begins loading.
  shell.Attach(window, WEBKIT_WEB_VIEW(view));
  app.startup(&shell, app_ctx.ctx, app::UserConfigDir());
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), kPageURL);
  gtk_widget_show_all(w.window);

  gtk_main();

  // From here on no signal can call quit() on the WindowState that is about to vanish.
  g_source_remove(term);
  g_source_remove(intr);
  app.shutdown();
  app_ctx.cancel();  // running calls end quickly
  shell.Close();     // already done by quit(); harmless again
  // Waits for every queued and running call; Submit refuses new ones from now on.
  pool.Drain();
  // Replies the workers posted to the main loop are delivered while the view still exists.
  runPending();
  gtk_widget_destroy(w.window);
  // Second pass for the work the destroyed window and view leave behind.
  runPending();
  g_object_unref(keys);
  // Released only after the view is gone, because its context-menu handler uses this action.
  g_object_unref(about);
  g_object_unref(content);
  g_object_unref(context);
  return {};
}

}  // namespace vesper::desktop
