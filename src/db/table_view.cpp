// The view of a table: which rows it shows in which order (filter terms answered by the
// storage, the others and the row callback asked row by row as the cursor gets there),
// and the cursor's place in it.
#include "db/table_impl.h"

#include <algorithm>
#include <limits>

namespace mrw::db {
namespace {
// Rows a cursor move evaluates beyond the one it goes to.
constexpr size_t kCursorReadAhead = 32;
}  // namespace

bool TableImpl::Accept(int64_t row) {
  if (!RowCheck()) return true;
  if (!storage->Probe(row)) return false;
  if (!residual.Matches([&](size_t i) { return ProbeValue(row, i); })) return false;
  return !CallbackActive() || callback(RowView(this, row));
}

void TableImpl::BuildView() {
  std::vector<int64_t> rows;
  static const FilterExpression every_row;
  residual = storage->StartView(filtered ? filter : every_row, index_tag, rows);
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
  if (!storage->ViewHasMore()) return false;
  std::vector<int64_t> more = storage->MoreViewIds();
  cand.insert(cand.end(), more.begin(), more.end());
  if (!RowCheck()) {
    acc.insert(acc.end(), more.begin(), more.end());
    cand_next = cand.size();
  }
  return true;
}

bool TableImpl::Ensure(size_t n, size_t ahead) {
  while (acc.size() < n && cand_next >= cand.size() && MoreCandidates()) {
  }
  if (acc.size() >= n || cand_next >= cand.size()) return acc.size() >= n;
  const size_t want = n;
  n = std::max(n, acc.size() + ahead);
  // One read transaction for the whole run instead of a lock round trip per row. It
  // ends before returning, so writers elsewhere are held up for this run at most.
  ReadTransaction read(*storage, RowCheck());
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
  if (!storage->ViewHasMore()) return count_rows();
  // The candidates read already have their callback fields at hand.
  ReadTransaction read(*storage, RowCheck() && cand_next < cand.size());
  while (cand_next < cand.size()) {
    const int64_t row = cand[cand_next++];
    if (Accept(row)) acc.push_back(row);
  }
  const std::function<bool()> ask_group = [this] { return callback(RowView(this, 0)); };
  const std::optional<int64_t> rest = storage->CountRest(CallbackActive() ? &ask_group : nullptr);
  return rest ? static_cast<int64_t>(acc.size()) + *rest : count_rows();
}

std::optional<size_t> TableImpl::FindInView(int64_t row) {
  // A view read page by page: the row may lie in a page not read yet.
  if (storage->ViewHasMore() && std::find(cand.begin(), cand.end(), row) == cand.end())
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

bool TableImpl::RowInViewNow(int64_t row) { return storage->RowMatches(row) && Accept(row); }

bool TableImpl::RecheckEditedRow(int64_t row, bool key_changed, std::optional<bool> in_view_sql) {
  if (view_stale || need_first || refind != Refind::None || key_changed) return false;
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
  while (Ensure(p + 1, kCursorReadAhead)) {
    if (LoadRecord(acc[p], false)) {
      pos = static_cast<long>(p);
      refind = Refind::None;
      return true;
    }
    acc.erase(acc.begin() + static_cast<long>(p));
  }
  return false;
}

void TableImpl::SetEmptyPosition() {
  pos = -1;
  bof = eof = true;
  refind = Refind::None;
  ClearRecord();
}

void TableImpl::DoFirst() {
  need_first = false;
  refind = Refind::None;
  if (view_stale) BuildView();
  if (GoTo(0)) {
    bof = true;
    eof = false;
  } else {
    SetEmptyPosition();
  }
}

void TableImpl::RebuildKeepingCursor(Refind mode) {
  if (refind == Refind::None) pos_before_refind = pos;
  if (refind == Refind::None || mode == Refind::First) refind = mode;
  BuildView();
}

void TableImpl::ResolveCursor() {
  if (refind == Refind::None) return;
  const Refind mode = refind;
  std::optional<size_t> p;
  if (rid != 0) p = FindInView(rid);
  if (mode == Refind::First) {
    // The row is read again, as a refreshed view shows it now.
    if (p && GoTo(*p)) {
      bof = eof = false;
    } else {
      DoFirst();
    }
    return;
  }
  refind = Refind::None;
  pos = p ? static_cast<long>(*p) : std::max(-1L, pos_before_refind - 1);
}

void TableImpl::Sync() {
  if (!IsOpenNow()) return;
  if (need_first) {
    DoFirst();
    return;
  }
  if (view_stale) RebuildKeepingCursor(Refind::Before);
  ResolveCursor();
}

void TableImpl::SyncForReader() {
  if (!view_stale) return;
  if (need_first) {
    BuildView();
  } else {
    RebuildKeepingCursor(Refind::Before);
  }
}

void TableImpl::RequireBrowse(const char* what) {
  if (state == Table::State::Edit || state == Table::State::Insert)
    throw Error(std::string(what) + " nicht möglich: Tabelle " + name + " wird gerade bearbeitet");
}

}  // namespace mrw::db
