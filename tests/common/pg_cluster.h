// A PostgreSQL cluster for the tests of the remote server kind.
//
// Under ctest the run's cluster is started once by the fixture test pg_cluster_start
// (scripts/pg-test-cluster) and named by MRW_TEST_PG_STATE; a test program run on its own
// starts one on first use and stops it when the program ends. Every test gets a database
// of its own (NewDatabase), so test processes running side by side never meet.
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "db/pg_util.h"

#ifndef MRW_SOURCE_DIR
#error "MRW_SOURCE_DIR must name the source tree (scripts/pg-test-cluster)"
#endif

namespace mrw::test {

class PgCluster {
 public:
  static PgCluster& Shared() {
    static PgCluster cluster;
    return cluster;
  }

  // Connection string of the cluster's maintenance database.
  std::string Admin() const { return "host=" + socket_dir_ + " port=5432 user=mrw dbname=postgres"; }

  // A new empty database; its libpq connection string.
  std::string NewDatabase() {
    static std::atomic<int> counter{0};
    std::string name = "t" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    db::PgConn admin(Admin(), "test cluster");
    admin.Exec("DROP DATABASE IF EXISTS " + name, "test cluster");
    admin.Exec("CREATE DATABASE " + name, "test cluster");
    return "host=" + socket_dir_ + " port=5432 user=mrw dbname=" + name;
  }

  ~PgCluster() {
    if (!own_state_.empty()) Script("stop", own_state_);
  }
  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

 private:
  PgCluster() {
    if (const char* state = std::getenv("MRW_TEST_PG_STATE"); state && Reachable(ReadState(state))) {
      socket_dir_ = ReadState(state);
      return;
    }
    char tmpl[] = "/tmp/mrw-pg-state-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    own_state_ = tmpl;
    if (Script("start", own_state_) != 0) throw std::runtime_error("scripts/pg-test-cluster start failed");
    socket_dir_ = ReadState(own_state_);
  }

  static int Script(const std::string& cmd, const std::string& state) {
    std::string line = std::string("'") + MRW_SOURCE_DIR + "/scripts/pg-test-cluster' " + cmd + " '" + state + "'";
    return std::system(line.c_str());
  }

  static std::string ReadState(const std::string& path) {
    std::ifstream in(path);
    std::string dir;
    std::getline(in, dir);
    return dir;
  }

  static bool Reachable(const std::string& dir) {
    if (dir.empty()) return false;
    try {
      db::PgConn c("host=" + dir + " port=5432 user=mrw dbname=postgres connect_timeout=5", "test cluster");
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

  std::string socket_dir_;
  std::string own_state_;
};

}  // namespace mrw::test
