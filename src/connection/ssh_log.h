// SshLogCapture: libssh reports some failures (private-key parsing above all) only through its
// process-wide log callback. While a capture lives, the messages logged on the constructing
// thread are collected; messages of other threads, and any outside a capture, are dropped so
// libssh never writes to standard error. Construct and read it on one thread.
#pragma once

#include <string>

namespace vesper::connection {

class SshLogCapture {
 public:
  SshLogCapture();
  ~SshLogCapture();
  SshLogCapture(const SshLogCapture&) = delete;
  SshLogCapture& operator=(const SshLogCapture&) = delete;

  // The messages so far, joined by "; "; empty when there were none.
  const std::string& text() const { return text_; }
  void Append(const char* message);

 private:
  std::string text_;
  SshLogCapture* outer_;
};

// Installs the callback once per process. Call before the first use of libssh.
void InstallSshLog();

}  // namespace vesper::connection
