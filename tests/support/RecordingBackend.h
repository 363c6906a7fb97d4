// A database server stand-in for tests. RecordingBackends puts a factory
// behind TConnection::CreateDBConnection that gives each driver's own
// back-end (its statement texts, its session settings) standing on a
// recording engine: every statement is recorded as text, in order, instead
// of being sent, and queries are answered from a script of results. So
// SQL Server's statements are checked as exact text without a server.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connections/ConnectionsMSSQL.h"
#include "connections/ConnectionsMySQL.h"
#include "connections/ConnectionsSQLite.h"
#include "core/Exception.h"
#include "platform/db/Connection.h"

namespace qen::test {

// What the recording engines of one test have seen, and the answers they
// still have to give. Besides statements, the list holds the session's
// events in angle brackets: "<connect>", "<disconnect>",
// "<start transaction>", "<commit>", "<rollback>", and "<database names>"
// and "<table names>" where the catalogue lists were read.
class Recording {
public:
  // Answers a query from its text; a stand-in server for a whole run.
  using Responder = std::function<db::ResultSet(const std::string& sql)>;

  // What the catalogue gives: the server's databases, the current
  // database's tables and the server's version text.
  std::vector<std::string> DatabaseNames;
  std::vector<std::string> TableNames;
  std::string ServerVersion = "recording";
  // What the server says of itself (the back-ends' identity queries are
  // answered from these, not from the scripted answers).
  std::string ServerName = "recording";
  bool CaseSensitiveNames = false;

  // The next query (a statement that returns rows) gets this result.
  void Answer(db::ResultSet result) { FAnswers.push_back(std::move(result)); }
  // A result of one column and the given rows of one value each.
  void Answer(const std::string& column, std::vector<Variant> values) { Answer(Column(column, std::move(values))); }
  static db::ResultSet Column(const std::string& column, std::vector<Variant> values) {
    db::ResultSet r;
    db::FieldInfo field;
    field.Name = column;
    field.Type = values.empty() || values[0].IsString() ? db::ft::WideMemo : db::ft::Largeint;
    r.Fields.push_back(field);
    for (auto& v : values) r.Rows.push_back(db::Row{std::move(v)});
    return r;
  }
  static db::ResultSet OneValue(Variant value) { return Column("value", {std::move(value)}); }
  // Queries that find no scripted answer left are answered by `responder`.
  void Respond(Responder responder) { FResponder = std::move(responder); }
  // The next statement whose text holds `fragment` fails with `message`, as
  // a failure of kind E (db::ELockConflict: another session's lock).
  template <class E = EDatabaseError>
  void FailOn(std::string fragment, std::string message) {
    FFailures.emplace_back(std::move(fragment), [message = std::move(message)] { throw E(message); });
  }

  void SetServerVersion(std::string version) { ServerVersion = std::move(version); }
  void SetDatabaseNames(std::vector<std::string> names) { DatabaseNames = std::move(names); }

  // Every statement text and event, in order.
  const std::vector<std::string>& Texts() const { return FTexts; }
  // The values bound to each statement's "?" markers, by statement.
  const std::vector<std::vector<Variant>>& Values() const { return FValues; }
  size_t AnswersLeft() const { return FAnswers.size(); }
  void Clear() {
    FTexts.clear();
    FValues.clear();
  }

  // Used by the engine.
  void Note(std::string text, std::vector<Variant> values = {}) {
    FTexts.push_back(std::move(text));
    FValues.push_back(std::move(values));
  }
  void CheckFailure(const std::string& sql) {
    for (auto it = FFailures.begin(); it != FFailures.end(); ++it) {
      if (sql.find(it->first) == std::string::npos) continue;
      const std::function<void()> fail = std::move(it->second);
      FFailures.erase(it);
      fail();
    }
  }
  db::ResultSet NextAnswer(const std::string& sql) {
    if (sql.find("SERVERPROPERTY('ServerName')") != std::string::npos || sql.find("@@hostname") != std::string::npos)
      return OneValue(Variant(ServerName));
    if (sql.find("SERVERPROPERTY('Collation')") != std::string::npos)
      return OneValue(Variant(std::string(CaseSensitiveNames ? "Latin1_General_CS_AS" : "Modern_Spanish_CI_AS")));
    if (sql == "SELECT @@lower_case_table_names") return OneValue(Variant(CaseSensitiveNames ? 0 : 1));
    if (FAnswers.empty() && FResponder) return FResponder(sql);
    if (FAnswers.empty()) throw EDatabaseError("The recording has no answer left for the query: " + sql);
    db::ResultSet r = std::move(FAnswers.front());
    FAnswers.pop_front();
    return r;
  }

private:
  std::vector<std::string> FTexts;
  std::vector<std::vector<Variant>> FValues;
  std::deque<db::ResultSet> FAnswers;
  std::vector<std::pair<std::string, std::function<void()>>> FFailures;
  Responder FResponder;
};

// The engine connection that records instead of sending.
class RecordingEngine final : public db::Connection {
public:
  RecordingEngine(std::shared_ptr<Recording> recording, db::Dialect dialect)
      : FRecording(std::move(recording)), FDialect(dialect) {}
  ~RecordingEngine() override { Close(); }

  std::string EngineName() const override { return "Recording"; }
  std::string Target() const override { return "recording stand-in"; }
  db::Dialect GetDialect() const override { return FDialect; }

  void StartTransaction() override {
    EnsureConnected();
    if (FInTransaction) return;
    FRecording->Note("<start transaction>");
    FInTransaction = true;
  }
  void Commit() override {
    FRecording->Note("<commit>");
    FInTransaction = false;
  }
  void Rollback() override {
    if (!FInTransaction) return;
    FRecording->Note("<rollback>");
    FInTransaction = false;
  }
  bool InTransaction() override { return FInTransaction; }

  std::string ServerVersion() override { return FRecording->ServerVersion; }
  std::vector<std::string> DatabaseNames() override {
    EnsureConnected();
    FRecording->Note("<database names>");
    return FRecording->DatabaseNames;
  }
  std::vector<std::string> TableNames() override {
    EnsureConnected();
    FRecording->Note("<table names>");
    return FRecording->TableNames;
  }

  void ExecuteDirect(std::string_view sql) override { Run(std::string(sql), {}, nullptr); }
  int64_t Run(const std::string& sql, const std::vector<const db::Param*>& values, db::ResultSet* result) override {
    EnsureConnected();
    std::vector<Variant> bound;
    for (const db::Param* p : values) bound.push_back(p->Value);
    FRecording->Note(sql, std::move(bound));
    FRecording->CheckFailure(sql);
    if (result) *result = FRecording->NextAnswer(sql);
    return 0;
  }

protected:
  void DoConnect() override {
    FRecording->Note("<connect>");
    FConnected = true;
  }
  void DoDisconnect() override {
    FRecording->Note("<disconnect>");
    FConnected = false;
    FInTransaction = false;
  }
  bool IsConnected() const override { return FConnected; }

private:
  std::shared_ptr<Recording> FRecording;
  db::Dialect FDialect;
  bool FConnected = false;
  bool FInTransaction = false;
};

// For its lifetime, TConnection::CreateDBConnection gives the driver's
// back-end on a recording engine; all of them share one Recording. With
// ASqlServerOnly, only SQL Server (which does not run here) is recorded and
// the other engines are the real ones.
class RecordingBackends {
public:
  explicit RecordingBackends(bool ASqlServerOnly = false)
      : FRecording(std::make_shared<Recording>()),
        FScope([recording = FRecording, ASqlServerOnly](TConnection& params, TDriverOption driver)
                   -> std::unique_ptr<TDataBaseConnection> {
          if (ASqlServerOnly && driver != drMSSQL) return CreateDefaultDBConnection(params, driver);
          switch (driver) {
            case drMSSQL:
              return std::make_unique<TDataBaseConnectionMSSQL>(
                  &params, std::make_unique<RecordingEngine>(recording, db::Dialect::SqlServer));
            case drMySQL:
              return std::make_unique<TDataBaseConnectionMySQL>(
                  &params, std::make_unique<RecordingEngine>(recording, db::Dialect::MySql));
            case drSQLite:
              return std::make_unique<TDataBaseConnectionSQLite>(
                  &params, std::make_unique<RecordingEngine>(recording, db::Dialect::Sqlite));
            default:
              throw Exception("No recording back-end for driver \"" + params.Driver() + "\"");
          }
        }) {}

  Recording& operator*() const { return *FRecording; }
  Recording* operator->() const { return FRecording.get(); }

private:
  std::shared_ptr<Recording> FRecording;
  TScopedDBConnectionFactory FScope;
};

}  // namespace qen::test
