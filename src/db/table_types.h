// The small value types of a table that the engine's inner files share with its public
// interface (db/table.h), so those files need not include the whole Table.
#pragma once

#include <cstdint>
#include <string>

namespace mrw::db {

// A stored row position (the row's physical number); stays valid while the row exists.
using Bookmark = int64_t;

struct IndexTag {
  std::string name;        // e.g. "DATE"
  std::string expression;  // a field name, e.g. "Date"
  bool descending = false;
};

}  // namespace mrw::db
