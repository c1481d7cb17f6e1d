// GtkShell: the application's Shell in the desktop window. Dialogs run on the toolkit's thread
// (the one that made the shell); other threads hand them over and wait. Events are queued and
// delivered to the page in batches on that thread. After Close, dialogs answer "cancelled" at
// once and events are dropped, so no worker waits on a window that is gone.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/shell.h"

namespace vesper::desktop {

class GtkShell : public app::Shell {
 public:
  GtkShell();  // on the toolkit's thread
  ~GtkShell() override = default;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Toolkit thread: the window that parents dialogs and the view that receives events.
  void Attach(GtkWindow* window, WebKitWebView* view);
  // Toolkit thread: ends open dialogs, releases every waiting caller, stops events.
  void Close();

  void EmitEvent(const std::string& name, const std::string& data) override;
  base::Result<std::string> MessageDialog(const app::MessageDialogOptions& options) override;
  base::Result<std::string> OpenFileDialog(const app::FileDialogOptions& options) override;
  base::Result<std::string> OpenDirectoryDialog(const app::FileDialogOptions& options) override;
  base::Result<std::string> SaveFileDialog(const app::FileDialogOptions& options) override;
  base::Error Reveal(const base::Ctx& ctx, const std::string& path) override;
  std::string PlatformName() override;

 private:
  // Runs `fn` on the toolkit's thread and waits for it; `closed` is the answer once closed.
  std::string onMain(std::function<std::string()> fn, const std::string& closed);
  std::string runMessageDialog(const app::MessageDialogOptions& options);
  std::string runFileDialog(GtkFileChooserAction action, const app::FileDialogOptions& options);
  static gboolean flushEvents(gpointer self);

  const std::thread::id gtk_thread_;
  GtkWindow* window_ = nullptr;  // toolkit thread only

  // Dialogs now shown, so Close can end them (toolkit thread only).
  std::vector<GtkDialog*> dialogs_;
  std::vector<GtkNativeDialog*> natives_;

  std::mutex mu_;
  std::condition_variable cv_;  // a handed-over dialog finished, or the shell closed
  bool closed_ = false;
  WebKitWebView* view_ = nullptr;
  std::deque<std::pair<std::string, std::string>> events_;
  bool flush_scheduled_ = false;
};

}  // namespace vesper::desktop
