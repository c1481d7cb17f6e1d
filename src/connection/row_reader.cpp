/*
 * Streams the rows of one statement over a leased pooled connection. Open asks the pool first,
 * then arms a guard that cancels the link when the context ends, then starts the cursor. Next
 * pulls one row per call until the end or an error; after that the reader stays finished.
 */
#include "connection/row_reader.h"

#include "connection/cursor.h"
#include "connection/pool.h"

namespace vesper::connection {

RowReader::RowReader(base::Ctx ctx, std::shared_ptr<Lease> lease)
    : ctx_(std::move(ctx)), lease_(std::move(lease)) {}

// The cancel guard goes before the cursor, so no cancellation can reach the link while the reader
// is torn down.
RowReader::~RowReader() {
  cancel_.reset();
  cursor_.reset();
}

base::Result<std::unique_ptr<RowReader>> RowReader::Open(const base::Ctx& ctx,
                                                         std::shared_ptr<Lease> lease,
                                                         std::string_view sql,
                                                         const Params& params) {
  Pool& pool = lease->pool();
  // Explain with no cause can still return an error; in that case nothing is started.
  if (base::Error err = pool.Explain(ctx, {})) return err;
  std::unique_ptr<RowReader> reader(new RowReader(ctx, std::move(lease)));
  Link* link = &reader->lease_->link();
  // The raw link pointer stays valid because the reader owns the lease and drops this guard first.
  reader->cancel_ = std::make_unique<base::OnDoneGuard>(ctx, [link] { link->Cancel(); });
  auto cursor = Start(*link, sql, params);
  // The cursor's failure goes through the pool's Explain before it is returned.
  if (!cursor) return pool.Explain(ctx, cursor.error());
  reader->cursor_ = std::move(cursor.value());
  return reader;
}

const std::vector<std::string>& RowReader::columns() const { return cursor_->columns(); }

uint64_t RowReader::affected() const { return cursor_->affected(); }

base::Result<bool> RowReader::Next(Row& row) {
  if (done_) return false;
  Pool& pool = lease_->pool();
  if (base::Error err = pool.Explain(ctx_, {})) {
    done_ = true;
    return err;
  }
  auto more = cursor_->Next(row);
  // A false result (end of rows) and an error both finish the reader, so later calls return false
  // without touching the cursor.
  if (!more || !*more) {
    done_ = true;
    // Nothing left to break off: a context that ends later must not cost the connection.
    cancel_.reset();
  }
  if (!more) return pool.Explain(ctx_, more.error());
  return more;
}

}  // namespace vesper::connection
