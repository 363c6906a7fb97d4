#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "core/Exception.h"
#include "platform/db/SqliteConnection.h"
#include "TestSupport.h"

using namespace qen;
using namespace qen::db;
namespace dbtest = qen::db::test;

namespace {

// Runs the sqlcipher command-line tool on a file with the given SQL on its
// standard input; returns its output and exit status.
std::pair<std::string, int> Cli(const std::string& file, const std::string& sql) {
  std::string script = file + ".sql";
  {
    FILE* f = std::fopen(script.c_str(), "w");
    std::fputs(sql.c_str(), f);
    std::fclose(f);
  }
  std::string cmd = "sqlcipher '" + file + "' < '" + script + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int status = pclose(p);
  return {out, status};
}

class SqlCipherFile : public ::testing::Test {
protected:
  void SetUp() override {
    SqliteConnection c(path, "s3cret;'key");
    c.Open();
    c.ExecuteDirect("CREATE TABLE Store (Name TEXT); INSERT INTO Store VALUES ('Centro')");
  }
  dbtest::TempDir dir;
  std::string path = (dir / "store.db").string();
};

TEST_F(SqlCipherFile, TheKeyOpensItAgainAndTheCommandLineToolReadsItWithTheKey) {
  SqliteConnection again(path, "s3cret;'key");
  again.Open();
  ResultSet r;
  again.Run("SELECT Name FROM Store", {}, &r);
  ASSERT_EQ(r.Rows.size(), 1u);
  EXPECT_EQ(r.Rows[0][0].ToString(), "Centro");

  auto [withKey, okStatus] = Cli(path, "PRAGMA key = 's3cret;''key';\nSELECT Name FROM Store;\n");
  EXPECT_EQ(okStatus, 0) << withKey;
  EXPECT_NE(withKey.find("Centro"), std::string::npos) << withKey;

  auto [withoutKey, badStatus] = Cli(path, "SELECT Name FROM Store;\n");
  EXPECT_EQ(withoutKey.find("Centro"), std::string::npos) << withoutKey;
  EXPECT_NE(withoutKey.find("not a database"), std::string::npos) << withoutKey;
}

TEST_F(SqlCipherFile, AWrongOrMissingKeyFailsAtOpenWithAClearError) {
  for (const char* key : {"wrong", ""}) {
    SqliteConnection c(path, key);
    try {
      c.Open();
      FAIL() << "opened with key '" << key << "'";
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("not a database"), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << "the key leaked: " << e.what();
    }
    EXPECT_FALSE(c.Connected());
  }
}

TEST(SqliteConnection, AnUnreachablePathFailsWithThePath) {
  SqliteConnection c("/nonexistent-folder/x.db", "k");
  try {
    c.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent-folder/x.db"), std::string::npos) << e.what();
  }
}

}  // namespace
