#include "sqlscript/reader.h"

#include <cstring>

#include "sqlscript/scan.h"
#include "sqlscript/words.h"

namespace vesper::sqlscript {

const base::Error ErrEndOfInput = base::Error::Sentinel("EOF");

namespace {

constexpr size_t kNewlineRescan = 64 * 1024;
constexpr size_t kNone = static_cast<size_t>(-1);

// Byte classes of plain text.
constexpr unsigned char kSpecial = 1;    // needs a decision of its own
constexpr unsigned char kNonSpace = 2;   // not white space
constexpr unsigned char kTokenByte = 4;  // above 0x20: starts or continues a token

base::Error tooLong() {
  return base::Error::New("单条 SQL 超过 64 MiB，请减小导出时的 INSERT 批次");
}

// Number of tokens of `text`, or the tokenizer's error.
base::Result<size_t> countTokens(std::string_view text) {
  size_t n = 0;
  auto sink = [&](unsigned char, size_t, size_t, std::string_view, bool) {
    n++;
    return true;
  };
  if (base::Error err = scanRange(text, 0, text.size(), sink)) return err;
  return n;
}

std::string_view trimSpace(std::string_view s) {
  while (!s.empty() && spaceByte(s.front())) s.remove_prefix(1);
  while (!s.empty() && spaceByte(s.back())) s.remove_suffix(1);
  return s;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

Reader NewReader(base::ByteReader& source) { return Reader(source); }

Reader::Reader(base::ByteReader& source) : source_(&source), buf_(new char[kInputBuffer]) {
  setDelimiter(";");
}

void Reader::setDelimiter(std::string d) {
  delimiter_ = std::move(d);
  for (int c = 0; c < 256; c++) {
    unsigned char k = 0;
    if (!spaceByte(static_cast<char>(c))) k |= kNonSpace;
    if (c > 0x20) k |= kTokenByte;
    if (c == '\'' || c == '"' || c == '`' || c == '#' || c == '-' || c == '/' || c == '\n') {
      k |= kSpecial;
    }
    class_[c] = k;
  }
  class_[static_cast<unsigned char>(delimiter_.back())] |= kSpecial;
}

void Reader::flush() {
  text_.append(buf_.get() + mark_, pos_ - mark_);
  mark_ = pos_;
}

std::string_view Reader::collected() {
  if (text_.empty()) return std::string_view(buf_.get() + mark_, pos_ - mark_);
  flush();
  return text_;
}

base::Error Reader::fill() {
  flush();
  pos_ = len_ = mark_ = 0;
  while (!eof_ && len_ == 0) {
    base::Result<size_t> n = source_->Read(buf_.get(), kInputBuffer);
    if (!n.ok()) return n.error();
    if (*n == 0) eof_ = true;
    len_ = *n;
  }
  return {};
}

base::Error Reader::ensure(size_t n) {
  if (len_ - pos_ >= n || eof_) return {};
  flush();
  std::memmove(buf_.get(), buf_.get() + pos_, len_ - pos_);
  len_ -= pos_;
  pos_ = mark_ = 0;
  while (len_ < n && !eof_) {
    base::Result<size_t> r = source_->Read(buf_.get() + len_, kInputBuffer - len_);
    if (!r.ok()) return r.error();
    if (*r == 0) eof_ = true;
    len_ += *r;
  }
  return {};
}

base::Error Reader::delimiterCommand(bool* atEnd) {
  *atEnd = false;
  int fields = 0;
  bool inField = false;
  std::string second;
  for (;;) {
    if (pos_ == len_) {
      if (base::Error err = fill()) return err;
      if (len_ == 0) {
        *atEnd = true;
        break;
      }
    }
    const char c = buf_[pos_++];
    if (c == '\n') break;
    if (spaceByte(c)) {
      inField = false;
      continue;
    }
    if (!inField) {
      inField = true;
      fields++;
    }
    // Never more than 17 bytes are kept, however long the line.
    if (fields == 2 && second.size() <= 16) second += c;
  }
  if (fields != 2 || second.size() > 16) return base::Error::New("DELIMITER 格式无效");
  if (second.find_first_of("'\"`\\") != std::string::npos) {
    return base::Error::New("不支持此 DELIMITER");
  }
  setDelimiter(std::move(second));
  return {};
}

base::Result<std::string_view> Reader::Next() {
  enum State { kPlain, kQuote, kLineComment, kBlockComment };
  State state = kPlain;
  bool atLineStart = true;
  char quote = 0;
  bool escape = false;
  char prev = 0;
  bool blockFirst = false;
  // What is known of the collected text without tokenizing it again: whether it is only white
  // space, the offset of its first byte that starts a token outside quotes and comments, whether
  // it holds an executable comment (whose body may hold tokens), and whether it is known to hold
  // a token (or a tokenizer error), which never changes once true.
  bool blank = true;
  size_t firstToken = kNone;
  bool execSeen = false;
  bool nonEmpty = false;
  // Where the current stretch of plain text begins: a delimiter counts only when all of it lies
  // there, not when its first bytes close a comment ("*/" before the delimiter "/;").
  size_t plainStart = 0;
  text_.clear();
  mark_ = pos_;
  auto discard = [&] {
    text_.clear();
    mark_ = pos_;
    blank = true;
    firstToken = kNone;
    execSeen = false;
    nonEmpty = false;
    plainStart = 0;
  };
  // True when the collected text holds no token; with a tokenizer error it holds "something".
  auto tokenFree = [&]() -> bool {
    if (firstToken != kNone) return false;
    if (!execSeen) return true;
    base::Result<size_t> n = countTokens(collected());
    return n.ok() && *n == 0;
  };
  // Whether a finished statement (the collected text up to `end`, trimmed) holds a token. An
  // executable comment, or a trailing "--" that is only a comment with the byte after it, needs
  // the tokenizer; otherwise the first token's offset tells.
  auto holdsToken = [&](std::string_view stmt, size_t end) -> base::Result<bool> {
    if (!execSeen && !endsWith(stmt, "--")) return firstToken < end;
    base::Result<size_t> n = countTokens(stmt);
    if (!n.ok()) return n.error();
    return *n > 0;
  };

  for (;;) {
    if (state == kPlain && atLineStart) {
      if (base::Error err = ensure(9)) return err;
      if (len_ - pos_ >= 9 && upperEq(std::string_view(buf_.get() + pos_, 9), "DELIMITER") &&
          (blank || tokenFree())) {
        // A comment line directly above the command does not hide it: it is dropped with the
        // blank text before the command, as the mysql client does.
        bool atEnd = false;
        if (base::Error err = delimiterCommand(&atEnd)) return err;
        discard();
        if (atEnd) return ErrEndOfInput;
        continue;
      }
    }
    if (pos_ == len_) {
      if (base::Error err = fill()) return err;
      if (len_ == 0) break;
    }
    const char* p = buf_.get() + pos_;
    const char* e = buf_.get() + len_;

    if (state == kLineComment) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', e - p));
      const char* q = nl ? nl + 1 : e;
      pos_ += q - p;
      if (held() > kMaxStatement) return tooLong();
      if (nl) {
        state = kPlain;
        atLineStart = true;
        plainStart = held();
      }
      continue;
    }

    if (state == kBlockComment) {
      if (blockFirst) {
        blockFirst = false;
        if (*p == '!') execSeen = true;
      }
      const char* q = p;
      bool closed = false;
      for (;;) {
        const char* s = static_cast<const char*>(std::memchr(q, '/', e - q));
        if (!s) {
          q = e;
          break;
        }
        const char before = s > p ? s[-1] : prev;
        q = s + 1;
        if (before == '*') {
          closed = true;
          break;
        }
      }
      pos_ += q - p;
      prev = q[-1];
      atLineStart = prev == '\n';
      if (held() > kMaxStatement) return tooLong();
      if (closed) {
        state = kPlain;
        plainStart = held();
      }
      continue;
    }

    if (state == kQuote) {
      // Escapes and doubled quotes are skipped in place; only a quote or backslash at the end
      // of the buffer needs the next one.
      const char* b = buf_.get();
      const char esc = quote == '`' ? quote : '\\';
      size_t i = pos_;
      if (escape) {
        escape = false;
        i++;
      }
      bool closed = false;
      bool lastQuote = false;  // a quote as the buffer's last byte: doubled or closing
      while (i < len_) {
        i = findEither(b, i, len_, quote, esc);
        if (i >= len_) break;
        if (b[i] != quote) {
          if (i + 1 < len_) {
            i += 2;
            continue;
          }
          escape = true;
          i++;
          break;
        }
        if (i + 1 == len_) {
          lastQuote = true;
          i++;
          break;
        }
        if (b[i + 1] == quote) {
          i += 2;
          continue;
        }
        closed = true;
        i++;
        break;
      }
      pos_ = i;
      if (held() > kMaxStatement) return tooLong();
      if (lastQuote) {
        if (base::Error err = ensure(1)) return err;
        if (pos_ < len_ && buf_[pos_] == quote) {
          pos_++;
          if (held() > kMaxStatement) return tooLong();
          continue;
        }
        closed = true;
      }
      if (closed) {
        state = kPlain;
        atLineStart = false;
        plainStart = held();
      }
      continue;
    }

    // Plain text: take a run of ordinary bytes at once.
    {
      const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
      const unsigned char* ue = reinterpret_cast<const unsigned char*>(e);
      const unsigned char* q = u;
      unsigned char seen = 0;
      while (q < ue && !(class_[*q] & kSpecial)) seen |= class_[*q++];
      if (q > u) {
        if (firstToken == kNone && (seen & kTokenByte)) {
          const unsigned char* t = u;
          while (*t <= 0x20) t++;
          firstToken = held() + (t - u);
        }
        if (seen & kNonSpace) blank = false;
        pos_ += q - u;
        atLineStart = false;
        if (held() > kMaxStatement) return tooLong();
        if (q == ue) continue;
      }
    }
    const char c = buf_[pos_++];
    if (held() > kMaxStatement) return tooLong();
    const unsigned char uc = static_cast<unsigned char>(c);
    if (c == '\n') {
      atLineStart = true;
      prev = c;
      if (!nonEmpty && held() < kNewlineRescan) {
        // Blank lines and comment-only lines between statements are dropped.
        if (tokenFree()) {
          discard();
        } else {
          nonEmpty = true;
        }
      }
      continue;
    }
    const bool wasAtLineStart = atLineStart;
    atLineStart = false;
    blank = false;
    prev = c;
    if (c == '\'' || c == '"' || c == '`') {
      state = kQuote;
      quote = c;
      escape = false;
      if (firstToken == kNone) firstToken = held() - 1;
      continue;
    }
    if (c == '#') {
      state = kLineComment;
      continue;
    }
    if (c == '-') {
      if (base::Error err = ensure(2)) return err;
      if (len_ - pos_ >= 2 && buf_[pos_] == '-' &&
          static_cast<unsigned char>(buf_[pos_ + 1]) <= 0x20) {
        pos_++;
        if (held() > kMaxStatement) return tooLong();
        state = kLineComment;
        continue;
      }
    } else if (c == '/') {
      if (base::Error err = ensure(1)) return err;
      if (pos_ < len_ && buf_[pos_] == '*') {
        pos_++;
        if (held() > kMaxStatement) return tooLong();
        state = kBlockComment;
        blockFirst = true;
        prev = 0;  // so that "/*/" does not close the comment
        atLineStart = wasAtLineStart;
        continue;
      }
    }
    if (uc > 0x20 && firstToken == kNone) firstToken = held() - 1;
    if (c == delimiter_.back() && held() - plainStart >= delimiter_.size() &&
        endsWith(collected(), delimiter_)) {
      const size_t end = held() - delimiter_.size();
      std::string_view stmt = trimSpace(collected().substr(0, end));
      base::Result<bool> has = holdsToken(stmt, end);
      if (!has.ok()) return has.error();
      if (*has) {
        count_++;
        return stmt;
      }
      discard();
      atLineStart = true;
    }
  }

  if (state == kQuote || state == kBlockComment) {
    return base::Error::New("SQL 文件在字符串或注释中意外结束");
  }
  std::string_view stmt = trimSpace(collected());
  base::Result<bool> has = holdsToken(stmt, held());
  if (!has.ok()) return has.error();
  if (!*has) return ErrEndOfInput;
  count_++;
  return stmt;
}

}  // namespace vesper::sqlscript
