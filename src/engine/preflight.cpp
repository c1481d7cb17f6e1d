/*
 * Checks a copy, export or import request against live servers and the file system, and describes
 * it as a preview of the objects that move, the target tables overwritten or preserved, and
 * warnings. The source side comes first: a schema's selection and fingerprint, or a scanned SQL
 * file's names and digest. Next, when the request needs it, comes the environment's shell check,
 * and then the target side: an export path that must not exist yet, or a target schema's listing,
 * dependency check and fingerprint. Any failure returns the first error and no preview.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "base/sha256.h"
#include "connection/tables.h"
#include "engine/internals.h"
#include "engine/js.h"
#include "engine/scan_sql.h"
#include "engine/selection.h"
#include "engine/sql_text.h"
#include "engine/validate_request.h"

namespace vesper::engine {

using base::Error;
using base::Result;

namespace {

// The single value of a one-row, one-column query.
Result<std::string> Scalar(const base::Ctx& ctx, connection::Session& s, const std::string& sql,
                           const connection::Params& params = {}) {
  auto rows = s.Query(ctx, sql, params);
  if (!rows.ok()) return rows.error();
  // An empty result or a row without columns is an error rather than an empty string, so callers
  // never take a missing value for an empty one.
  if (rows->rows.empty() || rows->rows.front().empty()) {
    return Error::New("sql: no rows in result set");
  }
  return Text(rows->rows.front().front());
}

// "SELECT VERSION()" whose failure only leaves the text empty.
std::string VersionOf(const base::Ctx& ctx, connection::Session& s) {
  // Errors are dropped, and an empty result parses as major version 0. For the source that skips
  // the downgrade check; for the target it makes any known source version look newer.
  auto v = Scalar(ctx, s, "SELECT VERSION()");
  return v.ok() ? *v : "";
}

Result<bool> Flag(const base::Ctx& ctx, connection::Session& s, const std::string& sql) {
  auto v = Scalar(ctx, s, sql);
  if (!v.ok()) return v.error();
  // Any non-empty text other than "0" is true: "1" gives true, while "0" and "" give false.
  return *v != "0" && !v->empty();
}

// Trailing slashes are trimmed before the last component is taken: "/a/b/" gives "b", "dump.sql"
// stays "dump.sql", and "/" gives "" because its only slash is at position 0.
std::string LastElement(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace

Result<Inspection> Engine::Internals::preflight(const base::Ctx& ctx, const model::Request& req) {
  // A set hook replaces the whole check, validation included.
  if (preflight_hook) return preflight_hook(ctx, req);
  if (Error err = validateRequest(req)) return err;

  Inspection out;
  model::Preview& p = out.preview;
  // All four optional lists are engaged up front, so the preview carries empty lists rather than
  // absent ones when nothing is added to them.
  p.request = req;
  p.objects.emplace();
  p.overwrite.emplace();
  p.preserve.emplace();
  p.warnings.emplace();
  std::string source_version, source_fp, target_fp;
  const bool sql_export = req.kind == "export" && req.exportFormat == "sql";
  // Kept open until the end so the copy's server-identity check can ask both sides.
  Opened source;

  if (req.kind == "copy" || req.kind == "export") {
    auto opened = open(ctx, req.sourceId);
    if (!opened.ok()) return opened.error();
    source = std::move(opened).value();
    connection::Session& s = *source.session;
    p.sourceLabel = source.source.name + " / " + req.sourceSchema;

    auto count =
        Scalar(ctx, s, "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME=?",
               {req.sourceSchema});
    if (!count.ok()) return count.error();
    // COUNT(*) comes back as text, so "0" is the only not-found case; information_schema lists
    // only schemas this user may see, so an inaccessible schema also counts as missing.
    if (*count == "0") return Error::New("源 schema 不存在或无访问权限");

    auto sel = selection(ctx, s, req);
    if (!sel.ok()) return sel.error();
    if (!sel->excluded.empty()) {
      p.excluded = std::vector<std::string>(sel->excluded.begin(), sel->excluded.end());
    }
    if (req.excludedTables && !req.excludedTables->empty()) {
      p.warnings->push_back(
          req.kind == "export"
              ? "已排除指定表及依赖视图；部分导出不包含存储过程、函数和事件，仅包含所选表的触发器。"
              : "已排除指定表及依赖视图；保留目标同名对象。部分复制不覆盖存储过程、函数和事件；"
                "仅复制所选表的触发器。");
    }
    for (const auto& t : sel->tables) {
      p.objects->push_back(t.name);
      // Only base tables are checked, so views pass whatever their engine. A non-InnoDB table
      // fails an SQL export or a non-consistent request; otherwise it only adds a warning.
      if (t.type == "BASE TABLE" && t.engine != "InnoDB") {
        if (!req.consistent || sql_export) {
          return Error::New("表 " + t.name + " 使用 " + t.engine +
                            "，不满足当前不锁库导出约束；请先转换为 InnoDB");
        }
        p.warnings->push_back("非 InnoDB 表无法保证事务快照：" + t.name);
      }
    }
    source_version = VersionOf(ctx, s);
    // Only the selected tables are hashed, so changes to excluded tables do not change the stamp.
    auto fp = schemaFingerprint(ctx, s, req.sourceSchema, sel->tables);
    if (!fp.ok()) return fp.error();
    source_fp = *fp;
  } else {
    struct stat st {};
    if (::stat(req.path.c_str(), &st) != 0) {
      return base::SysError("stat " + req.path, errno);
    }
    p.sourceLabel = LastElement(req.path);
    if (S_ISDIR(st.st_mode)) {
      return Error::New("此版本暂不支持导入 MySQL Shell 备份目录");
    }
    // With no writer this is pure analysis: the whole script is read and judged, and nothing is
    // stored.
    auto scanned = scanSQL(ctx, req.path, req.targetSchema, nullptr);
    if (!scanned.ok()) return scanned.error();
    *p.objects = scanned->policy.Names();
    p.warnings->push_back(
        "SQL 文件按顺序批量发送；无显式事务控制时，对 InnoDB 使用限量事务批次，失败回滚当前批次");
    // The digest of the decompressed text stands as the source fingerprint, so any edit to the
    // script changes the stamp.
    source_fp = scanned->digest;
  }

  // An SQL export and an import of a single file run without the shell; every other case first
  // requires an environment without a shell error.
  const bool needs_shell = req.kind == "copy" || (req.kind == "export" && !sql_export) ||
                           (req.kind == "import" && isDirectory(req.path));
  if (needs_shell) {
    model::Environment env = environment();
    if (!env.shellError.empty()) return Error::New(env.shellError);
  }

  if (req.kind == "export") {
    p.targetLabel = req.path;
    struct stat st {};
    if (::stat(req.path.c_str(), &st) == 0) {
      return Error::New("保存路径已存在，请选择新文件名或新目录，避免覆盖旧备份");
    }
    // errno is read right after the failed stat, so only a truly absent path (ENOENT) continues;
    // any other failure is reported with the path.
    if (errno != ENOENT) return base::SysError("stat " + req.path, errno);
    std::string parent = std::filesystem::path(req.path).parent_path().string();
    // A bare file name has an empty parent, which is checked as "/".
    if (!isDirectory(parent.empty() ? "/" : parent)) return Error::New("保存路径的父目录不存在");
  } else {
    auto opened = open(ctx, req.targetId);
    if (!opened.ok()) return opened.error();
    connection::Session& t = *opened->session;
    p.targetLabel = opened->source.name + " / " + req.targetSchema;

    std::string target_version = VersionOf(ctx, t);
    // Only major numbers are compared: 8.0.36 to 8.4.0 passes, 8.0 to 5.7 fails because 5 < 8. An
    // import has no source version and never reaches this refusal.
    if (!source_version.empty() && major(target_version) < major(source_version)) {
      return Error::New("源版本 " + source_version + " 高于目标版本 " + target_version +
                        "，不支持降级复制");
    }
    if (req.kind == "copy") {
      // The source session is still open here because `source` lives to the end. The same
      // @@server_uuid with the same schema name would mean overwriting the source itself.
      auto su = Scalar(ctx, *source.session, "SELECT @@server_uuid");
      if (!su.ok()) return su.error();
      auto tu = Scalar(ctx, t, "SELECT @@server_uuid");
      if (!tu.ok()) return tu.error();
      if (*su == *tu && req.sourceSchema == req.targetSchema) {
        return Error::New("源与目标是同一个实例的同一个 schema，已阻止覆盖自身");
      }
    }
    auto listing = connection::Tables(ctx, t, req.targetSchema);
    if (!listing.ok()) return listing.error();
    std::set<std::string> incoming(p.objects->begin(), p.objects->end());
    // Each existing target name goes to overwrite when the incoming list has it, else to preserve.
    for (const auto& tb : *listing) {
      (incoming.count(tb.name) ? *p.overwrite : *p.preserve).push_back(tb.name);
    }
    if (Error err = checkDependencies(ctx, t, req.targetSchema, incoming)) return err;
    // Every existing target table and view is hashed, not only the overwritten ones, so a change
    // to a preserved table also changes the stamp.
    auto fp = schemaFingerprint(ctx, t, req.targetSchema, *listing);
    if (!fp.ok()) return fp.error();
    target_fp = *fp;

    // local_infile matters only for a copy or a directory import: a copy falls back to batched
    // INSERT with a warning, while a directory import is refused.
    if (req.kind == "copy" || isDirectory(req.path)) {
      auto infile = Flag(ctx, t, "SELECT @@global.local_infile");
      if (!infile.ok()) return infile.error();
      if (!*infile) {
        if (req.kind == "copy") {
          p.warnings->push_back(
              "目标 local_infile 关闭，将使用单连接批量 INSERT 兼容复制；无需修改服务器配置，"
              "速度低于高速模式");
        } else {
          return Error::New("目标 MySQL 的 local_infile 未开启；高速导入需要管理员在目标端启用");
        }
      }
    }
    p.warnings->push_back("覆盖同名表结构和数据，保留目标独有表；失败或取消后可能部分完成");
    p.warnings->push_back("同名对象的 DEFINER 使用目标连接用户；被覆盖表原有触发器随表重建");
  }

  if (sql_export) {
    p.warnings->push_back(
        "单个 SQL 文件，单连接读取并直接压缩写入；导入无需 local_infile，不主动锁源库。");
  } else if (req.kind != "import") {
    p.warnings->push_back(req.consistent
                              ? "一致性模式建立快照时可能短暂阻塞写入，并限制结构变更"
                              : "不主动锁源库，业务可继续写入；不保证全 schema 同一时点快照");
  }

  // Sorted so that the stamp does not depend on listing order.
  std::sort(p.objects->begin(), p.objects->end());
  std::sort(p.overwrite->begin(), p.overwrite->end());
  std::sort(p.preserve->begin(), p.preserve->end());

  // Each part is hashed in a fixed order, the lists as JSON text; the same request against
  // unchanged schemas gives the same stamp, and AUTO_INCREMENT growth does not count.
  base::Sha256 stamp;
  stamp.Update(js(req));
  stamp.Update(source_fp);
  stamp.Update(target_fp);
  stamp.Update(js(nlohmann::json(*p.objects)));
  stamp.Update(js(nlohmann::json(*p.overwrite)));
  stamp.Update(js(nlohmann::json(*p.preserve)));
  out.stamp = stamp.HexDigest();
  return out;
}

}  // namespace vesper::engine
