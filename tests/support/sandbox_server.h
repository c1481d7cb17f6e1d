// The sandbox MySQL servers (scripts/sandbox) as the connection tests see them: their ports,
// a root admin handle that bypasses the code under test, and throw-away users and schemas with
// the conn_ prefix that are dropped again. Tests only; one Admin per thread.
#pragma once

#include <gtest/gtest.h>
#include <mysql.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>

#include "model/records.h"

namespace vesper::connection::testing {

inline int PortFromEnv(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}
// The source instance presents a certificate the system trusts; the target's is untrusted.
inline int SourcePort() { return PortFromEnv("VESPER_MYSQL_SOURCE_PORT", 33061); }
inline int TargetPort() { return PortFromEnv("VESPER_MYSQL_TARGET_PORT", 33062); }

// A name unique to this process and call: conn_<what>_<pid>_<n>.
inline std::string UniqueName(const std::string& what) {
  static std::atomic<int> n{0};
  return "conn_" + what + "_" + std::to_string(getpid()) + "_" + std::to_string(++n);
}

// root@127.0.0.1 without password, straight through the client library.
class Admin {
 public:
  explicit Admin(int port = SourcePort()) {
    mysql_ = mysql_init(nullptr);
    if (mysql_real_connect(mysql_, "127.0.0.1", "root", "", nullptr, port, nullptr, 0) == nullptr) {
      ADD_FAILURE() << "admin connection to port " << port << ": " << mysql_error(mysql_)
                    << " (is scripts/sandbox start done?)";
    }
  }
  ~Admin() { mysql_close(mysql_); }
  Admin(const Admin&) = delete;
  Admin& operator=(const Admin&) = delete;

  void Exec(const std::string& sql) {
    if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) {
      ADD_FAILURE() << sql << ": " << mysql_error(mysql_);
      return;
    }
    if (MYSQL_RES* r = mysql_store_result(mysql_)) mysql_free_result(r);
  }

  // The first column of the first row; nullopt for no row or NULL.
  std::optional<std::string> Scalar(const std::string& sql) {
    if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) {
      ADD_FAILURE() << sql << ": " << mysql_error(mysql_);
      return std::nullopt;
    }
    MYSQL_RES* r = mysql_store_result(mysql_);
    if (r == nullptr) return std::nullopt;
    std::optional<std::string> out;
    if (MYSQL_ROW row = mysql_fetch_row(r); row != nullptr && row[0] != nullptr) out = row[0];
    mysql_free_result(r);
    return out;
  }

  // Server connections of `user` right now.
  int Connections(const std::string& user) {
    auto n =
        Scalar("SELECT COUNT(*) FROM performance_schema.processlist WHERE USER='" + user + "'");
    return n ? std::atoi(n->c_str()) : -1;
  }

 private:
  MYSQL* mysql_;
};

// A caching_sha2_password user with every privilege on conn_% schemas, dropped on destruction.
class TestUser {
 public:
  explicit TestUser(int port = SourcePort()) : port_(port), name_(UniqueName("u")) {
    password_ = "pw-" + name_;
    Admin admin(port_);
    admin.Exec("CREATE USER '" + name_ +
               "'@'127.0.0.1' IDENTIFIED WITH caching_sha2_password BY '" + password_ + "'");
    admin.Exec("GRANT ALL ON `conn\\_%`.* TO '" + name_ + "'@'127.0.0.1'");
  }
  ~TestUser() {
    Admin admin(port_);
    admin.Exec("DROP USER IF EXISTS '" + name_ + "'@'127.0.0.1'");
  }
  const std::string& name() const { return name_; }

  model::Source source(bool tls = false) const {
    model::Source s;
    s.name = "sandbox";
    s.host = "127.0.0.1";
    s.port = port_;
    s.user = name_;
    s.tls = tls;
    return s;
  }
  model::Secrets secrets() const {
    model::Secrets s;
    s.password = password_;
    return s;
  }

 private:
  int port_;
  std::string name_;
  std::string password_;
};

// A schema dropped on destruction.
class TestSchema {
 public:
  explicit TestSchema(std::string name = UniqueName("s"), int port = SourcePort())
      : port_(port), name_(std::move(name)) {
    Admin(port_).Exec("CREATE DATABASE " + Quoted());
  }
  ~TestSchema() { Admin(port_).Exec("DROP DATABASE IF EXISTS " + Quoted()); }
  const std::string& name() const { return name_; }
  std::string Quoted() const {
    std::string q = "`";
    for (char c : name_) q += c == '`' ? std::string("``") : std::string(1, c);
    return q + "`";
  }

 private:
  int port_;
  std::string name_;
};

}  // namespace vesper::connection::testing
