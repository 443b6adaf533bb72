// A database folder with an open connection for engine tests, on the local engine or on
// the remote server kind (a database of its own on the test run's PostgreSQL cluster).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/pg_cluster.h"
#include "common/temp_dir.h"
#include "db/connection.h"
#include "db/server_settings.h"
#include "db/table.h"

namespace mrw::db::test {

enum class Backend { Local, Server };

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Local ? "Local" : "Server";
}

class DbTest : public ::testing::Test {
 protected:
  explicit DbTest(Backend backend = Backend::Local) : backend_(backend) {}

  void SetUp() override {
    if (backend_ == Backend::Server) {
      WriteServerConnect(dir.str(), mrw::test::PgCluster::Shared().NewDatabase());
      conn.SetKind(Connection::Kind::Remote);
    }
    // Pages of two rows, so every view here is read in several pages.
    Settings().page_rows = 2;
    Settings().local_page_rows = 2;
    conn.SetPath(dir.str());
    conn.Open();
  }

  void TearDown() override {
    Settings().page_rows = EngineSettings().page_rows;
    Settings().local_page_rows = EngineSettings().local_page_rows;
  }

  // Opens another connection to the same database, as another workstation would.
  void OpenLike(Connection& c) const {
    c.SetKind(conn.kind());
    c.SetPath(dir.str());
    c.Open();
  }

  // Creates `name` on the connection from "NAME:type[:length]" specs.
  void Make(const std::string& name, const std::vector<std::string>& specs) {
    std::vector<FieldDef> fields;
    for (const auto& s : specs) {
      FieldDef f;
      size_t a = s.find(':'), b = s.find(':', a + 1);
      f.name = s.substr(0, a);
      f.type = ParseFieldType(s.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1));
      if (b != std::string::npos) f.length = std::stoi(s.substr(b + 1));
      fields.push_back(f);
    }
    Table::Create(conn, name, fields);
  }

  // The values of `field` over the table's current view, in view order.
  static std::vector<std::string> Column(Table& t, const std::string& field) {
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName(field).AsString());
    return out;
  }

  Backend backend_;
  mrw::test::TempDir dir;
  Connection conn;
};

// A test that runs once on each storage.
class BothBackends : public DbTest, public ::testing::WithParamInterface<Backend> {
 protected:
  BothBackends() : DbTest(GetParam()) {}
};

}  // namespace mrw::db::test
