// The wizard window on a 100,000-order host database against a plain QTableView over a
// QSqlQueryModel (Qt's SQLite driver) in the same run. The peer's table holds every order
// row with the grid's five columns plus POT and Status, indexed like the host on Date and
// ID_ORDER; for each step it runs the nearest SQL (the date range, the base filter and the
// type and status boxes as a WHERE, the title click as an ORDER BY):
//   1. start to the first painted grid: window and controller made, the start message
//      processed (today's orders), the grid painted; the peer opens its database, runs its
//      query and shows and paints its view;
//   2. a click on the title "Datum" of a 31-day view ("30Tage") until the grid is painted;
//   3. scrolling a view of every order (a range over all dates, every type box ticked; the
//      base filter still keeps types 1 and 5 out, and the boxes take status 0 and 2 only)
//      from the top to the last row as a dragged scroll bar would fetch, painted at the end;
//   4. marking 1,000 rows by Ctrl+click (the peer: its selection model, by Ctrl+click).
// Goals: each time <= 1.5 x the peer; peak memory (VmHWM) after the window scrolled the whole
// view <= 150 MB. Every time is the median of a few runs after one untimed warm-up run, the
// window and the peer taking turns.
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
//
// usage: bench_gui [--orders N] [--runs N] [--only STEP] [--keep]
#include <QApplication>
#include <QHeaderView>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/field.h"
#include "db/table.h"
#include "foundation/dates.h"
#include "gui/app_hooks.h"
#include "gui/date_field.h"
#include "gui/main_window.h"
#include "gui/order_grid.h"
#include "gui/orders_model.h"
#include "selection/order_marks.h"
#include "selection/type_filter.h"
#include "shell/clock.h"
#include "shell/controller.h"

namespace fs = std::filesystem;
using namespace mrw;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kRatioGoal = 1.5;
constexpr double kMemoryGoalMb = 150;
constexpr int kMarks = 1000;
const char* const kPeerConnection = "peer";

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

std::string Quote(const std::string& s) { return "'" + s + "'"; }

double StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::string(key).size());
  return 0;
}

// Sets the peak (VmHWM) back to the current size, so a later peak belongs to what ran since.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Counts the paint events a widget gets; `ready` (when set) decides which of them count.
class PaintProbe final : public QObject {
 public:
  explicit PaintProbe(QWidget* widget) : widget_(widget) { widget_->installEventFilter(this); }
  ~PaintProbe() override { widget_->removeEventFilter(this); }

  void Arm(std::function<bool()> ready = {}) {
    painted_ = false;
    ready_ = std::move(ready);
  }
  // Lets events through until a counting paint event was delivered (and so painted).
  void Wait(const char* what) {
    const auto limit = Clock::now() + std::chrono::seconds(60);
    while (!painted_) {
      QApplication::processEvents();
      if (Clock::now() > limit) Fail(std::string("no paint within 60 s: ") + what);
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && event->type() == QEvent::Paint && (!ready_ || ready_())) painted_ = true;
    return false;
  }

 private:
  QWidget* widget_;
  bool painted_ = false;
  std::function<bool()> ready_;
};

struct Figures {
  const char* what;
  double ours;
  double peer;
};

void Report(const Figures& f, long long view_rows) {
  const double ratio = f.ours / f.peer;
  std::printf("%-44s window %9.1f ms   peer %9.1f ms   ratio %5.2f   goal <= %.1f %s   (view: %lld rows)\n", f.what,
              f.ours, f.peer, ratio, kRatioGoal, ratio <= kRatioGoal ? "ok" : "MISSED", view_rows);
  std::fflush(stdout);
}

// One side of a comparison: `prepare` runs untimed before each timed run. What a run left
// for the event loop (work a window does once it has drawn) runs untimed after it, so that
// it does not fall into the other side's time.
struct Side {
  std::function<void()> prepare;
  std::function<void()> timed;

  double Once() const {
    if (prepare) prepare();
    const auto start = Clock::now();
    timed();
    const double ms = Ms(Clock::now() - start);
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    return ms;
  }
};

// The medians of `runs` runs of each side, the sides taking turns run by run so that a
// change in the machine's load meets both alike. The caller runs the warm-ups.
Figures Medians(const char* what, int runs, const Side& ours, const Side& peer) {
  std::vector<double> a, b;
  for (int i = 0; i < runs; ++i) {
    a.push_back(ours.Once());
    b.push_back(peer.Once());
  }
  return {what, Median(a), Median(b)};
}

// One untimed warm-up run of each side, then the medians.
Figures Compare(const char* what, int runs, const Side& ours, const Side& peer) {
  ours.Once();
  peer.Once();
  return Medians(what, runs, ours, peer);
}

QString IsoDate(DateTime d) {
  const YMD ymd = DecodeDate(d);
  return QString::asprintf("%04d-%02d-%02d", ymd.year, ymd.month, ymd.day);
}

// --- the peer -----------------------------------------------------------------------------

// Copies every order row of the host table (grid columns, POT, Status) into a plain SQLite
// file with the host's Date and ID_ORDER orders as indexes.
void WritePeerTable(const std::string& host_folder, const std::string& peer_file) {
  db::Connection connection;
  connection.SetPath(host_folder);
  connection.Open();
  db::Table orders(connection, "Auftraege.ADT");
  orders.Open();
  const char* names[] = {"ID_ORDER", "Typ", "Date", "KNR", "AdressName", "POT", "Status"};
  std::vector<size_t> fields;
  for (const char* n : names) {
    const int i = orders.FieldIndex(n);
    if (i < 0) Fail(std::string("host table without field ") + n);
    fields.push_back(static_cast<size_t>(i));
  }
  QSqlDatabase peer = QSqlDatabase::addDatabase("QSQLITE", "peer-writer");
  {
    peer.setDatabaseName(QString::fromStdString(peer_file));
    if (!peer.open()) Fail("peer database: " + peer.lastError().text().toStdString());
    QSqlQuery q(peer);
    q.exec("CREATE TABLE orders (ID_ORDER INTEGER, Typ TEXT, Date TEXT, KNR TEXT, AdressName TEXT, POT INTEGER, "
           "Status INTEGER)");
    peer.transaction();
    q.prepare("INSERT INTO orders VALUES (?, ?, ?, ?, ?, ?, ?)");
    const size_t n = orders.ViewRows(SIZE_MAX);
    for (size_t i = 0; i < n; ++i) {
      const auto values = orders.ReadRow(orders.ViewBookmark(i), fields);
      if (!values) continue;
      for (size_t k = 0; k < fields.size(); ++k) {
        const db::Value& v = (*values)[k];
        QVariant bound;
        if (db::IsNull(v)) {
          bound = QVariant();
        } else if (k == 2) {
          bound = IsoDate(db::ValueAsDate(orders.Fields()[fields[k]].type, v, "Date"));
        } else if (const auto* i64 = std::get_if<int64_t>(&v)) {
          bound = static_cast<qlonglong>(*i64);
        } else if (const auto* d = std::get_if<double>(&v)) {
          bound = *d;
        } else {
          bound = QString::fromStdString(db::ValueAsString(orders.Fields()[fields[k]].type, v));
        }
        q.bindValue(static_cast<int>(k), bound);
      }
      if (!q.exec()) Fail("peer insert: " + q.lastError().text().toStdString());
    }
    peer.commit();
    q.exec("CREATE INDEX orders_date ON orders (Date DESC)");
    q.exec("CREATE INDEX orders_id ON orders (ID_ORDER DESC)");
    peer.close();
  }
  peer = QSqlDatabase();
  QSqlDatabase::removeDatabase("peer-writer");
}

// The WHERE of a view: base filter, date range and the type and status boxes as they stand.
QString PeerWhere(const selection::TypeFilter& types, DateTime begin, DateTime end) {
  QStringList finished, unfinished;
  for (int row = 1; row <= selection::kTypeRows; ++row) {
    const QString code = QString::number(selection::TypeCodeOfRow(row));
    if (types.Checked(selection::TypeColumn::Finished, row)) finished << code;
    if (types.Checked(selection::TypeColumn::Unfinished, row)) unfinished << code;
  }
  QStringList boxes;
  if (!finished.isEmpty()) boxes << "((POT & 127) IN (" + finished.join(",") + ") AND (Status & 255) = 2)";
  if (!unfinished.isEmpty()) boxes << "((POT & 127) IN (" + unfinished.join(",") + ") AND (Status & 255) = 0)";
  if (boxes.isEmpty()) boxes << "0";
  return QString("POT <> 1 AND POT <> 5 AND Date BETWEEN '%1' AND '%2' AND (%3)")
      .arg(IsoDate(begin), IsoDate(end), boxes.join(" OR "));
}

QString PeerSql(const QString& where, const QString& order_by = {}) {
  QString sql = "SELECT ID_ORDER, Typ, Date, KNR, AdressName FROM orders WHERE " + where;
  if (!order_by.isEmpty()) sql += " ORDER BY " + order_by;
  return sql;
}

// A plain grid over the peer table: one connection, one query model, one table view.
class PeerGrid {
 public:
  PeerGrid(const std::string& file, QSize size) {
    db_ = QSqlDatabase::addDatabase("QSQLITE", kPeerConnection);
    db_.setDatabaseName(QString::fromStdString(file));
    if (!db_.open()) Fail("peer database: " + db_.lastError().text().toStdString());
    model_ = std::make_unique<QSqlQueryModel>();
    view_ = std::make_unique<QTableView>();
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(18);
    view_->resize(size);
    probe_ = std::make_unique<PaintProbe>(view_->viewport());
  }
  ~PeerGrid() {
    probe_.reset();
    view_.reset();
    model_.reset();
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(kPeerConnection);
  }

  // A new query shown (the model set on first use), painted.
  void Query(const QString& sql) {
    probe_->Arm();
    model_->setQuery(sql, db_);
    if (model_->lastError().isValid()) Fail("peer query: " + model_->lastError().text().toStdString());
    if (!view_->model()) view_->setModel(model_.get());
    if (!view_->isVisible()) view_->show();
    probe_->Wait("peer query");
  }
  // The rows a WHERE selects (to say how large a view was).
  long long Count(const QString& where) {
    QSqlQuery q(db_);
    if (!q.exec("SELECT COUNT(*) FROM orders WHERE " + where) || !q.next()) Fail("peer count failed");
    return q.value(0).toLongLong();
  }
  QTableView& view() { return *view_; }
  QSqlQueryModel& model() { return *model_; }
  PaintProbe& probe() { return *probe_; }

 private:
  QSqlDatabase db_;
  std::unique_ptr<QSqlQueryModel> model_;
  std::unique_ptr<QTableView> view_;
  std::unique_ptr<PaintProbe> probe_;
};

// --- the window ---------------------------------------------------------------------------

struct Session {
  std::string host;
  std::string scratch;
  shell::FixedClock clock{EncodeDate(2024, 4, 3) + 0.6};
};

class Window {
 public:
  explicit Window(Session& s) {
    window_ = std::make_unique<gui::MainWindow>();
    shell::ControllerOptions options;
    options.program_folder = s.scratch + "/program/";
    options.work_folder = s.scratch + "/work/";
    options.out_dir_override = s.scratch + "/out";
    controller_ = std::make_unique<shell::Controller>(*window_, s.clock, std::vector<std::string>{s.host, "1", "12340"},
                                                      options);
    window_->Attach(*controller_);
    grid_ = window_->findChild<gui::OrderGrid*>("DBGrid_ORDERSMRWX");
    if (!grid_) Fail("no order grid");
    probe_ = std::make_unique<PaintProbe>(grid_->viewport());
  }
  ~Window() {
    probe_.reset();
    window_.reset();
    controller_.reset();
    QApplication::processEvents();
  }

  // Shows the window and waits for the grid painted after the deferred start.
  void ShowStarted() {
    probe_->Arm([this] { return window_->windowTitle().startsWith("Auftrag-Export"); });
    window_->show();
    probe_->Wait("start");
  }
  // Runs a user action and waits for the grid painted after it.
  void Painted(const char* what, const std::function<void()>& action) {
    probe_->Arm();
    action();
    probe_->Wait(what);
  }
  void ClickButton(const char* name) {
    auto* b = window_->findChild<QToolButton*>(name);
    if (!b) Fail(std::string("no button ") + name);
    QTest::mouseClick(b, Qt::LeftButton);
  }
  void ClickTitle(int section) {
    QHeaderView* h = grid_->horizontalHeader();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2));
  }
  gui::DateField* DateEdit(const char* name) {
    auto* e = window_->findChild<gui::DateField*>(name);
    if (!e) Fail(std::string("no date edit ") + name);
    return e;
  }
  DateTime EditDate(const char* name) {
    const QDate d = DateEdit(name)->date();
    return EncodeDate(d.year(), d.month(), d.day());
  }
  QString Where() {
    return PeerWhere(controller_->type_filter(), EditDate("dcdatebegin"), EditDate("dcdateend"));
  }

  shell::Controller& controller() { return *controller_; }
  gui::OrderGrid& grid() { return *grid_; }
  gui::OrdersModel& model() { return *window_->ordersModel(); }
  PaintProbe& probe() { return *probe_; }

 private:
  std::unique_ptr<gui::MainWindow> window_;
  std::unique_ptr<shell::Controller> controller_;
  gui::OrderGrid* grid_ = nullptr;
  std::unique_ptr<PaintProbe> probe_;
};

// Scrolls a view to its last row the way a dragged scroll bar fetches: to the bottom, let
// the view lay out the rows it got, again until the model has no more; returns the rows.
int ScrollToEnd(QTableView& view, PaintProbe& probe) {
  QAbstractItemModel* m = view.model();
  int stalled = 0;
  for (int last = -1; m->canFetchMore({});) {
    view.scrollToBottom();
    QApplication::processEvents();
    const int rows = m->rowCount();
    stalled = rows == last ? stalled + 1 : 0;
    if (stalled > 10000) Fail("scrolling fetches no more rows");
    last = rows;
  }
  probe.Arm();
  view.scrollToBottom();
  view.viewport()->update();
  probe.Wait("scrolled to the end");
  return m->rowCount();
}

void FetchRows(QAbstractItemModel& m, int rows) {
  while (m.rowCount() < rows && m.canFetchMore({})) m.fetchMore({});
  if (m.rowCount() < rows) Fail("the view holds fewer than " + std::to_string(rows) + " rows");
}

// Ctrl+clicks rows 0..n-1 one after another, each scrolled into view first, and lets the
// view repaint after each click as a user would see it.
void CtrlClickRows(QTableView& view, PaintProbe& probe, int n) {
  for (int r = 0; r < n; ++r) {
    const QModelIndex index = view.model()->index(r, 1);
    view.scrollTo(index);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, view.visualRect(index).center());
    QApplication::processEvents();
  }
  probe.Arm();
  view.viewport()->update();
  probe.Wait("marked");
}

int Shell(const std::string& cmd) {
  const int st = std::system(cmd.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int Run(int orders, int runs, int only, bool keep) {
  auto step = [only](int n) { return only == 0 || only == n; };
  std::string tmpl = (fs::temp_directory_path() / "mrw-bench-gui-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) Fail("no temporary folder");
  Session s;
  s.host = tmpl + "/db/";
  s.scratch = tmpl;
  const std::string peer_file = tmpl + "/peer.sqlite";
  struct Cleanup {
    std::string dir;
    bool keep;
    ~Cleanup() {
      std::error_code ec;
      if (!keep) fs::remove_all(dir, ec);
    }
  } cleanup{tmpl, keep};

  auto made = Clock::now();
  if (Shell(Quote(MRW_BIN) + " demo-db " + Quote(s.host) + " --orders " + std::to_string(orders) +
            " --seed 7 --today 03.04.2024 >/dev/null") != 0)
    Fail("mrw demo-db failed");
  std::printf("host database: %d orders (%.1f s)\n", orders, Ms(Clock::now() - made) / 1000);
  made = Clock::now();
  WritePeerTable(s.host, peer_file);
  std::printf("peer table: every order row in %s (%.1f s)\n", peer_file.c_str(), Ms(Clock::now() - made) / 1000);
  std::printf("median of %d runs after one warm-up run each\n", runs);
  std::fflush(stdout);

  std::vector<Figures> figures;
  QSize grid_size(415, 230);
  QString today_where;

  // 1. Start to the first painted grid. A run's window or grid is taken down untimed before
  // that side's next run.
  if (step(1)) {
    std::unique_ptr<Window> started;
    std::unique_ptr<PeerGrid> shown;
    Side ours{[&] { started.reset(); },
              [&] {
                started = std::make_unique<Window>(s);
                started->ShowStarted();
              }};
    // The peer's query needs the window's first view; the warm-up run gives it.
    ours.Once();
    grid_size = started->grid().size();
    today_where = started->Where();
    Side peer{[&] { shown.reset(); },
              [&] {
                shown = std::make_unique<PeerGrid>(peer_file, grid_size);
                shown->Query(PeerSql(today_where));
              }};
    peer.Once();
    figures.push_back(Medians("1. start to the first painted grid", runs, ours, peer));
    started.reset();
    Report(figures.back(), shown->Count(today_where));
    shown.reset();
  }

  Window w(s);
  w.ShowStarted();
  PeerGrid p(peer_file, w.grid().size());
  PaintProbe& grid_probe = w.probe();

  // 2. Title click "Datum" on the 31-day view; each run starts from the "Nummer" order.
  if (step(2)) {
    w.Painted("30Tage", [&] { w.ClickButton("fm"); });
    const QString where = w.Where();
    figures.push_back(Compare("2. title click \"Datum\" on the 31-day view", runs,
                              {[&] { w.Painted("Nummer", [&] { w.ClickTitle(0); }); },
                               [&] { w.Painted("Datum", [&] { w.ClickTitle(2); }); }},
                              {[&] { p.Query(PeerSql(where, "ID_ORDER DESC")); },
                               [&] { p.Query(PeerSql(where, "Date DESC")); }}));
    Report(figures.back(), p.Count(where));
  }

  // 3. Every order: a range over all dates and every type box ticked; each run starts from a
  // range change (the view read anew from its first rows). The peaks are taken after each
  // side's warm-up run, the window's before the peer has scrolled at all.
  double peak_mb = 0, peer_peak_mb = 0;
  int view_rows = 0;
  if (step(3)) {
    gui::DateField* begin = w.DateEdit("dcdatebegin");
    gui::DateField* end = w.DateEdit("dcdateend");
    w.Painted("all dates", [&] {
      begin->Take(QDate(1990, 1, 1));
      end->Take(QDate(2099, 12, 31));
    });
    for (int column = 1; column <= 2; ++column)
      for (int row = 1; row <= selection::kTypeRows; ++row) w.controller().editgridCheckBoxClick(column, row, true);
    const QString where = w.Where();
    bool toggle = false;
    int peer_rows = 0;
    const Side ours{[&] {
                      toggle = !toggle;
                      w.Painted("range change", [&] { end->Take(QDate(2099, 12, toggle ? 30 : 31)); });
                    },
                    [&] { view_rows = ScrollToEnd(w.grid(), grid_probe); }};
    const Side peer{[&] { p.Query(PeerSql(where)); }, [&] { peer_rows = ScrollToEnd(p.view(), p.probe()); }};
    ours.Once();
    peak_mb = StatusKb("VmHWM:") / 1024;
    ResetPeak();
    peer.Once();
    peer_peak_mb = StatusKb("VmHWM:") / 1024;
    figures.push_back(Medians("3. scroll every order from top to last row", runs, ours, peer));
    if (peer_rows != view_rows)
      std::printf("note: the window's view holds %d rows, the peer's query %d\n", view_rows, peer_rows);
    Report(figures.back(), view_rows);
  }

  // 4. Marking 1,000 rows of the 31-day view (with the type boxes as step 3 left them) by
  // Ctrl+click; each run starts without marks.
  if (step(4)) {
    w.Painted("30Tage", [&] { w.ClickButton("fm"); });
    const QString where = w.Where();
    figures.push_back(Compare("4. mark 1,000 rows by Ctrl+click", runs,
                              {[&] {
                                 w.Painted("Woche", [&] { w.ClickButton("fw"); });
                                 w.Painted("30Tage", [&] { w.ClickButton("fm"); });
                                 FetchRows(w.model(), kMarks);
                                 if (w.controller().marks().Count() != 0) Fail("marks not cleared by the range change");
                               },
                               [&] {
                                 CtrlClickRows(w.grid(), grid_probe, kMarks);
                                 if (w.controller().marks().Count() != kMarks)
                                   Fail("the window marked " + std::to_string(w.controller().marks().Count()) +
                                        " rows");
                               }},
                              {[&] {
                                 p.Query(PeerSql(where));
                                 FetchRows(p.model(), kMarks);
                               },
                               [&] { CtrlClickRows(p.view(), p.probe(), kMarks); }}));
    if (p.view().selectionModel()->selectedRows().size() != kMarks) Fail("the peer selected the wrong rows");
    Report(figures.back(), p.Count(where));
  }

  if (step(3)) {
    std::printf("peak memory after the window scrolled all %d rows of its view: %.1f MB   goal <= %.0f MB %s\n",
                view_rows, peak_mb, kMemoryGoalMb, peak_mb <= kMemoryGoalMb ? "ok" : "MISSED");
    std::printf("(the peer's own peak while scrolling the same rows: %.1f MB)\n", peer_peak_mb);
  }
  bool all = !step(3) || peak_mb <= kMemoryGoalMb;
  for (const auto& f : figures) all = all && f.ours / f.peer <= kRatioGoal;
  std::printf("goals: %s\n", all ? "all met" : "not all met");
  if (keep) std::printf("files kept in %s\n", tmpl.c_str());
  return 0;
}

}  // namespace

// The offscreen platform says for every window that it cannot pass size hints on.
void DropPlatformChatter(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.contains("propagateSizeHints") || text.startsWith("QStandardPaths:")) return;
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qInstallMessageHandler(DropPlatformChatter);
  QApplication app(argc, argv);
  gui::InstallApplicationHooks();
  int orders = 100000, runs = 5, only = 0;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--orders" && i + 1 < argc) {
      orders = std::atoi(argv[++i]);
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--only" && i + 1 < argc) {
      only = std::atoi(argv[++i]);
    } else if (a == "--keep") {
      keep = true;
    } else {
      std::fprintf(stderr, "usage: bench_gui [--orders N] [--runs N] [--only STEP] [--keep]\n");
      return 2;
    }
  }
  try {
    return Run(orders, runs, only, keep);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_gui: %s\n", e.what());
    return 1;
  }
}
