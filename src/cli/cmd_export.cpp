// mrw export: a whole export from a host database without a window, through the same
// controller the wizard drives.
#include <charconv>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/command.h"
#include "cli/table_text.h"
#include "foundation/dates.h"
#include "foundation/errors.h"
#include "foundation/folders.h"
#include "foundation/owned_folder.h"
#include "shell/clock.h"
#include "shell/controller.h"
#include "shell/program_start.h"
#include "shell/text_view.h"

namespace mrw::cli {
namespace {

const char kHelp[] =
    "Aufruf: mrw export DATENBANKORDNER [--today TT.MM.JJJJ]\n"
    "                   [--range heute|woche|30tage|TT.MM.JJJJ-TT.MM.JJJJ]\n"
    "                   [--orders N,N,...] [--message TEXT] [--out ORDNER] [--list]\n"
    "                   [--send ADRESSE [--account ID]]\n"
    "        mrw export DATENBANKORDNER --auto AUFTRAG [--today D] [--message T] [--out O]\n"
    "                   [--send ADRESSE [--account ID]]\n"
    "\n"
    "Öffnet die Datenbank in DATENBANKORDNER wie der Assistent, zeigt die Aufträge von heute\n"
    "(\"Heute\") und dann den gewählten Bereich: einen der Bereichsknöpfe oder einen Bereich\n"
    "der beiden Datumsfelder. Es gilt der für die Datenbank gespeicherte Typfilter.\n"
    "\n"
    "  --today D      D als heute nehmen (die Bereiche werden davon berechnet)\n"
    "  --orders N,..  die angezeigten Aufträge mit diesen Auftragsnummern in dieser\n"
    "                 Reihenfolge markieren; nur sie werden exportiert (ohne: jeder\n"
    "                 angezeigte Auftrag)\n"
    "  --message T    T als Nachricht des Absenders hinterlegen (info.rtf); ohne keine\n"
    "  --out O        für diesen Lauf in den Ordner O speichern (nicht gespeichert); ohne\n"
    "                 in den gespeicherten Ausgabeordner oder den Ordner MRW_DATA des\n"
    "                 Schreibtischs\n"
    "  --list         die beiden Statustexte und die angezeigten Aufträge ausgeben (ID,\n"
    "                 ID_ORDER, Typ, Date, KNR, AdressName; durch TAB getrennt), nichts\n"
    "                 exportieren\n"
    "  --send A       das Paket über den Maildienst an A senden statt es zu speichern; A wird\n"
    "                 im Empfängerdialog wie mit seinem Knopf bestätigt (es muss \"@\"\n"
    "                 enthalten) und kommt in die Adressliste der Datenbank\n"
    "  --account ID   vom Konto mit dieser ID senden, in der Kontenauswahl gewählt wie im\n"
    "                 Assistenten (und so gemerkt); ohne das gespeicherte oder erste\n"
    "  --auto AUFTRAG der automatische Modus, wie ihn \"aktuellen Auftrag exportieren\" im\n"
    "                 Programm startet: genau der Auftrag mit dieser Auftragsnummer\n"
    "                 (ID_ORDER) wird gespeichert, wenn \"Nur Speichern\" der Datenbank an\n"
    "                 ist, sonst gesendet (--send gibt dann den Empfänger). Ein fehlender\n"
    "                 Auftrag, eine Rechnung oder Gutschrift oder eine Nummer, die keine\n"
    "                 ganze Zahl ist, wird abgelehnt; welcher Grund es war, steht auf stderr\n"
    "\n"
    "Speichert das Paket und gibt seinen vollen Pfad aus; mit --send den Pfad der Kopie, die\n"
    "der Maildienst bekommt (er löscht sie, sobald er die Mail gespeichert hat). Meldungen\n"
    "gehen als Text nach stderr, statt eines Links dessen Ziel.\n"
    "Rückgabewert 0, wenn das Paket gespeichert ist oder der Maildienst es angenommen hat;\n"
    "1, wenn Export oder Versand scheiterten oder der automatische Modus den Auftrag\n"
    "ablehnte; 2 bei falschen Argumenten.\n";

DateTime ParseDateOption(const std::string& text, const std::string& option) {
  auto d = ParseDateText(text);
  if (!d) throw UsageError("--" + option + ": kein Datum TT.MM.JJJJ: " + text);
  return *d;
}

struct RangeOption {
  shell::RangeButton button = shell::RangeButton::Today;
  std::optional<std::pair<DateTime, DateTime>> edits;
};

RangeOption ParseRange(const std::string& text) {
  RangeOption r;
  if (text == "heute") return r;
  if (text == "woche") {
    r.button = shell::RangeButton::Week;
    return r;
  }
  if (text == "30tage") {
    r.button = shell::RangeButton::Month;
    return r;
  }
  auto dash = text.find('-');
  if (dash == std::string::npos) throw UsageError("--range: heute, woche, 30tage oder TT.MM.JJJJ-TT.MM.JJJJ");
  DateTime begin = ParseDateOption(text.substr(0, dash), "range");
  DateTime end = ParseDateOption(text.substr(dash + 1), "range");
  if (end < begin) throw UsageError("--range: das Ende liegt vor dem Beginn");
  r.button = shell::RangeButton::None;
  r.edits = std::make_pair(begin, end);
  return r;
}

std::vector<int64_t> ParseOrders(const std::string& text) {
  std::vector<int64_t> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    int64_t n = 0;
    auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), n);
    if (item.empty() || ec != std::errc() || end != item.data() + item.size()) {
      throw UsageError("--orders: eine Liste von Auftragsnummern N,N,...: " + text);
    }
    out.push_back(n);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// Text of a field for the listing: as `mrw query` shows texts, null as empty.
std::string ListText(db::Table& table, const char* field) {
  db::Field f = table.FieldByName(field);
  return f.IsNull() ? std::string() : EscapeTabText(f.AsString());
}

void PrintList(shell::Controller& controller, const shell::TextView& view) {
  std::cout << view.StatusText(0) << "\n" << view.StatusText(1) << "\n";
  static const char* const kFields[] = {"ID", "ID_ORDER", "Typ", "Date", "KNR", "AdressName"};
  for (size_t i = 0; i < std::size(kFields); ++i) std::cout << (i ? "\t" : "") << kFields[i];
  std::cout << "\n";
  db::Table& orders = controller.orders();
  for (orders.First(); !orders.Eof(); orders.Next()) {
    for (size_t i = 0; i < std::size(kFields); ++i) {
      std::cout << (i ? "\t" : "") << ListText(orders, kFields[i]);
    }
    std::cout << "\n";
  }
}

// Marks the shown rows with these order numbers, in the order given, as a user marks
// them in the grid. A number that no shown row has is an error: exporting without it
// would hand over something else than was asked for.
void MarkOrders(shell::Controller& controller, const std::vector<int64_t>& numbers) {
  if (numbers.empty()) return;
  // One pass over the view for all numbers: a pass per number would read the view as
  // often as numbers were given.
  std::unordered_map<int64_t, std::vector<db::Bookmark>> rows_of;
  for (int64_t n : numbers) rows_of.try_emplace(n);
  db::Table& orders = controller.orders();
  const int number_field = orders.FieldIndex("ID_ORDER");
  if (number_field < 0) throw Error("Feld ID_ORDER nicht gefunden");
  for (orders.First(); !orders.Eof(); orders.Next()) {
    const db::Field number = orders.FieldAt(static_cast<size_t>(number_field));
    if (number.IsNull()) continue;
    auto it = rows_of.find(number.AsInteger());
    if (it != rows_of.end()) it->second.push_back(orders.GetBookmark());
  }
  for (int64_t n : numbers) {
    const std::vector<db::Bookmark>& rows = rows_of[n];
    if (rows.empty()) {
      throw Error("Auftrag " + std::to_string(n) + " wird im gewählten Bereich nicht angezeigt.");
    }
    for (db::Bookmark b : rows) controller.MarkRow(b);
  }
}

// Selects the account with this ID in the account box as a user picks it there.
void ChooseAccount(shell::Controller& controller, shell::TextView& view, const std::string& id) {
  const auto& items = controller.account_box().items;
  for (size_t n = 0; n < items.size(); ++n) {
    if (items[n].account.accountId == id) {
      view.SetAccountIndex(static_cast<int>(n));
      controller.DCACIndexChange();
      return;
    }
  }
  throw Error("Account \"" + id + "\" ist für diese Datenbank nicht eingerichtet.");
}



// The wizard's refusal says only that the order does not qualify; on the command line
// the user can be told which of the reasons it was.
std::string AutoRefusalReason(const std::string& db_dir, const std::string& order) {
  if (!shell::IsOrderNumberText(order)) return "--auto " + order + ": keine Auftragsnummer (nur Ziffern erlaubt).";
  try {
    OpenedTable opened(db_dir, "Auftraege");
    opened.table.SetFilter("ID_ORDER=" + order);
    opened.table.SetFiltered(true);
    opened.table.First();
    if (opened.table.Eof()) return "--auto " + order + ": Einen Auftrag mit dieser Nummer gibt es nicht.";
    const db::Field type = opened.table.FieldByName("POT");
    return "--auto " + order + ": Der Auftrag ist vom Typ " + (type.IsNull() ? std::string("?") : type.AsString()) +
           " (Rechnung oder Gutschrift); solche Aufträge werden nicht exportiert.";
  } catch (const std::exception& e) {
    // A number the engine cannot compare (too large) matches no order either.
    return "--auto " + order + ": Einen Auftrag mit dieser Nummer gibt es nicht.";
  }
}

// The automatic mode: the start stage decides, saves or sends, and closes the window.
int RunAutomaticMode(const std::string& db_dir, const std::string& order, const ParsedArgs& a,
                     shell::TextView& view, const shell::Clock& clock, shell::ControllerOptions options) {
  // The host's six positions, as its launcher passes them.
  shell::Controller controller(view, clock, {db_dir, shell::ServerKindOf(db_dir), "mrw", order, "", "AUTOMODE"},
                              std::move(options));
  if (auto account = a.Value("account")) {
    // The account must be chosen before the start runs the send: remember it for the
    // database first, as a choice in the wizard would have, then start.
    controller.OpenHostDatabase();
    ChooseAccount(controller, view, *account);
  }
  controller.WMStartup();
  if (controller.auto_mode_state() == shell::amRefused) {
    std::cerr << "mrw export: " << AutoRefusalReason(db_dir, order) << "\n";
    return 1;
  }
  if (controller.auto_mode_state() != shell::amActive) return 1;  // no database
  if (controller.LastSave().saved) {
    std::cout << controller.LastSave().package_path << "\n";
    return 0;
  }
  if (controller.LastSend().taken) {
    std::cout << controller.LastSend().copy_path << "\n";
    return 0;
  }
  if (!controller.OnlySave() && !a.Has("send")) {
    std::cerr << "Für diese Datenbank ist \"Nur Speichern\" aus: der Auftrag wird gesendet, "
                 "dazu fehlt --send ADRESSE.\n";
  }
  return 1;
}

int RunExport(const std::vector<std::string>& args) {
  ParsedArgs a = ParseArgs(args, {"today", "range", "orders", "message", "out", "send", "account", "auto"}, {"list"});
  if (a.positional.size() != 1) throw UsageError("ein Datenbankordner erwartet");
  const std::optional<std::string> recipient = a.Value("send");
  const std::optional<std::string> auto_order = a.Value("auto");
  if (a.Has("account") && !recipient) throw UsageError("--account: nur mit --send");
  // In the automatic mode the database's only-save mode decides between the two.
  if (recipient && a.Has("out") && !auto_order) throw UsageError("--out: ein gesendetes Paket wird nicht gespeichert");
  if (auto_order) {
    for (const char* other : {"range", "orders", "list"}) {
      if (a.Has(other)) throw UsageError(std::string("--") + other + ": nicht mit --auto");
    }
  }
  const std::string db_dir = a.positional[0];
  if (db_dir.empty()) throw UsageError("der Datenbankordner ist leer");

  std::unique_ptr<shell::Clock> clock;
  if (auto today = a.Value("today")) {
    clock = std::make_unique<shell::ShiftedDayClock>(ParseDateOption(*today, "today"));
  } else {
    clock = std::make_unique<shell::SystemClock>();
  }
  RangeOption range = ParseRange(a.ValueOr("range", "heute"));
  std::vector<int64_t> numbers;
  if (auto list = a.Value("orders")) numbers = ParseOrders(*list);

  shell::TextView view(std::cerr, a.Value("message"));
  view.SetRecipient(recipient);
  // The export's own work folder: a run of mrw may happen beside the wizard or beside
  // another run, and the work folder is emptied at the start of every export. Folders of
  // runs that were killed are removed here.
  OwnedTempFolder work(shell::kExportWorkFolderPrefix);
  // A killed wizard's export files go too (its folder is left alone while it runs).
  ClearAbandonedTempFolder("mrw_root");
  shell::ControllerOptions options;
  options.work_folder = work.path();
  if (auto out = a.Value("out")) {
    if (out->empty()) throw UsageError("--out: der Ordner ist leer");
    options.out_dir_override = *out;
  }
  if (auto_order) return RunAutomaticMode(db_dir, *auto_order, a, view, *clock, std::move(options));
  // Positions 1 to 3 as the host passes them: folder, server kind, a release.
  shell::Controller controller(view, *clock, {db_dir, shell::ServerKindOf(db_dir), "mrw"}, std::move(options));
  controller.WMStartup();
  if (view.Closed()) return 1;

  if (range.edits) {
    // As a user would set the edits: never passing through a begin after the end.
    auto [begin, end] = *range.edits;
    if (begin > controller.ranges().EditEnd()) {
      controller.dcdateendChange(end);
      controller.dcdatebeginChange(begin);
    } else {
      controller.dcdatebeginChange(begin);
      controller.dcdateendChange(end);
    }
  } else if (range.button == shell::RangeButton::Week) {
    controller.fwClick();
  } else if (range.button == shell::RangeButton::Month) {
    controller.fmClick();
  }

  if (a.Has("list")) {
    PrintList(controller, view);
    return 0;
  }
  MarkOrders(controller, numbers);
  if (controller.orders().IsEmpty()) {
    std::cerr << view.StatusText(1) << "\n";
    return 1;
  }
  if (recipient) {
    if (controller.OnlySave()) {
      throw Error("Für diese Datenbank ist \"Nur Speichern\" eingeschaltet: es wird nichts versendet.");
    }
    if (auto account = a.Value("account")) ChooseAccount(controller, view, *account);
    // The copy in the send folder is the mail service's: it removes it once the mail is
    // stored; one it never took goes with the wizard's clean-up once it is old.
    controller.fbsendClick();
    if (!controller.LastSend().taken) return 1;
    std::cout << controller.LastSend().copy_path << "\n";
    return 0;
  }
  controller.fbsaveClick();
  if (!controller.LastSave().saved) return 1;
  std::cout << controller.LastSave().package_path << "\n";
  return 0;
}

MRW_COMMAND(Command{"export", "Aufträge einer Datenbank in ein Transferpaket exportieren", kHelp, RunExport});

}  // namespace
}  // namespace mrw::cli
