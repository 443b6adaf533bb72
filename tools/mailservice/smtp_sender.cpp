/*
 * Makes one SMTP delivery attempt for a queued mail with a single libcurl easy handle.
 * SendOverSmtp builds the recipient list and sets the handle up. ReadMessage then streams the
 * stored message bytes, OnDebug keeps the server's last reply, and OnProgress aborts the attempt
 * once `stop` is set. After curl_easy_perform, the curl result, the reply code and the kept reply
 * together decide whether the mail was delivered, refused for good, is worth retrying, or was
 * stopped.
 */
#include "smtp_sender.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace mailservice {
namespace {

// Read cursor over the message: `done` counts the bytes already handed to curl and never exceeds
// the message size.
struct Upload {
  const std::string* bytes;
  size_t done = 0;
};

// Copies at most one buffer's worth from the cursor on. Returning 0 once `done` reaches the size
// ends the upload.
size_t ReadMessage(char* buffer, size_t size, size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  const size_t n = std::min(size * count, upload->bytes->size() - upload->done);
  std::memcpy(buffer, upload->bytes->data() + upload->done, n);
  upload->done += n;
  return n;
}

// Collects the server's replies. Only what the server says is kept: our own commands
// (the login among them) never reach this text.
struct Transcript {
  std::string current;
  std::string lastReply;
};

// Only CURLINFO_HEADER_IN, the lines the server sends, is looked at. Lines of one multi-line reply
// are joined with " / ", so "250-host" then "250 OK" leaves lastReply as "250-host / 250 OK".
int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  if (type != CURLINFO_HEADER_IN) return 0;
  auto* transcript = static_cast<Transcript*>(user);
  std::string line(data, size);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (!transcript->current.empty()) transcript->current += " / ";
  transcript->current += line;
  // "250-..." continues a reply, "250 ..." ends it.
  if (line.size() < 4 || line[3] != '-') {
    transcript->lastReply = std::move(transcript->current);
    transcript->current.clear();
  }
  return 0;
}

// A nonzero return makes curl abort the transfer with CURLE_ABORTED_BY_CALLBACK.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using List = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

}  // namespace

std::string SmtpUrl(const mrw::delivery::SmtpAccount& account) {
  // An IPv6 literal needs brackets in a URL.
  const std::string host = !account.server.empty() && account.server.find(':') != std::string::npos && account.server.front() != '['
                               ? "[" + account.server + "]"
                               : account.server;
  if (account.port == "465") return "smtps://" + host + ":465";
  return "smtp://" + host + (account.port.empty() ? "" : ":" + account.port);
}

SmtpOutcome SendOverSmtp(const mrw::delivery::QueuedMail& mail, const SmtpSettings& settings,
                         const std::atomic<bool>& stop) {
  SmtpOutcome outcome;
  Easy curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    outcome.reply = "libcurl kann nicht gestartet werden";
    return outcome;
  }
  List recipients(nullptr, curl_slist_free_all);
  for (const auto& address : mail.recipients) {
    // curl_slist_append returns the head of the grown list, or null on failure and then leaves the
    // old list intact. So the unique_ptr lets go of the old head before taking the new one, and on
    // failure it still frees the old list.
    curl_slist* grown = curl_slist_append(recipients.get(), address.c_str());
    if (!grown) {
      outcome.reply = "Kein Speicher für die Empfängerliste";
      return outcome;
    }
    recipients.release();
    recipients.reset(grown);
  }

  Upload upload{&mail.message};
  Transcript transcript;
  char error[CURL_ERROR_SIZE] = "";
  const std::string url = SmtpUrl(mail.smtp);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, mail.from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadMessage);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(mail.message.size()));
  const bool login = !mail.smtp.user.empty();
  if (login) {
    curl_easy_setopt(c, CURLOPT_USERNAME, mail.smtp.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, mail.smtp.password.c_str());
  }
  // STARTTLS when offered; a login must not go out unencrypted, so then it is a must.
  curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(login ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings.caFile.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.connectTimeout.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stallTimeout.count()));
  // Keeps curl from using signals for its timeouts, as this call may run on a thread of the
  // service.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);  // the replies reach OnDebug only so
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, OnDebug);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &transcript);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&stop));

  const CURLcode result = curl_easy_perform(c);
  // When no reply came, for example because the connection failed, the code stays 0.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &outcome.code);
  if (result == CURLE_OK) {
    outcome.kind = SmtpOutcome::Delivered;
    outcome.reply = transcript.lastReply;
    return outcome;
  }
  // Stopped is reported only while `stop` is set. Any other abort falls through to the failure
  // handling below.
  if (result == CURLE_ABORTED_BY_CALLBACK && stop) {
    outcome.kind = SmtpOutcome::Stopped;
    outcome.reply = "Abgebrochen: der Maildienst wird beendet";
    return outcome;
  }
  // The error buffer is more specific than curl_easy_strerror when curl filled it.
  const std::string what = *error ? error : curl_easy_strerror(result);
  // The server's own words where it refused; curl's where no reply explains it.
  outcome.reply = outcome.code >= 400 && !transcript.lastReply.empty() ? transcript.lastReply : what;
  // A 550 refusal of a recipient counts as permanent. A refused connection (code 0) or a 4xx reply
  // counts as temporary, so the mail gets another attempt.
  const bool permanent = (outcome.code >= 500 && outcome.code < 600) || result == CURLE_URL_MALFORMAT ||
                         result == CURLE_UNSUPPORTED_PROTOCOL;
  outcome.kind = permanent ? SmtpOutcome::Permanent : SmtpOutcome::Temporary;
  return outcome;
}

}  // namespace mailservice
