// The view of a table: which rows it shows in which order (filter terms answered by
// SQLite, the others and the row callback asked row by row as the cursor gets there), and
// the cursor's place in it.
#include "db/table_impl.h"

#include <algorithm>
#include <limits>

namespace mrw::db {

void TableImpl::PrepareProbe() {
  std::string cols = "rid";
  probe_col.assign(fields.size(), -1);
  int n = 1;
  for (size_t i = 0; i < fields.size(); ++i)
    if (probe_used[i] && select_col[i] >= 0) {
      cols += "," + Column(i);
      probe_col[i] = n++;
    }
  probe = Stmt(db, "SELECT " + cols + " FROM main.rows WHERE rid=?", "Tabelle " + name + " kann nicht gelesen werden");
  probe_dirty = false;
}

Value TableImpl::ProbeValue(int64_t row, size_t i) {
  if (remote) return remote->Probed(row, i);
  if (select_col[i] < 0) return BlobValue(row, i);
  if (probe_col[i] >= 0) return ReadFixed(probe.get(), probe_col[i], fields[i].type);
  probe_used[i] = true;
  probe_dirty = true;
  if (!FetchRow(row)) return std::monostate{};
  Value v = ReadFixed(fetch.get(), select_col[i], fields[i].type);
  fetch.Reset();
  return v;
}

bool TableImpl::Accept(int64_t row) {
  if (!RowCheck()) return true;
  if (remote) {
    if (!remote->Probe(row)) return false;
    if (!residual.Matches([&](size_t i) { return ProbeValue(row, i); })) return false;
    RowView view(this, row);
    return !CallbackActive() || callback(view);
  }
  if (!probe || probe_dirty) PrepareProbe();
  ResetOnExit done(probe);
  probe.BindInt(1, row);
  if (!probe.Step()) return false;
  bool ok = residual.Matches([&](size_t i) { return ProbeValue(row, i); });
  if (ok && CallbackActive()) {
    RowView view(this, row);
    ok = callback(view);
  }
  return ok;
}

void TableImpl::BuildView() {
  // Terms on fields that have an index tag go to SQLite, which answers them from the
  // indexes alone; the others are checked row by row as the cursor gets there, so the
  // first rows of a large view do not wait for every row to be read.
  std::string where = "1";
  std::vector<Value> params;
  residual = FilterExpression();
  if (filtered && !filter.AcceptsAll()) {
    // A server evaluates every term itself.
    auto [sql_part, rest] = filter.Split([this](size_t f) {
      if (remote) return true;
      for (const auto& t : tags)
        if (t.field == f) return true;
      return false;
    });
    auto sql = remote ? remote->ToSql(sql_part) : sql_part.ToSql([this](size_t f) { return Column(f); });
    where = std::move(sql.where);
    params = std::move(sql.params);
    residual = std::move(rest);
    for (size_t f : residual.FieldsUsed())
      if (!probe_used[f]) probe_used[f] = probe_dirty = true;
  }
  std::vector<int64_t> rows;
  if (remote) {
    if (where == "1") where = "TRUE";
    rows = remote->ViewIds({where, params}, index_tag);
  } else {
    std::string order = "rid";
    if (index_tag >= 0) {
      const StoredTag& t = tags[static_cast<size_t>(index_tag)];
      order = Column(t.field) + (t.tag.descending ? " DESC" : "") + ", rid";
    }
    Stmt st(db, "SELECT rid FROM main.rows WHERE " + where + " ORDER BY " + order,
            "Tabelle " + name + " kann nicht gelesen werden");
    for (size_t i = 0; i < params.size(); ++i) st.Bind(static_cast<int>(i) + 1, params[i]);
    while (st.Step()) rows.push_back(st.Int(0));
  }
  view_where = std::move(where);
  view_params = std::move(params);
  cand = std::move(rows);
  acc.clear();
  cand_next = 0;
  if (!RowCheck()) {
    acc = cand;
    cand_next = cand.size();
  }
  view_stale = false;
}

bool TableImpl::MoreCandidates() {
  if (!remote || !remote->ViewHasMore()) return false;
  std::vector<int64_t> more = remote->MoreViewIds();
  cand.insert(cand.end(), more.begin(), more.end());
  if (!RowCheck()) {
    acc.insert(acc.end(), more.begin(), more.end());
    cand_next = cand.size();
  }
  return true;
}

bool TableImpl::Ensure(size_t n) {
  while (acc.size() < n && cand_next >= cand.size() && MoreCandidates()) {
  }
  if (acc.size() >= n || cand_next >= cand.size()) return acc.size() >= n;
  // Read a few rows ahead, so stepping through the view does not take a lock per row.
  const size_t want = n;
  n = std::max(n, acc.size() + 32);
  // One read transaction for the whole run instead of a lock round trip per row. It
  // ends before returning, so writers elsewhere are held up for this run at most.
  ReadTransaction read(db, RowCheck());
  while (acc.size() < n && (cand_next < cand.size() || MoreCandidates())) {
    if (cand_next >= cand.size()) continue;  // an empty page before the end
    int64_t row = cand[cand_next++];
    if (Accept(row)) acc.push_back(row);
  }
  return acc.size() >= want;
}

int64_t TableImpl::CountView() {
  auto count_rows = [this] {
    Ensure(std::numeric_limits<size_t>::max());
    return static_cast<int64_t>(acc.size());
  };
  // Terms left for row-by-row checks need the rows (a server has none: it answers every
  // term itself).
  if (!remote || !remote->ViewHasMore() || (filtered && !residual.AcceptsAll())) return count_rows();
  // The candidates read already have their callback fields at hand.
  while (cand_next < cand.size()) {
    const int64_t row = cand[cand_next++];
    if (Accept(row)) acc.push_back(row);
  }
  if (!CallbackActive()) {
    int64_t rest = 0;
    for (const auto& g : remote->RestGroups()) rest += g.rows;
    return static_cast<int64_t>(acc.size()) + rest;
  }
  // Each group of rows with equal callback fields gets one answer. A field the callback
  // asks for outside the groups widens them and the count starts again; a blob field
  // cannot be grouped by, so then the rows are read after all.
  for (;;) {
    const std::vector<RemoteTable::Group> groups = remote->RestGroups();
    int64_t rest = 0;
    auto miss = RemoteTable::GroupMiss::None;
    for (const auto& g : groups) {
      struct GroupScope {
        RemoteTable& r;
        ~GroupScope() { r.SetGroup(nullptr); }
      } scope{*remote};
      remote->SetGroup(&g);
      bool ok = false;
      try {
        ok = callback(RowView(this, 0));
      } catch (...) {
        // A callback that stumbled over the null given for a missing field is asked again.
        if (remote->GroupMissed() == RemoteTable::GroupMiss::None) throw;
      }
      miss = remote->GroupMissed();
      if (miss != RemoteTable::GroupMiss::None) break;
      if (ok) rest += g.rows;
    }
    if (miss == RemoteTable::GroupMiss::Rows) return count_rows();
    if (miss == RemoteTable::GroupMiss::None) return static_cast<int64_t>(acc.size()) + rest;
  }
}

std::optional<size_t> TableImpl::FindInView(int64_t row) {
  // A view read page by page: the row may lie in a page not read yet.
  if (remote && std::find(cand.begin(), cand.end(), row) == cand.end())
    while (MoreCandidates()) {
    }
  for (size_t i = 0; i < acc.size(); ++i)
    if (acc[i] == row) return i;
  for (size_t k = cand_next; k < cand.size(); ++k)
    if (cand[k] == row) {
      // Only as far as the row: k + 1 - cand_next more accepted rows cannot be found
      // without asking every candidate up to k. Asking all of them made every new sort
      // order cost a full pass of the row callback over the view.
      Ensure(acc.size() + (k + 1 - cand_next));
      for (size_t i = 0; i < acc.size(); ++i)
        if (acc[i] == row) return i;
      return std::nullopt;
    }
  return std::nullopt;
}

bool TableImpl::RowInViewNow(int64_t row) {
  if (remote) return remote->RowMatches({view_where, view_params}, row) && Accept(row);
  Stmt st(db, "SELECT 1 FROM main.rows WHERE (" + view_where + ") AND rid=?",
          "Tabelle " + name + " kann nicht gelesen werden");
  int n = 1;
  for (const Value& v : view_params) st.Bind(n++, v);
  st.BindInt(n, row);
  if (!st.Step()) return false;
  st = Stmt();
  return Accept(row);
}

bool TableImpl::RecheckEditedRow(int64_t row, bool key_changed, std::optional<bool> in_view_sql) {
  if (view_stale || need_first || key_changed) return false;
  if (pos < 0 || static_cast<size_t>(pos) >= acc.size() || acc[static_cast<size_t>(pos)] != row) return false;
  bool still_in = false;
  try {
    still_in = in_view_sql ? *in_view_sql && Accept(row) : RowInViewNow(row);
  } catch (...) {
    // The row is stored: a failing callback or read is for the next look at the view
    // to report, not this post.
    return false;
  }
  if (still_in) return true;
  // As Sync does for a row that left the view: the cursor stays on the record, just
  // before the row that followed it.
  acc.erase(acc.begin() + pos);
  if (auto it = std::find(cand.begin(), cand.end(), row); it != cand.end()) {
    if (static_cast<size_t>(it - cand.begin()) < cand_next) --cand_next;
    cand.erase(it);
  }
  pos = std::max(-1L, pos - 1);
  return true;
}

bool TableImpl::GoTo(size_t p) {
  while (Ensure(p + 1)) {
    if (LoadRecord(acc[p], false)) {
      pos = static_cast<long>(p);
      return true;
    }
    acc.erase(acc.begin() + static_cast<long>(p));
  }
  return false;
}

void TableImpl::SetEmptyPosition() {
  pos = -1;
  bof = eof = true;
  ClearRecord();
}

void TableImpl::DoFirst() {
  need_first = false;
  if (view_stale) BuildView();
  if (GoTo(0)) {
    bof = true;
    eof = false;
  } else {
    SetEmptyPosition();
  }
}

void TableImpl::Sync() {
  if (!IsOpenNow()) return;
  if (need_first) {
    DoFirst();
    return;
  }
  if (!view_stale) return;
  int64_t cur = rid;
  long old_pos = pos;
  BuildView();
  if (cur != 0) {
    if (auto p = FindInView(cur)) {
      pos = static_cast<long>(*p);
      return;
    }
  }
  pos = std::max(-1L, old_pos - 1);
}

void TableImpl::SyncForReader() {
  if (!view_stale) return;
  if (need_first) {
    BuildView();
  } else {
    Sync();
  }
}

void TableImpl::RequireBrowse(const char* what) {
  if (state == Table::State::Edit || state == Table::State::Insert)
    throw Error(std::string(what) + " nicht möglich: Tabelle " + name + " wird gerade bearbeitet");
}

}  // namespace mrw::db
