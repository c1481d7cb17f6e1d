#include "engine/open_sql.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/gzip_stream.h"
#include "base/zstd_stream.h"

namespace vesper::engine {

namespace {

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The gzip reader checks the header only when it first reads; reading a little now makes a file
// that is not gzip fail here, when it is opened, instead of as a broken first statement.
constexpr size_t kPrimeBytes = 64 * 1024;

}  // namespace

closer::closer(std::unique_ptr<base::FileReader> file, std::unique_ptr<base::ByteReader> decoder,
               std::string primed)
    : file_(std::move(file)), decoder_(std::move(decoder)), primed_(std::move(primed)) {}

base::Result<size_t> closer::Read(char* buf, size_t n) {
  if (primed_pos_ < primed_.size()) {
    size_t k = std::min(n, primed_.size() - primed_pos_);
    std::memcpy(buf, primed_.data() + primed_pos_, k);
    primed_pos_ += k;
    if (primed_pos_ == primed_.size()) {
      std::string().swap(primed_);
      primed_pos_ = 0;
    }
    return k;
  }
  if (decoder_) return decoder_->Read(buf, n);
  if (file_) return file_->Read(buf, n);
  return base::Error::New("read of a closed SQL script");
}

base::Error closer::Close() {
  decoder_.reset();
  file_.reset();  // a file opened for reading has nothing left to report when it closes
  return {};
}

base::Result<std::unique_ptr<closer>> openSQL(const std::string& path) {
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const bool gz = EndsWith(lower, ".sql.gz");
  const bool zst = EndsWith(lower, ".sql.zst");
  if (!gz && !zst && !EndsWith(lower, ".sql")) {
    return base::Error::New("请选择 .sql、.sql.gz 或 .sql.zst 文件");
  }
  auto file = base::FileReader::Open(path);
  if (!file.ok()) return file.error();
  std::unique_ptr<base::FileReader> f = std::move(file).value();

  if (gz) {
    auto dec = base::GzipReader::Open(*f);
    if (!dec.ok()) return dec.error();
    std::string primed(kPrimeBytes, '\0');
    auto got = (*dec)->Read(primed.data(), primed.size());
    if (!got.ok()) return got.error();
    primed.resize(*got);
    return std::make_unique<closer>(std::move(f), std::move(dec).value(), std::move(primed));
  }
  if (zst) {
    auto dec = base::ZstdReader::Open(*f, kZstdWindowLimit);
    if (!dec.ok()) return dec.error();
    return std::make_unique<closer>(std::move(f), std::move(dec).value(), std::string());
  }
  return std::make_unique<closer>(std::move(f), nullptr, std::string());
}

}  // namespace vesper::engine
