// The tests' tear-down drop of a database of the test MariaDB: a trigger
// file's backup copy that MariaDB left in the database's folder (as it does
// now and then under concurrent DDL) no longer makes DROP DATABASE fail with
// error 1010; any other stray file still does, and says which.
#include <gtest/gtest.h>

#include <fstream>

#include "TestSupport.h"

namespace qen::db::test {
namespace {

namespace fs = std::filesystem;

TEST(DropTestDatabase, RemovesATriggerBackupMariaDbLeftAndNamesAnyOtherFileLeft) {
  struct Case {
    const char* file;
    bool drops;
  } cases[] = {{"supplier.TRG-", true}, {"tr_ai_supplier.TRN-", true}, {"notas.txt", false}};
  MariaDbConnection db(MySqlFromEnv());
  auto execute = [&](const std::string& sql) { db.ExecuteDirect(sql); };
  const std::string name = UniqueName("qen_drop_test");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    db.ExecuteDirect("CREATE DATABASE `" + name + "`");
    db.ExecuteDirect("CREATE TABLE `" + name + "`.Supplier (ID INT)");
    db.ExecuteDirect("CREATE TRIGGER `" + name + "`.TR_AI_Supplier AFTER INSERT ON `" + name +
                     "`.Supplier FOR EACH ROW SET @n = 1");
    const fs::path folder = TestDatabaseFolder(name);
    ASSERT_FALSE(folder.empty()) << "QEN_MYSQL_DATADIR=" << EnvText("QEN_MYSQL_DATADIR");
    std::ofstream(folder / c.file) << "TYPE=TRIGGERS\n";
    if (c.drops) {
      DropTestDatabase(execute, name);
    } else {
      try {
        DropTestDatabase(execute, name);
        ADD_FAILURE() << "the drop went through with a stray file";
      } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("error 1010"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.file), std::string::npos) << e.what();
      }
      fs::remove(folder / c.file);
      DropTestDatabase(execute, name);
    }
    EXPECT_FALSE(fs::exists(folder));
  }
}

}  // namespace
}  // namespace qen::db::test
