// The table of distribution files: the archives the wizard fetches from the
// distribution server, the names derived from each, where each one is kept
// and unpacked, and the lookups the installation pages use.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qen {

enum TDistFileType { dftXML, dftBinary, dftReport, dftScript, dftFont, dftData };

enum TDistFilePlataform { dfpNone, dfp32bits, dfp64bits };

class TDistFile {
public:
  std::string ID;
  std::string Name;
  std::string OriginalName;
  std::string RemoteFolder;
  TDistFileType FileType = dftBinary;
  TDistFilePlataform Plataform = dfpNone;
  // True once this run has the archive and at least one of its unpacked
  // forms below in place.
  bool Downloaded = false;
  // Which unpacked forms are in place: the first entry as one file, and
  // the whole archive as a folder. One entry may be asked for in both forms
  // (the ERP link's package is first taken as one file, later whole).
  bool UnzippedFile = false;
  bool UnzippedFolder = false;

  // The unpacked file's extension (".xml", ".exe", ...).
  std::string GetExtension() const;
  // OriginalName with its extension replaced by GetExtension().
  std::string GetFileName() const;
};

class TDistFiles {
public:
  TDistFiles();
  TDistFiles(const TDistFiles&) = delete;
  TDistFiles& operator=(const TDistFiles&) = delete;

  void Add(const std::string& AID, const std::string& AName, TDistFileType AFileType,
           TDistFilePlataform APlataform);
  // The 32 entries the wizard knows from the start, in their order.
  void AddBuiltIn();
  // An entry of a "data.json" list: AFile is the archive's path below the
  // version folder ("Data/Clientes.zip"). The part up to the first "/" is
  // the remote folder, the rest the archive's name. A path that is
  // absolute, climbs with "..", or names a sub-folder below that is
  // refused. Returns the new entry.
  TDistFile* AddListedFile(const std::string& AID, const std::string& AFile, TDistFileType AFileType);
  // The entry AddListedFile would add, checked, without adding it.
  static TDistFile ListedFile(const std::string& AID, const std::string& AFile, TDistFileType AFileType);
  void ClearDataFiles();
  void ClearReportFiles();

  // Lookups; both raise "ID: "<id>" not found in File List" without a match.
  TDistFile* GetByID(const std::string& AID) const;
  TDistFile* GetByDist(const std::string& AID, TDistFilePlataform ADist) const;

  std::string GetFileName(const std::string& AID) const;
  std::string GetTempPathFile(const std::string& AID) const;
  std::string GetTempPathFileZip(const std::string& AID) const;

  bool Is64BitsOS() const { return FIs64BitsOS; }
  TDistFilePlataform Plataform() const { return FIs64BitsOS ? dfp64bits : dfp32bits; }

  int Count() const { return static_cast<int>(FItems.size()); }
  TDistFile* Items(int AIndex) const { return FItems.at(static_cast<size_t>(AIndex)).get(); }

private:
  void RemoveType(TDistFileType AFileType);

  std::vector<std::unique_ptr<TDistFile>> FItems;
  bool FIs64BitsOS = false;
};

// Name with every ".32", ".64", "_x64" and "_x86" taken out, in that order.
std::string DistOriginalName(const std::string& AName);

// The folder where archives are downloaded and unpacked: a folder of the
// temporary folder that only this user may enter, made on first use and
// checked on every use (owner, kind, mode). Ends with "/".
std::string DistCacheFolder();

// Raises when an archive's name, a name derived from it (OriginalName, the
// unpacked file's name) or its remote folder could take a path out of the
// cache folder or the version folder: empty, absolute, a ".." or "."
// segment, or (for the names) a folder separator; or when any of them holds
// a control character (HasControlCharacter). The message shows the names
// with their control characters escaped (VisibleName).
void CheckDistFilePath(const TDistFile& ADistFile);

// The process-wide table, created with its built-in entries at start-up.
extern TDistFiles* DistFiles;

}  // namespace qen
