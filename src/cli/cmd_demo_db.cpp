// mrw demo-db: makes a demo host database folder.
#include <iostream>
#include <limits>

#include "cli/command.h"
#include "delivery/account_setup.h"
#include "export/demo_host_database.h"
#include "foundation/dates.h"

namespace mrw::cli {
namespace {

long long ParseNumber(const std::string& option, const std::string& text, long long min, long long max) {
  size_t used = 0;
  long long v = 0;
  try {
    v = std::stoll(text, &used, 10);
  } catch (const std::exception&) {
    used = 0;
  }
  // Both failure paths end here: std::stoll throws on text with no digits or out of long long
  // range, and the catch sets used to 0. A partial parse is also rejected, because used then stops
  // short of the text's length. For example, "12x" gives used 2 against size 3. Leading whitespace
  // is skipped by stoll and counted in used, so " 5" is accepted.
  if (used == 0 || used != text.size() || v < min || v > max) {
    throw UsageError("--" + option + " braucht eine ganze Zahl von " + std::to_string(min) + " bis " +
                     std::to_string(max) + ", nicht \"" + text + "\"");
  }
  return v;
}

int Run(const std::vector<std::string>& args) {
  ParsedArgs parsed = ParseArgs(args, {"orders", "seed", "today", "server"});
  if (parsed.positional.size() != 1) throw UsageError("genau ein ORDNER erwartet");
  DemoDatabaseOptions options;
  // The upper bound 10000000 fits in an int, so the cast cannot overflow.
  if (auto v = parsed.Value("orders")) options.orders = static_cast<int>(ParseNumber("orders", *v, 0, 10000000));
  if (auto v = parsed.Value("seed")) {
    // The minimum of 0 keeps the cast to uint64_t from wrapping. As a result, seeds above the long
    // long maximum cannot be given.
    options.seed = static_cast<uint64_t>(ParseNumber("seed", *v, 0, std::numeric_limits<long long>::max()));
  }
  if (auto v = parsed.Value("today")) {
    auto d = ParseDateText(*v);
    if (!d) throw UsageError("--today braucht ein Datum TT.MM.JJJJ, nicht \"" + *v + "\"");
    options.today = *d;
  }
  if (auto v = parsed.Value("server")) {
    // find_first_not_of returns npos both for an empty value and for one made only of blanks and
    // tabs, so both are refused.
    if (v->find_first_not_of(" \t") == std::string::npos) throw UsageError("--server braucht eine Verbindungsangabe");
    options.server = *v;
  }
  // Options that were not given keep the defaults of DemoDatabaseOptions.
  DemoDatabaseSummary s = CreateDemoHostDatabase(parsed.positional[0], options);
  // One sender account without SMTP server: its mails land in the mail service's outbox
  // until `mrw mail-account DIR demo --server ...` points it at a mail server.
  delivery::AccountChanges demo;
  demo.displayName = "Demo";
  demo.senderAddress = "demo@example.org";
  demo.senderName = "Marrowby Demo";
  // The account is set in the same folder that was just filled.
  delivery::SetAccount(parsed.positional[0], "demo", demo);
  // The server part is printed only when --server set options.server to a non-blank value.
  std::cout << s.orders << " Aufträge, " << s.addresses << " Adressen (" << s.orders_without_address
            << " Aufträge ohne Adresse), " << s.letter_files << " Briefdateien, " << s.attachment_folders
            << " Anhangordner in " << parsed.positional[0]
            << (options.server.empty() ? "" : ", Tabellen auf dem Server " + options.server) << "\n";
  return 0;
}

// Registers Run under the name "demo-db", together with its one-line description and its help
// text.
MRW_COMMAND(Command{
    "demo-db",
    "eine Demo-Datenbank anlegen",
    "Aufruf: mrw demo-db ORDNER [--orders N] [--seed S] [--today TT.MM.JJJJ] [--server VERBINDUNG]\n"
    "\n"
    "Legt in ORDNER (angelegt, wenn er fehlt) eine Datenbank zum Ausprobieren des Assistenten\n"
    "an: Auftraege.ADT, Adressen.ADT, setup.ADT, Briefdateien und Anhangordner, und das\n"
    "Absenderkonto \"demo\" (demo@example.org, ohne SMTP-Server; siehe mrw mail-account).\n"
    "  --orders N   Zahl der Aufträge (Vorgabe 2000)\n"
    "  --seed S     Startwert des Zufallsgenerators; derselbe ergibt dieselbe Datenbank\n"
    "               (Vorgabe 1)\n"
    "  --today D    das Datum, um das die Aufträge liegen (Vorgabe: heute)\n"
    "  --server V   die drei Tabellen auf den PostgreSQL-Server V legen (eine libpq-\n"
    "               Verbindungsangabe wie \"host=dbhost dbname=marrowby\" oder\n"
    "               \"service=office\") und ihn in ORDNER/marrowby_setup/SERVER.INI nennen;\n"
    "               alles andere bleibt in ORDNER. mrw query, schema und export finden die\n"
    "               Tabellen dann dort.\n"
    "ORDNER darf noch keine Datenbank enthalten.\n",
    Run,
});

}  // namespace
}  // namespace mrw::cli
