// validateRequest: the static checks of a request (kind, formats and extensions, threads, rate
// limit, schemas, ids, absolute paths), in a fixed order; the first failure's message is
// returned. Pure; any thread.
#pragma once

#include "base/error.h"
#include "model/records.h"

namespace vesper::engine {

base::Error validateRequest(const model::Request& request);

}  // namespace vesper::engine
