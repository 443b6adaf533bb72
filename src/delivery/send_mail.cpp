/*
 * Hands a mail to the separate mail program over its named pipe. SendMail first makes sure that
 * program is running through EnsureMailProgram, then sends a send request built by AddSendValues,
 * trying again after a pause until one attempt gets a valid answer. Each request gets an id from
 * the current local time. All timing and retry counts come from the MailServiceLink.
 */
#include "delivery/send_mail.h"

#include <ctime>
#include <thread>

#include "foundation/instance_lock.h"
#include "delivery/ipc_client.h"
#include "foundation/codepage.h"
#include "foundation/dates.h"
#include "foundation/paths.h"
#include "foundation/process.h"
#include "foundation/registry.h"

namespace mrw::delivery {
namespace {

// Uses the link's own sleep function when it has one, else really sleeps.
void Sleep(const MailServiceLink& link, std::chrono::milliseconds duration) {
  if (link.sleep) {
    link.sleep(duration);
  } else {
    std::this_thread::sleep_for(duration);
  }
}

// The id has second resolution, so requests made within the same second share an id.
MessagePtr NewRequest() {
  auto request = std::make_shared<TMessageData>();
  request->SetId(Utf8ToAnsi(CurrentMessageId()));
  return request;
}

}  // namespace

std::string WrapHtmlBody(const std::string& body) {
  return "<html><font size=\"3\" color=\"#000000\"  face=\"Verdana\">" + body + "</font></html>";
}

std::string OutgoingBody(const TSendMailStruct& mail) {
  // The check for "<html>" is case-sensitive, so a body starting with "<HTML>" still gets wrapped.
  if (mail.plainOnly || mail.body.find("<html>") != std::string::npos) return mail.body;
  return WrapHtmlBody(mail.body);
}

void AddSendValues(TStreamStorage& data, const TSendMailStruct& mail, const std::string& accountsFile) {
  data.WriteInteger("Action", kActionSend);
  data.WriteString("attachments", mail.attachments);
  data.WriteString("accounts", accountsFile);
  data.WriteInteger("MessagePriority", mail.MessagePriority);
  data.WriteString("email", mail.email);
  data.WriteString("list", mail.list);
  data.WriteString("subject", mail.subject);
  data.WriteString("body", OutgoingBody(mail));
  data.WriteString("plain", mail.plain);
  data.WriteString("images", mail.images);
  data.WriteString("extralogfileName", mail.extralogfileName);
  // An empty infopart is sent as kDefaultInfopart.
  data.WriteString("infopart", mail.infopart.empty() ? std::string(kDefaultInfopart) : mail.infopart);
}

std::string CurrentMessageId() {
  return LocalTimeText(static_cast<int64_t>(std::time(nullptr)) * 1000, "%d.%m.%Y %H:%M:%S");
}

bool SendRequest(const MailServiceLink& link, const MessagePtr& request) {
  TIPCClient client;
  client.SetServerName("");
  client.SetPipeFolder(link.runtimeFolder);
  client.SetPipeName(link.pipeName);
  client.SetReplyTimeout(link.replyTimeout);
  MessagePtr reply;
  client.SendMessage(request, link.connectTimeoutMs, reply);
  // Only the reply's validity counts; the reply itself is dropped.
  return client.AnswerValid();
}

std::string MailProgramCommand() {
  const auto folder = RegistryReadString(kMailProgramRegistryKey, kMailProgramRegistryValue);
  // With no registry value, the bare file name is run.
  return (folder ? AddPathDelimiter(*folder) : std::string()) + kMailProgramFile;
}

bool EnsureMailProgram(const MailServiceLink& link) {
  bool running = false;
  try {
    running = IdentifierHeld(link.runtimeFolder, kMailProgramIdentifier);
  } catch (const std::exception&) {
    // No usable runtime folder: the liveness requests below will tell.
  }
  if (!running) {
    // Quoted, so that an install folder with blanks stays one word.
    RunProgram("\"" + MailProgramCommand() + "\"", "", false);
    // The mail program needs a moment to come up. Whoever waits here keeps its own window
    // going (the wizard runs the send on a worker thread for that).
    if (link.startupTime.count() > 0) std::this_thread::sleep_for(link.startupTime);
  }
  // A wait follows every failed attempt, including the last. With livenessAttempts at 0, this
  // returns false at once.
  for (int attempt = 0; attempt < link.livenessAttempts; ++attempt) {
    MessagePtr request = NewRequest();
    request->Data().WriteInteger("Action", kActionAlive);
    if (SendRequest(link, request)) return true;
    Sleep(link, link.livenessRetryWait);
  }
  return false;
}

bool SendMail(const TSendMailStruct& mail, int32_t callbackParameter, const MailServiceLink& link) {
  EnsureMailProgram(link);
  for (int attempt = 0; attempt < link.sendAttempts; ++attempt) {
    MessagePtr request = NewRequest();
    // The accounts callback runs again on every attempt; with no callback, an empty file name is
    // sent.
    const std::string accountsFile = mail.accounts ? mail.accounts(callbackParameter) : std::string();
    AddSendValues(request->Data(), mail, accountsFile);
    if (SendRequest(link, request)) return true;
    Sleep(link, link.sendRetryWait);
  }
  return false;
}

}  // namespace mrw::delivery
