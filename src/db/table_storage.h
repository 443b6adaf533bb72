// Where a table's rows are stored (internal to the engine). A Table keeps its view's
// order, its cursor and its record buffer itself (table_impl.h) and asks its storage for
// everything stored. Two storages implement this: the table files of a database folder
// (db/sqlite_table.h) and a table on a PostgreSQL server (db/pg_table.h); db/open_storage.h
// is the one place that picks one.
//
// Rows are named by their id, which is the bookmark: it stays the same while the row
// exists. Values are held as the engine holds them (db/field.h), one per field, in the
// order of Fields(). Every method reports failures as mrw::Error with a German text that
// begins with the caller's `context` where one is passed. Not thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "db/expression.h"
#include "db/field.h"
#include "db/table_files.h"

namespace mrw::db {

class TableStorage {
 public:
  // Closes the table; a transaction still open is rolled back.
  virtual ~TableStorage() = default;

  // --- structure ---------------------------------------------------------------------
  // The fields and index tags as stored; Tags() changes only through AddIndex.
  virtual const std::vector<StoredField>& Fields() const = 0;
  virtual const std::vector<StoredTag>& Tags() const = 0;

  // --- reading rows ------------------------------------------------------------------
  enum class Fetched { Gone, Fixed, WithBlobs };
  // Reads row `rid` into `values` (resized to the fields). Memo and binary fields are
  // read when `with_blobs`, and may be read anyway when the storage expects them to be
  // asked for next (WithBlobs); otherwise they are null (Fixed). Gone: the row does not
  // exist (values undefined). `lock` inside a write transaction: the row is held against
  // other writers until the transaction ends (bounded wait).
  virtual Fetched Fetch(int64_t rid, bool with_blobs, bool lock, std::vector<Value>& values) = 0;
  // Reads only `fields` of row `rid` into `values` (in that order), as a grid reads the
  // few fields it shows. False when the row does not exist.
  virtual bool FetchFields(int64_t rid, const std::vector<size_t>& fields, std::vector<Value>& values) = 0;
  // The memo and binary fields of row `rid` into `into` (null when the row is gone); the
  // other entries stay as they are.
  virtual void FetchBlobs(int64_t rid, std::vector<Value>& into) = 0;
  // A reader about to walk the view forward, loading each row once to copy or check it
  // (on), and done with it (off). While on, a Fetch without `lock` of a row of the view
  // may read the rows after it in the view in the same go and answer the Fetches that
  // follow from them: such a row is as it stood when its batch was read (a few rows
  // earlier), not when it was asked for. Every write and every new view forget them.
  // A storage whose rows cost no more one by one than in batches ignores it.
  virtual void ReadAhead(bool on) { (void)on; }

  // --- the view ----------------------------------------------------------------------
  // Starts reading a view: the rows matching `filter` (AcceptsAll: every row) in the
  // order of tag `tag` (-1: physical order; equal keys in physical order), and gives its
  // first ids. Returns the terms of `filter` the storage leaves to be checked row by row;
  // their fields are probed from now on. Replaces the view started before.
  virtual FilterExpression StartView(const FilterExpression& filter, int tag, std::vector<int64_t>& first_ids) = 0;
  // The view's next ids (empty at the end). Rows written meanwhile are seen or not as
  // their key says; none is given twice.
  virtual std::vector<int64_t> MoreViewIds() = 0;
  // Whether MoreViewIds may give more (false for a view given whole at once).
  virtual bool ViewHasMore() const = 0;
  // Counts the view's rows after the ids given so far (those matching the whole filter,
  // the terms StartView left included) without reading them one by one.
  // `accept` (nullptr: every row counts) is asked once per group of rows whose probed
  // fields are equal; during the call Probed(0, f) gives the group's values. nullopt when
  // the rows must be read after all (the storage cannot group them, or `accept` read a
  // field they cannot be grouped by).
  virtual std::optional<int64_t> CountRest(const std::function<bool()>* accept) = 0;
  // Whether row `rid` exists now and matches the started view's condition (the terms the
  // storage took, not the ones it left), asked afresh.
  virtual bool RowMatches(int64_t rid) = 0;
  // The rows whose `field` equals `key` (none for a null key).
  virtual std::unordered_set<int64_t> RowsWith(size_t field, const Value& key) = 0;

  // The row-by-row checks (left terms and the row callback). Probe puts the fields asked
  // for so far of row `rid` at hand; false when the row is gone. Probed gives one field
  // (null when the row is gone): one asked for the first time is read alone and comes
  // with Probe from then on.
  virtual bool Probe(int64_t rid) = 0;
  virtual Value Probed(int64_t rid, size_t field) = 0;

  // A read transaction around several reads, so they see one state and take the lock
  // once. BeginRead returns false when it began none (one is open, or the storage's reads
  // need none); then EndRead must not be called.
  virtual bool BeginRead() = 0;
  virtual void EndRead() = 0;

  // --- writing -----------------------------------------------------------------------
  // A write transaction: Begin waits Settings().lock_wait_ms at most for the write lock;
  // Commit rolls back when it fails; Rollback does nothing when none is open.
  virtual void Begin(const std::string& context) = 0;
  virtual void Commit(const std::string& context) = 0;
  virtual void Rollback() = 0;
  // Inside a write transaction. Insert stores a new row (autoinc fields numbered into
  // `values`) and returns its id. Update stores the `dirty` fields of row `rid`; found is
  // false when the row is gone. With `tell_in_view`, in_view may tell whether the stored
  // row matches the started view's condition (nullopt: ask RowMatches).
  struct Updated {
    bool found = false;
    std::optional<bool> in_view;
  };
  virtual int64_t Insert(std::vector<Value>& values, const std::string& context) = 0;
  virtual Updated Update(int64_t rid, const std::vector<Value>& values, const std::vector<bool>& dirty,
                         const std::string& context, bool tell_in_view) = 0;
  virtual void Delete(int64_t rid, const std::string& context) = 0;
  // Adds an index tag on `field` (checked by the caller: a new name, no blob field). It
  // joins an open write transaction, else it is committed on its own.
  virtual void AddIndex(const std::string& tag, size_t field, bool descending, const std::string& context) = 0;
  // True when the row as Update stored it is exactly the record that was posted (the
  // row was held since Edit and values come back unchanged), so the record needs no
  // new read after a post.
  virtual bool PostedRowIsStored() const = 0;
  // Reads the storage's own files page by page for damage, each file no larger than
  // `max_file_bytes` (a larger one is passed over: the check must not cost what the whole
  // database costs); throws "Tabelle X ist beschädigt (FILE): ..." on the first damage and
  // other failures with their own cause. A storage whose server guards its pages checks
  // nothing.
  virtual void CheckWhole(int64_t max_file_bytes) = 0;
};

}  // namespace mrw::db
