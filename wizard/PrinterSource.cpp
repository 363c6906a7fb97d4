#include "wizard/PrinterSource.h"

#include <QPrinterInfo>

#include <mutex>

namespace qen {

namespace {
std::mutex SourceMutex;
std::shared_ptr<const IPrinterSource>& Source() {
  static std::shared_ptr<const IPrinterSource> source;
  return source;
}
}  // namespace

std::vector<std::string> TQtPrinterSource::PrinterNames() const {
  std::vector<std::string> names;
  for (const QString& name : QPrinterInfo::availablePrinterNames()) names.push_back(name.toStdString());
  return names;
}

std::shared_ptr<const IPrinterSource> CurrentPrinterSource() {
  std::lock_guard lock(SourceMutex);
  if (!Source()) Source() = std::make_shared<TQtPrinterSource>();
  return Source();
}

void SetPrinterSource(std::shared_ptr<const IPrinterSource> source) {
  std::lock_guard lock(SourceMutex);
  Source() = std::move(source);
}

}  // namespace qen
