// Error: the failure value every fallible function returns (no exceptions cross a module
// boundary). An empty Error means success. An error carries the user-facing message, an
// optional cause and an optional identity, so callers can test `Is(err, ErrCanceled)` even
// after the error was wrapped. Errors are immutable and cheap to copy; any thread may use them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vesper::base {

class Error {
 public:
  // Success.
  Error() = default;

  // A failure with the given message and no cause.
  static Error New(std::string message);

  // A sentinel: a failure whose identity is itself, for comparison with Is().
  static Error Sentinel(std::string message);

  // A failure whose message is `message` and whose cause is `cause` (kept for Is()).
  static Error Wrap(std::string message, const Error& cause);

  // A copy of this error's identity with another message ("%w"-style wrapping keeps the
  // cause; this keeps the identity itself, for errors that are the sentinel in other words).
  Error WithMessage(std::string message) const;

  bool failed() const { return data_ != nullptr; }
  explicit operator bool() const { return failed(); }
  bool ok() const { return !failed(); }

  // The message; empty for success.
  const std::string& message() const;
  // The wrapped cause; a success Error when there is none.
  Error cause() const;

  // True when this error or any cause in its chain has the identity of `target`.
  bool Is(const Error& target) const;

 private:
  struct Data {
    std::string message;
    std::shared_ptr<const Data> cause;
    const void* identity = nullptr;
  };
  explicit Error(std::shared_ptr<const Data> d) : data_(std::move(d)) {}
  std::shared_ptr<const Data> data_;
};

inline bool Is(const Error& err, const Error& target) { return err.Is(target); }

// Replaces the first "%w" in `pattern` with the cause's message and keeps the cause.
// A pattern without "%w" gets ": " and the cause's message appended.
Error Wrapf(std::string_view pattern, const Error& cause);

// An error of the operating system: "<what>: <strerror(errnum)>".
Error SysError(std::string_view what, int errnum);

// Identities shared by every subsystem.
extern const Error ErrCanceled;          // "context canceled"
extern const Error ErrDeadlineExceeded;  // "context deadline exceeded"

}  // namespace vesper::base
