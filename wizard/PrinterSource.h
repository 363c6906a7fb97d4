// Where the names of the printers installed on this machine come from: Qt's
// printer support (CUPS behind it on Linux) unless a test or another page
// puts its own source in place. Shared by the pages that offer a printer.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qen {

class IPrinterSource {
public:
  virtual ~IPrinterSource() = default;
  // The printers' names, in the order the system gives them.
  virtual std::vector<std::string> PrinterNames() const = 0;
};

// The system's printers through QPrinterInfo.
class TQtPrinterSource : public IPrinterSource {
public:
  std::vector<std::string> PrinterNames() const override;
};

// A fixed list (tests, demos).
class TFixedPrinterSource : public IPrinterSource {
public:
  explicit TFixedPrinterSource(std::vector<std::string> names) : FNames(std::move(names)) {}
  std::vector<std::string> PrinterNames() const override { return FNames; }

private:
  std::vector<std::string> FNames;
};

// The process's printer source (TQtPrinterSource unless replaced); null
// restores the default.
std::shared_ptr<const IPrinterSource> CurrentPrinterSource();
void SetPrinterSource(std::shared_ptr<const IPrinterSource> source);

}  // namespace qen
