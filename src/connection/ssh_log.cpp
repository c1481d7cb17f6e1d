#include "connection/ssh_log.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <mutex>

namespace vesper::connection {

namespace {

thread_local SshLogCapture* current = nullptr;

// libssh prefixes each message with the name of the function that logged it.
void OnLog(int /*priority*/, const char* /*function*/, const char* message, void* /*data*/) {
  if (current == nullptr || message == nullptr) return;
  current->Append(message);
}

}  // namespace

void InstallSshLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    ssh_set_log_callback(OnLog);
    // Warnings carry the key-parsing errors; nothing below them is needed.
    ssh_set_log_level(SSH_LOG_WARN);
  });
}

SshLogCapture::SshLogCapture() : outer_(current) {
  InstallSshLog();
  current = this;
}

SshLogCapture::~SshLogCapture() { current = outer_; }

void SshLogCapture::Append(const char* message) {
  if (!text_.empty()) text_ += "; ";
  text_ += message;
}

}  // namespace vesper::connection
