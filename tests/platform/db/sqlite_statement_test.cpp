// What SQLite is given as one statement: it reads statement text only up to
// a NUL, and prepares one statement at a time, so both would silently lose
// part of what the caller wrote.
#include <gtest/gtest.h>

#include <functional>

#include "core/Exception.h"
#include "platform/db/SqliteConnection.h"
#include "support/TestFiles.h"

using namespace qen;
using namespace qen::db;

namespace {

class SqliteStatements : public ::testing::Test {
protected:
  void SetUp() override {
    db.Open();
    db.ExecuteDirect("CREATE TABLE Store (Name TEXT)");
  }
  int64_t Count() {
    Query q(&db);
    q.SetSQL("SELECT COUNT(*) FROM Store");
    q.Open();
    return q.Value(0).ToInt64();
  }

  test::TempDir dir{"qen-sqlite"};
  SqliteConnection db{(dir / "s.db").string(), ""};
};

struct Refused {
  const char* name;
  std::string sql;
  const char* says;
};

TEST_F(SqliteStatements, TextThatWouldBeCutIsRefusedAndNothingRuns) {
  static const char withNul[] = "INSERT INTO Store VALUES ('a\0b')";
  const Refused cases[] = {
      {"two statements", "INSERT INTO Store VALUES ('a'); INSERT INTO Store VALUES ('b')", "more than one statement"},
      {"a statement after a comment", "INSERT INTO Store VALUES ('a'); /* x */ DELETE FROM Store",
       "more than one statement"},
      {"a NUL in a literal", std::string(withNul, sizeof withNul - 1), "NUL character"},
  };
  for (const auto& c : cases) {
    for (bool direct : {false, true}) {
      if (direct && std::string(c.says) != "NUL character") continue;  // scripts run every statement
      try {
        if (direct) {
          db.ExecuteDirect(c.sql);
        } else {
          Query q(&db);
          q.SetSQL(c.sql);
          q.ExecSQL();
        }
        ADD_FAILURE() << c.name << ": no error";
      } catch (const EDatabaseError& e) {
        EXPECT_NE(e.Message().find(c.says), std::string::npos) << c.name << ": " << e.Message();
      }
      EXPECT_EQ(Count(), 0) << c.name;
    }
  }
}

TEST_F(SqliteStatements, TrailingSemicolonsAndCommentsAreNoStatement) {
  Query q(&db);
  q.SetSQL("INSERT INTO Store VALUES (:n);  -- the end\n;");
  q.GetParams().ParamByName("n").Value = "a";
  q.ExecSQL();
  EXPECT_EQ(Count(), 1);
}

}  // namespace
