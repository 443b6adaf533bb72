// One delivery attempt of a queued mail over SMTP (libcurl): implicit TLS on port 465,
// otherwise STARTTLS when the server offers it; with a login, TLS is required so that a
// password never crosses the line in the clear. Certificates are checked against the
// system's CA store (or a CA file the service was given, for test servers).
#pragma once

#include <atomic>
#include <chrono>
#include <string>

#include "delivery/mail_queue.h"

namespace mailservice {

struct SmtpSettings {
  std::string caFile;  // "" = the system's CA store
  std::chrono::seconds connectTimeout{30};
  // An attempt that moves less than one byte per second for this long is given up.
  std::chrono::seconds stallTimeout{120};
};

struct SmtpOutcome {
  enum Kind { Delivered, Temporary, Permanent, Stopped };
  Kind kind = Temporary;
  long code = 0;        // the server's last reply code, 0 when none came
  std::string reply;    // the server's last reply, or what went wrong before one came
};

// The URL an account is reached at: "smtps://server:465" or "smtp://server[:port]".
std::string SmtpUrl(const mrw::delivery::SmtpAccount& account);

// Sends `mail` once. A reply code of 5xx (and a server address curl cannot use) is
// permanent; everything else that fails is worth another attempt. `stop` ends the
// attempt early (Stopped).
SmtpOutcome SendOverSmtp(const mrw::delivery::QueuedMail& mail, const SmtpSettings& settings,
                         const std::atomic<bool>& stop);

}  // namespace mailservice
