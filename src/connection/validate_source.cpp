/*
 * Checks a saved connection's fields in a fixed order and returns the message of the first rule
 * that fails; an empty Error means the source passes. Only key authentication reads the key
 * fields.
 */
#include "connection/validate_source.h"

#include "connection/key_source.h"

namespace vesper::connection {

namespace {

bool Blank(const std::string& s) { return s.find_first_not_of(" \t\r\n\v\f") == std::string::npos; }
bool ValidPort(int64_t p) { return p >= 1 && p <= 65535; }

}  // namespace

base::Error ValidateSource(const model::Source& source) {
  using base::Error;
  if (Blank(source.name) || source.host.empty() || source.user.empty()) {
    return Error::New("请填写连接名称、数据库地址和用户名");
  }
  if (!ValidPort(source.port)) return Error::New("数据库端口无效");
  const model::SSH& ssh = source.ssh;
  // With SSH turned off, no SSH field is checked, so leftover SSH values never block a save.
  if (!ssh.enabled) return {};
  if (ssh.host.empty() || ssh.user.empty() || !ValidPort(ssh.port)) {
    return Error::New("请填写有效的 SSH 地址、端口和用户名");
  }
  if (ssh.auth != "password" && ssh.auth != "key") return Error::New("SSH 认证方式无效");
  if (ssh.auth == "password") return {};
  // For key authentication, a "file" key source needs a key path, an "inline" source passes, and
  // any other source is refused.
  std::string ks = KeySource(ssh);
  if (ks == "file") return ssh.keyPath.empty() ? Error::New("请选择 SSH 私钥") : Error();
  if (ks == "inline") return {};
  return Error::New("SSH 私钥来源无效");
}

}  // namespace vesper::connection
