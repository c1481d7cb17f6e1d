// Shell: what the application needs from the window that hosts it — events to the page, native
// dialogs, showing a file in the file manager — so App knows nothing of the toolkit. The desktop
// window and the test host implement it. Every member may be called from any thread; dialogs
// block the calling thread until they are answered.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace vesper::app {

struct MessageDialogOptions {
  std::string type;  // "info", "warning", "error" or "question"
  std::string title;
  std::string message;
  std::vector<std::string> buttons;  // in the order shown
  std::string defaultButton;
  std::string cancelButton;  // the answer when the dialog is dismissed
};

struct FileDialogOptions {
  std::string title;
  bool showHiddenFiles = false;
  std::string defaultFilename;  // the proposed name, for save dialogs
};

class Shell {
 public:
  virtual ~Shell() = default;

  // Hands `data` (JSON text) to the page as event `name`. Never blocks on the page, so it may be
  // called while the caller holds its own locks; events after the window closed are dropped.
  virtual void EmitEvent(const std::string& name, const std::string& data) = 0;

  // The label of the button pressed, or the cancel button's when dismissed.
  virtual base::Result<std::string> MessageDialog(const MessageDialogOptions& options) = 0;
  // The chosen path, or "" when the user cancelled.
  virtual base::Result<std::string> OpenFileDialog(const FileDialogOptions& options) = 0;
  virtual base::Result<std::string> OpenDirectoryDialog(const FileDialogOptions& options) = 0;
  // Asks before replacing an existing file.
  virtual base::Result<std::string> SaveFileDialog(const FileDialogOptions& options) = 0;

  // Shows `path` (absolute, existing) selected in the system file manager; waits until the
  // request was handed over, or `ctx` ends.
  virtual base::Error Reveal(const base::Ctx& ctx, const std::string& path) = 0;

  // The running platform's name, for the page's top bar.
  virtual std::string PlatformName() = 0;
};

}  // namespace vesper::app
