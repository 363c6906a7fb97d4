/*
 * Adapts TDataBaseConnection onto an engine connection that it owns, and most overrides forward a
 * single call to it. Scripts come in as a TStream and are handed to the engine as a std::istream
 * through a local streambuf that reads the stream in 1 MiB blocks. After every script, whether it
 * succeeds or throws, the schema cache's table list is cleared. StartTransaction connects first
 * and only starts a transaction when none is open, and Rollback only acts inside one.
 */
#include "connections/EngineConnection.h"

#include <istream>
#include <vector>

#include "connections/SchemaCache.h"

namespace qen {

namespace {

// Reads a TStream as a std::istream for the engine's script runner.
class StreamBuf : public std::streambuf {
public:
  explicit StreamBuf(TStream& s) : FStream(s), FBuf(1 << 20) {}

protected:
  // Refills the get area with up to one buffer of bytes from the stream. A read of 0 or a negative
  // count ends the istream. Otherwise the area spans exactly the n bytes read, so a short last
  // block never exposes stale bytes.
  int_type underflow() override {
    int64_t n = FStream.Read(FBuf.data(), static_cast<int64_t>(FBuf.size()));
    if (n <= 0) return traits_type::eof();
    setg(FBuf.data(), FBuf.data(), FBuf.data() + n);
    return traits_type::to_int_type(FBuf[0]);
  }

private:
  TStream& FStream;
  std::vector<char> FBuf;
};

}  // namespace

TEngineConnection::TEngineConnection(TConnection* connection, std::unique_ptr<db::Connection> engine)
    : TDataBaseConnection(connection), FEngine(std::move(engine)) {}

// The engine may be null after a move, so it is closed only when present.
TEngineConnection::~TEngineConnection() {
  if (FEngine) FEngine->Close();
}

void TEngineConnection::SetTransactionIsolationLevel(TTransactionIsolationLevel level) {
  TDataBaseConnection::SetTransactionIsolationLevel(level);
  FEngine->SetIsolationLevel(static_cast<db::IsolationLevel>(level));
}

bool TEngineConnection::GetInTransaction() { return FEngine->InTransaction(); }

std::string TEngineConnection::GetServerVersion() { return FEngine->ServerVersion(); }

TDataTypeMap& TEngineConnection::GetDataTypeMap() { return FEngine->TypeMap(); }

void TEngineConnection::Close() { FEngine->Close(); }

void TEngineConnection::Commit() { FEngine->Commit(); }

void TEngineConnection::Open() { FEngine->Open(); }

// Does nothing outside a transaction, so a caller that rolls back after a failure that already
// ended the transaction gets no second error.
void TEngineConnection::Rollback() {
  if (FEngine->InTransaction()) FEngine->Rollback();
}

// Connects before asking for the transaction state. If a transaction is already open, the caller
// joins it and none is nested.
void TEngineConnection::StartTransaction() {
  FEngine->EnsureConnected();
  if (!FEngine->InTransaction()) FEngine->StartTransaction();
}

db::Connection* TEngineConnection::GetInternalDataBaseConnection() { return FEngine.get(); }

void TEngineConnection::ExecuteScript(TStream& stream) {
  StreamBuf buf(stream);
  std::istream in(&buf);
  try {
    FEngine->RunScript(in);
  } catch (...) {
    // The cache is cleared on failure too, because a script that stopped part-way may already have
    // changed tables.
    Schema().Tables().Clear();
    throw;
  }
  // A script may change any table: its columns are read again when needed.
  Schema().Tables().Clear();
}

void TEngineConnection::GetDatabaseNames(std::vector<std::string>& list) { list = FEngine->DatabaseNames(); }

void TEngineConnection::GetTableNames(std::vector<std::string>& list) { list = FEngine->TableNames(); }

}  // namespace qen
