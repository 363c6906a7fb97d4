// The installation-type page's rules, apart from its widgets: the
// identifier a choice gives, the checks of its Next button and the service
// ports it proposes for the two server modules.
#pragma once

#include <string>

#include "wizard/installation/DistSource.h"
#include "wizard/installation/PageCheck.h"

namespace qen {

// The items of the installation-type choice, in their order.
enum class TInstallationType { Production = 0, Tests = 1, Other = 2 };

// The identifier rule for a typed name: only 0-9, A-Z, a-z and "_" are kept,
// in their order.
std::string FilterIdentifier(const std::string& text);

// The identifier of a choice (the item index of the choice, -1 for none);
// no choice raises "Identificador de la instalación invalido".
std::string InstallationIdentifier(int itemIndex, const std::string& otherText);

// What the page's Next button checks, as the page holds it.
struct TInstallationTypeValues {
  bool OtherShown = false;        // the "Otra" name box is shown
  std::string OtherText;          // the name typed for "Otra"
  std::string DefaultLocalPath;   // the root folder of the client modules
  std::string Version;            // the distribution version
};

// What every module's installation takes from the installation-type page:
// the identifier that names its services, folders and entries, the root
// folder of the client modules, and where its distribution files come from.
// The parameters pages hand it to their installation pages with their own
// values.
struct TInstallationTarget {
  std::string Identifier;
  std::string LocalPath;
  TDownloadChoice Downloads;
};

// The store service's name and the back office's uninstall entry of an
// identifier ("QEN_Local_" / "QEN_DaroDoveziVido_" + identifier).
inline std::string LocalServiceNameOf(const std::string& AIdentifier) { return "QEN_Local_" + AIdentifier; }
inline std::string DaroDoveziVidoInstallationNameOf(const std::string& AIdentifier) {
  return "QEN_DaroDoveziVido_" + AIdentifier;
}

// The first failed check, in the page's order; nothing when all pass.
TCheckResult CheckInstallationType(const TInstallationTypeValues& values);

// The service ports the page proposes to the central engine's and the store
// server's parameters pages for a choice, and whether they can be changed.
struct TServicePortProposal {
  std::string Remote;
  std::string Local;
  bool Editable = false;
};
TServicePortProposal ProposedServicePorts(int itemIndex);

}  // namespace qen
