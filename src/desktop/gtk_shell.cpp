/*
 * Implements the application's Shell for the GTK window. Dialogs always run on the toolkit's
 * thread: a call made there runs directly, while a call from any other thread queues an idle
 * source and waits on cv_ until that source stores the answer or Close sets closed_. Events are
 * queued under mu_, and one idle flush sends each batch to the page's delivery function as a
 * single script. dialogs_ and natives_ hold the dialogs now shown so Close can end them; after
 * Close, every dialog call returns its closed answer.
 */
#include "desktop/gtk_shell.h"

#include <sys/utsname.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "desktop/reveal.h"

namespace vesper::desktop {

// The thread that builds the shell counts as the toolkit's thread, and onMain compares the calling
// thread against it.
GtkShell::GtkShell() : gtk_thread_(std::this_thread::get_id()) {}

// window_ is read only on the toolkit's thread, so only view_, which EmitEvent reads from other
// threads, is set under the lock.
void GtkShell::Attach(GtkWindow* window, WebKitWebView* view) {
  window_ = window;
  std::lock_guard lock(mu_);
  view_ = view;
}

void GtkShell::Close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    view_ = nullptr;
    events_.clear();
  }
  // Wakes every caller waiting in onMain; each one sees closed_ and returns its closed answer.
  cv_.notify_all();
  // Each ended dialog returns from its own nested loop once this handler is done.
  for (GtkDialog* d : std::vector<GtkDialog*>(dialogs_)) {
    // GTK_RESPONSE_DELETE_EVENT is negative, so runMessageDialog maps it to the cancel button. The
    // loop walks a copy because each run removes its own dialog from dialogs_.
    gtk_dialog_response(d, GTK_RESPONSE_DELETE_EVENT);
  }
  // Hiding a native dialog ends its run; any response other than ACCEPT makes runFileDialog return
  // an empty path.
  for (GtkNativeDialog* n : std::vector<GtkNativeDialog*>(natives_)) gtk_native_dialog_hide(n);
}

void GtkShell::EmitEvent(const std::string& name, const std::string& data) {
  std::lock_guard lock(mu_);
  if (closed_ || view_ == nullptr) return;
  events_.emplace_back(name, data);
  // Only one flush is scheduled at a time. For example, three events emitted before the idle
  // source runs reach the page in one script call.
  if (!flush_scheduled_) {
    flush_scheduled_ = true;
    g_idle_add(&GtkShell::flushEvents, this);
  }
}

gboolean GtkShell::flushEvents(gpointer p) {
  auto* self = static_cast<GtkShell*>(p);
  std::deque<std::pair<std::string, std::string>> batch;
  WebKitWebView* view = nullptr;
  {
    std::lock_guard lock(self->mu_);
    // Swapping takes the whole queue and clears flush_scheduled_ under the lock, so an event
    // emitted while this batch is being sent schedules a new flush.
    batch.swap(self->events_);
    self->flush_scheduled_ = false;
    view = self->view_;
  }
  if (view == nullptr || batch.empty()) return G_SOURCE_REMOVE;
  // The data are JSON texts written by the application, so they are valid script literals.
  std::string js = "window.__vesperDeliver&&window.__vesperDeliver([";
  for (const auto& [name, data] : batch) {
    // The name is encoded as a JSON string and data is inserted as it stands: name "progress" with
    // data {"n":1} gives {"name":"progress","data":{"n":1}},. A trailing comma is valid in a
    // script array literal.
    js += "{\"name\":" + nlohmann::json(name).dump() + ",\"data\":" + data + "},";
  }
  js += "]);";
  // No callback is given, so nothing reports the script's result or its errors.
  webkit_web_view_evaluate_javascript(view, js.c_str(), static_cast<gssize>(js.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  return G_SOURCE_REMOVE;
}

std::string GtkShell::onMain(std::function<std::string()> fn, const std::string& closed) {
  // On the toolkit's thread, fn runs directly, because the idle source could not run while this
  // thread waits for it.
  if (std::this_thread::get_id() == gtk_thread_) {
    {
      std::lock_guard lock(mu_);
      if (closed_) return closed;
    }
    return fn();
  }
  struct Handover {
    std::function<std::string()> fn;
    std::optional<std::string> answer;
    GtkShell* shell;
  };
  // Two owners share the state. The idle source's heap copy is deleted by its destroy function,
  // and this thread keeps its own, so the state outlives whichever side finishes last.
  auto state = std::make_shared<Handover>(Handover{std::move(fn), std::nullopt, this});
  {
    std::lock_guard lock(mu_);
    if (closed_) return closed;
  }
  auto* ref = new std::shared_ptr<Handover>(state);
  // An idle source, not g_main_context_invoke: the latter may run the dialog on this thread
  // whenever the toolkit's thread is not iterating the loop.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto& h = *static_cast<std::shared_ptr<Handover>*>(p);
        GtkShell* shell = h->shell;
        bool closed;
        {
          std::lock_guard lock(shell->mu_);
          closed = shell->closed_;
        }
        // Once closed, the dialog is not shown; the empty answer only wakes the waiter, which then
        // returns its closed answer.
        std::string answer = closed ? std::string() : h->fn();
        {
          std::lock_guard lock(shell->mu_);
          // The answer is stored under mu_ so the waiter's predicate reads it consistently.
          h->answer = std::move(answer);
        }
        shell->cv_.notify_all();
        return G_SOURCE_REMOVE;
      },
      ref, [](gpointer p) { delete static_cast<std::shared_ptr<Handover>*>(p); });
  std::unique_lock lock(mu_);
  // Close also notifies cv_, so a caller whose idle source never runs is still released.
  cv_.wait(lock, [&] { return state->answer.has_value() || closed_; });
  // Closing takes precedence: an answer that arrives along with Close is discarded in favour of
  // the closed answer.
  if (state->answer && !closed_) return *state->answer;
  return closed;
}

base::Result<std::string> GtkShell::MessageDialog(const app::MessageDialogOptions& options) {
  // The cancel button is the closed answer, so after Close the caller sees the same result as a
  // user who cancelled.
  return onMain([this, options] { return runMessageDialog(options); }, options.cancelButton);
}

base::Result<std::string> GtkShell::OpenFileDialog(const app::FileDialogOptions& options) {
  return onMain([this, options] { return runFileDialog(GTK_FILE_CHOOSER_ACTION_OPEN, options); },
                "");
}

base::Result<std::string> GtkShell::OpenDirectoryDialog(const app::FileDialogOptions& options) {
  return onMain(
      [this, options] { return runFileDialog(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, options); },
      "");
}

base::Result<std::string> GtkShell::SaveFileDialog(const app::FileDialogOptions& options) {
  return onMain([this, options] { return runFileDialog(GTK_FILE_CHOOSER_ACTION_SAVE, options); },
                "");
}

std::string GtkShell::runMessageDialog(const app::MessageDialogOptions& o) {
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (o.type == "warning") type = GTK_MESSAGE_WARNING;
  if (o.type == "error") type = GTK_MESSAGE_ERROR;
  if (o.type == "question") type = GTK_MESSAGE_QUESTION;
  GtkWidget* w = gtk_message_dialog_new(window_, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                        o.title.c_str());
  if (!o.message.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(w), "%s", o.message.c_str());
  }
  gtk_window_set_title(GTK_WINDOW(w), o.title.c_str());
  std::vector<std::string> buttons = o.buttons;
  // Without buttons, a single OK button is added so the dialog can always be answered.
  if (buttons.empty()) buttons.push_back("确定");
  for (size_t i = 0; i < buttons.size(); ++i) {
    // Each response id is the button's index. With buttons {"Yes", "No"}, pressing "No" gives
    // response 1 and the call returns "No".
    gtk_dialog_add_button(GTK_DIALOG(w), buttons[i].c_str(), static_cast<int>(i));
    if (buttons[i] == o.defaultButton) {
      gtk_dialog_set_default_response(GTK_DIALOG(w), static_cast<int>(i));
    }
  }
  auto* dialog = GTK_DIALOG(w);
  dialogs_.push_back(dialog);
  const int response = gtk_dialog_run(dialog);
  // The dialog leaves the list before it is destroyed, so Close never responds to a destroyed
  // dialog.
  dialogs_.erase(std::remove(dialogs_.begin(), dialogs_.end(), dialog), dialogs_.end());
  gtk_widget_destroy(w);
  // Negative responses, such as closing the window or Close's DELETE_EVENT, fall outside the range
  // and return cancelButton.
  if (response >= 0 && static_cast<size_t>(response) < buttons.size()) return buttons[response];
  return o.cancelButton;
}

std::string GtkShell::runFileDialog(GtkFileChooserAction action, const app::FileDialogOptions& o) {
  const char* accept = action == GTK_FILE_CHOOSER_ACTION_SAVE   ? "保存"
                       : action == GTK_FILE_CHOOSER_ACTION_OPEN ? "打开"
                                                                : "选择";
  GtkFileChooserNative* native =
      gtk_file_chooser_native_new(o.title.c_str(), window_, action, accept, "取消");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  // Local files only, so the chooser returns a filename on disk rather than a remote URI.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_show_hidden(chooser, o.showHiddenFiles);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!o.defaultFilename.empty()) {
      gtk_file_chooser_set_current_name(chooser, o.defaultFilename.c_str());
    }
  }
  auto* dialog = GTK_NATIVE_DIALOG(native);
  natives_.push_back(dialog);
  const int response = gtk_native_dialog_run(dialog);
  natives_.erase(std::remove(natives_.begin(), natives_.end(), dialog), natives_.end());
  std::string path;
  if (response == GTK_RESPONSE_ACCEPT) {
    // The filename can be null, and then the returned path stays empty, the same as a cancel.
    if (char* f = gtk_file_chooser_get_filename(chooser)) {
      path = f;
      g_free(f);
    }
  }
  g_object_unref(native);
  return path;
}

base::Error GtkShell::Reveal(const base::Ctx& ctx, const std::string& path) {
  return RevealInFileManager(ctx, path);
}

std::string GtkShell::PlatformName() {
  utsname u{};
  // sysname is the kernel name that uname reports; if uname fails, the answer is "Linux".
  if (uname(&u) == 0) return u.sysname;
  return "Linux";
}

}  // namespace vesper::desktop
