// The store database's initial load into the test MariaDB: a new schema
// made and filled from MySQL load scripts (one fetched through a pointer),
// a table whose script failed part-way loaded again with its primary key,
// and a rerun that resumes at the table that failed.
#include <gtest/gtest.h>

#include <unistd.h>

#include "support/MySqlConnection.h"
#include "support/MySqlEnv.h"
#include "tests/fixtures/central_server/FixtureFiles.h"
#include "tests/wizard/installation/StoreLoadFixture.h"

namespace qen::test {
namespace {

class StoreLoadMySqlTest : public StoreLoadTest {
protected:
  void SetUp() override {
    StoreLoadTest::SetUp();
    TConnection probe;
    SetTestMySql(probe);
    ASSERT_FALSE(probe.Server().empty() || probe.Port() == 0) << "no test MariaDB: run the tests through ./test.sh";
    Server.AddDumpFolder("MySQL", qen::testing::FixtureFolder() / "central_server" / "mysql_dumps");
    Database = "qen_store_load_" + std::to_string(::getpid());
    DropDatabase();
  }
  void TearDown() override { DropDatabase(); }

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
  int64_t Scalar(const std::string& sql) {
    TConnection params;
    return Connect(params, true)->ExecuteScalar(sql).ToInt64();
  }
  int64_t Rows(const std::string& table) { return Scalar("SELECT COUNT(*) FROM `" + table + "`"); }
  int64_t PrimaryKeys(const std::string& table) {
    return Scalar("SELECT COUNT(*) FROM information_schema.TABLE_CONSTRAINTS WHERE TABLE_SCHEMA = '" + Database +
                  "' AND TABLE_NAME = '" + table + "' AND CONSTRAINT_TYPE = 'PRIMARY KEY'");
  }

  std::string Database;
};

TEST_F(StoreLoadMySqlTest, LoadsANewSchemaAndRegistersTheStore) {
  Load(MySqlParams());
  EXPECT_EQ(Rows("Country"), 2);
  EXPECT_EQ(Rows("Store"), 4);
  EXPECT_EQ(Rows("ZipCode"), 400);
  for (const char* table : {"Country", "Store", "ZipCode"}) EXPECT_EQ(PrimaryKeys(table), 1) << table;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM `Store` WHERE `Name` = 'Tienda Aeropuerto Terminal 2'"), 1);
  EXPECT_EQ(Server.Registrations(), (std::vector<std::pair<int, std::string>>{{StoreID, Uuid}}));
}

TEST_F(StoreLoadMySqlTest, AScriptThatFailedPartWayIsLoadedAgainWhole) {
  // A new table, and a table that existed empty before the run (its script
  // drops the primary key first).
  struct Case {
    const char* name;
    bool existedBefore;
  } cases[] = {{"new table", false}, {"existing table", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DropDatabase();
    if (c.existedBefore) {
      TConnection params;
      Connect(params, false)->Execute("CREATE DATABASE `" + Database + "`");
      Connect(params, true)->Execute(
          "CREATE TABLE `Store` (`UUID` VARCHAR(38) NOT NULL, `ID` INT NOT NULL, `Number` VARCHAR(10) NOT NULL, "
          "`Name` VARCHAR(60) NOT NULL, `Register` VARCHAR(40) NULL, PRIMARY KEY (UUID)) ENGINE=InnoDB");
    }
    Server.BreakScripts("Store", 1);
    Load(MySqlParams());
    EXPECT_EQ(Rows("Store"), 4);
    EXPECT_EQ(PrimaryKeys("Store"), 1);
    EXPECT_EQ(View.DetailsStartingWith("Error: Reintentando").size(), 1u);
  }
}

TEST_F(StoreLoadMySqlTest, ARerunAfterAFailureResumesAtTheFailedTable) {
  Server.BreakScripts("Store", StoreLoadAttempts);
  const std::string message = LoadFailure(MySqlParams());
  EXPECT_NE(message.find("Store"), std::string::npos) << message;
  EXPECT_EQ(Rows("Country"), 2);
  EXPECT_TRUE(Server.Registrations().empty());

  const size_t before = Server.DumpRequests().size();
  Load(MySqlParams());
  const auto dumps = Server.DumpRequests();
  ASSERT_EQ(dumps.size(), before + 2);
  EXPECT_EQ(dumps[before].Table, "Store");
  EXPECT_EQ(Rows("Store"), 4);
  EXPECT_EQ(Rows("ZipCode"), 400);
  EXPECT_EQ(Server.Registrations().size(), 1u);
}

}  // namespace
}  // namespace qen::test
