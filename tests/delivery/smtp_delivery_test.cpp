// The mail service delivering for real: a package sent as the wizard sends it goes
// through the service's queue to an SMTP server on 127.0.0.1 (STARTTLS, AUTH).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "delivery/accounts_ex.h"
#include "delivery/mail_queue.h"
#include "delivery/send_mail.h"
#include "delivery/send_package.h"
#include "mail_service_process.h"
#include "smtp_test_server.h"

namespace mrw::delivery {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Service = test::MailServiceProcess;

// The only login the test server accepts.
constexpr const char* kUser = "versand";
// Bytes the account format escapes, a blank and a letter beyond ASCII.
constexpr const char* kPassword = "Ge%he\"im 1ü";

// The predicate is checked first, so a condition that already holds returns at once; the deadline
// is looked at only after a failed check, and polling runs every 20 ms.
template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Only the permission bits, for example 0600; 0 when stat fails, so a missing file never equals an
// expected mode.
unsigned Mode(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

class SmtpDelivery : public ::testing::Test {
 protected:
  void SetUp() override {
    // These tests run the real service binary and fail at once if it has not been built.
    ASSERT_TRUE(fs::exists(test::MailServiceBinary())) << "build the mailservice target";
    link.runtimeFolder = runtime.str();
    link.startupTime = 0ms;
    // Short retry waits keep the client's liveness and send retries quick while the service starts
    // up.
    link.livenessRetryWait = 10ms;
    link.sendRetryWait = 10ms;
  }

  // Starts the test server and writes the host database's accounts: "smtp" pointing at it.
  void StartServer(const std::string& mode) {
    server = std::make_unique<test::SmtpTestServer>(work / "server", kUser, kPassword, mode);
    ASSERT_GT(server->Port(), 0) << "the test SMTP server did not start (python3-aiosmtpd, openssl)";
    // Accounts are written only once the port is known, since the smtp account must point at it.
    WriteAccounts(server->Port());
  }

  // A second account comes first in the list, so the lookup by id "smtp" must pick the right
  // entry; the sender name holds letters beyond ASCII, which the tests expect to see encoded in
  // the From header.
  void WriteAccounts(int port) {
    TAccounts list;
    TACC other;
    other.accountId = "other";
    other.senderAddress = "other@firma.de";
    TACC smtp;
    smtp.accountId = "smtp";
    smtp.senderAddress = "versand@firma.de";
    smtp.senderName = "Büro Müller";
    smtp.bcc = "archiv@firma.de";
    smtp.smtpServer = "127.0.0.1";
    smtp.smtpPort = std::to_string(port);
    smtp.smtpUser = kUser;
    smtp.smtpPassword = kPassword;
    list.Add(other);
    list.Add(smtp);
    test::WriteFile(work / "db/EmailAccounts/all_accounts_qm.txt", list.Write());
    // Loaded back from the host database, so HandOver sees the port just written.
    accounts.Load(work / "db");
  }

  std::vector<std::string> ServiceArgs() const {
    // Without a server a path to a file that does not exist is passed; a minimum and maximum retry
    // pause of 400 ms make each retry wait a fixed time.
    return {"--ca-file", server ? server->CaFile() : work / "none.pem", "--retry-pause", "400", "--retry-pause-max", "400"};
  }

  // Sends a package of random bytes from the "smtp" account; returns its bytes.
  std::string SendPackage(bool expectTaken = true) {
    // 120000 bytes from mt19937 seeded with 11 are the same on every run and include NUL and high
    // bytes, so the attachment's encoding is tested on binary data.
    std::string package(120000, '\0');
    std::mt19937 random(11);
    for (char& c : package) c = static_cast<char>(random());
    test::WriteFile(work / packageName, package);
    // Each hand-over path is recorded so a test can check that the service consumed and deleted
    // it.
    const auto result = SendPackageByMail(work / packageName, "kunde@example.de", [&](int32_t) {
      handOvers.push_back(accounts.HandOver("smtp", false));
      return handOvers.back();
    }, link);
    EXPECT_EQ(result.taken, expectTaken);
    // The copy is removed because the send folder is shared.
    fs::remove(result.copyPath);
    return package;
  }

  std::vector<QueueEntry> Queue() const { return MailQueue(dataFolder).List(); }
  std::string Log() const { return test::ReadFile(dataFolder + "delivery.log"); }

  test::TempDir runtime;
  test::TempDir outbox;
  test::TempDir work;
  // The service's data folder, derived from the runtime folder; queue/, failed/ and delivery.log
  // live there.
  std::string dataFolder = Service::MailDataFolder(runtime.str());
  std::string packageName = "Auftrag_" + work.path().filename().string() + ".Qtf";
  TAccountsEx accounts{work.str()};
  std::vector<std::string> handOvers;
  std::unique_ptr<test::SmtpTestServer> server;
  MailServiceLink link;
};

TEST_F(SmtpDelivery, TheMailArrivesWithRecipientSenderBccAndTheAttachmentUsingTheAccountsLogin) {
  StartServer("accept");
  Service service(runtime.str(), outbox.str(), "normal", ServiceArgs());
  ASSERT_TRUE(service.WaitReady(runtime.str()));
  const std::string package = SendPackage();

  const auto mails = server->WaitFor(1);
  ASSERT_EQ(mails.size(), 1u) << Log();
  const auto& mail = mails[0];
  EXPECT_EQ(mail.from, "versand@firma.de");
  // The Bcc address is an envelope recipient but never appears as a header.
  EXPECT_EQ(mail.recipients, (std::vector<std::string>{"kunde@example.de", "archiv@firma.de"}));
  EXPECT_EQ(mail.user, kUser);  // the server takes no other login and no other password
  EXPECT_TRUE(mail.tls);
  EXPECT_NE(mail.data.find("\r\nTo: kunde@example.de\r\n"), std::string::npos);
  EXPECT_NE(mail.data.find("\r\nSubject: Quillmar Auftrag Export\r\n"), std::string::npos);
  // The message starts with From, written as a UTF-8 base64 encoded word because the sender name
  // is not ASCII.
  EXPECT_EQ(mail.data.rfind("From: =?UTF-8?B?", 0), 0u) << mail.data.substr(0, 80);
  EXPECT_NE(mail.data.find(" <versand@firma.de>\r\n"), std::string::npos);
  EXPECT_EQ(mail.data.find("Bcc:"), std::string::npos);  // a blind copy stays blind
  std::string attachment;
  // The attachment is decoded from the message and compared byte for byte with what was sent.
  ASSERT_TRUE(test::MailAttachment(mail.data, packageName, attachment));
  EXPECT_EQ(attachment, package);

  // Delivered: nothing waits, nothing went to the outbox, the hand-over file was read once
  // and is gone, and the log tells without the password.
  EXPECT_TRUE(WaitUntil([&] { return Queue().empty(); }));
  EXPECT_TRUE(test::OutboxMails(outbox.str()).empty());
  ASSERT_EQ(handOvers.size(), 1u);
  // The hand-over file holding the password is deleted once the service has read it.
  EXPECT_FALSE(fs::exists(handOvers[0]));
  EXPECT_NE(Log().find("zugestellt"), std::string::npos) << Log();
  // The start of the password must not appear anywhere in the log.
  EXPECT_EQ(Log().find("Ge%he"), std::string::npos);
  EXPECT_EQ(service.Stop(), 0);
}

TEST_F(SmtpDelivery, ATemporaryRefusalIsRetriedAfterAPauseAndTheMailArrivesOnce) {
  StartServer("tempfail-once");
  Service service(runtime.str(), outbox.str(), "normal", ServiceArgs());
  ASSERT_TRUE(service.WaitReady(runtime.str()));
  SendPackage();

  // After the 451 the entry waits in the queue, private, with the reply as its reason.
  std::vector<QueueEntry> queue;
  // The queue is assigned inside the predicate, so the checks below see the very state that met
  // the condition.
  ASSERT_TRUE(WaitUntil([&] { return (queue = Queue()).size() == 1 && queue[0].state.attempts == 1; }, 5s)) << Log();
  EXPECT_EQ(queue[0].place, QueuePlace::Waiting);
  EXPECT_NE(queue[0].state.lastError.find("451 4.3.0"), std::string::npos) << queue[0].state.lastError;
  EXPECT_EQ(queue[0].to, "kunde@example.de");
  EXPECT_EQ(queue[0].subject, "Quillmar Auftrag Export");
  const std::string entry = dataFolder + "queue/" + queue[0].id;
  // The data folder and queue are private to the user, and each entry's files are readable only by
  // their owner.
  EXPECT_EQ(Mode(dataFolder), 0700u);
  EXPECT_EQ(Mode(dataFolder + "queue"), 0700u);
  EXPECT_EQ(Mode(entry + ".mail"), 0600u);
  EXPECT_EQ(Mode(entry + ".state"), 0600u);
  EXPECT_EQ(test::ReadFile(entry + ".mail").find("Ge%he"), std::string::npos);  // kept protected

  const auto mails = server->WaitFor(1);
  ASSERT_EQ(mails.size(), 1u) << Log();
  EXPECT_TRUE(WaitUntil([&] { return Queue().empty(); }));
  EXPECT_EQ(server->Received().size(), 1u);
  const std::string log = Log();
  // The attempt line names the attempt number, every envelope recipient including the Bcc, and the
  // server.
  EXPECT_NE(log.find("Versuch 1 an kunde@example.de, archiv@firma.de über smtp://127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find("451 4.3.0"), std::string::npos) << log;
  EXPECT_NE(log.find("Versuch 2"), std::string::npos) << log;
  EXPECT_EQ(log.find("Ge%he"), std::string::npos);
}

TEST_F(SmtpDelivery, APermanentRefusalMovesTheMailToFailedWithTheReplyAndARetrySendsItAgain) {
  StartServer("reject-once");
  Service service(runtime.str(), outbox.str(), "normal", ServiceArgs());
  ASSERT_TRUE(service.WaitReady(runtime.str()));
  SendPackage();

  std::vector<QueueEntry> queue;
  // With a 550 reply the entry moves to failed after one attempt.
  ASSERT_TRUE(WaitUntil([&] { return (queue = Queue()).size() == 1 && queue[0].place == QueuePlace::Failed; }, 5s))
      << Log();
  EXPECT_EQ(queue[0].state.attempts, 1);
  EXPECT_NE(queue[0].state.lastError.find("550 5.7.1 Empfang verweigert: Testserver lehnt ab"), std::string::npos)
      << queue[0].state.lastError;
  EXPECT_EQ(Mode(dataFolder + "failed/" + queue[0].id + ".mail"), 0600u);
  // The mail file was moved out of queue/, not copied.
  EXPECT_FALSE(fs::exists(dataFolder + "queue/" + queue[0].id + ".mail"));
  // Not tried again by itself.
  std::this_thread::sleep_for(900ms);
  EXPECT_TRUE(server->Received().empty());
  ASSERT_EQ(Queue().size(), 1u);

  // A manual retry puts the entry back; the server accepts this time because it rejects only once.
  MailQueue(dataFolder).Retry(queue[0].id);
  ASSERT_EQ(server->WaitFor(1).size(), 1u) << Log();
  EXPECT_TRUE(WaitUntil([&] { return Queue().empty(); }));
}

TEST_F(SmtpDelivery, ARecipientThatIsNoPlainAddressIsNotQueued) {
  // Line breaks would smuggle SMTP commands into the dialogue with the server.
  StartServer("accept");
  Service service(runtime.str(), outbox.str(), "normal", ServiceArgs());
  ASSERT_TRUE(service.WaitReady(runtime.str()));
  TSendMailStruct mail;
  mail.email = "kunde@example.de>\r\nRCPT TO:<fremd@example.com";
  mail.accounts = [&](int32_t) { return accounts.HandOver("smtp", false); };
  // The result is ignored because the service answers even when it refuses the recipient.
  SendMail(mail, 0, link);  // answered (Result 0), which the sender does not look at
  EXPECT_TRUE(Queue().empty());
  const std::string log = Log();
  // The CR and LF show up as two blanks in the log, so the refused address stays on one log line.
  EXPECT_NE(log.find("Ungültige Empfängeradresse: kunde@example.de>  RCPT TO:<fremd@example.com\n"), std::string::npos)
      << log;
  // Leaves the service time to act, so an empty server inbox means nothing was sent.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(server->Received().empty());
}

TEST_F(SmtpDelivery, AServerThatCannotBeReachedIsRetriedUntilTheServiceGivesUp) {
  // A port nobody listens on.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
  ::close(probe);
  WriteAccounts(ntohs(address.sin_port));
  auto args = ServiceArgs();
  // A shorter pause and a give-up limit are appended, so several attempts fit before the entry
  // reaches failed within the 10 s wait.
  args.insert(args.end(), {"--retry-pause", "100", "--give-up-after", "1000"});
  Service service(runtime.str(), outbox.str(), "normal", args);
  ASSERT_TRUE(service.WaitReady(runtime.str()));
  SendPackage();

  std::vector<QueueEntry> queue;
  ASSERT_TRUE(WaitUntil([&] { return (queue = Queue()).size() == 1 && queue[0].place == QueuePlace::Failed; }, 10s))
      << Log();
  EXPECT_GE(queue[0].state.attempts, 2);  // retried before it gave up
  EXPECT_EQ(queue[0].state.lastError.rfind("Zustellung aufgegeben nach ", 0), 0u) << queue[0].state.lastError;
  // Matches "connect" whichever case its first letter has.
  EXPECT_NE(queue[0].state.lastError.find("onnect"), std::string::npos) << queue[0].state.lastError;
}

TEST_F(SmtpDelivery, AMailTakenBeforeTheServiceWasKilledIsDeliveredOnceAfterARestart) {
  StartServer("accept");
  {
    // Holding: it takes mails into the queue but tries none, so the kill comes before
    // any delivery attempt.
    std::vector<std::string> args = ServiceArgs();
    args.push_back("--hold");
    Service service(runtime.str(), outbox.str(), "normal", args);
    ASSERT_TRUE(service.WaitReady(runtime.str()));
    SendPackage();
    // Ends the service while the entry is still on disk with no attempt made.
    service.Kill();
  }
  auto queue = Queue();
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(queue[0].state.attempts, 0);
  EXPECT_TRUE(server->Received().empty());

  // A new service on the same runtime folder finds the entry left in the queue and delivers it.
  Service again(runtime.str(), outbox.str(), "normal", ServiceArgs());
  ASSERT_TRUE(again.WaitReady(runtime.str()));
  ASSERT_EQ(server->WaitFor(1).size(), 1u) << Log();
  EXPECT_TRUE(WaitUntil([&] { return Queue().empty(); }));
  // Waits a little longer to show that the mail is not delivered a second time.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(server->Received().size(), 1u);
  EXPECT_EQ(again.Stop(), 0);
}

}  // namespace
}  // namespace mrw::delivery
