// Reader and import policy together over an arbitrary script: no crash, no leak, and every
// statement the policy keeps is a single statement that tokenizes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/string_reader.h"
#include "sqlscript/policy.h"
#include "sqlscript/reader.h"
#include "sqlscript/tokens.h"

using namespace vesper::sqlscript;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vesper::base::StringReader src(std::string_view(reinterpret_cast<const char*>(data), size));
  Reader r = NewReader(src);
  Policy p = NewPolicy("dst");
  for (;;) {
    vesper::base::Result<std::string_view> s = r.Next();
    if (!s.ok()) break;
    vesper::base::Result<std::string> out = p.Analyze(*s);
    if (!out.ok()) return 0;
    if (out->empty()) continue;
    vesper::base::Result<TokenList> toks = Tokens(*out);
    if (!toks.ok() || toks->empty()) std::abort();
  }
  (void)p.Validate();
  (void)p.Names();
  return 0;
}
