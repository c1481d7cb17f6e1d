// The operations by name: the one table through which the desktop window and the test host call
// App. Arguments arrive as a JSON array in the operation's order; the result is the JSON of the
// operation's value (null for none), or its error. Any thread that may call App.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "base/result.h"
#include "model/json.h"

namespace vesper::app {

// "未知操作：<name>" for a name not in the table; an argument list of the wrong length or
// type fails before the operation runs.
base::Result<model::OrderedJSON> CallOperation(App& app, std::string_view name,
                                               const model::OrderedJSON& args);

bool HasOperation(std::string_view name);
std::vector<std::string> OperationNames();

}  // namespace vesper::app
