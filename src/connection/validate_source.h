// ValidateSource: the field rules of a saved connection, checked on save, on import from a
// connection file and before every opening. Returns the first rule's message that fails.
#pragma once

#include "base/error.h"
#include "model/records.h"

namespace vesper::connection {

base::Error ValidateSource(const model::Source& source);

}  // namespace vesper::connection
