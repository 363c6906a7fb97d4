// Where the ZiziZivovu Dadiraz prerequisites page gets the names of the
// printers installed on this machine: CUPS, through Qt's printer support,
// unless another source is put in place (tests use a fixed list).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qen {

class TPrinterSource {
public:
  virtual ~TPrinterSource() = default;
  virtual std::vector<std::string> PrinterNames() const = 0;
};

// The printers CUPS knows (none when CUPS does not answer).
class TCupsPrinterSource : public TPrinterSource {
public:
  std::vector<std::string> PrinterNames() const override;
};

// A fixed list.
class TFixedPrinterSource : public TPrinterSource {
public:
  explicit TFixedPrinterSource(std::vector<std::string> ANames) : FNames(std::move(ANames)) {}
  std::vector<std::string> PrinterNames() const override { return FNames; }

private:
  std::vector<std::string> FNames;
};

// The page's source (TCupsPrinterSource unless replaced); null restores it.
std::shared_ptr<const TPrinterSource> ZiziZivovuDadirazPrinters();
void SetZiziZivovuDadirazPrinters(std::shared_ptr<const TPrinterSource> ASource);

}  // namespace qen
