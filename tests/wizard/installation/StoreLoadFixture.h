// What the store database load tests share: the central test server, a view
// that records what the load shows, the load's parameters for a store
// database, and short retry pauses.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "connections/Connections.h"
#include "core/Exception.h"
#include "core/Waits.h"
#include "support/TestFiles.h"
#include "tests/fixtures/central_server/CentralTestServer.h"
#include "wizard/installation/ExplainedError.h"
#include "wizard/installation/StoreDatabaseLoad.h"

namespace qen::test {

class RecordingLoadView : public TStoreDatabaseLoadView {
public:
  void SetDetail(const std::string& AText) override { Details.push_back(AText); }
  void SetError(const std::string& AText) override { Errors.push_back(AText); }
  void SetTableCount(int ACount) override { TableCount = ACount; }
  void SetTablePosition(int APosition) override { Positions.push_back(APosition); }

  // The details that start with prefix, in order.
  std::vector<std::string> DetailsStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& d : Details)
      if (d.rfind(prefix, 0) == 0) found.push_back(d);
    return found;
  }

  std::vector<std::string> Details, Errors;
  std::vector<int> Positions;
  int TableCount = 0;
};

class StoreLoadTest : public ::testing::Test {
protected:
  static constexpr int StoreID = 2;
  static constexpr const char* Uuid = "{3F2504E0-4F89-41D3-9A0C-0305E82C3301}";

  StoreLoadTest() : Pauses(ShortPauses()), Server(Dir / "central") {}

  void SetUp() override { Server.Start(); }

  static TWaits ShortPauses() {
    TWaits waits;
    waits.LoadRetryPause = std::chrono::milliseconds(1);
    return waits;
  }

  TStoreDatabaseLoadParams Params(TDriverOption driver = drSQLite) const {
    TStoreDatabaseLoadParams p;
    p.Driver = driver;
    p.DatabaseName = "QEN_Local_T1";
    p.StoreID = StoreID;
    p.CentralHost = "127.0.0.1";
    p.CentralPort = std::to_string(Server.Port());
    p.ServiceFolder = (Dir / "service").string();
    p.ProgramFolder = (Dir / "program").string();
    p.NotesFolder = (Dir / "state").string();
    p.Register = Uuid;
    std::filesystem::create_directories(p.ProgramFolder);
    return p;
  }

  // Runs a load; the view is kept for the checks.
  void Load(const TStoreDatabaseLoadParams& params) {
    View = RecordingLoadView();
    TStoreDatabaseLoad(params, View).Run();
  }
  // Runs a load that must fail; its message (Spanish). The technical words
  // behind it are kept in FailureDetails.
  std::string LoadFailure(const TStoreDatabaseLoadParams& params) {
    FailureDetails.clear();
    try {
      Load(params);
    } catch (const EExplainedError& e) {
      FailureDetails = e.Details();
      return e.Message();
    } catch (const Exception& e) {
      ADD_FAILURE() << "a failure without its explanation: " << e.Message();
      return e.Message();
    }
    ADD_FAILURE() << "the load did not fail";
    return {};
  }

  std::vector<std::string> DumpTables() const {
    std::vector<std::string> tables;
    for (const auto& r : Server.DumpRequests()) tables.push_back(r.Table);
    return tables;
  }

  TempDir Dir{"qen-store-load"};
  // Put back only after the server stopped.
  ScopedWaits Pauses;
  testing::CentralTestServer Server;
  RecordingLoadView View;
  std::string FailureDetails;
};

}  // namespace qen::test
