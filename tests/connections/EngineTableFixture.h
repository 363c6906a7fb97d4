// A table of this process's own on a keyed SQLite file or on the test
// MariaDB, for the tests that take values through every path of the
// connection layer: the table dumped page by page and loaded back both
// ways (ExecuteScript and ExecuteDumpScript), and its rows written again by
// the row statements both ways (bound and as literals).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "common/Util.h"
#include "connections/Connections.h"
#include "core/Streams.h"
#include "platform/dataset/ClientDataSet.h"
#include "support/MySqlConnection.h"
#include "support/TestFiles.h"

namespace qen::test {

// The engines' connections: a keyed SQLite file in the test's folder, and
// the test MariaDB.
inline void UseSqliteFile(TConnection& c, const TempDir& dir) {
  c.SetDriver("SQLite");
  c.SetDatabase((dir / "store.db").string());
  c.SetPassword("file-key");
}
inline void UseTestMySql(TConnection& c, const TempDir&) {
  SetTestMySql(c);
  if (c.Server().empty() || c.Port() == 0) ADD_FAILURE() << "no test MariaDB: run the tests through ./test.sh";
}

// Param: the engine case, with setUp(TConnection&, const TempDir&).
template <class Param>
class EngineTableTest : public ::testing::TestWithParam<Param> {
protected:
  // Tests run side by side on one server: each process has its own table.
  EngineTableTest(const std::string& prefix, int pageRows)
      : table(prefix + std::to_string(getpid())), FPageRows(pageRows) {}

  // Connects and makes the table anew by `create` (its "%s" is the table).
  void MakeTable(std::string create) {
    this->GetParam().setUp(params, dir);
    db = params.CreateDBConnection();
    db->Open();
    db->Execute("DROP TABLE IF EXISTS " + table);
    create.replace(create.find("%s"), 2, table);
    db->Execute(create);
  }
  void TearDown() override {
    try {
      db->SetNoUseParamsForExecute(false);
      db->Execute("DROP TABLE IF EXISTS " + table);
    } catch (...) {
    }
  }

  int64_t Count(const std::string& where) {
    return TUtil::VarToInt(db->ExecuteScalar("SELECT COUNT(*) FROM " + table + " WHERE " + where));
  }
  // The table's rows after the given UUID, a few at a time, as a page
  // source of a dump reads them.
  TGetDataEvent Pages() {
    return [this](const std::string& last, Variant& packet) {
      packet = db->Select("SELECT * FROM " + table + " WHERE UUID > '" + last + "' ORDER BY UUID LIMIT " +
                          std::to_string(FPageRows));
    };
  }
  std::string Dump(bool withCreate) {
    TClientDataSet schema;
    schema.SetData(db->Select("SELECT * FROM " + table + " WHERE 1=0"));
    const std::string file = (dir / "dump.sql").string();
    db->CreateDumpFile(table, withCreate, file, schema, Pages());
    return file;
  }
  // The table dumped, emptied and loaded back by ExecuteScript, then
  // again by ExecuteDumpScript; expect(how) checks it after each.
  void ReloadDumpBothWays(const std::function<void(const std::string&)>& expect) {
    for (bool throughDumpRunner : {false, true}) {
      const std::string file = Dump(false);
      db->Execute("DELETE FROM " + table);
      if (throughDumpRunner) {
        TStringStream script(ReadFile(file));
        db->ExecuteDumpScript(script);
      } else {
        db->ExecuteScript(file);
      }
      expect(throughDumpRunner ? "ExecuteDumpScript" : "ExecuteScript");
    }
  }
  // The rows read into a data set in that order, the table emptied and
  // every row written again by Insert, with the values bound and then as
  // literals; expect(how, literals) checks it after each.
  void RewriteRowsBothWays(const std::string& orderBy,
                           const std::function<void(const std::string&, bool)>& expect) {
    for (bool literals : {false, true}) {
      TClientDataSet cds;
      cds.SetData(db->Select("SELECT * FROM " + table + " ORDER BY " + orderBy));
      db->Execute("DELETE FROM " + table);
      db->SetNoUseParamsForExecute(literals);
      for (cds.First(); !cds.Eof(); cds.Next()) db->Insert(table, cds);
      db->SetNoUseParamsForExecute(false);
      expect(literals ? "literals" : "bound", literals);
    }
  }

  TempDir dir;
  TConnection params;
  std::unique_ptr<TDataBaseConnection> db;
  const std::string table;

private:
  int FPageRows;
};

}  // namespace qen::test
