// KeySource: the effective key source of an SSH record ("file" when none is set), and whether a
// source keeps its private key only in the vault.
#pragma once

#include <string>

#include "model/records.h"

namespace vesper::connection {

std::string KeySource(const model::SSH& ssh);

// SSH on, key authentication, and the key pasted rather than read from a file.
bool IsInlineKeySource(const model::Source& source);

}  // namespace vesper::connection
