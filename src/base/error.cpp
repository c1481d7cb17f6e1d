/*
 * Builds immutable errors as shared const Data nodes, linked to each other through their causes. A
 * sentinel's identity is the address of its own node, so all copies share it. Is walks the cause
 * chain and compares these addresses. New and Wrap leave the identity null, so only sentinels, and
 * errors derived from them by WithMessage, can be targets.
 */
#include "base/error.h"

#include <cstring>

namespace vesper::base {

namespace {
const std::string kEmpty;
}

Error Error::New(std::string message) {
  auto d = std::make_shared<Data>();
  d->message = std::move(message);
  return Error(std::move(d));
}

Error Error::Sentinel(std::string message) {
  auto d = std::make_shared<Data>();
  d->message = std::move(message);
  // Each Sentinel call gets a unique address, so two sentinels with the same message still differ
  // under Is.
  d->identity = d.get();
  return Error(std::move(d));
}

Error Error::Wrap(std::string message, const Error& cause) {
  auto d = std::make_shared<Data>();
  d->message = std::move(message);
  d->cause = cause.data_;
  return Error(std::move(d));
}

Error Error::WithMessage(std::string message) const {
  if (!data_) return New(std::move(message));
  // Copying the node keeps both identity and cause, so the result still matches the same sentinel.
  auto d = std::make_shared<Data>(*data_);
  d->message = std::move(message);
  return Error(std::move(d));
}

const std::string& Error::message() const { return data_ ? data_->message : kEmpty; }

Error Error::cause() const { return data_ ? Error(data_->cause) : Error(); }

bool Error::Is(const Error& target) const {
  // A target without identity, such as success or an error from New, matches nothing.
  if (!target.data_ || !target.data_->identity) return false;
  for (const Data* d = data_.get(); d != nullptr; d = d->cause.get()) {
    if (d->identity == target.data_->identity) return true;
  }
  return false;
}

Error Wrapf(std::string_view pattern, const Error& cause) {
  std::string msg;
  // For example, the pattern "open config: %w" with the cause message "denied" gives "open config:
  // denied". Only the first "%w" is replaced.
  auto pos = pattern.find("%w");
  if (pos == std::string_view::npos) {
    msg.assign(pattern);
    msg += ": ";
    msg += cause.message();
  } else {
    msg.assign(pattern.substr(0, pos));
    msg += cause.message();
    msg.append(pattern.substr(pos + 2));
  }
  return Error::Wrap(std::move(msg), cause);
}

Error SysError(std::string_view what, int errnum) {
  char buf[256];
  // GNU strerror_r returns the text (possibly not in buf).
  const char* text = strerror_r(errnum, buf, sizeof buf);
  std::string msg(what);
  msg += ": ";
  msg += text;
  return Error::New(std::move(msg));
}

const Error ErrCanceled = Error::Sentinel("context canceled");
const Error ErrDeadlineExceeded = Error::Sentinel("context deadline exceeded");

}  // namespace vesper::base
