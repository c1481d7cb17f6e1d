// Wipe: overwrite secret bytes before their memory is released (OPENSSL_cleanse cannot be
// optimised away). Use it on keys, passwords and private-key texts once they are no longer needed.
#pragma once

#include <string>

namespace vesper::base {

void Wipe(std::string& secret);

}  // namespace vesper::base
