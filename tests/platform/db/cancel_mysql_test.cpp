// A cancel ends a thread's waits on a MariaDB server (CancelScope): a
// server that accepts the connection and never greets, a statement the
// server holds, and a call made once the flag is up all end with the silent
// abort instead of the client's time-outs (30 s to connect, none for an
// answer); outside the scope, or with the flag down, calls go on as ever.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "core/Exception.h"
#include "platform/db/Cancel.h"
#include "platform/db/MariaDbConnection.h"
#include "support/SilentServer.h"

namespace qen::db {
namespace {

namespace dbtest = qen::db::test;

// The first value of a statement's result, as text.
std::string Scalar(Connection& AConnection, const std::string& ASql) {
  ResultSet result;
  AConnection.Run(ASql, {}, &result);
  return result.Rows.empty() ? std::string() : result.Rows[0][0].ToString();
}

// Runs ACall inside a scope whose flag AWaiting raises once the call waits
// on the server (it runs on another thread); true when the call ended with
// the silent abort.
bool EndsWithTheAbort(const std::function<void()>& ACall, const std::function<void()>& AWaiting) {
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    AWaiting();
    cancel = true;
  });
  bool aborted = false;
  try {
    CancelScope scope(&cancel);
    ACall();
  } catch (const EAbort&) {
    aborted = true;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "ended with another failure: " << e.what();
  }
  canceller.join();
  return aborted;
}

TEST(CancelScopeTest, ACancelEndsEveryWaitOnTheServerWithTheSilentAbort) {
  const MySqlSettings server = dbtest::MySqlFromEnv();
  const std::string marker = dbtest::UniqueName("cancel_wait");
  {
    SCOPED_TRACE("a server that accepts the connection and never greets");
    qen::test::SilentServer silent;
    MySqlSettings settings = server;
    settings.Server = "127.0.0.1";
    settings.Port = silent.Port();
    MariaDbConnection connection(settings);
    EXPECT_TRUE(EndsWithTheAbort([&] { connection.Open(); }, [&] { silent.Accept(); }));
    EXPECT_FALSE(connection.Connected());
  }
  {
    SCOPED_TRACE("a statement the server holds");
    MariaDbConnection connection(server);
    connection.Open();
    MariaDbConnection watcher(server);
    std::string id;
    const std::string held = "SELECT SLEEP(600) AS " + marker;
    EXPECT_TRUE(EndsWithTheAbort([&] { connection.ExecuteDirect(held); },
                                 [&] {
                                   // Until the server runs it.
                                   while (id.empty())
                                     id = Scalar(watcher, "SELECT ID FROM information_schema.PROCESSLIST WHERE INFO = '" +
                                                              held + "'");
                                 }));
    connection.Close();
    watcher.ExecuteDirect("KILL " + id);
  }
  {
    SCOPED_TRACE("a connection asked for once the flag is up");
    std::atomic<bool> cancel{true};
    MariaDbConnection connection(server);
    CancelScope scope(&cancel);
    EXPECT_THROW(connection.Open(), EAbort);
    EXPECT_FALSE(connection.Connected());
  }
  // The flag leaves with its scope, and a flag that stays down changes
  // nothing: a statement that makes the server wait a moment answers.
  EXPECT_EQ(CurrentCancel(), nullptr);
  std::atomic<bool> down{false};
  CancelScope scope(&down);
  MariaDbConnection connection(server);
  EXPECT_EQ(Scalar(connection, "SELECT SLEEP(0.3) + 7"), "7");
}

TEST(CancelScopeTest, ScopesNestAndTheInnermostIsInForce) {
  std::atomic<bool> outer{true};
  std::atomic<bool> inner{false};
  {
    CancelScope a(&outer);
    EXPECT_TRUE(CancelRequested());
    {
      CancelScope b(&inner);
      EXPECT_EQ(CurrentCancel(), &inner);
      EXPECT_FALSE(CancelRequested());
    }
    EXPECT_EQ(CurrentCancel(), &outer);
    // Another thread has scopes of its own.
    std::thread([] { EXPECT_EQ(CurrentCancel(), nullptr); }).join();
  }
  EXPECT_FALSE(CancelRequested());
}

// The server's error number travels at the head of the message.
TEST(CancelScopeTest, TheErrorNumberIsReadBackFromAMySqlFailure) {
  std::string message;
  try {
    RaiseMySqlError(1010, "running a statement", "MySQL server 127.0.0.1:3306",
                    "Error dropping database (can't rmdir './qen_x', errno: 39 \"Directory not empty\")");
  } catch (const EDatabaseError& e) {
    message = e.what();
  }
  const struct {
    std::string text;
    unsigned number;
  } cases[] = {{message, 1010},
               {"MySQL error 1205 running a statement: Lock wait timeout exceeded", 1205},
               {"MySQL error x running", 0},
               {"MySQL error 12", 0},
               {"Cannot connect to the MySQL server", 0},
               {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(MySqlErrorNumber(c.text), c.number) << c.text;
}

}  // namespace
}  // namespace qen::db
