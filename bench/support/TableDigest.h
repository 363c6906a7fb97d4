// A table's contents as a benchmark checks them: every row of an ordered
// query read through the engine layer's cursor (one row held at a time) and
// folded into a count and a digest of every value, nulls and order
// included. Two tables hold the same when their ordered queries agree.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/db/Connection.h"
#include "Digest.h"

namespace qen::bench {

// The rows of an ordered query: each value as its text (a byte array as its
// bytes), each marked as null or not, each row closed.
inline Contents ContentsOf(db::Connection& connection, const std::string& orderedQuery) {
  Contents out;
  Digest d;
  std::unique_ptr<db::Cursor> cursor = connection.OpenCursor(orderedQuery, {});
  db::Row row;
  while (cursor->Fetch(row)) {
    for (const Variant& value : row) {
      if (value.IsNull()) {
        d.Add(std::string_view("\x01N", 2));
        continue;
      }
      d.Add(std::string_view("\x01V", 2));
      if (value.IsBytes()) {
        const Bytes& bytes = value.AsBytes();
        d.Add(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      } else {
        d.Add(value.ToString());
      }
    }
    d.Add(std::string_view("\x02", 1));
    ++out.count;
  }
  cursor->Finish();
  out.digest = d.Value();
  return out;
}

// The one number a query answers (a count).
inline int64_t CountOf(db::Connection& connection, const std::string& query) {
  std::unique_ptr<db::Cursor> cursor = connection.OpenCursor(query, {});
  db::Row row;
  if (!cursor->Fetch(row) || row.empty()) throw std::runtime_error("no answer to " + query);
  const int64_t count = row[0].ToInt64();
  cursor->Finish();
  return count;
}

// A check after every run of either side (ProcessRun::check): the ordered
// query, on the connection `open` makes, reads `rows` rows, the same at
// every run. What the sides could both lose alike (the digits of a second a
// column keeps) passes that comparison, so a second query may be given
// that counts the rows holding what was written (`held`: what they hold,
// for the message); it must count every row.
class RowsCheck {
public:
  using Opener = std::function<std::unique_ptr<db::Connection>()>;
  RowsCheck(std::string what, int64_t rows, std::string orderedQuery, std::string heldQuery = {},
            std::string held = {})
      : FWhat(what), FRows(rows), FQuery(std::move(orderedQuery)), FHeldQuery(std::move(heldQuery)),
        FHeld(std::move(held)), FSame(std::move(what)) {}

  std::function<void()> Of(const std::string& side, Opener open) {
    return [this, side, open = std::move(open)] {
      std::unique_ptr<db::Connection> c = open();
      c->Open();
      const Contents got = ContentsOf(*c, FQuery);
      if (got.count != FRows)
        throw std::runtime_error(FWhat + ", " + side + ": " + std::to_string(got.count) + " rows of " +
                                 std::to_string(FRows));
      if (!FHeldQuery.empty())
        if (const int64_t held = CountOf(*c, FHeldQuery); held != FRows)
          throw std::runtime_error(FWhat + ", " + side + ": " + std::to_string(held) + " rows of " +
                                   std::to_string(FRows) + " hold " + FHeld);
      FSame.Check(side, got);
    };
  }

private:
  std::string FWhat;
  int64_t FRows;
  std::string FQuery;
  std::string FHeldQuery;
  std::string FHeld;
  SameEveryRun FSame;
};

}  // namespace qen::bench
