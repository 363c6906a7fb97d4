#include "wizard/installation/ZiziZivovuDadirazChecks.h"

#include "wizard/installation/PortCheck.h"

namespace qen {

TCheckResult CheckZiziZivovuDadirazParams(const TZiziZivovuDadirazValues& AValues) {
  if (AValues.StoreID.empty()) return CheckWarning("El ID del Store es un valor requerido");
  if (AValues.RemoteServer.empty()) return CheckWarning("El Nombre del Servidor Remoto es un valor requerido");
  if (AValues.RemotePort.empty()) return CheckWarning("El Puerto del Servidor Remoto es un valor requerido");
  // Written as they are into the client's INI file: a store ID or a port
  // the client cannot read would leave a client that cannot start.
  if (!StoreIDFromText(AValues.StoreID))
    return CheckWarning("El ID del Store debe ser un número entero: \"" + AValues.StoreID + "\"", "EditStoreID");
  if (TCheckResult failure = CheckPort(AValues.RemotePort, PortBoxes::BackOfficeRemote)) return failure;
  return CheckPort(AValues.LocalPort, PortBoxes::BackOfficeLocal);
}

}  // namespace qen
