// The mail road as a user walks it with the programs: a demo host database whose account
// is pointed at a mail server (mrw mail-account), `mrw export --send`, the mail service,
// the SMTP server on 127.0.0.1; and `mrw mail-queue` showing, retrying and removing.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "mail_service_process.h"
#include "smtp_test_server.h"

namespace mrw::delivery {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Service = test::MailServiceProcess;
using test::ReadFile;

std::string Quote(const std::string& s) { return "'" + s + "'"; }

struct MrwRun {
  int code;
  std::string out, err;
};

class MailCommands : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fs::exists(test::MailServiceBinary())) << "build the mailservice target"; }

  // mrw with `args` in an environment of the test's own; `input` on standard input.
  // `through` comes between mrw and the file its output goes to ("| cat").
  MrwRun Mrw(const std::string& args, const std::string& input = "", const std::string& through = "") {
    test::WriteFile(scratch / "stdin", input);
    const std::string cmd = "TMPDIR=" + Quote(scratch.str()) + " HOME=" + Quote(scratch.str()) +
                            " XDG_RUNTIME_DIR=" + Quote(runtime.str()) + " QM_MAIL_DATA=" + Quote(data) +
                            " QM_MAIL_OUTBOX=" + Quote(outbox.str()) + " QM_REGISTRY_FILE=" +
                            Quote(scratch / "registry.ini") + " " + Quote(MRW_BIN) + " " + args + " <" +
                            Quote(scratch / "stdin") + " 2>" + Quote(scratch / "stderr") + " " + through + " >" +
                            Quote(scratch / "stdout");
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(scratch / "stdout"), ReadFile(scratch / "stderr")};
  }

  // A demo database whose account "demo" sends through `server`.
  void DemoDatabase(const test::SmtpTestServer& server) {
    ASSERT_GT(server.Port(), 0) << "the test SMTP server did not start (python3-aiosmtpd, openssl)";
    MrwRun made = Mrw("demo-db " + Quote(db) + " --orders 300 --seed 5 --today 03.04.2024");
    ASSERT_EQ(made.code, 0) << made.err;
    MrwRun set = Mrw("mail-account " + Quote(db) + " demo --server 127.0.0.1 --port " + std::to_string(server.Port()) +
                      " --user versand --bcc archiv@firma.de --password-stdin",
                  "Ge heim!\n");
    ASSERT_EQ(set.code, 0) << set.err;
    EXPECT_EQ(set.out.find("Ge heim"), std::string::npos);
  }

  // Whether `bytes` pass `mrw verify --package`: a whole package went out.
  bool VerifiesAsPackage(const std::string& bytes) {
    test::WriteFile(scratch / "attached.Qtf", bytes);
    return Mrw("verify --package " + Quote(scratch / "attached.Qtf")).code == 0;
  }

  MrwRun Send() { return Mrw("export " + Quote(db) + " --today 03.04.2024 --range 30tage --send kunde@example.de"); }

  std::vector<std::string> ServiceArgs(const test::SmtpTestServer& server) const {
    return {"--ca-file", server.CaFile(), "--retry-pause", "300"};
  }

  test::TempDir scratch;
  test::TempDir runtime;
  test::TempDir outbox;
  std::string db = scratch / "host db";
  std::string data = Service::MailDataFolder(runtime.str());
};

TEST_F(MailCommands, ADemoExportSentToAnAddressArrivesAtTheAccountsMailServer) {
  test::SmtpTestServer server(scratch / "server", "versand", "Ge heim!");
  DemoDatabase(server);
  Service service(runtime.str(), outbox.str(), "normal", ServiceArgs(server));
  ASSERT_TRUE(service.WaitReady(runtime.str()));

  MrwRun sent = Send();
  ASSERT_EQ(sent.code, 0) << sent.err;
  const std::string copy = sent.out.substr(0, sent.out.find('\n'));
  const auto mails = server.WaitFor(1);
  ASSERT_EQ(mails.size(), 1u) << ReadFile(data + "delivery.log");
  EXPECT_EQ(mails[0].from, "demo@example.org");
  EXPECT_EQ(mails[0].recipients, (std::vector<std::string>{"kunde@example.de", "archiv@firma.de"}));
  EXPECT_EQ(mails[0].user, "versand");
  EXPECT_EQ(mails[0].data.rfind("From: \"Marrowby Demo\" <demo@example.org>\r\n", 0), 0u) << mails[0].data.substr(0, 80);
  std::string attachment;
  ASSERT_TRUE(test::MailAttachment(mails[0].data, fs::path(copy).filename().string(), attachment));
  EXPECT_TRUE(VerifiesAsPackage(attachment));
  EXPECT_FALSE(fs::exists(copy));  // queued with the mail, the copy in send.tmp is gone

  for (int n = 0; n < 100 && Mrw("mail-queue").out.find("Keine Mails") == std::string::npos; ++n) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_NE(Mrw("mail-queue").out.find("Keine Mails in der Warteschlange"), std::string::npos);
  EXPECT_TRUE(test::OutboxMails(outbox.str()).empty());
}

TEST_F(MailCommands, ASendReadThroughAPipeEndsWhileTheServiceItStartedRunsOn) {
  // The mail program installed where the registry stand-in says; no service runs yet.
  const std::string install = scratch / "Mail";
  fs::create_directories(install);
  fs::create_symlink(test::MailServiceBinary(), install + "/helvix2.exe");
  test::WriteFile(scratch / "registry.ini", std::string("[") + (kMailProgramRegistryKey + 1) +
                                                "]\r\nInstallLocation=" + install + "\r\n");
  ASSERT_EQ(Mrw("demo-db " + Quote(db) + " --orders 300 --seed 5 --today 03.04.2024").code, 0);

  const auto start = std::chrono::steady_clock::now();
  // Should the pipe stay open, `timeout` ends the reader and the time below tells.
  const MrwRun sent = Mrw("export " + Quote(db) + " --today 03.04.2024 --range 30tage --send kunde@example.de", "",
                          "| timeout 60 cat");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_EQ(sent.code, 0) << sent.err;  // the status of cat, which saw the end of its input
  EXPECT_NE(sent.out.find("/send.tmp/"), std::string::npos) << sent.out;
  EXPECT_EQ(test::OutboxMails(outbox.str()).size(), 1u);  // the demo account has no SMTP server

  // The service runs on; stop it through the process id in its lock file.
  ASSERT_TRUE(IdentifierHeld(runtime.str(), kMailProgramIdentifier));
  const pid_t pid = std::stoi(ReadFile(IdentifierLockPath(runtime.str(), kMailProgramIdentifier)));
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGTERM);
  for (int n = 0; n < 500 && IdentifierHeld(runtime.str(), kMailProgramIdentifier); ++n) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(IdentifierHeld(runtime.str(), kMailProgramIdentifier));
}

// As a user on a new machine: install-stand-in with its defaults, then a send from a shell
// with nothing else set up (no QM_* variables, no service running) starts the service, the
// mail lands in the default outbox, and `mailservice --stop` ends the service again.
TEST_F(MailCommands, AfterInstallStandInASendFromAPlainShellArrivesAndTheServiceStopsOnRequest) {
  const std::string home = scratch / "home";
  const std::string env = "env -i PATH=/usr/bin:/bin HOME=" + Quote(home) + " TMPDIR=" + Quote(scratch.str()) +
                          " XDG_RUNTIME_DIR=" + Quote(runtime.str()) + " ";
  auto run = [&](const std::string& command) {
    const std::string cmd = env + command + " >" + Quote(scratch / "stdout") + " 2>" + Quote(scratch / "stderr");
    const int status = std::system(cmd.c_str());
    return MrwRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(scratch / "stdout"),
                  ReadFile(scratch / "stderr")};
  };
  const std::string mrw = Quote(MRW_BIN);
  const std::string build = fs::path(test::MailServiceBinary()).parent_path();
  const MrwRun installed = run(Quote(std::string(MRW_SOURCE_DIR) + "/tools/mailservice/install-stand-in") + " " + Quote(build));
  ASSERT_EQ(installed.code, 0) << installed.err;
  EXPECT_TRUE(fs::exists(home + "/.config/quillmar/registry.ini"));
  ASSERT_EQ(run(mrw + " demo-db " + Quote(db) + " --orders 300 --seed 5 --today 03.04.2024").code, 0);
  ASSERT_FALSE(IdentifierHeld(runtime.str(), kMailProgramIdentifier));

  const MrwRun sent = run(mrw + " export " + Quote(db) + " --today 03.04.2024 --range 30tage --send kunde@example.de");
  ASSERT_EQ(sent.code, 0) << sent.err;
  const std::string copy = sent.out.substr(0, sent.out.find('\n'));
  const auto mails = test::OutboxMails(home + "/.local/share/quillmar/outbox");
  ASSERT_EQ(mails.size(), 1u);
  std::string attachment;
  ASSERT_TRUE(test::MailAttachment(ReadFile(mails[0].string()), fs::path(copy).filename().string(), attachment));
  EXPECT_TRUE(VerifiesAsPackage(attachment));
  EXPECT_FALSE(fs::exists(copy));  // in the outbox, the copy in send.tmp is gone

  const std::string service = Quote(home + "/.local/lib/quillmar-mail/helvix2.exe");
  ASSERT_TRUE(IdentifierHeld(runtime.str(), kMailProgramIdentifier));
  const MrwRun stopped = run(service + " --stop");
  EXPECT_EQ(stopped.code, 0) << stopped.err;
  EXPECT_EQ(stopped.out, "Der Maildienst ist beendet.\n");
  EXPECT_FALSE(IdentifierHeld(runtime.str(), kMailProgramIdentifier));
  const MrwRun again = run(service + " --stop");
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.out, "Der Maildienst läuft nicht.\n");
}

TEST_F(MailCommands, TheQueueShowsWhyAMailFailedAndARetrySendsIt) {
  test::SmtpTestServer server(scratch / "server", "versand", "Ge heim!", "reject-once");
  DemoDatabase(server);
  Service service(runtime.str(), outbox.str(), "normal", ServiceArgs(server));
  ASSERT_TRUE(service.WaitReady(runtime.str()));
  ASSERT_EQ(Send().code, 0);

  MrwRun listed;
  for (int n = 0; n < 250 && (listed = Mrw("mail-queue")).out.find("fehlgeschlagen") == std::string::npos; ++n) {
    std::this_thread::sleep_for(20ms);
  }
  const size_t line = listed.out.find('\n') + 1;  // after the heading
  const std::string row = listed.out.substr(line, listed.out.find('\n', line) - line);
  const std::string id = row.substr(0, row.find('\t'));
  EXPECT_NE(row.find("\tfehlgeschlagen\tkunde@example.de\tQuillmar Auftrag Export\t"), std::string::npos) << row;
  EXPECT_NE(row.find("\t1\t-\t550 5.7.1 Empfang verweigert: Testserver lehnt ab"), std::string::npos) << row;

  MrwRun retried = Mrw("mail-queue --retry " + id);
  EXPECT_EQ(retried.code, 0) << retried.err;
  ASSERT_EQ(server.WaitFor(1).size(), 1u) << ReadFile(data + "delivery.log");
  EXPECT_EQ(Mrw("mail-queue --retry " + id).code, 1);  // delivered: no longer there
}

TEST_F(MailCommands, AWaitingMailCanBeRemovedBeforeItIsSent) {
  test::SmtpTestServer server(scratch / "server", "versand", "Ge heim!");
  DemoDatabase(server);
  {
    auto args = ServiceArgs(server);
    args.push_back("--hold");
    Service holding(runtime.str(), outbox.str(), "normal", args);
    ASSERT_TRUE(holding.WaitReady(runtime.str()));
    ASSERT_EQ(Send().code, 0);
  }
  MrwRun listed = Mrw("mail-queue");
  const size_t line = listed.out.find('\n') + 1;
  const std::string id = listed.out.substr(line, listed.out.find('\t', line) - line);
  EXPECT_NE(listed.out.find("\twartet\tkunde@example.de\t"), std::string::npos) << listed.out;
  EXPECT_EQ(Mrw("mail-queue --remove " + id).code, 0);
  EXPECT_NE(Mrw("mail-queue").out.find("Keine Mails"), std::string::npos);

  Service service(runtime.str(), outbox.str(), "normal", ServiceArgs(server));
  ASSERT_TRUE(service.WaitReady(runtime.str()));
  std::this_thread::sleep_for(600ms);
  EXPECT_TRUE(server.Received().empty());
}

}  // namespace
}  // namespace mrw::delivery
