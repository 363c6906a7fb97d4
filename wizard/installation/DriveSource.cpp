#include "wizard/installation/DriveSource.h"

#include <mutex>

namespace qen {

namespace {
std::mutex RootsMutex;
std::optional<std::vector<std::string>>& Roots() {
  static std::optional<std::vector<std::string>> roots;
  return roots;
}
}  // namespace

std::vector<std::string> LogicalDriveRoots() {
  std::lock_guard lock(RootsMutex);
  if (Roots()) return *Roots();
  return {"C:\\"};
}

void SetLogicalDriveRoots(std::optional<std::vector<std::string>> ARoots) {
  std::lock_guard lock(RootsMutex);
  Roots() = std::move(ARoots);
}

}  // namespace qen
