#include "wizard/ZiziZivovuDadirazPrinters.h"

#include <QPrinterInfo>

#include <mutex>

namespace qen {

std::vector<std::string> TCupsPrinterSource::PrinterNames() const {
  std::vector<std::string> names;
  for (const QString& name : QPrinterInfo::availablePrinterNames()) names.push_back(name.toStdString());
  return names;
}

namespace {
std::mutex SourceMutex;
std::shared_ptr<const TPrinterSource>& Source() {
  static std::shared_ptr<const TPrinterSource> source;
  return source;
}
}  // namespace

std::shared_ptr<const TPrinterSource> ZiziZivovuDadirazPrinters() {
  std::lock_guard lock(SourceMutex);
  if (!Source()) Source() = std::make_shared<TCupsPrinterSource>();
  return Source();
}

void SetZiziZivovuDadirazPrinters(std::shared_ptr<const TPrinterSource> ASource) {
  std::lock_guard lock(SourceMutex);
  Source() = std::move(ASource);
}

}  // namespace qen
