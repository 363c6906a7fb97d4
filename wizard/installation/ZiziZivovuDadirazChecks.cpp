#include "wizard/installation/ZiziZivovuDadirazChecks.h"

namespace qen {

TCheckResult CheckZiziZivovuDadirazParams(const TZiziZivovuDadirazValues& AValues) {
  if (AValues.StoreID.empty()) return CheckWarning("El ID del Store es un valor requerido");
  if (AValues.RemoteServer.empty()) return CheckWarning("El Nombre del Servidor Remoto es un valor requerido");
  if (AValues.RemotePort.empty()) return CheckWarning("El Puerto del Servidor Remoto es un valor requerido");
  // Written as they are into the client's INI file: a value that is no
  // whole number would leave a client that cannot start.
  if (!StoreIDFromText(AValues.StoreID))
    return CheckWarning("El ID del Store debe ser un número entero: \"" + AValues.StoreID + "\"", "EditStoreID");
  if (!IsWholeNumber(AValues.RemotePort))
    return CheckWarning("El Puerto del Servidor Remoto debe ser un número entero: \"" + AValues.RemotePort + "\"",
                        "EditRemotePort");
  if (!AValues.LocalPort.empty() && !IsWholeNumber(AValues.LocalPort))
    return CheckWarning("El Puerto del Servidor Tienda debe ser un número entero: \"" + AValues.LocalPort + "\"",
                        "EditLocalPort");
  return std::nullopt;
}

}  // namespace qen
