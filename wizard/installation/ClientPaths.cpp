#include "wizard/installation/ClientPaths.h"

#include <filesystem>

namespace qen {

std::string ClientFolder(const std::string& ALocalPath, const std::string& AIdentifier,
                         const std::string& AFolderName) {
  return ALocalPath + "/QEN/" + AFolderName + "/" + AIdentifier;
}

bool ClientExecutableExists(const std::string& ALocalPath, const std::string& AIdentifier,
                            const std::string& AFolderName, const std::string& AExecutable) {
  std::error_code ec;
  return std::filesystem::is_regular_file(ClientFolder(ALocalPath, AIdentifier, AFolderName) + "/" + AExecutable, ec);
}

}  // namespace qen
