#include "connections/SchemaFiles.h"

#include <mutex>
#include <optional>

#include "common/Util.h"
#include "core/Exception.h"

namespace qen {

namespace {

std::mutex FolderGuard;
std::optional<std::string> FolderOverride;

std::string WithSeparator(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string ProgramFolder() {
  {
    std::lock_guard<std::mutex> lock(FolderGuard);
    if (FolderOverride) return *FolderOverride;
  }
  return TUtil::GetCurrentDir();
}

ScopedProgramFolder::ScopedProgramFolder(std::string folder) {
  std::lock_guard<std::mutex> lock(FolderGuard);
  FHadPrevious = FolderOverride.has_value();
  if (FHadPrevious) FPrevious = *FolderOverride;
  FolderOverride = WithSeparator(std::move(folder));
}

ScopedProgramFolder::~ScopedProgramFolder() {
  std::lock_guard<std::mutex> lock(FolderGuard);
  if (FHadPrevious) FolderOverride = FPrevious;
  else FolderOverride.reset();
}

bool IsIdentifier(std::string_view name) {
  if (name.empty() || name.size() > MaxIdentifierLength) return false;
  if (name[0] >= '0' && name[0] <= '9') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

void CheckIdentifier(std::string_view name, const std::string& what, const std::string& source) {
  if (IsIdentifier(name)) return;
  throw Exception(FormatSQL(
      "El nombre de {0} {1:s} en {2} no es válido: solo se admiten letras, dígitos y \"_\", sin dígito al "
      "principio, hasta {3} caracteres",
      {Variant(what), Variant(std::string(name)), Variant(source), Variant(static_cast<int>(MaxIdentifierLength))}));
}

}  // namespace qen
