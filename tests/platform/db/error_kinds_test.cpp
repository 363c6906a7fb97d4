// The kind of error each engine's failure raises, so that a caller can tell
// a failure that may pass on a later try (a lost connection, another
// session's lock) from one that fails the same way every time: MySQL's
// error numbers and ODBC's SQLSTATEs, as the servers give them.
#include <gtest/gtest.h>

#include <functional>

#include "platform/db/Connection.h"
#include "platform/db/MariaDbConnection.h"
#include "platform/db/OdbcBinding.h"

namespace qen::db {
namespace {

enum class Kind { Plain, Lost, LockConflict };

Kind KindOf(const std::function<void()>& raise) {
  try {
    raise();
  } catch (const ELockConflict&) {
    return Kind::LockConflict;
  } catch (const EConnectionLost&) {
    return Kind::Lost;
  } catch (const EDatabaseError&) {
    return Kind::Plain;
  }
  ADD_FAILURE() << "nothing was raised";
  return Kind::Plain;
}

TEST(EngineErrors, EachFailureRaisesTheKindACallerActsOn) {
  const auto mysql = [](unsigned code, const char* text) {
    return [code, text] { RaiseMySqlError(code, "running a statement", "MySQL server 127.0.0.1:3306", text); };
  };
  const auto odbc = [](const char* diagnostics) {
    return [diagnostics] {
      detail::RaiseOdbcStatementError(std::string("ODBC error running a statement on the SQL Server x: ") + diagnostics,
                                      diagnostics);
    };
  };
  struct Case {
    const char* name;
    std::function<void()> raise;
    Kind kind;
  } cases[] = {
      {"MySQL lock wait time-out", mysql(1205, "Lock wait timeout exceeded; try restarting transaction"),
       Kind::LockConflict},
      {"MySQL deadlock", mysql(1213, "Deadlock found when trying to get lock; try restarting transaction"),
       Kind::LockConflict},
      {"MySQL server gone", mysql(2006, "Server has gone away"), Kind::Lost},
      {"MySQL connection lost", mysql(2013, "Lost connection to server during query"), Kind::Lost},
      {"MySQL refused text", mysql(1366, "Incorrect string value: '\\xF0\\x9F\\xA5\\xA4' for column `Name`"),
       Kind::Plain},
      {"MySQL syntax", mysql(1064, "You have an error in your SQL syntax"), Kind::Plain},
      {"SQL Server deadlock victim",
       odbc("[40001] [FreeTDS][SQL Server]Transaction (Process ID 52) was deadlocked on lock resources with another "
            "process and has been chosen as the deadlock victim. Rerun the transaction."),
       Kind::LockConflict},
      {"ODBC link failure", odbc("[08S01] [FreeTDS][SQL Server]Write to the server failed"), Kind::Lost},
      {"ODBC connection gone", odbc("[08003] [unixODBC]Connection not open"), Kind::Lost},
      {"SQL Server unknown table", odbc("[42S02] [FreeTDS][SQL Server]Invalid object name 'Nothing'."), Kind::Plain},
  };
  for (const Case& c : cases) EXPECT_EQ(KindOf(c.raise), c.kind) << c.name;
}

}  // namespace
}  // namespace qen::db
