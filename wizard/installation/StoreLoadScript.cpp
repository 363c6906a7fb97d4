#include "wizard/installation/StoreLoadScript.h"

#include <array>
#include <vector>

#include "connections/Connections.h"
#include "core/Exception.h"
#include "core/Streams.h"
#include "core/SysUtils.h"
#include "platform/db/Connection.h"
#include "platform/db/SqlText.h"
#include "wizard/installation/StoreDatabaseLoad.h"

namespace qen {

namespace {

// A statement's words in upper case, blanks collapsed, without the final ";".
std::string Normalized(std::string_view statement) {
  std::string text = UpperCase(Trim(statement));
  while (!text.empty() && (text.back() == ';' || static_cast<unsigned char>(text.back()) <= ' ')) text.pop_back();
  std::string out;
  for (char c : text) {
    const bool blank = static_cast<unsigned char>(c) <= ' ';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out.push_back(blank ? ' ' : c);
  }
  return out;
}

// A statement that opens or ends the script's own transaction.
bool IsTransactionStatement(std::string_view statement) {
  static const std::array<std::string_view, 9> kinds = {
      "BEGIN", "BEGIN TRANSACTION", "BEGIN TRAN", "BEGIN DEFERRED TRANSACTION", "BEGIN IMMEDIATE TRANSACTION",
      "COMMIT", "COMMIT TRANSACTION", "COMMIT TRAN", "END TRANSACTION"};
  if (statement.size() > 40) return false;
  const std::string text = Normalized(statement);
  for (std::string_view kind : kinds)
    if (text == kind) return true;
  return false;
}

db::Dialect DialectOf(TDataBaseConnection& db) {
  switch (db.Driver()) {
    case drMSSQL: return db::Dialect::SqlServer;
    case drMySQL: return db::Dialect::MySql;
    default: return db::Dialect::Sqlite;
  }
}

}  // namespace

std::optional<TScriptPointer> ParseScriptPointer(std::string_view AEntry) {
  if (AEntry.size() >= StoreLoadPointerMaxLength) return std::nullopt;
  const size_t tab = AEntry.find('\t');
  if (tab == std::string_view::npos || AEntry.find('\t', tab + 1) != std::string_view::npos) return std::nullopt;
  TScriptPointer pointer;
  pointer.FileName = Trim(AEntry.substr(0, tab));
  if (!TryStrToInt64(Trim(AEntry.substr(tab + 1)), pointer.Size)) pointer.Size = 0;
  return pointer;
}

bool IsPlainFileName(std::string_view AName) {
  if (AName.empty() || AName == "." || AName == "..") return false;
  for (char c : AName)
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  return true;
}

std::string ChangeFileExtension(const std::string& AName, const std::string& AExtension) {
  const size_t dot = AName.rfind('.');
  return (dot == std::string::npos ? AName : AName.substr(0, dot)) + AExtension;
}

void RunScriptInOneTransaction(TDataBaseConnection& ADb, TStream& AScript) {
  db::Connection* engine = ADb.GetInternalDataBaseConnection();
  if (engine == nullptr) throw EDatabaseError("The store database connection has no engine to run the script on");
  engine->EnsureConnected();
  ADb.StartTransaction();
  try {
    db::ScriptSplitter splitter(DialectOf(ADb), [engine](std::string_view statement, size_t line) {
      if (IsTransactionStatement(statement)) return;
      try {
        engine->ExecuteDirect(statement);
      } catch (const Exception& e) {
        throw EDatabaseError("Script statement at line " + std::to_string(line) + " failed: " + e.Message());
      }
    });
    std::vector<char> chunk(1 << 20);
    for (;;) {
      const int64_t got = AScript.Read(chunk.data(), static_cast<int64_t>(chunk.size()));
      if (got <= 0) break;
      splitter.Feed(std::string_view(chunk.data(), static_cast<size_t>(got)));
    }
    splitter.Finish();
    ADb.Commit();
  } catch (...) {
    try {
      ADb.Rollback();
    } catch (...) {
      // The script's own failure is the one to report.
    }
    throw;
  }
}

}  // namespace qen
