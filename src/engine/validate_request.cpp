/*
 * Checks a task request and returns the first failure as a user-facing message, or no error.
 * Export checks its format and, for sql, the file extension. Every request checks its thread count
 * and rate text. Non-import requests check the source schema, id and compression, and non-export
 * requests check the target. Only import and export need an absolute path.
 */
#include "engine/validate_request.h"

#include <algorithm>
#include <regex>

#include "connection/validate_schema.h"

namespace vesper::engine {

using base::Error;

namespace {

bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

Error validateRequest(const model::Request& r) {
  // Accepts 0, or a number without a leading zero plus an optional k, M or G: "10M" passes, while
  // "010" and "10m" fail.
  static const std::regex kRate("^(0|[1-9][0-9]*[kMG]?)$");
  if (r.kind != "copy" && r.kind != "export" && r.kind != "import") {
    return Error::New("任务类型无效");
  }
  if (r.kind == "export") {
    // An empty format is accepted.
    if (!r.exportFormat.empty() && r.exportFormat != "dump" && r.exportFormat != "sql") {
      return Error::New("导出格式无效");
    }
    if (r.exportFormat == "sql") {
      std::string ext = r.compression == "gzip"   ? ".sql.gz"
                        : r.compression == "zstd" ? ".sql.zst"
                                                  : ".sql";
      if (!EndsWith(Lower(r.path), ext)) {
        return Error::New("当前压缩方式对应的文件扩展名应为 " + ext);
      }
    }
  }
  if (r.threads < 1 || r.threads > 32) return Error::New("并发数应为 1–32");
  if (!std::regex_match(r.maxRate, kRate)) return Error::New("读取限速请填写 0、10M 或 1G 等格式");
  if (r.kind != "import") {
    if (Error err = connection::ValidateSchema(r.sourceSchema)) return err;
    if (r.sourceId.empty()) return Error::New("请选择源数据源");
    if (r.compression != "none" && r.compression != "zstd" && r.compression != "gzip") {
      return Error::New("压缩格式无效");
    }
  }
  if (r.kind != "export") {
    if (Error err = connection::ValidateSchema(r.targetSchema)) return err;
    if (r.targetId.empty()) return Error::New("请选择目标数据源");
  }
  if (r.kind == "copy") return {};
  if (r.path.empty() || r.path[0] != '/') return Error::New("请选择绝对文件路径");
  return {};
}

}  // namespace vesper::engine
