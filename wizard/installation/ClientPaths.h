// Where the desktop clients (point of sale, ZiziZivovu Dadiraz) are installed
// for an identifier: the default local path + "/QEN/" + the client's folder
// name + "/" + identifier.
#pragma once

#include <string>

namespace qen {

std::string ClientFolder(const std::string& ALocalPath, const std::string& AIdentifier,
                         const std::string& AFolderName);
// Whether the client's executable exists there (the module page's detection).
bool ClientExecutableExists(const std::string& ALocalPath, const std::string& AIdentifier,
                            const std::string& AFolderName, const std::string& AExecutable);

}  // namespace qen
