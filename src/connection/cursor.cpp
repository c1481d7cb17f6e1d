#include "connection/cursor.h"

#include <fmt/format.h>

#include <cstring>

namespace vesper::connection {

namespace {

// Plain statements go over the text protocol: every value arrives as the server's text.
class TextCursor : public Cursor {
 public:
  explicit TextCursor(Link& link) : link_(link) {}

  ~TextCursor() override {
    // Freeing an unfinished result would read every remaining row first; cut the connection
    // instead so that an abandoned stream ends at once.
    if (!finished_) link_.Cancel();
    if (res_ != nullptr) mysql_free_result(res_);
  }

  base::Error Begin(std::string_view sql) {
    MYSQL* m = link_.handle();
    if (mysql_real_query(m, sql.data(), sql.size()) != 0) return Fail(link_.LastError());
    return Open();
  }

  base::Result<bool> Next(Row& row) override {
    if (finished_) return false;
    MYSQL* m = link_.handle();
    if (res_ != nullptr) {
      if (MYSQL_ROW r = mysql_fetch_row(res_); r != nullptr) {
        unsigned long* lengths = mysql_fetch_lengths(res_);
        unsigned int n = mysql_num_fields(res_);
        row.resize(n);
        for (unsigned int i = 0; i < n; i++) {
          if (r[i] == nullptr) {
            row[i].reset();
          } else {
            row[i].emplace(r[i], lengths[i]);
          }
        }
        return true;
      }
      base::Error err = mysql_errno(m) != 0 ? link_.LastError() : base::Error();
      mysql_free_result(res_);
      res_ = nullptr;
      if (err) return Fail(err);
    }
    // Later results of a multi-statement text are read to the end so the connection is
    // ready for the next statement; their errors count as the statement's.
    for (;;) {
      int status = mysql_next_result(m);
      if (status < 0) break;
      if (status > 0) return Fail(link_.LastError());
      MYSQL_RES* res = mysql_use_result(m);
      if (res == nullptr) {
        if (mysql_field_count(m) != 0) return Fail(link_.LastError());
        affected_ += mysql_affected_rows(m);
        continue;
      }
      while (mysql_fetch_row(res) != nullptr) {
      }
      base::Error err = mysql_errno(m) != 0 ? link_.LastError() : base::Error();
      mysql_free_result(res);
      if (err) return Fail(err);
    }
    finished_ = true;
    return false;
  }

 private:
  base::Error Open() {
    MYSQL* m = link_.handle();
    res_ = mysql_use_result(m);
    if (res_ == nullptr) {
      if (mysql_field_count(m) != 0) return Fail(link_.LastError());
      affected_ += mysql_affected_rows(m);
      return {};
    }
    unsigned int n = mysql_num_fields(res_);
    MYSQL_FIELD* fields = mysql_fetch_fields(res_);
    for (unsigned int i = 0; i < n; i++)
      columns_.emplace_back(fields[i].name, fields[i].name_length);
    return {};
  }

  base::Error Fail(base::Error err) {
    // A server error ends the statement and leaves the connection usable; a client error has
    // already marked the link broken.
    finished_ = true;
    return err;
  }

  Link& link_;
  MYSQL_RES* res_ = nullptr;
  bool finished_ = false;
};

// Statements with parameters are prepared on the server and the values bound there; no
// placeholder is ever filled in on the client side.
class StmtCursor : public Cursor {
 public:
  explicit StmtCursor(Link& link) : link_(link) {}

  ~StmtCursor() override {
    if (stmt_ == nullptr) return;
    if (!finished_) link_.Cancel();  // see TextCursor: never drain an abandoned stream
    mysql_stmt_close(stmt_);
  }

  base::Error Begin(std::string_view sql, const Params& params) {
    stmt_ = mysql_stmt_init(link_.handle());
    if (stmt_ == nullptr) return Fail(link_.LastError());
    if (mysql_stmt_prepare(stmt_, sql.data(), sql.size()) != 0) return Fail(link_.LastError(stmt_));
    unsigned long want = mysql_stmt_param_count(stmt_);
    if (want != params.size()) {
      return Fail(base::Error::New(
          fmt::format("statement expects {} parameters, {} given", want, params.size())));
    }
    if (base::Error err = BindParams(params)) return Fail(err);
    if (mysql_stmt_execute(stmt_) != 0) return Fail(link_.LastError(stmt_));
    return BindResult();
  }

  base::Result<bool> Next(Row& row) override {
    if (finished_) return false;
    if (!columns_.empty()) {
      int rc = mysql_stmt_fetch(stmt_);
      if (rc == 0 || rc == MYSQL_DATA_TRUNCATED) {
        if (rc == MYSQL_DATA_TRUNCATED) {
          if (base::Error err = FetchTruncated()) return Fail(err);
        }
        row.resize(columns_.size());
        for (size_t i = 0; i < columns_.size(); i++) {
          if (nulls_[i]) {
            row[i].reset();
          } else {
            row[i].emplace(buffers_[i].data(), lengths_[i]);
          }
        }
        return true;
      }
      if (rc != MYSQL_NO_DATA) return Fail(link_.LastError(stmt_));
    }
    // Further results (from CALL) are read and dropped so the connection stays in step.
    while (mysql_stmt_more_results(stmt_)) {
      int status = mysql_stmt_next_result(stmt_);
      if (status > 0) return Fail(link_.LastError(stmt_));
      if (status < 0) break;
      if (mysql_stmt_field_count(stmt_) > 0) {
        if (mysql_stmt_store_result(stmt_) != 0) return Fail(link_.LastError(stmt_));
        mysql_stmt_free_result(stmt_);
      }
    }
    finished_ = true;
    return false;
  }

 private:
  static constexpr size_t kInitialBuffer = 256;

  base::Error BindParams(const Params& params) {
    if (params.empty()) return {};
    binds_in_.assign(params.size(), MYSQL_BIND{});
    in_lengths_.assign(params.size(), 0);
    ints_.assign(params.size(), 0);
    for (size_t i = 0; i < params.size(); i++) {
      const Param& p = params[i];
      MYSQL_BIND& b = binds_in_[i];
      switch (p.kind()) {
        case Param::Kind::kNull:
          b.buffer_type = MYSQL_TYPE_NULL;
          break;
        case Param::Kind::kText:
        case Param::Kind::kBytes:
          b.buffer_type = p.kind() == Param::Kind::kText ? MYSQL_TYPE_STRING : MYSQL_TYPE_BLOB;
          b.buffer = const_cast<char*>(p.text().data());
          b.buffer_length = p.text().size();
          in_lengths_[i] = p.text().size();
          b.length = &in_lengths_[i];
          break;
        case Param::Kind::kInt:
        case Param::Kind::kUint:
          b.buffer_type = MYSQL_TYPE_LONGLONG;
          if (p.kind() == Param::Kind::kInt) {
            int64_t v = p.int_value();
            std::memcpy(&ints_[i], &v, sizeof v);
          } else {
            ints_[i] = p.uint_value();
            b.is_unsigned = 1;
          }
          b.buffer = &ints_[i];
          break;
      }
    }
    if (mysql_stmt_bind_param(stmt_, binds_in_.data()) != 0) return link_.LastError(stmt_);
    return {};
  }

  base::Error BindResult() {
    MYSQL_RES* meta = mysql_stmt_result_metadata(stmt_);
    if (meta == nullptr) {
      if (mysql_stmt_field_count(stmt_) != 0) return Fail(link_.LastError(stmt_));
      affected_ = mysql_stmt_affected_rows(stmt_);
      return {};
    }
    unsigned int n = mysql_num_fields(meta);
    MYSQL_FIELD* fields = mysql_fetch_fields(meta);
    for (unsigned int i = 0; i < n; i++)
      columns_.emplace_back(fields[i].name, fields[i].name_length);
    mysql_free_result(meta);
    // Every column is fetched as a string: the library hands over the bytes of strings and
    // blobs unchanged and writes numbers, dates and times as text.
    binds_out_.assign(n, MYSQL_BIND{});
    buffers_.assign(n, std::string(kInitialBuffer, '\0'));
    lengths_.assign(n, 0);
    nulls_.assign(n, 0);
    errors_.assign(n, 0);
    for (unsigned int i = 0; i < n; i++) Point(i);
    if (mysql_stmt_bind_result(stmt_, binds_out_.data()) != 0) {
      return Fail(link_.LastError(stmt_));
    }
    return {};
  }

  void Point(unsigned int i) {
    MYSQL_BIND& b = binds_out_[i];
    b.buffer_type = MYSQL_TYPE_STRING;
    b.buffer = buffers_[i].data();
    b.buffer_length = buffers_[i].size();
    b.length = &lengths_[i];
    b.is_null = &nulls_[i];
    b.error = &errors_[i];
  }

  // Values longer than their buffer: grow the buffer and fetch the column again, and keep the
  // larger buffer bound for the rows that follow.
  base::Error FetchTruncated() {
    bool grown = false;
    for (unsigned int i = 0; i < binds_out_.size(); i++) {
      if (!errors_[i] || nulls_[i] || lengths_[i] < buffers_[i].size()) continue;
      buffers_[i].resize(lengths_[i] + 1);
      Point(i);
      if (mysql_stmt_fetch_column(stmt_, &binds_out_[i], i, 0) != 0) {
        return link_.LastError(stmt_);
      }
      grown = true;
    }
    if (grown && mysql_stmt_bind_result(stmt_, binds_out_.data()) != 0) {
      return link_.LastError(stmt_);
    }
    return {};
  }

  base::Error Fail(base::Error err) {
    finished_ = true;
    return err;
  }

  Link& link_;
  MYSQL_STMT* stmt_ = nullptr;
  bool finished_ = false;
  std::vector<MYSQL_BIND> binds_in_;
  std::vector<unsigned long> in_lengths_;
  std::vector<uint64_t> ints_;
  std::vector<MYSQL_BIND> binds_out_;
  std::vector<std::string> buffers_;
  std::vector<unsigned long> lengths_;
  std::vector<my_bool> nulls_;
  std::vector<my_bool> errors_;
};

}  // namespace

base::Result<std::unique_ptr<Cursor>> Start(Link& link, std::string_view sql,
                                            const Params& params) {
  if (params.empty()) {
    auto cursor = std::make_unique<TextCursor>(link);
    if (base::Error err = cursor->Begin(sql)) return err;
    return std::unique_ptr<Cursor>(std::move(cursor));
  }
  auto cursor = std::make_unique<StmtCursor>(link);
  if (base::Error err = cursor->Begin(sql, params)) return err;
  return std::unique_ptr<Cursor>(std::move(cursor));
}

}  // namespace vesper::connection
