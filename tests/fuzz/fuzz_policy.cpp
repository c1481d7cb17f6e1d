// Reader and import policy together over an arbitrary script: no crash, no leak, every
// statement the policy keeps is a single statement that tokenizes, and the extended-INSERT
// shortcut gives exactly the answers of the full rules.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/string_reader.h"
#include "sqlscript/policy.h"
#include "sqlscript/policy_test_access.h"
#include "sqlscript/reader.h"
#include "sqlscript/tokens.h"

using namespace vesper::sqlscript;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vesper::base::StringReader src(std::string_view(reinterpret_cast<const char*>(data), size));
  Reader r = NewReader(src);
  Policy p = NewPolicy("dst");
  Policy full = NewPolicy("dst");
  PolicyTestAccess::WithoutShortcut(full);
  for (;;) {
    vesper::base::Result<std::string_view> s = r.Next();
    if (!s.ok()) break;
    vesper::base::Result<std::string> out = p.Analyze(*s);
    vesper::base::Result<std::string> want = full.Analyze(*s);
    if (out.ok() != want.ok()) std::abort();
    if (!out.ok()) {
      if (out.error().message() != want.error().message()) std::abort();
      return 0;
    }
    if (*out != *want) std::abort();
    if (out->empty()) continue;
    vesper::base::Result<TokenList> toks = Tokens(*out);
    if (!toks.ok() || toks->empty()) std::abort();
  }
  vesper::base::Error verdict = p.Validate();
  vesper::base::Error wanted = full.Validate();
  if (verdict.ok() != wanted.ok() || (!verdict.ok() && verdict.message() != wanted.message())) {
    std::abort();
  }
  if (p.Names() != full.Names() || p.Source != full.Source) std::abort();
  return 0;
}
