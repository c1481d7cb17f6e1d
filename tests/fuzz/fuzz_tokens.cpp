// Tokenizer, Flatten and Rewrite over arbitrary text: no crash, no leak, offsets inside the text,
// and a text that tokenizes also flattens.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sqlscript/flatten.h"
#include "sqlscript/rewrite.h"
#include "sqlscript/tokens.h"

using namespace vesper::sqlscript;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vesper::base::Result<TokenList> toks = Tokens(text);
  if (!toks.ok()) return 0;
  int64_t last = 0;
  for (const Token& t : *toks) {
    if (t.Start < last || t.End <= t.Start || t.End > static_cast<int64_t>(size)) std::abort();
    last = t.End;
  }
  vesper::base::Result<std::string> flat = Flatten(text);
  if (!flat.ok()) std::abort();  // the text tokenized, so it flattens as well
  (void)Rewrite(text, "a", "b`c", true);
  return 0;
}
