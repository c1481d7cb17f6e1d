/*
 * Checks validateRequest against one valid request per kind and major against version strings.
 * Each case starts from Valid(kind), applies one edit and expects either no error or one exact
 * message. The cases show which fields each kind checks: import skips source fields and
 * compression, export skips target fields, and copy ignores the path. They also show the thread
 * range, the rate format, and the extension rule that applies only to the sql export format.
 */
#include "engine/validate_request.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/selection.h"

namespace vesper::engine {
namespace {

// Copy gets an empty path and the other kinds an absolute one; exportFormat is left at its
// default, which the plain export case accepts.
model::Request Valid(const std::string& kind) {
  model::Request r;
  r.kind = kind;
  r.sourceId = "s";
  r.sourceSchema = "shop";
  r.targetId = "t";
  r.targetSchema = "shop_copy";
  r.compression = "zstd";
  r.threads = 4;
  r.maxRate = "0";
  r.path = kind == "copy" ? "" : "/backups/x";
  return r;
}

TEST(ValidateRequest, Cases) {
  using Edit = std::function<void(model::Request&)>;
  struct Case {
    const char* label;
    std::string kind;
    Edit edit;
    const char* want;  // nullptr: valid
  } cases[] = {
      {"copy", "copy", [](auto&) {}, nullptr},
      {"export dump", "export", [](auto&) {}, nullptr},
      {"import", "import", [](auto&) {}, nullptr},
      {"bad kind", "move", [](auto&) {}, "任务类型无效"},
      {"bad format", "export", [](auto& r) { r.exportFormat = "csv"; }, "导出格式无效"},
      {"sql zstd upper-case path", "export",
       [](auto& r) {
         r.exportFormat = "sql";
         // The extension check ignores case, so .SQL.ZST satisfies zstd compression.
         r.path = "/b/X.SQL.ZST";
       },
       nullptr},
      {"sql zstd wrong extension", "export",
       [](auto& r) {
         r.exportFormat = "sql";
         // With zstd compression an sql export must end in .sql.zst, so plain .sql is refused.
         r.path = "/b/x.sql";
       },
       "当前压缩方式对应的文件扩展名应为 .sql.zst"},
      {"sql none with .sql.gz", "export",
       [](auto& r) {
         r.exportFormat = "sql";
         // Compression "none" needs a bare .sql ending, so .sql.gz is refused.
         r.compression = "none";
         r.path = "/b/x.sql.gz";
       },
       "当前压缩方式对应的文件扩展名应为 .sql"},
      {"sql gzip", "export",
       [](auto& r) {
         r.exportFormat = "sql";
         r.compression = "gzip";
         r.path = "/b/x.sql.gz";
       },
       nullptr},
      {"dump has no extension rule", "export", [](auto& r) { r.path = "/b/x.sql.gz"; }, nullptr},
      {"threads 0", "copy", [](auto& r) { r.threads = 0; }, "并发数应为 1–32"},
      {"threads 33", "copy", [](auto& r) { r.threads = 33; }, "并发数应为 1–32"},
      {"threads 1", "copy", [](auto& r) { r.threads = 1; }, nullptr},
      {"threads 32", "copy", [](auto& r) { r.threads = 32; }, nullptr},
      {"rate empty", "copy", [](auto& r) { r.maxRate = ""; }, "读取限速请填写 0、10M 或 1G 等格式"},
      {"rate 0k", "copy", [](auto& r) { r.maxRate = "0k"; }, "读取限速请填写 0、10M 或 1G 等格式"},
      {"rate 10m", "copy", [](auto& r) { r.maxRate = "10m"; },
       "读取限速请填写 0、10M 或 1G 等格式"},
      {"rate 010", "copy", [](auto& r) { r.maxRate = "010"; },
       "读取限速请填写 0、10M 或 1G 等格式"},
      {"rate 500k", "copy", [](auto& r) { r.maxRate = "500k"; }, nullptr},
      {"rate 10M", "copy", [](auto& r) { r.maxRate = "10M"; }, nullptr},
      {"rate 1G", "copy", [](auto& r) { r.maxRate = "1G"; }, nullptr},
      {"rate 1024", "copy", [](auto& r) { r.maxRate = "1024"; }, nullptr},
      {"source schema", "copy", [](auto& r) { r.sourceSchema = "mysql"; },
       "不允许修改或导出系统 schema"},
      {"no source", "export", [](auto& r) { r.sourceId = ""; }, "请选择源数据源"},
      {"compression", "copy", [](auto& r) { r.compression = "lz4"; }, "压缩格式无效"},
      {"target schema", "copy", [](auto& r) { r.targetSchema = "a.b"; },
       "schema 名称不能为空，不能包含点、斜线或空字符，最长 64 字符"},
      {"no target", "copy", [](auto& r) { r.targetId = ""; }, "请选择目标数据源"},
      {"copy ignores path", "copy", [](auto& r) { r.path = "relative"; }, nullptr},
      {"relative export", "export", [](auto& r) { r.path = "backups/x"; }, "请选择绝对文件路径"},
      {"relative import", "import", [](auto& r) { r.path = "x.sql"; }, "请选择绝对文件路径"},
      {"import ignores source fields", "import",
       [](auto& r) {
         // Import is valid with an unknown compression and no source at all, so none of these
         // fields is checked for it.
         r.compression = "lz4";
         r.sourceId = "";
         r.sourceSchema = "";
       },
       nullptr},
      {"export ignores target fields", "export",
       [](auto& r) {
         r.targetId = "";
         r.targetSchema = "";
       },
       nullptr},
  };
  // The rate cases accept 0 or digits without a leading zero, optionally followed by k, M or G
  // exactly in the case shown: "0k", "010" and a lower-case "m" are refused, "500k", "10M", "1G"
  // and "1024" pass.
  for (const auto& c : cases) {
    model::Request r = Valid(c.kind);
    r.kind = c.kind;
    c.edit(r);
    base::Error err = validateRequest(r);
    if (c.want == nullptr) {
      EXPECT_FALSE(err) << c.label << ": " << err.message();
    } else {
      EXPECT_EQ(err.message(), c.want) << c.label;
    }
  }
}

TEST(Major, LeadingNumber) {
  struct Case {
    const char* version;
    int want;
  } cases[] = {{"8.0.36", 8}, {"9.1.0", 9}, {"10.11.6-MariaDB", 10}, {"", 0}, {"v8", 0}, {"8", 8}};
  // Reads the digits before the first dot: "10.11.6-MariaDB" gives 10, and a string with no
  // leading digit, empty or "v8", gives 0.
  for (const auto& c : cases) EXPECT_EQ(major(c.version), c.want) << c.version;
}

}  // namespace
}  // namespace vesper::engine
