// The statement reader fed in arbitrary chunk sizes: the statements and the final result must
// not depend on how the stream is cut, and every statement holds at least one token.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sqlscript/reader.h"
#include "sqlscript/tokens.h"

using namespace vesper::sqlscript;

namespace {

class Chunks : public vesper::base::ByteReader {
 public:
  Chunks(std::string_view text, std::vector<size_t> sizes)
      : text_(text), sizes_(std::move(sizes)) {}
  vesper::base::Result<size_t> Read(char* buf, size_t n) override {
    size_t want = sizes_.empty() ? n : sizes_[at_++ % sizes_.size()];
    size_t k = std::min({n, want, text_.size()});
    std::memcpy(buf, text_.data(), k);
    text_.remove_prefix(k);
    return k;
  }

 private:
  std::string_view text_;
  std::vector<size_t> sizes_;
  size_t at_ = 0;
};

std::vector<std::string> ReadAll(std::string_view text, std::vector<size_t> sizes) {
  Chunks src(text, std::move(sizes));
  Reader r = NewReader(src);
  std::vector<std::string> out;
  for (;;) {
    vesper::base::Result<std::string_view> s = r.Next();
    if (!s.ok()) {
      out.push_back(vesper::base::Is(s.error(), ErrEndOfInput) ? "<EOF>"
                                                               : "<" + s.error().message() + ">");
      return out;
    }
    vesper::base::Result<TokenList> toks = Tokens(*s);
    if (!toks.ok() || toks->empty()) std::abort();
    out.emplace_back(*s);
    if (r.count() != static_cast<int64_t>(out.size())) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the chunk sizes; the rest is the script.
  std::vector<size_t> sizes = {size_t{1} + data[0] % 17, size_t{1} + data[1] % 5};
  std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (ReadAll(text, sizes) != ReadAll(text, {})) std::abort();
  return 0;
}
