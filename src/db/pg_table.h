// The rows of one table on a PostgreSQL server: the storage of the remote server kind
// (internal to the engine; Table's view, cursor and record buffer sit on top of it just as
// they sit on the local files).
//
// Server layout (made on first use): the catalog tables mrw_tables (file name in capitals
// -> SQL table), mrw_fields (position, stable id, name, type, length, next autoinc number)
// and mrw_tags (position, name, field, descending, SQL index), and per table one SQL table
// named after the file in small letters ("Auftraege.ADT" -> auftraege) with
// `rid bigint` (identity, primary key: the physical order and the bookmark) and one column
// "c<id>" per field: integer/smallint for the whole numbers, boolean, date, double
// precision, text COLLATE "C" (byte order, as the local engine compares), bytea for memo
// and binary (null distinct from empty everywhere). An index tag is an SQL index on
// (column ASC NULLS FIRST, rid) or (column DESC NULLS LAST, rid): the local engine's order
// with ties in physical order.
//
// Each RemoteTable has a server session of its own (as each local Table has its own file
// handle), so a transaction covers exactly this table. Edit's row lock is SELECT ... FOR
// UPDATE inside the write transaction, bounded by lock_timeout. Edit's lock, an update and
// a delete that fail inside a transaction are undone alone (savepoint), so what was
// posted before stays; a failed insert (bulk loads, where a savepoint per row would cost
// more than the row) leaves the transaction aborted, and its Commit reports that.
// Autoinc numbers are counted in the transaction under a row lock on the counter and
// written back at commit, so inserters elsewhere wait and no number is handed out twice.
// An open takes a session advisory lock on the table (shared, or exclusive for an
// exclusive open), which gives the local engine's open rules across workstations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "db/expression.h"
#include "db/field.h"
#include "db/pg_row_cache.h"
#include "db/pg_util.h"
#include "db/table_files.h"
#include "db/table_storage.h"

namespace mrw::db {

class RemoteTable final : public TableStorage {
 public:
  // Opens table `name` ("Auftraege.ADT") on the server; throws "Tabelle ... nicht
  // gefunden" when the server has no such table, and the local engine's texts for an
  // exclusive conflict.
  // `session`: a connected session to go on with, or nullptr to connect with `conninfo`.
  RemoteTable(std::unique_ptr<PgConn> session, const std::string& conninfo, const std::string& name, bool exclusive,
              int lock_wait_ms);

  // Creates (or replaces) table `name` with `fields`: no rows, no tags, autoinc from 1.
  static void Create(const std::string& conninfo, const std::string& name, const std::vector<FieldDef>& fields);

  const std::vector<StoredField>& Fields() const override { return fields_; }
  const std::vector<StoredTag>& Tags() const override { return tags_; }

  // --- reading ---------------------------------------------------------------------------
  // Each query costs a round trip: once the blobs of a row have been asked for
  // (FetchBlobs), the rows fetched next bring theirs along.
  Fetched Fetch(int64_t rid, bool with_blobs, bool lock, std::vector<Value>& values) override;
  // Through Fetch, so the rows fetched in batches serve it too.
  bool FetchFields(int64_t rid, const std::vector<size_t>& fields, std::vector<Value>& values) override;
  void FetchBlobs(int64_t rid, std::vector<Value>& into) override;
  // A walk's row comes with up to 256 of the view's rows after it (fewer at first), in one
  // query; the Fetches that follow take theirs from them.
  void ReadAhead(bool on) override;
  // The server answers every term of the filter itself. The view is read page by page,
  // so a large view is not read whole before its first rows are shown; its first row
  // comes alone and whole, for the cursor that goes there next. Pages continue
  // after the last key read (keyset), so rows written meanwhile are seen or not as their
  // key says; a row whose key moved back past the pages read is not seen twice.
  FilterExpression StartView(const FilterExpression& filter, int tag, std::vector<int64_t>& first_ids) override;
  std::vector<int64_t> MoreViewIds() override;
  bool ViewHasMore() const override { return view_more_; }
  // The rows after the pages read so far, counted by the server grouped by the values of
  // the fields the row callback has asked for. A field asked for the first time widens
  // the groups and the count starts again; a blob field cannot be grouped by.
  std::optional<int64_t> CountRest(const std::function<bool()>* accept) override;
  // The row callback's fields come along, read afresh.
  bool RowMatches(int64_t rid) override;
  std::unordered_set<int64_t> RowsWith(size_t field, const Value& key) override;

  // The row callback's reads: the fields it has asked for so far, read with the view's
  // pages (as of the page, like the page's rows themselves) or, for a row outside them,
  // in batches with the rows that follow it in the view.
  bool Probe(int64_t rid) override;
  Value Probed(int64_t rid, size_t field) override;
  // Each statement sees the server's state of its own; reads need no transaction.
  bool BeginRead() override { return false; }
  void EndRead() override {}

  // --- writing ---------------------------------------------------------------------------
  void Begin(const std::string& context) override;
  void Commit(const std::string& context) override;
  void Rollback() override;
  int64_t Insert(std::vector<Value>& values, const std::string& context) override;
  // With `tell_in_view`, whether the stored row matches the view's condition comes back
  // from the update itself, with the callback's fields read afresh.
  Updated Update(int64_t rid, const std::vector<Value>& values, const std::vector<bool>& dirty,
                 const std::string& context, bool tell_in_view) override;
  void Delete(int64_t rid, const std::string& context) override;
  void AddIndex(const std::string& tag, size_t field, bool descending, const std::string& context) override;
  // The row has been held since Edit: what was posted is what the server stores.
  bool PostedRowIsStored() const override { return true; }
  // The server guards its own pages.
  void CheckWhole(int64_t) override {}

 private:
  // Counting the rest of a view by groups: while SetGroup holds a group, Probed answers
  // with its values; a field that is not grouped gives null and group_miss_ says so: a
  // blob field (Rows: the rows must be read one by one) or a field asked for the first
  // time (Field: it is grouped by from the next RestGroups on).
  struct Group {
    std::vector<Value> values;
    int64_t rows = 0;
  };
  enum class GroupMiss { None, Field, Rows };
  std::vector<Group> RestGroups();
  void SetGroup(const Group* g);  // nullptr: rows again

  // The filter condition in this server's SQL (columns and $n parameters).
  FilterExpression::Sql ToSql(const FilterExpression& e) const;
  // One field of the row (null when the row is gone).
  Value FetchField(int64_t rid, size_t field);
  // The select list of a whole row: rid, the fields but blobs as the engine holds them,
  // and with `with_blobs` the blob fields (given in `blob_fields`). With `only_if`, each
  // column is null where that SQL condition does not hold; `named_apart` names the
  // columns w0, w1, ... so that an ORDER BY of the same query still means the table's.
  std::string RowList(bool with_blobs, std::vector<size_t>& blob_fields, const std::string& only_if = "",
                      bool named_apart = false) const;
  // Reads a row selected by RowList from column `first_col` of result row `row`.
  void ReadRow(const PgResult& r, int row, int first_col, const std::vector<size_t>& blob_fields,
               std::vector<Value>& out) const;
  // Keeps the whole rows of a RowList from `first_col` on (those whose rid is not null)
  // for the Fetch that follows.
  void KeepFound(const PgResult& r, int first_col, bool with_blobs, const std::vector<size_t>& blob_fields);
  std::string Col(size_t field) const;          // "c<id>"
  std::string ReadExpr(size_t field) const;     // the column as the engine holds values
  // The row callback's fields as a select list (",expr AS p<i>" each) and their indexes.
  std::string ProbeList(std::vector<size_t>& used) const;
  // Keeps the callback's fields of result row `row` (columns from `first_col` on, in the
  // order of `used`) as the fields of `rid`.
  void StoreProbed(const PgResult& r, int row, int first_col, int64_t rid, const std::vector<size_t>& used);
  std::string WriteExpr(size_t field, size_t n) const;  // $n converted to the column type
  PgParam Param(size_t field, const Value& v) const;
  Value ReadValue(const PgResult& r, int row, int col, size_t field) const;
  void LoadStructure();

  PgConn conn_;
  std::string name_;     // as opened
  std::string key_;      // file name in capitals
  std::string table_;    // quoted SQL table name
  int lock_wait_ms_;
  std::vector<StoredField> fields_;
  std::vector<StoredTag> tags_;
  std::string read_list_;  // rid and every non-blob field, as ReadExpr
  std::vector<int> read_col_;  // per field: column in read_list_, -1 for blobs

  // The row callback's fields: only these are fetched in batches; a field it asks for
  // the first time is read alone and joins the batches from then on.
  std::vector<bool> probe_used_;
  const Group* group_ = nullptr;
  GroupMiss group_miss_ = GroupMiss::None;
  std::vector<int> probe_slot_;  // per field: its place in rows_' values, -1 when unused
  // The autoinc counters taken (and locked) by the open transaction, written back at
  // its commit: one lock per transaction instead of one counter update per row.
  std::unordered_map<size_t, int64_t> next_auto_;

  // Reads the view's next page after (last_key_, last_rid_).
  std::vector<int64_t> ViewPage();
  // The view's condition for the rows after the last page read (parameters appended to
  // `params`); `key` becomes the tag column as text and `order` the view's ORDER BY.
  std::string AfterLastPage(std::vector<PgParam>& params, std::string& key, std::string& order) const;

  std::vector<int64_t> view_;  // the view's ids read so far
  std::unordered_map<int64_t, size_t> view_pos_;
  FilterExpression::Sql view_where_;
  int view_tag_ = -1;
  bool view_more_ = false;
  bool view_started_ = false;           // a page was read: last_* hold its last row
  std::optional<std::string> last_key_;  // the tag field's value in the server's text form
  int64_t last_rid_ = 0;
  size_t page_ = 0;
  PgRowCache rows_;  // the callback's fields of the rows read
  size_t batch_ = 32;
  bool blobs_wanted_ = false;  // FetchBlobs was asked: rows bring their blobs along
  // Whole rows the last seek or bookmark check brought along (with their blobs when
  // found_blobs_). Only the next Fetch may use one; it and every write forget them all.
  std::unordered_map<int64_t, std::vector<Value>> found_;
  bool found_blobs_ = false;

  // Reads row `rid`, at `view_pos` in the view, with the rows after it (ReadAhead).
  Fetched FetchAhead(int64_t rid, size_t view_pos, bool with_blobs, std::vector<Value>& out);
  // Whole rows read ahead of a forward walk (with their blobs when ahead_blobs_), each
  // for one Fetch; every write, locked read and new view forget them.
  bool read_ahead_ = false;
  std::unordered_map<int64_t, std::vector<Value>> ahead_;
  bool ahead_blobs_ = false;
  size_t ahead_batch_ = 8;
  std::optional<size_t> ahead_from_;  // the view position of the last batch's first row
};

}  // namespace mrw::db
