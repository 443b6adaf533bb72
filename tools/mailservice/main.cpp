// mailservice: a stand-in for the host's local mail service. It serves the mail pipe in
// the user's runtime folder, holds the mail program's identifier while it runs (so the
// wizard does not start a second one) and answers every request. A mail whose account
// names an SMTP server is queued and delivered over SMTP; any other is written into an
// outbox folder as an RFC 5322 message. Installed as "helvix2.exe" in the folder the
// registry stand-in names, it is what the wizard starts when no mail program runs.
//
// Unless told to stay in the foreground it detaches from whoever started it: its own
// session, no terminal, its output into the delivery log. A caller that reads the
// starter's output through a pipe would otherwise wait for the service to end.
// Ends cleanly on SIGTERM or SIGINT; `mailservice --stop` sends that to the running one.
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "delivery/mail_queue.h"
#include "delivery/send_mail.h"
#include "foundation/errors.h"
#include "service.h"
#include "stop.h"

namespace {

std::atomic<bool> g_stop{false};

extern "C" void OnSignal(int) { g_stop = true; }

const char* kUsage =
    "Aufruf: mailservice [--socket-dir ORDNER] [--outbox ORDNER] [--data ORDNER] [--pipe NAME]\n"
    "                    [--mode normal|slow|never-reply|refuse] [--delay MS] [--foreground]\n"
    "                    [--ca-file DATEI] [--retry-pause MS] [--retry-pause-max MS]\n"
    "                    [--give-up-after MS] [--hold]\n"
    "       mailservice --stop [--socket-dir ORDNER]\n"
    "\n"
    "Ohne --stop startet der Dienst und löst sich vom Terminal; ein Versand startet ihn von\n"
    "selbst, wenn keiner läuft.\n"
    "\n"
    "  --stop        den laufenden Dienst beenden (angenommene Mails bleiben in der\n"
    "                Warteschlange für den nächsten Start)\n"
    "  --socket-dir  Ordner des Pipe-Sockets und der Sperrdatei (Standard: Laufzeitordner)\n"
    "  --outbox      Ordner für Mails von Konten ohne SMTP-Server (Standard: $QM_MAIL_OUTBOX,\n"
    "                sonst ~/.local/share/quillmar/outbox)\n"
    "  --data        Ordner der Warteschlange (queue/, failed/) und des Zustellprotokolls\n"
    "                delivery.log (Standard: $QM_MAIL_DATA, sonst ~/.local/share/quillmar/mail)\n"
    "  --foreground  im Vordergrund bleiben und das Protokoll auch auf stderr schreiben\n"
    "  --ca-file     Zertifikate (PEM), denen statt der System-CAs vertraut wird\n"
    "  --retry-pause erste Pause nach einem vorübergehenden Fehler (Standard: 60000; sie\n"
    "                verdoppelt sich bis --retry-pause-max, Standard: 3600000)\n"
    "  --give-up-after  so lange wird es versucht (Standard: 172800000, zwei Tage)\n"
    "  --hold        Mails nur annehmen und in der Warteschlange halten, nichts zustellen\n"
    "  --pipe        Name der Pipe (Standard: QML-MAILLOCALSERVICE)\n"
    "  --mode        normal: sofort antworten; slow: nach --delay ms antworten;\n"
    "                never-reply: nie antworten; refuse: Verbindung sofort beenden\n"
    "  --delay       Wartezeit im Modus slow (Standard: 3000)\n";

std::string DefaultOutbox() {
  if (const char* outbox = std::getenv("QM_MAIL_OUTBOX"); outbox && *outbox) return outbox;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return std::string(data) + "/quillmar/outbox";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/quillmar/outbox";
  return "/tmp/quillmar-outbox";
}

// Its own session (no terminal's signals), standard input from /dev/null, standard output
// and error into the delivery log.
void Detach(const mailservice::DeliveryLog& log) {
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDIN_FILENO);
    ::close(null);
  }
  const int target = log.Handle() >= 0 ? log.Handle() : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (target >= 0) {
    ::dup2(target, STDOUT_FILENO);
    ::dup2(target, STDERR_FILENO);
    if (target != log.Handle()) ::close(target);
  }
  ::setsid();
}

}  // namespace

int main(int argc, char** argv) {
  mailservice::Options options;
  options.pipeName = mrw::delivery::kMailPipeName;
  options.outbox = DefaultOutbox();
  bool foreground = false;
  bool stop = false;
  for (int n = 1; n < argc; ++n) {
    const std::string arg = argv[n];
    auto value = [&]() -> std::string {
      if (n + 1 >= argc) {
        std::cerr << "mailservice: " << arg << " braucht einen Wert\n" << kUsage;
        std::exit(2);
      }
      return argv[++n];
    };
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--socket-dir") {
      options.socketFolder = value();
    } else if (arg == "--outbox") {
      options.outbox = value();
    } else if (arg == "--pipe") {
      options.pipeName = value();
    } else if (arg == "--data") {
      options.dataFolder = value();
    } else if (arg == "--ca-file") {
      options.smtp.caFile = value();
    } else if (arg == "--hold") {
      options.hold = true;
    } else if (arg == "--foreground") {
      foreground = true;
    } else if (arg == "--stop") {
      stop = true;
    } else if (arg == "--delay" || arg == "--retry-pause" || arg == "--retry-pause-max" || arg == "--give-up-after") {
      std::chrono::milliseconds ms;
      try {
        ms = std::chrono::milliseconds(std::stol(value()));
      } catch (const std::exception&) {
        std::cerr << "mailservice: " << arg << " braucht eine Zahl\n";
        return 2;
      }
      if (arg == "--delay") options.delay = ms;
      else if (arg == "--retry-pause") options.pauses.firstPause = ms;
      else if (arg == "--retry-pause-max") options.pauses.longestPause = ms;
      else options.pauses.giveUpAfter = ms;
    } else if (arg == "--mode") {
      const std::string mode = value();
      if (mode == "normal") options.mode = mailservice::Mode::Normal;
      else if (mode == "slow") options.mode = mailservice::Mode::Slow;
      else if (mode == "never-reply") options.mode = mailservice::Mode::NeverReply;
      else if (mode == "refuse") options.mode = mailservice::Mode::Refuse;
      else {
        std::cerr << "mailservice: unbekannter Modus " << mode << "\n" << kUsage;
        return 2;
      }
    } else {
      std::cerr << "mailservice: unbekannte Option " << arg << "\n" << kUsage;
      return 2;
    }
  }

  if (stop) return mailservice::StopRunningService(options.socketFolder, std::cout, std::cerr);

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  std::string logPath;
  try {
    if (options.dataFolder.empty()) options.dataFolder = mrw::delivery::DefaultMailDataFolder();
    logPath = mrw::delivery::MailQueue(options.dataFolder).LogPath();  // makes the private folders
  } catch (const std::exception& e) {
    std::cerr << "mailservice: " << e.what() << "\n";
    return 1;
  }
  mailservice::DeliveryLog log(logPath, foreground);
  if (!foreground) Detach(log);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int code = 1;
  try {
    code = mailservice::RunService(options, log, g_stop);
  } catch (const std::exception& e) {
    log.Write(e.what());
  }
  curl_global_cleanup();
  return code;
}
