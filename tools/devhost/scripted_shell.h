// ScriptedShell: the application's Shell in the test host. Events go to the EventHub; each native
// dialog takes the next scripted answer (a path, "" for cancelled, or a button label; none left
// counts as cancelled) and is recorded with its options; Reveal is recorded, not performed.
// Every member is safe from any thread.
#pragma once

#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/shell.h"
#include "event_hub.h"

namespace vesper::devhost {

class ScriptedShell : public app::Shell {
 public:
  explicit ScriptedShell(EventHub& hub) : hub_(hub) {}

  // Appends answers for the next dialogs, in order.
  void AddAnswers(const std::vector<std::string>& answers);
  // Every dialog shown so far, oldest first: kind, title and options, and the answer given.
  nlohmann::ordered_json Shown();

  void EmitEvent(const std::string& name, const std::string& data) override;
  base::Result<std::string> MessageDialog(const app::MessageDialogOptions& options) override;
  base::Result<std::string> OpenFileDialog(const app::FileDialogOptions& options) override;
  base::Result<std::string> OpenDirectoryDialog(const app::FileDialogOptions& options) override;
  base::Result<std::string> SaveFileDialog(const app::FileDialogOptions& options) override;
  base::Error Reveal(const base::Ctx& ctx, const std::string& path) override;
  std::string PlatformName() override;

 private:
  std::string fileDialog(const char* kind, const app::FileDialogOptions& options);

  EventHub& hub_;
  std::mutex mu_;
  std::deque<std::string> answers_;
  nlohmann::ordered_json shown_ = nlohmann::ordered_json::array();
};

}  // namespace vesper::devhost
