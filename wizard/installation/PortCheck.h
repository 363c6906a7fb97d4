// The one rule of every TCP port the technician types, in any box of the
// wizard and again in every installer that takes one: decimal digits only
// (no sign, blank, prefix or fraction), from 1 to 65535. Whether a service's
// port is free on this machine is asked only after it passes the rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "wizard/installation/PageCheck.h"

namespace qen {

// The highest TCP port.
inline constexpr uint32_t kMaxPort = 65535;

// The port a text gives under the rule; nothing otherwise.
std::optional<uint16_t> PortFromText(const std::string& AText);

// A box that holds a port, as the rule's message names it.
struct TPortBox {
  // What the box's port is for, in Spanish, as it follows
  // "El valor del campo "Puerto" " ("del servicio remoto").
  const char* Name;
  // The object name of the control a failure focuses.
  const char* Control;
  // Empty when the box must hold a port. Otherwise an empty box passes, and
  // this says what it is left empty for ("usar el puerto predeterminado del
  // motor").
  const char* EmptyMeans = "";
};

// The wizard's port boxes.
namespace PortBoxes {
inline constexpr TPortBox RemoteService{"del servicio remoto", "EditServicePort"};
inline constexpr TPortBox LocalService{"del servicio local", "EditServicePort"};
inline constexpr TPortBox CentralServer{"de la conexión con el motor de sincronización central", "EditRemotePort"};
inline constexpr TPortBox StoreServer{"de la conexión con el Servidor Tienda", "EditLocalPort"};
inline constexpr TPortBox Database{"de la conexión de base de datos", "EditDBPort",
                                   "usar el puerto predeterminado del motor"};
// The ZiziZivovu Dadiraz page's central server, and its store server, which
// may stay empty.
inline constexpr TPortBox BackOfficeRemote{"de la conexión con el Servidor Central", "EditRemotePort"};
inline constexpr TPortBox BackOfficeLocal{StoreServer.Name, StoreServer.Control, "instalar sin Servidor Tienda"};
}  // namespace PortBoxes

// Nothing when AText passes the rule (or is empty in a box that may stay
// empty); else the warning that names the box, focusing it.
TCheckResult CheckPort(const std::string& AText, const TPortBox& ABox);

// The same for an installer, which has no box to focus: raises
// EWarningException with the rule's message.
void RequirePort(const std::string& AText, const TPortBox& ABox);

}  // namespace qen
