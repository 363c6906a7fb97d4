/*
 * Applies the port rule to typed text and turns a failure into a warning that names the box.
 */
#include "wizard/installation/PortCheck.h"

#include "core/Exception.h"

namespace qen {

std::optional<uint16_t> PortFromText(const std::string& AText) {
  if (AText.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : AText) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    // Checked after each digit, so a long text cannot overflow: "70000" fails at its fifth digit,
    // while leading zeros pass ("080" gives 80).
    if (value > kMaxPort) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return static_cast<uint16_t>(value);
}

TCheckResult CheckPort(const std::string& AText, const TPortBox& ABox) {
  const std::string emptyMeans = ABox.EmptyMeans;
  // An empty Database box passes here; an empty StoreServer box goes on and fails below.
  if (AText.empty() && !emptyMeans.empty()) return std::nullopt;
  if (PortFromText(AText)) return std::nullopt;
  return CheckWarning(std::string("El valor del campo \"Puerto\" ") + ABox.Name + " no es un número de puerto: \"" +
                          AText + "\". Escriba un número del 1 al " + std::to_string(kMaxPort) +
                          (emptyMeans.empty() ? "" : ", o deje el campo vacío para " + emptyMeans) + ".",
                      ABox.Control);
}

void RequirePort(const std::string& AText, const TPortBox& ABox) {
  RequireCheck(CheckPort(AText, ABox));
}

}  // namespace qen
