// Where the schema file and the data files are found, and the check that
// names read from them are plain identifiers before they reach a statement
// or an XPath expression.
#pragma once

#include <string>
#include <string_view>

namespace qen {

// The schema file's name, in the program's folder.
inline constexpr const char* SchemaFileName = "Trov.QEN.ERP.Schema.xml";
// The folder of the data files and address scripts, in the program's folder.
inline constexpr const char* DataFolderName = "Data";

// The program's folder with a trailing separator: TUtil::GetCurrentDir, or
// the folder a ScopedProgramFolder put in its place.
std::string ProgramFolder();

// Puts another folder in the place of the program's folder for the life of
// the object (tests, and tools that install from an unpacked distribution);
// the previous one comes back when it ends. Process-wide; nest them in
// stack order.
class ScopedProgramFolder {
public:
  explicit ScopedProgramFolder(std::string folder);
  ~ScopedProgramFolder();
  ScopedProgramFolder(const ScopedProgramFolder&) = delete;
  ScopedProgramFolder& operator=(const ScopedProgramFolder&) = delete;

private:
  std::string FPrevious;
  bool FHadPrevious;
};

// True for a name of ASCII letters, digits and "_" that does not begin with
// a digit, at most MaxIdentifierLength characters long.
inline constexpr size_t MaxIdentifierLength = 128;
bool IsIdentifier(std::string_view name);

// Raises Exception "El nombre de <what> '<name>' en <source> no es
// válido..." when the name is not an identifier; source names where the
// name was read ("el archivo /opt/qen/Trov.QEN.ERP.Schema.xml").
void CheckIdentifier(std::string_view name, const std::string& what, const std::string& source);

}  // namespace qen
