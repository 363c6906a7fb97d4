// The store database's initial load apart from any page: prepares the store
// database (creates or opens it), loads the store's entity tables one by one
// from the central server's load scripts (large scripts fetched in pieces),
// retries a failing table after a pause, and finally registers the store
// with the central server under the new store server's registration UUID.
// It runs on a worker thread; what it shows goes through TStoreDatabaseLoadView,
// whose implementation marshals to the page.
#pragma once

#include <string>
#include <vector>

namespace qen {

// Everything the load reads, taken from the pages before the worker starts.
struct TStoreDatabaseLoadParams {
  // The store database: driver name ("MSSQL", "MySQL" or "SQLite"), server,
  // port, user and password; the database's name apart.
  std::string Driver;
  std::string Server;
  int Port = 0;
  std::string Username;
  std::string Password;
  std::string DatabaseName;
  int StoreID = 0;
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

  // The whole load; every failure is an exception with a Spanish message.
  void Run();

  // The entity tables in their load order.
  static const std::vector<std::string>& EntityTables();

private:
  TStoreDatabaseLoadParams FParams;
  TStoreDatabaseLoadView& FView;
};

}  // namespace qen
