// The rows of one table in its three files (db/table_files.h): the storage of a local
// database folder (internal to the engine).
//
// One SQLite handle per open table, with the .ADM and .ADI attached, so one transaction
// covers the three files. A write transaction takes the .ADT's write lock at once (the
// table's write lock; the .ADM and .ADI are locked as they are written) and waits for it
// as long as the busy timeout says. The view is read page by page in its order, each page
// continuing after the last key read (keyset), so the first rows of a large view do not
// wait for every row; filter terms on fields with an index tag go into its SQL (answered
// from the indexes alone), the others are left to the row-by-row checks. No statement
// stays open between calls, so another process can write while this one shows rows.
#pragma once

#include <array>
#include <memory>

#include <sqlite3.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "db/sqlite_util.h"
#include "db/table_storage.h"

namespace mrw::db {

class SqliteTable final : public TableStorage {
 public:
  // Opens the table at `adt_path` (case already resolved; it exists). `label` names the
  // table in error texts.
  SqliteTable(const std::string& adt_path, const std::string& label, bool exclusive);
  ~SqliteTable() override;
  SqliteTable(const SqliteTable&) = delete;
  SqliteTable& operator=(const SqliteTable&) = delete;

  const std::vector<StoredField>& Fields() const override { return sfields_; }
  const std::vector<StoredTag>& Tags() const override { return tags_; }

  Fetched Fetch(int64_t rid, bool with_blobs, bool lock, std::vector<Value>& values) override;
  // The statement for the fields asked for last is kept for the next row.
  bool FetchFields(int64_t rid, const std::vector<size_t>& fields, std::vector<Value>& values) override;
  void FetchBlobs(int64_t rid, std::vector<Value>& into) override;

  FilterExpression StartView(const FilterExpression& filter, int tag, std::vector<int64_t>& first_ids) override;
  std::vector<int64_t> MoreViewIds() override;
  bool ViewHasMore() const override { return view_more_; }
  // Counts the rows after the pages read grouped by the fields the row callback has asked
  // for; nullopt (read the rows) when it asks for another field, or when a key may have
  // moved since the view started (a row given already could be counted again).
  std::optional<int64_t> CountRest(const std::function<bool()>* accept) override;
  bool RowMatches(int64_t rid) override;
  std::unordered_set<int64_t> RowsWith(size_t field, const Value& key) override;
  bool Probe(int64_t rid) override;
  Value Probed(int64_t rid, size_t field) override;
  bool BeginRead() override;
  void EndRead() override;

  void Begin(const std::string& context) override;
  void Commit(const std::string& context) override;
  void Rollback() override;
  int64_t Insert(std::vector<Value>& values, const std::string& context) override;
  Updated Update(int64_t rid, const std::vector<Value>& values, const std::vector<bool>& dirty,
                 const std::string& context, bool tell_in_view) override;
  void Delete(int64_t rid, const std::string& context) override;
  void AddIndex(const std::string& tag, size_t field, bool descending, const std::string& context) override;
  bool PostedRowIsStored() const override { return false; }
  void CheckWhole(int64_t max_file_bytes) override;

 private:
  std::string Column(size_t field) const { return ColumnName(sfields_[field].id); }
  void Prepare();
  void PrepareWrites();
  // Positions `fetch_` on the row; false when it no longer exists. Caller resets.
  bool FetchRow(int64_t rid);
  void PrepareProbe();
  void ForgetProbed();
  uint32_t KnownAt(int64_t rid) const;
  void Forget(int64_t rid);
  // Forgets the probed fields when another process has committed since they were read.
  void CheckKnown();
  // One segment of the view's order: its SQL condition (after the last row read when
  // `started`), its order, and the key column read with each id ("NULL" for none).
  struct Segment {
    std::string key = "NULL", after = "1", kind = "1", order = "rid";
    bool by_key = false;
  };
  Segment SegmentOf(int segment, bool started) const;
  // Binds the last row read for a started segment from parameter `n`; the next parameter.
  int BindAfter(Stmt& st, int n, const Segment& seg, bool started) const;
  // Notes `rid` as given; false when it was given before (a key that moved ahead).
  bool GiveOnce(int64_t rid);
  // The view's next page: up to page_ ids not given before.
  std::vector<int64_t> ViewPage();
  int64_t DataVersion();
  void WriteBlobs(int64_t rid, const std::vector<Value>& values, const std::vector<bool>* dirty);
  void CloseHandles();

  std::string label_;
  std::array<std::string, 3> file_names_;  // .ADT, .ADM, .ADI, for the damage message
  sqlite3* db_ = nullptr;
  TableLock lock_;
  std::vector<StoredField> sfields_;
  std::vector<StoredTag> tags_;
  std::vector<int> select_col_;  // per field: column in `fetch_`, -1 for blob fields
  std::unordered_map<int64_t, size_t> blob_by_id_;
  std::string fixed_cols_;     // the columns of the fields that are not blobs, in order
  std::string fixed_params_;   // a "?" for each
  Stmt fetch_;        // fixed columns of one row
  Stmt fetch_blobs_;  // blob contents of one row
  Stmt insert_row_;
  Stmt insert_blob_;
  Stmt next_auto_;
  Stmt take_write_lock_;
  Stmt fetch_fields_;                   // the fixed fields of fetch_fields_of_
  std::vector<size_t> fetch_fields_of_;

  // The view's SQL condition (the terms taken by StartView).
  std::string view_where_ = "1";
  std::vector<Value> view_params_;
  // The terms StartView left to the row checks, as SQL (for CountRest).
  std::string left_where_ = "1";
  std::vector<Value> left_params_;

  // Reading the view page by page. The order falls into segments read one after the
  // other: rows with a null key come first ascending and last descending, each segment in
  // its own order with equal keys by id. Within a segment a page continues after the last
  // row read (last_key_, last_rid_). Pages read ids only, from the index where it has
  // them: the row-by-row checks read the fields of the rows they get to, not of a page.
  struct ValueFree {
    void operator()(sqlite3_value* v) const { sqlite3_value_free(v); }
  };
  int view_tag_ = -1;
  int segment_ = 0;
  bool segment_started_ = false;
  int64_t last_rid_ = 0;
  std::unique_ptr<sqlite3_value, ValueFree> last_key_;
  bool view_more_ = false;
  size_t page_ = 0;
  // Every id given so far, so a row whose key moved ahead of the pages read is not given
  // twice. The set is built only once a key may have moved (a write through this table,
  // or another process's commit): a view nobody writes to needs none.
  std::vector<int64_t> given_;
  std::unordered_set<int64_t> given_set_;
  bool keys_may_move_ = false;
  int64_t view_data_version_ = 0;
  // While CountRest asks the callback about a group: its probed fields, in probe order,
  // and whether the callback asked for a field outside them.
  const std::vector<Value>* group_ = nullptr;
  bool group_miss_ = false;
  Stmt data_version_;

  // The row-by-row checks read the fields asked for so far through one statement;
  // typical callbacks read two or three fields, not the whole row.
  Stmt probe_;
  // The probed fields of every row read so far, so the next view (another order, range
  // or callback) checks those rows without reading them again. They stay valid while no
  // other process commits (PRAGMA data_version, asked when a read transaction begins and
  // otherwise at each probe) and are dropped for a row written here, and all of them when
  // a transaction is taken back or the probed fields change.
  std::vector<uint32_t> known_at_;  // by rid: 1 + its place in known_values_ (in rows), 0: none
  std::vector<Value> known_values_;
  int64_t known_version_ = -1;
  bool known_checked_ = false;  // asked within the read transaction open now
  std::vector<bool> probe_used_;
  std::vector<int> probe_col_;  // per field: place in probed_, -1 when not probed
  bool probe_dirty_ = true;
  int64_t probed_rid_ = 0;  // the row whose fields probed_ holds (0: none)
  std::vector<Value> probed_;
};

}  // namespace mrw::db
