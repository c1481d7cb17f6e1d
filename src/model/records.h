// The plain records that cross every boundary: page calls and events, the state file, the
// credential files and the connection file. They carry no behaviour; copies are deep (every list
// is a std::vector or std::optional of values). JSON form: model/json.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/time_text.h"

namespace vesper::model {

using Time = base::Time;

// A list that may be absent (written as null) or present (written as [], even when empty).
using OptionalList = std::optional<std::vector<std::string>>;

struct Settings {
  std::string shellPath;
  bool operator==(const Settings&) const = default;
};

struct Secrets {
  std::string password;
  std::string sshPassword;
  std::string passphrase;
  std::string privateKey;  // omitted from JSON when empty
  bool operator==(const Secrets&) const = default;
};

struct SSH {
  bool enabled = false;
  std::string host;
  int64_t port = 0;
  std::string user;
  std::string auth;
  std::string keySource;  // omitted when empty; empty counts as "file"
  std::string keyPath;
  std::string fingerprint;
  bool operator==(const SSH&) const = default;
};

struct Source {
  bool needsCredentials = false;
  std::string id;
  std::string name;
  std::string host;
  int64_t port = 0;
  std::string user;
  bool tls = false;
  SSH ssh;
  bool hasPassword = false;
  bool hasSSHSecret = false;
  bool hasSSHPrivateKey = false;
  bool operator==(const Source&) const = default;
};

struct SourceInput {
  Source source;
  Secrets secrets;
  bool clearPassword = false;
  bool clearPassphrase = false;
  bool clearPrivateKey = false;
  bool operator==(const SourceInput&) const = default;
};

struct Request {
  std::string exportFormat;
  OptionalList excludedTables;
  std::string kind;
  std::string sourceId;
  std::string sourceSchema;
  std::string targetId;
  std::string targetSchema;
  std::string path;
  std::string compression;
  bool consistent = false;
  int64_t threads = 0;
  std::string maxRate;
  bool operator==(const Request&) const = default;
};

struct Preview {
  OptionalList excluded;
  std::string token;
  Request request;
  std::string sourceLabel;
  std::string targetLabel;
  OptionalList objects;
  OptionalList overwrite;
  OptionalList preserve;
  OptionalList warnings;
  bool operator==(const Preview&) const = default;
};

struct Task {
  std::string id;
  std::string kind;
  std::string title;
  std::string status;
  std::string stage;
  double progress = 0;
  Time startedAt;
  std::optional<Time> endedAt;
  OptionalList logs;
  std::string error;
  std::string path;
  bool operator==(const Task&) const = default;
};

struct Table {
  std::string name;
  std::string type;
  int64_t rows = 0;
  int64_t bytes = 0;
  std::string engine;
  bool operator==(const Table&) const = default;
};

struct Environment {
  std::string shellPath;
  std::string shellVersion;
  std::string shellError;
  std::string configDir;
  bool operator==(const Environment&) const = default;
};

}  // namespace vesper::model
