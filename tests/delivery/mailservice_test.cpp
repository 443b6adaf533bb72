// Runs the stand-in mail service program and sends through it as the wizard does.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "common/spawn_piped.h"
#include "common/temp_dir.h"
#include "delivery/accounts_ex.h"
#include "foundation/instance_lock.h"
#include "delivery/send_mail.h"
#include "delivery/send_package.h"
#include "mail_service_process.h"

namespace mrw::delivery {
namespace {

using namespace std::chrono_literals;
using Service = test::MailServiceProcess;
using test::MailServiceBinary;

// Each test gets fresh runtime, outbox and work folders, so a service started in one test never
// sees another's socket, lock or mails.
class MailServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked before anything else, so a missing build stops the test with a clear message instead
    // of a service that never becomes ready.
    ASSERT_TRUE(std::filesystem::exists(MailServiceBinary())) << "build the mailservice target: " << MailServiceBinary();
    // The link's waits are cut to 10 ms so retries against a service that is still starting cost
    // little time; tests override single fields before sending.
    link.runtimeFolder = runtime.str();
    link.startupTime = 0ms;
    link.livenessRetryWait = 10ms;
    link.sendRetryWait = 10ms;
  }

  // The outbox lists the files the service wrote for this test; it is empty while the folder does
  // not exist.
  std::vector<std::filesystem::path> Outbox() { return test::OutboxMails(outbox.str()); }

  test::TempDir runtime;
  test::TempDir outbox;
  test::TempDir work;
  MailServiceLink link;
};

TEST_F(MailServiceTest, APackageSentThroughTheServiceArrivesByteForByteInTheOutbox) {
  Service service(runtime.str(), outbox.str());
  ASSERT_TRUE(service.WaitReady(runtime.str()));

  // The account list of a host database: the chosen account's sender becomes "From".
  TAccounts list;
  TACC first;
  first.accountId = "A";
  first.senderAddress = "a@firma.de";
  TACC chosen;
  chosen.accountId = "B";
  chosen.senderAddress = "versand@firma.de";
  chosen.senderName = "Büro Müller";
  list.Add(first);
  list.Add(chosen);
  test::WriteFile(work / "db/EmailAccounts/all_accounts_qm.txt", list.Write());
  TAccountsEx accounts(work.str());
  accounts.Load(work / "db");

  // The 300000 bytes are seeded with 7, so each run sends the same content, and it is compared
  // byte for byte after the base64 round trip through the mail.
  std::string package(300000, '\0');
  std::mt19937 random(7);
  for (char& c : package) c = static_cast<char>(random());
  // MailAttachment finds the attachment by this file name, so the name put in the mail must equal
  // the one written here.
  const std::string name = "Auftrag_" + work.path().filename().string() + ".Qtf";
  test::WriteFile(work / name, package);

  // The callback hands over account "B", not the first in the list, so the From line must carry
  // B's sender address.
  const auto result = SendPackageByMail(work / name, "kunde@example.de",
                                        [&](int32_t) { return accounts.HandOver("B", false); }, link);
  EXPECT_TRUE(result.taken);
  // The copy the send made is removed by the test so the work folder holds only what it wrote.
  std::filesystem::remove(result.copyPath);

  const auto mails = Outbox();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].extension(), ".eml");
  const std::string mail = test::ReadFile(mails[0].string());
  EXPECT_NE(mail.find("\r\nTo: kunde@example.de\r\n"), std::string::npos);
  EXPECT_NE(mail.find("\r\nSubject: Quillmar Auftrag Export\r\n"), std::string::npos);
  // The sender name holds non-ASCII letters, so From starts with a UTF-8 base64 encoded word
  // instead of plain text.
  EXPECT_EQ(mail.rfind("From: =?UTF-8?B?", 0), 0u) << mail.substr(0, 80);
  EXPECT_NE(mail.find(" <versand@firma.de>\r\n"), std::string::npos);

  std::string attachment;
  ASSERT_TRUE(test::MailAttachment(mail, name, attachment));
  EXPECT_EQ(attachment, package);

  // A clean stop on SIGTERM returns 0 and must also remove the pipe's socket and release the
  // identifier.
  EXPECT_EQ(service.Stop(), 0);
  EXPECT_FALSE(std::filesystem::exists(runtime.str() + kMailPipeName));
  EXPECT_FALSE(IdentifierHeld(runtime.str(), kMailProgramIdentifier));
}

TEST_F(MailServiceTest, RequestTextsCannotAddHeaderLines) {
  Service service(runtime.str(), outbox.str());
  ASSERT_TRUE(service.WaitReady(runtime.str()));
  TSendMailStruct mail;
  // Each line-break character becomes a space, so "\r\n" leaves two spaces between the address and
  // "Bcc:", and no new header line starts.
  mail.email = "kunde@example.de\r\nBcc: fremd@example.com";
  mail.subject = "Hallo\nX-Injected: 1";
  ASSERT_TRUE(SendMail(mail, 0, link));
  const auto mails = Outbox();
  ASSERT_EQ(mails.size(), 1u);
  const std::string text = test::ReadFile(mails[0].string());
  EXPECT_EQ(text.find("\nBcc:"), std::string::npos);
  EXPECT_EQ(text.find("\nX-Injected:"), std::string::npos);
  EXPECT_NE(text.find("\r\nTo: kunde@example.de  Bcc: fremd@example.com\r\n"), std::string::npos);
}

TEST_F(MailServiceTest, ASecondServiceRefusesToRun) {
  Service service(runtime.str(), outbox.str());
  ASSERT_TRUE(service.WaitReady(runtime.str()));
  Service second(runtime.str(), outbox.str());
  // The second service exits with 1 while the first holds the identifier; Wait polls up to 5 s and
  // kills it after that.
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_TRUE(EnsureMailProgram(link));  // the first one still answers
}

TEST_F(MailServiceTest, OnlyAServiceThatAnswersInTimeTakesTheMail) {
  // "slow" replies after 200 ms, inside the 1000 ms timeout. Two attempts of each kind keep
  // "refuse" and "never-reply" well under the 10 s bound.
  link.replyTimeout = 1000ms;
  link.livenessAttempts = 2;
  link.sendAttempts = 2;
  const std::pair<const char*, bool> modes[] = {{"slow", true}, {"refuse", false}, {"never-reply", false}};
  for (const auto& [mode, taken] : modes) {
    Service service(runtime.str(), outbox.str(), mode);  // "slow" answers after 200 ms
    ASSERT_TRUE(service.WaitReady(runtime.str()));
    TSendMailStruct mail;
    mail.email = "kunde@example.de";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SendMail(mail, 0, link), taken) << mode;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << mode;
    EXPECT_EQ(service.Stop(), 0) << mode;
    // One that never replies may have written the mail, but the sender cannot know and must
    // not report it as sent.
    if (std::string(mode) != "never-reply") {
      // All modes share one outbox. "slow" leaves one mail and "refuse" adds none, so the count
      // stays 1 when the second mode is checked.
      EXPECT_EQ(Outbox().size(), 1u) << mode;  // the slow one's mail, nothing from refusing
    }
  }
}

TEST_F(MailServiceTest, TheServiceLeavesItsCallersOutputAlone) {
  // A caller that reads the starter's output through a pipe (mrw export ... | tee log)
  // sees its end while the service runs on: the service keeps no end of the pipe open.
  const test::Spawned service = test::SpawnPiped({MailServiceBinary(), "--socket-dir", runtime.str(), "--outbox",
                                                  outbox.str(), "--data", Service::MailDataFolder(runtime.str())},
                                                 true);
  ASSERT_GT(service.pid, 0);
  const pid_t pid = service.pid;

  // With a 100 ms poll inside a 5 s loop, a read of 0 (or an error) means every write end of the
  // pipe is closed.
  pollfd p{service.out, POLLIN, 0};
  std::string seen;
  bool ended = false;
  for (const auto end = std::chrono::steady_clock::now() + 5s; !ended && std::chrono::steady_clock::now() < end;) {
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(service.out, buffer, sizeof buffer);
    if (n <= 0) ended = true;
    else seen.append(buffer, static_cast<size_t>(n));
  }
  ::close(service.out);
  EXPECT_TRUE(ended) << "the pipe stayed open";
  EXPECT_EQ(seen, "");
  EXPECT_TRUE(EnsureMailProgram(link));  // still serving
  // A session of its own means the service does not share the caller's session.
  EXPECT_NE(::getsid(pid), ::getsid(0));  // a session of its own
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Its "bereit auf" line goes to the delivery log in the data folder, not to the pipe, which
  // matches the empty output seen above.
  EXPECT_NE(test::ReadFile(Service::MailDataFolder(runtime.str()) + "delivery.log").find("bereit auf"), std::string::npos);
}

// Sets environment variables for one test and restores them afterwards.
class ScopedEnv {
 public:
  // The old value, or its absence, is saved before overwriting, so the destructor can restore it.
  void Set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    // Restoring in reverse order means a name set twice ends with the value it had before the
    // first Set.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first, it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first);
      }
    }
  }

 private:
  // Only the name pointers are kept, so names must outlive the object; string literals do.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(MailServiceTest, ASendStartsTheInstalledServiceWhenNoneRuns) {
  // Installed as the mail program in the folder the registry stand-in names.
  const std::string install = work / "Mail";
  std::filesystem::create_directories(install);
  std::filesystem::create_symlink(MailServiceBinary(), install + "/helvix2.exe");
  // The section name is the registry key without its first character, and InstallLocation points
  // at the folder holding the linked program.
  test::WriteFile(work / "registry.ini", std::string("[") + (kMailProgramRegistryKey + 1) + "]\r\nInstallLocation=" +
                                              install + "\r\n");
  ScopedEnv env;
  env.Set("QM_REGISTRY_FILE", work / "registry.ini");
  env.Set("XDG_RUNTIME_DIR", runtime.str());
  env.Set("QM_MAIL_OUTBOX", outbox.str());
  env.Set("QM_MAIL_DATA", work / "maildata");
  // With an empty runtime folder, the identifier and the started service use the default location,
  // steered here by the XDG_RUNTIME_DIR set above.
  link.runtimeFolder = "";  // the user's runtime folder, as in production
  // This is longer than the fixture's 10 ms, leaving room between liveness checks while the
  // freshly started service comes up.
  link.livenessRetryWait = 200ms;
  ASSERT_FALSE(IdentifierHeld("", kMailProgramIdentifier));

  const std::string package = work / (work.path().filename().string() + ".Qtf");
  test::WriteFile(package, "PK");
  // No account callback is given and no service runs, so the send must start the installed program
  // from the registry's location before handing over the mail.
  const auto result = SendPackageByMail(package, "kunde@example.de", {}, link);
  EXPECT_TRUE(result.taken);
  std::filesystem::remove(result.copyPath);
  EXPECT_EQ(Outbox().size(), 1u);

  // Stop the started service through the process id in its lock file.
  ASSERT_TRUE(IdentifierHeld("", kMailProgramIdentifier));
  // The lock file holds the service's process id as text.
  const pid_t pid = std::stoi(test::ReadFile(IdentifierLockPath("", kMailProgramIdentifier)));
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGTERM);
  // The loop waits at most 5 s (500 × 10 ms) for the identifier to be released after SIGTERM.
  for (int n = 0; n < 500 && IdentifierHeld("", kMailProgramIdentifier); ++n) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(IdentifierHeld("", kMailProgramIdentifier));
}

}  // namespace
}  // namespace mrw::delivery
