// The SMTP server of the delivery tests: tests/delivery/smtp_test_server.py run by Debian's
// /usr/bin/python3 on 127.0.0.1 with a port of its own, STARTTLS (its certificate is
// CaFile(), for the service's --ca-file) and AUTH with one user and password. Stopped
// with SIGTERM when the object goes. Received() reads what it accepted.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/spawn_piped.h"
#include "common/temp_dir.h"

namespace mrw::test {

struct ReceivedMail {
  std::string from;
  std::vector<std::string> recipients;
  std::string user;  // the login used
  bool tls = false;
  std::string data;  // the message as it arrived
};

class SmtpTestServer {
 public:
  // mode: "accept", "tempfail-once" (451, then 250) or "reject" (550).
  SmtpTestServer(const std::string& folder, const std::string& user, const std::string& password,
                 const std::string& mode = "accept")
      : folder_(folder) {
    std::filesystem::create_directories(folder);
    const Spawned server = SpawnPiped({"/usr/bin/python3", std::string(MRW_SOURCE_DIR) + "/tests/delivery/smtp_test_server.py",
                                       "--folder", folder, "--user", user, "--password", password, "--mode", mode});
    if (server.out < 0) return;
    pid_ = server.pid;
    // "PORT <n>\n" once it listens; a certificate is made first, so allow some seconds.
    std::string line;
    pollfd p{server.out, POLLIN, 0};
    while (pid_ > 0 && line.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0) {
      char buffer[64];
      const ssize_t n = ::read(server.out, buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<size_t>(n));
    }
    ::close(server.out);
    if (line.rfind("PORT ", 0) == 0) port_ = std::stoi(line.substr(5));
  }
  ~SmtpTestServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  SmtpTestServer(const SmtpTestServer&) = delete;
  SmtpTestServer& operator=(const SmtpTestServer&) = delete;

  int Port() const { return port_; }  // 0 when it did not start
  std::string CaFile() const { return folder_ + "/cert.pem"; }

  // The accepted messages, in order.
  std::vector<ReceivedMail> Received() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      if (entry.path().extension() == ".env") names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    std::vector<ReceivedMail> mails;
    for (const auto& name : names) {
      ReceivedMail mail;
      const std::string env = ReadFile(folder_ + "/" + name + ".env");
      for (size_t pos = 0; pos < env.size();) {
        size_t end = env.find('\n', pos);
        if (end == std::string::npos) end = env.size();
        const std::string line = env.substr(pos, end - pos);
        pos = end + 1;
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(0, colon), value = line.substr(colon + 2);
        if (key == "from") mail.from = value;
        else if (key == "rcpt") mail.recipients.push_back(value);
        else if (key == "user") mail.user = value;
        else if (key == "tls") mail.tls = value == "1";
      }
      mail.data = ReadFile(folder_ + "/" + name + ".eml");
      mails.push_back(std::move(mail));
    }
    return mails;
  }

  // Waits up to `limit` until at least `count` messages arrived; returns what there is.
  std::vector<ReceivedMail> WaitFor(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    auto mails = Received();
    while (mails.size() < count && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      mails = Received();
    }
    return mails;
  }

 private:
  std::string folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace mrw::test
