// The store database load tests on the test MariaDB: the central test server
// with the MySQL load scripts of its fixture tables, a store database of this
// process's own (dropped before and after each test), the load's parameters
// for it and connections to it.
#pragma once

#include <unistd.h>

#include <memory>
#include <string>

#include "support/MySqlConnection.h"
#include "support/MySqlEnv.h"
#include "tests/fixtures/central_server/FixtureFiles.h"
#include "tests/wizard/installation/StoreLoadFixture.h"

namespace qen::test {

class StoreLoadMySqlFixture : public StoreLoadTest {
protected:
  explicit StoreLoadMySqlFixture(std::string databasePrefix) : Database(databasePrefix + std::to_string(::getpid())) {}

  void SetUp() override {
    StoreLoadTest::SetUp();
    TConnection probe;
    SetTestMySql(probe);
    ASSERT_FALSE(probe.Server().empty() || probe.Port() == 0) << "no test MariaDB: run the tests through ./test.sh";
    Server.AddDumpFolder("MySQL", qen::testing::FixtureFolder() / "central_server" / "mysql_dumps");
    DropDatabase();
  }
  void TearDown() override { DropDatabase(); }

  // The load's parameters for the store database on the test MariaDB.
  TStoreDatabaseLoadParams MySqlParams() const {
    TStoreDatabaseLoadParams p = Params(drMySQL);
    TConnection server;
    SetTestMySql(server);
    p.Server = server.Server();
    p.Port = server.Port();
    p.Username = server.Username();
    p.Password = server.Password();
    p.DatabaseName = Database;
    return p;
  }

  // A connection to the test MariaDB, to the store database or to none.
  std::unique_ptr<TDataBaseConnection> Connect(TConnection& params, bool withDatabase) const {
    SetTestMySql(params);
    params.SetDatabase(withDatabase ? Database : "");
    return params.CreateDBConnection();
  }
  void DropDatabase() {
    TConnection params;
    auto server = Connect(params, false);
    db::test::DropTestDatabase([&](const std::string& sql) { server->Execute(sql); }, Database);
  }

  const std::string Database;
};

}  // namespace qen::test
