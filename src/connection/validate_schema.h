// ValidateSchema: whether a name may be used as a source or target schema. Fails with the
// user-facing refusal for empty, over-long or path-like names and for the system schemas.
#pragma once

#include <string_view>

#include "base/error.h"

namespace vesper::connection {

base::Error ValidateSchema(std::string_view name);

// True for information_schema, mysql, performance_schema and sys in any letter case.
bool IsSystemSchema(std::string_view name);

}  // namespace vesper::connection
