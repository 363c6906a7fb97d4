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

// A script runs as one transaction: its own BEGIN and COMMIT join it, so a
// failure undoes every statement, also those before its BEGIN (a dump's
// DELETE), and a table the script was to reload keeps its rows.
TEST_F(SqliteStatements, AScriptRunsWholeOrNotAtAll) {
  static const char nul[] = "INSERT INTO Store VALUES ('a\0b');\n";
  const std::string refused(nul, sizeof nul - 1);
  const std::string reload = "DELETE FROM Store;\nBEGIN TRANSACTION;\nINSERT INTO Store VALUES ('new');\n";
  const struct {
    const char* name;
    std::string script;
    bool fails;
    std::string names;  // the table's rows afterwards
  } cases[] = {
      {"a reload", reload + "COMMIT;\n", false, "new"},
      {"a reload that fails", reload + refused + "COMMIT;\n", true, "old1,old2"},
      {"a reload whose last statement fails", reload + "COMMIT;\nINSERT INTO Nowhere VALUES (1);\n", true,
       "old1,old2"},
      {"statements without a transaction", "INSERT INTO Store VALUES ('x');\nDELETE FROM Store;\n", false, ""},
      {"statements without a transaction that fail", "DELETE FROM Store;\nINSERT INTO Nowhere VALUES (1);\n", true,
       "old1,old2"},
      {"transaction statements of every form",
       "BEGIN;\nINSERT INTO Store VALUES ('x');\nend transaction;\nBegin Immediate Transaction;\n"
       "INSERT INTO Store VALUES ('y');\ncommit;\n",
       false, "old1,old2,x,y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db.ExecuteDirect("DELETE FROM Store");
    db.ExecuteDirect("INSERT INTO Store VALUES ('old1'), ('old2')");
    if (c.fails) EXPECT_THROW(db.RunScript(c.script), EDatabaseError);
    else db.RunScript(c.script);
    EXPECT_FALSE(db.InTransaction());
    Query q(&db);
    q.SetSQL("SELECT COALESCE(GROUP_CONCAT(Name), '') FROM (SELECT Name FROM Store ORDER BY Name)");
    q.Open();
    EXPECT_EQ(q.Value(0).ToString(), c.names);
  }
}

// Inside the caller's transaction a script's BEGIN and COMMIT join it: the
// caller still decides.
TEST_F(SqliteStatements, AScriptJoinsTheCallersTransaction) {
  db.StartTransaction();
  db.RunScript("DELETE FROM Store;\nBEGIN TRANSACTION;\nINSERT INTO Store VALUES ('a');\nCOMMIT;\n");
  EXPECT_TRUE(db.InTransaction());
  EXPECT_EQ(Count(), 1);
  db.Rollback();
  EXPECT_EQ(Count(), 0);
}

}  // namespace
