// Folders and files that hold the wizard's own state (its installation
// journals, the store load's notes): kept where nobody but the user running
// the wizard can change them, and read only when they are what they claim
// to be, never through a link. The reasons are Spanish phrases that follow
// the path in a message ("... \"<path>\": es un enlace simbólico").
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace qen {

// A file's permission bits as four octal digits ("0644").
std::string FileModeText(mode_t AMode);

// Why a folder is not the wizard's own; empty when it is: a folder (not a
// link, which the opening refused), of the user running the wizard, that
// nobody else may write.
std::string UntrustedFolder(const struct stat& AStat);

// The same for a file: a plain file of one name (ANames while it is being
// named), of the user running the wizard, that nobody else may read or
// write.
std::string UntrustedFile(const struct stat& AStat, nlink_t ANames = 1);

// Opens the folder itself, never through a link; -1 with the reason, or
// with an empty reason when it is not there. A folder of this user's that
// others may reach is closed to them when AClose, refused otherwise.
int OpenOwnFolder(const std::string& AFolder, std::string& AReason, bool AClose);

}  // namespace qen
