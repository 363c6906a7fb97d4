#include "wizard/ClientPaths.h"

#include <filesystem>

#include "wizard/FormInstallationType.h"
#include "wizard/Forms.h"

namespace qen {

std::string ClientFolder(const std::string& AFolderName) {
  return FormInstallationType->EditDefaultLocalPath->text().toStdString() + "/QEN/" + AFolderName + "/" +
         FormInstallationType->GetIdentifier();
}

bool ClientExecutableExists(const std::string& AFolderName, const std::string& AExecutable) {
  std::error_code ec;
  return std::filesystem::is_regular_file(ClientFolder(AFolderName) + "/" + AExecutable, ec);
}

}  // namespace qen
