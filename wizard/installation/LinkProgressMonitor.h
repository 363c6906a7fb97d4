// The watch over the ERP link's initial load: the installed link services
// record each process of the load in the central table [IntelisisTrov]; the
// monitor counts the processes to expect, then polls the highest recorded
// sequence until it reaches the count. It runs on a worker and only hands
// its figures to a listener; it stops early when cancelled or when the load
// stops moving for Waits().LinkLoadStallDeadline.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "core/Variant.h"

namespace qen {

class TLinkProgressMonitor {
public:
  // Runs one statement on the central server and answers its rows as a data
  // packet (the proxy's GL_OpenQuery).
  using QueryEvent = std::function<Variant(const std::string& ASql)>;
  // The expected count, the highest recorded sequence (within 0..count) and
  // the process that recorded it.
  using ProgressEvent = std::function<void(int AMax, int APosition, const std::string& AProcessName)>;

  // The count's statement, line by line (joined by CR LF).
  static const std::vector<std::string>& CountLines();
  static std::string CountSql();
  static constexpr const char* PollSql = "SELECT * FROM [IntelisisTrov] WHERE [Sequence] > 0 ORDER BY [Sequence]";

  // ACancel (may be null), set once the user chose to leave the wizard,
  // must outlive the object.
  TLinkProgressMonitor(QueryEvent AQuery, ProgressEvent AProgress, const std::atomic<bool>* ACancel = nullptr);

  // Counts, then polls every Waits().LinkLoadPollInterval until the load
  // is through. Raises the silent abort when cancelled, and an error that
  // says how far the load came when it stalls or a query fails.
  void Run();

  // How many polls the last Run made.
  int Polls() const { return FPolls; }

private:
  // Waits one poll interval; false when cancelled meanwhile.
  bool Pause() const;
  bool Cancelled() const { return FCancel && FCancel->load(); }

  QueryEvent FQuery;
  ProgressEvent FProgress;
  const std::atomic<bool>* FCancel;
  int FPolls = 0;
};

}  // namespace qen
