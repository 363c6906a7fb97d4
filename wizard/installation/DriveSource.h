// The logical drives the store server's page offers for SQL Server's data
// files. Linux has no drive letters: the one file system stands in as
// "C:\", the drive a Windows SQL Server keeps its files on by default. A
// test or a demo puts its own list in place.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qen {

// The root paths of the drives ("C:\", "D:\"), in the order the system
// gives them.
std::vector<std::string> LogicalDriveRoots();
// Replaces the list for the process; nullopt restores the default.
void SetLogicalDriveRoots(std::optional<std::vector<std::string>> ARoots);

}  // namespace qen
