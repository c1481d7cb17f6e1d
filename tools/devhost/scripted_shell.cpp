/*
 * Feeds scripted answers to the application's dialogs and records what was shown. AddAnswers
 * appends to a first-in, first-out queue that MessageDialog and the three file dialogs pop from.
 * Every dialog, and each Reveal, appends an entry to the shown log, which Shown returns as a copy.
 * One mutex guards both queue and log, so popping an answer and recording it happen together.
 */
#include "scripted_shell.h"

namespace vesper::devhost {

using nlohmann::ordered_json;

void ScriptedShell::AddAnswers(const std::vector<std::string>& answers) {
  std::lock_guard lock(mu_);
  answers_.insert(answers_.end(), answers.begin(), answers.end());
}

ordered_json ScriptedShell::Shown() {
  std::lock_guard lock(mu_);
  // Returns a copy, so the caller reads it without holding the lock.
  return shown_;
}

void ScriptedShell::EmitEvent(const std::string& name, const std::string& data) {
  // Takes no lock here; the hub has its own.
  hub_.Publish(name, data);
}

base::Result<std::string> ScriptedShell::MessageDialog(const app::MessageDialogOptions& o) {
  std::lock_guard lock(mu_);
  std::string answer;
  if (!answers_.empty()) {
    answer = std::move(answers_.front());
    answers_.pop_front();
  }
  // Both an empty queue and a scripted "" fall back to the cancel label: with no answers queued
  // and cancelButton "Cancel", "Cancel" is returned and recorded.
  if (answer.empty()) answer = o.cancelButton;  // dismissed
  shown_.push_back({{"kind", "message"},
                    {"type", o.type},
                    {"title", o.title},
                    {"message", o.message},
                    {"buttons", o.buttons},
                    {"defaultButton", o.defaultButton},
                    {"cancelButton", o.cancelButton},
                    {"answer", answer}});
  return answer;
}

std::string ScriptedShell::fileDialog(const char* kind, const app::FileDialogOptions& o) {
  std::lock_guard lock(mu_);
  std::string answer;
  if (!answers_.empty()) {
    answer = std::move(answers_.front());
    answers_.pop_front();
  }
  // Unlike message dialogs, file dialogs keep "" as the answer, meaning cancelled.
  shown_.push_back({{"kind", kind},
                    {"title", o.title},
                    {"showHiddenFiles", o.showHiddenFiles},
                    {"defaultFilename", o.defaultFilename},
                    {"answer", answer}});
  return answer;
}

base::Result<std::string> ScriptedShell::OpenFileDialog(const app::FileDialogOptions& o) {
  return fileDialog("openFile", o);
}

base::Result<std::string> ScriptedShell::OpenDirectoryDialog(const app::FileDialogOptions& o) {
  return fileDialog("openDirectory", o);
}

base::Result<std::string> ScriptedShell::SaveFileDialog(const app::FileDialogOptions& o) {
  return fileDialog("saveFile", o);
}

base::Error ScriptedShell::Reveal(const base::Ctx&, const std::string& path) {
  std::lock_guard lock(mu_);
  shown_.push_back({{"kind", "reveal"}, {"path", path}});
  return {};
}

std::string ScriptedShell::PlatformName() { return "Linux"; }

}  // namespace vesper::devhost
