#include "wizard/installation/LinkProgressMonitor.h"

#include <algorithm>
#include <chrono>

#include "common/DataSetUtils.h"
#include "common/Util.h"
#include "core/Exception.h"
#include "core/Waits.h"
#include "platform/dataset/ClientDataSet.h"

namespace qen {

namespace {

using Clock = std::chrono::steady_clock;

std::string Minutes(std::chrono::milliseconds span) {
  return std::to_string(std::chrono::duration_cast<std::chrono::minutes>(span).count());
}

}  // namespace

const std::vector<std::string>& TLinkProgressMonitor::CountLines() {
  // The bookkeeping processes below are recorded but are not part of the
  // load the bar counts.
  static const std::vector<std::string> lines = {
      "SELECT COUNT(*) FROM [IntelisisTrov] WHERE [ProcessName] NOT IN (",
      "  'ExportCompanyCfg2', ",
      "  'ExportCostCenter2', ",
      "  'ExportCostCenter3', ",
      "  'ExportCfgOptionProy', ",
      "  'ExportCfgOptionFormaEnvio', ",
      "  'ExportCfgOptionServicioTipo', ",
      "  'ExportCfgOptionContratoTipo', ",
      "  'ExportCfgOptionCondicion', ",
      "  'ExportCfgOptionFormaPagoTipo', ",
      "  'ExportCfgOptionNations', ",
      "  'ExportCfgOptionVoucherType', ",
      "  'DeleteRecords' ",
      ")",
  };
  return lines;
}

std::string TLinkProgressMonitor::CountSql() { return TUtil::FormatSQL(CountLines(), {}); }

TLinkProgressMonitor::TLinkProgressMonitor(QueryEvent AQuery, ProgressEvent AProgress,
                                           const std::atomic<bool>* ACancel)
    : FQuery(std::move(AQuery)), FProgress(std::move(AProgress)), FCancel(ACancel) {}

bool TLinkProgressMonitor::Pause() const { return SleepUnlessCancelled(Waits().LinkLoadPollInterval, FCancel); }

void TLinkProgressMonitor::Run() {
  FPolls = 0;
  auto data = CreateClientDataSet();
  data->SetData(FQuery(CountSql()));
  data->First();
  const int count = data->Eof() || data->FieldCount() == 0 ? 0 : data->Fields(0).AsInteger();
  if (FProgress) FProgress(count, 0, "");

  int best = -1;
  auto lastMove = Clock::now();
  for (;;) {
    if (Cancelled()) Abort();
    data->SetData(FQuery(PollSql));
    ++FPolls;
    int sequence = 0;
    std::string process;
    if (!data->IsEmpty()) {
      data->Last();
      sequence = GetDataSetField(*data, "Sequence").AsInteger();
      process = GetDataSetField(*data, "ProcessName").AsString();
    }
    const int position = std::clamp(sequence, 0, std::max(count, 0));
    if (FProgress) FProgress(count, position, process);
    if (position >= count) return;
    if (sequence > best) {
      best = sequence;
      lastMove = Clock::now();
    } else if (Clock::now() - lastMove >= Waits().LinkLoadStallDeadline) {
      throw Exception("La carga inicial del enlace no avanzó en " + Minutes(Waits().LinkLoadStallDeadline) +
                      " minutos: va en el proceso " + std::to_string(position) + " de " + std::to_string(count) +
                      (process.empty() ? std::string() : " (\"" + process + "\")") +
                      ". Revise que los servicios del enlace estén iniciados.");
    }
    if (!Pause()) Abort();
  }
}

}  // namespace qen
