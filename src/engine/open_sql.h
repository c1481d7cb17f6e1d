// openSQL: the text of an SQL script file as a stream, decompressed by the name's ending alone
// (".sql", ".sql.gz" with concatenated members, ".sql.zst" within a 128 MiB decoder window).
// Fails with "请选择 .sql、.sql.gz 或 .sql.zst 文件" before opening anything for another ending,
// else with the file system's or the decompressor's error unchanged. One thread uses a stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/file_stream.h"
#include "base/io.h"
#include "base/result.h"

namespace vesper::engine {

inline constexpr uint64_t kZstdWindowLimit = 128ull * 1024 * 1024;

// A decompressed script: reading delegates to the decoder (or the file itself); Close releases
// the decoder, then the file. Destroying it closes it.
class closer final : public base::ByteReader {
 public:
  closer(std::unique_ptr<base::FileReader> file, std::unique_ptr<base::ByteReader> decoder,
         std::string primed);
  ~closer() override { Close(); }
  closer(const closer&) = delete;
  closer& operator=(const closer&) = delete;

  base::Result<size_t> Read(char* buf, size_t n) override;
  base::Error Close();

 private:
  std::unique_ptr<base::FileReader> file_;
  std::unique_ptr<base::ByteReader> decoder_;  // reads from *file_; null for a plain script
  std::string primed_;                         // decoded while opening, handed out first
  size_t primed_pos_ = 0;
};

base::Result<std::unique_ptr<closer>> openSQL(const std::string& path);

}  // namespace vesper::engine
