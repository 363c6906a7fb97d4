// The store database's initial load apart from any page: prepares the store
// database (creates or opens it), loads the store's entity tables one by one
// from the central server's load scripts (large scripts fetched in pieces),
// retries a failing table after a pause, and finally registers the store
// with the central server under the new store server's registration UUID.
// It runs on a worker thread; what it shows goes through TStoreDatabaseLoadView,
// whose implementation marshals to the page.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "connections/Connections.h"
#include "wizard/installation/PageCheck.h"
#include "wizard/installation/StoreLoadNotes.h"

namespace qen {

class TConnection;
class TDataBaseConnection;
class TSQLConnection;
class TQENServerMethodsClient;
class TStream;
class Variant;

// The size of each piece of a large load script asked of the central server
// (10 MiB).
inline constexpr int64_t StoreLoadPieceSize = 10485760;
// A first archive entry shorter than this may be a "name TAB size" pointer to
// a large script; a longer one is always the script itself.
inline constexpr size_t StoreLoadPointerMaxLength = 100;
// How often one table is tried before the load gives up, when its failure
// may pass on a later try (a lost, refused or timed-out connection to the
// central server or the store database); any other failure ends the load
// at once.
inline constexpr int StoreLoadAttempts = 8;
// The longest one call to the central server may take (10 minutes).
inline constexpr int StoreLoadCallTimeoutMs = 600000;

// Everything the load reads, taken from the pages before the worker starts.
struct TStoreDatabaseLoadParams {
  // The store database: engine (SQL Server, MySQL or SQLite), server,
  // port, user and password; the database's name apart.
  TDriverOption Driver = drUnknow;
  std::string Server;
  int Port = 0;
  std::string Username;
  std::string Password;
  std::string DatabaseName;
  TStoreID StoreID = 0;
  // The central server.
  std::string CentralHost;
  std::string CentralPort;
  // The store service's folder (the SQLite file goes there).
  std::string ServiceFolder;
  // One drive letter or empty (SQL Server's data folder).
  std::string DeviceLetter;
  // The store server's registration UUID (also in the service's INI file).
  std::string Register;
  // Where fetched scripts are written and unpacked (the program's folder).
  std::string ProgramFolder;
  // Where the load keeps its notes of a server's store database
  // (TStoreLoadNotes: the load not finished, the tables whose script it
  // started and has not completed); StoreLoadStateFolder() when empty. Never
  // the service folder, which an undo removes while it keeps the database.
  std::string NotesFolder;
  // The size of each piece of a large script; tests make it smaller.
  int64_t PieceSize = StoreLoadPieceSize;
  // The longest one call to the central server may take; tests make it shorter.
  int CallTimeoutMs = StoreLoadCallTimeoutMs;
  // Set when the technician cancels (may be null; must outlive the load):
  // the load stops with the silent EAbort before its next table, piece or
  // script statement, within a tenth of a second of a pause between tries,
  // and, on MySQL, of a statement the store database's server holds.
  const std::atomic<bool>* Cancel = nullptr;
};

// What the load shows while it runs; called on the worker thread.
class TStoreDatabaseLoadView {
public:
  virtual ~TStoreDatabaseLoadView() = default;
  virtual void SetDetail(const std::string& AText) = 0;
  // An empty text clears the error label.
  virtual void SetError(const std::string& AText) = 0;
  virtual void SetTableCount(int ACount) = 0;
  // 1-based position of the table being loaded.
  virtual void SetTablePosition(int APosition) = 0;
};

class TStoreDatabaseLoad {
public:
  TStoreDatabaseLoad(TStoreDatabaseLoadParams AParams, TStoreDatabaseLoadView& AView);
  ~TStoreDatabaseLoad();

  // The whole load; every failure is an exception with a Spanish message.
  void Run();

  // The entity tables in their load order.
  static const std::vector<std::string>& EntityTables();

private:
  // Removes the work files a killed load left in the program folder.
  void RemoveLeftWorkFiles() const;
  void PrepareDatabase();
  void PrepareSqlServer();
  // A server's store database outlives an undo: its notes say the load
  // started (and, where a table's script is not one transaction, which
  // tables are half-way) until the whole load ended.
  void StartNotes();
  void FinishNotes() noexcept;
  bool NotedAsStarted(const std::string& ATable) const;
  void LoadTableWithRetries(const std::string& ATable, int APosition);
  void CheckCancel() const;
  // One attempt at a table (a skipped table ends it early), in stages that
  // each name themselves in a failure: the functions below.
  void LoadTable(const std::string& ATable, int APosition);
  // Whether the table is loaded already: it holds rows, no script of it is
  // noted as started and not completed, and it has the primary key its
  // script adds back last. A table that fails either is emptied first.
  bool HoldsRows(const std::string& ATable);
  // False only when the central server answers that it does not know the
  // table; any other failure of the request raises.
  bool CentralKnowsTable(TQENServerMethodsClient& AProxy, const std::string& ATable);
  // The table's zipped load-script packet.
  Variant RequestScript(TQENServerMethodsClient& AProxy, const std::string& ATable);
  // The packet's first entry: the script, or a pointer to a large one.
  static std::vector<uint8_t> FirstEntry(const Variant& APacket, const std::string& ATable);
  // Fetches a pointed-to script archive in pieces into the program folder.
  void FetchScript(TQENServerMethodsClient& AProxy, const std::string& ATable, const std::string& AFileName,
                   int64_t ATotal, const std::filesystem::path& ALocal);
  // Takes the script (ASqlName) out of the fetched archive into ASqlFile and
  // deletes the archive.
  static void UnpackScript(const std::string& ATable, const std::filesystem::path& AArchive,
                           const std::string& AFileName, const std::string& ASqlName,
                           const std::filesystem::path& ASqlFile);
  // Runs a table's script; a failure leaves the table empty (or, on this
  // run's own new table, absent), and the table stays noted as pending until
  // its script completed.
  void RunScript(const std::string& ATable, TStream& AScript);
  // Brings a table whose script did not complete back to a state its next
  // load can start from: when this run created it, no table at all; else no
  // rows and the primary key its script drops first back in place.
  void EmptyHalfLoadedTable(const std::string& ATable);
  bool TableExistedBefore(const std::string& ATable) const;
  // The note of a wizard before this one, beside the store service
  // ("<service folder>/<database>.pending-table", one table's name): read
  // once, obeyed as a note of this load's, and removed once that table's
  // script completed.
  std::filesystem::path EarlierNoteFile() const;
  void ReadEarlierNote();
  void ForgetEarlierNote() noexcept;
  void OpenCentral();
  void CloseCentral() noexcept;
  void RegisterStore();

  TStoreDatabaseLoadParams FParams;
  TStoreDatabaseLoadView& FView;
  std::unique_ptr<TConnection> FConnection;
  std::unique_ptr<TDataBaseConnection> FDb;
  std::unique_ptr<TSQLConnection> FCentral;
  std::vector<std::string> FTableNames;  // the store database's tables before the loop
  TServerIdentity FIdentity;  // what the store database's server says of itself
  // The notes of a server's store database (null for SQLite, whose file
  // goes with the undo), and whether they name each table whose script
  // runs: only where a script is not one transaction.
  std::unique_ptr<TStoreLoadNotes> FNotes;
  bool FNoteTables = false;
  std::string FEarlierPending;  // the table the earlier wizard's note names
};

}  // namespace qen
