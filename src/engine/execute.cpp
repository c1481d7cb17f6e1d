#include "engine/internals.h"
#include "engine/load_sql.h"
#include "engine/selection.h"

namespace vesper::engine {

using base::Error;

Error Engine::Internals::execute(const base::Ctx& ctx, const Reporter& report,
                                 const model::Request& req) {
  if (execute_hook) return execute_hook(ctx, report, req);
  // The transfer paths arrive one by one; until a path exists its kind fails plainly.
  if (req.kind == "copy") return Error::New("此版本暂不支持复制任务");
  if (req.kind == "export") return Error::New("此版本暂不支持导出任务");
  if (req.kind == "import") {
    if (isDirectory(req.path)) return Error::New("此版本暂不支持导入 MySQL Shell 备份目录");
    return loadSQL(*this, ctx, report, req);
  }
  return Error::New("未知任务");
}

}  // namespace vesper::engine
