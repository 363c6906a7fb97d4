/*
 * Holds the table of distribution archives. AddBuiltIn fills it with fixed entries, and
 * AddListedFile adds "data.json" entries once ListedFile has split and checked them. The lookups
 * then pick an entry by ID and platform. Each entry derives its OriginalName by dropping the
 * platform marks, and its unpacked file name by swapping the extension for one chosen by type.
 * CheckDistFilePath checks every derived name and the remote folder before they become paths in
 * the per-user cache folder, which DistCacheFolder makes and checks on each call.
 */
#include "wizard/installation/DistFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/ControlCharacters.h"
#include "common/Util.h"
#include "core/Exception.h"
#include "platform/win/SystemFolders.h"

namespace qen {

TDistFiles* DistFiles = nullptr;

namespace {

std::string ReplaceAll(std::string text, const std::string& what) {
  // The search resumes at pos, so text that slides into the erased place is searched again, but a
  // match that the erasure forms starting before pos stays: removing ".32" from "..3232" leaves
  // ".32".
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos)) text.erase(pos, what.size());
  return text;
}

// ChangeFileExt: the extension of the last path segment replaced (or added).
std::string ChangeFileExt(const std::string& AFileName, const std::string& AExtension) {
  // The last dot, slash or backslash is found. When it is a separator, or there is none, the last
  // segment has no extension and AExtension is appended: "Trov.QEN.ERP.POS.zip" with ".exe" gives
  // "Trov.QEN.ERP.POS.exe".
  const size_t dot = AFileName.find_last_of(".\\/");
  if (dot == std::string::npos || AFileName[dot] != '.') return AFileName + AExtension;
  return AFileName.substr(0, dot) + AExtension;
}

[[noreturn]] void NotFound(const std::string& AID) {
  throw Exception(TUtil::FormatSQL("ID: \"{0}\" not found in File List", {Variant(AID)}));
}

bool IsBadSegment(const std::string& s) { return s.empty() || s == "." || s == ".."; }

}  // namespace

std::string DistOriginalName(const std::string& AName) {
  std::string name = AName;
  // Marks are removed anywhere in the name, not only before ".zip". "LinkService_x86.zip" and
  // "LinkService_x64.zip" both become "LinkService.zip", so the two platforms share one
  // OriginalName.
  for (const char* part : {".32", ".64", "_x64", "_x86"}) name = ReplaceAll(name, part);
  return name;
}

std::string TDistFile::GetExtension() const {
  switch (FileType) {
    case dftXML:
    case dftData:
      return ".xml";
    case dftBinary:
      return ".exe";
    case dftReport:
      return ".fr3";
    case dftScript:
      return ".sql";
    case dftFont:
      return ".ttf";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return ".txt";
}

std::string TDistFile::GetFileName() const { return ChangeFileExt(OriginalName, GetExtension()); }

// The platform is fixed once, at construction; Plataform() answers from it afterwards.
TDistFiles::TDistFiles() : FIs64BitsOS(win::Is64BitOS()) {}

// No check of the name and no duplicate test are made here: the same ID is added once per platform
// on purpose.
void TDistFiles::Add(const std::string& AID, const std::string& AName, TDistFileType AFileType,
                     TDistFilePlataform APlataform) {
  auto file = std::make_unique<TDistFile>();
  file->ID = AID;
  file->Name = AName;
  file->OriginalName = DistOriginalName(AName);
  file->FileType = AFileType;
  file->Plataform = APlataform;
  FItems.push_back(std::move(file));
}

// Order matters, because GetByID returns the first entry that matches.
void TDistFiles::AddBuiltIn() {
  Add("link.tables", "SincroIDScript.zip", dftScript, dfpNone);
  Add("link.triggers", "CreateTriggers_QEN_TrovData.zip", dftScript, dfpNone);
  Add("schema", "Trov.QEN.ERP.Schema.zip", dftXML, dfpNone);
  Add("skin", "Trov.QEN.ERP.POS.Design.zip", dftXML, dfpNone);
  Add("remote", "Trov.QEN.ERP.Remote.Service.32.zip", dftBinary, dfp32bits);
  Add("remote", "Trov.QEN.ERP.Remote.Service.64.zip", dftBinary, dfp64bits);
  Add("packet", "Trov.QEN.ERP.Packet.Service.32.zip", dftBinary, dfp32bits);
  Add("packet", "Trov.QEN.ERP.Packet.Service.64.zip", dftBinary, dfp64bits);
  Add("link", "Trov.QEN.ERP.Link.Service.32.zip", dftBinary, dfp32bits);
  Add("link", "Trov.QEN.ERP.Link.Service.64.zip", dftBinary, dfp64bits);
  Add("linkQEN", "LinkService_x86.zip", dftBinary, dfp32bits);
  Add("linkQEN", "LinkService_x64.zip", dftBinary, dfp64bits);
  // The same archive for both platforms, each entry with its own flags.
  const struct {
    const char* id;
    const char* name;
  } both[] = {
      {"local", "Trov.QEN.ERP.Local.Service.zip"}, {"libeay", "libeay32.zip"},
      {"pos", "Trov.QEN.ERP.POS.zip"},             {"bod", "Qen.BackOffice.zip"},
      {"updater", "Trov.QEN.ERP.Updater.zip"},     {"tools", "Trov.QEN.ERP.SupportTools.zip"},
      {"uninstall", "uninstall.zip"},
  };
  // Both entries of a pair share Name, so they also share the same zip and unpacked paths in the
  // cache.
  for (const auto& f : both) {
    Add(f.id, f.name, dftBinary, dfp32bits);
    Add(f.id, f.name, dftBinary, dfp64bits);
  }
  for (const char* font : {"calibri", "calibrib", "calibrii", "calibril", "calibrili", "calibriz"})
    Add(font, std::string(font) + ".zip", dftFont, dfpNone);
}

TDistFile TDistFiles::ListedFile(const std::string& AID, const std::string& AFile, TDistFileType AFileType) {
  TDistFile file;
  file.ID = AID;
  const size_t slash = AFile.find('/');
  // The split is at the first slash. "Data/Clientes.zip" gives the folder "Data/" and the name
  // "Clientes.zip". "Data/Sub/X.zip" leaves "Sub/X.zip" as the name, which the check refuses for
  // its separator.
  file.RemoteFolder = slash == std::string::npos ? std::string() : AFile.substr(0, slash + 1);
  file.Name = slash == std::string::npos ? AFile : AFile.substr(slash + 1);
  file.OriginalName = DistOriginalName(file.Name);
  file.FileType = AFileType;
  // Listed entries are platform-neutral, so GetByID finds them on either system.
  file.Plataform = dfpNone;
  try {
    CheckDistFilePath(file);
  } catch (const Exception& e) {
    throw Exception("The file list entry \"" + VisibleName(AID) + "\" names the archive \"" + VisibleName(AFile) +
                    "\": " + e.what());
  }
  return file;
}

TDistFile* TDistFiles::AddListedFile(const std::string& AID, const std::string& AFile, TDistFileType AFileType) {
  // The entry is appended only after ListedFile's check passes; a refused path adds nothing.
  FItems.push_back(std::make_unique<TDistFile>(ListedFile(AID, AFile, AFileType)));
  return FItems.back().get();
}

void TDistFiles::RemoveType(TDistFileType AFileType) {
  // Removed entries are destroyed, so pointers from GetByID or AddListedFile to them dangle.
  std::erase_if(FItems, [&](const std::unique_ptr<TDistFile>& f) { return f->FileType == AFileType; });
}

void TDistFiles::ClearDataFiles() { RemoveType(dftData); }
void TDistFiles::ClearReportFiles() { RemoveType(dftReport); }

TDistFile* TDistFiles::GetByID(const std::string& AID) const {
  const TDistFilePlataform mine = Plataform();
  for (const auto& f : FItems)
    if (f->ID == AID && (f->Plataform == dfpNone || f->Plataform == mine)) return f.get();
  // NotFound never returns, so nothing follows the loop.
  NotFound(AID);
}

TDistFile* TDistFiles::GetByDist(const std::string& AID, TDistFilePlataform ADist) const {
  // The match is exact: asking for dfpNone finds only platform-neutral entries.
  for (const auto& f : FItems)
    if (f->ID == AID && f->Plataform == ADist) return f.get();
  NotFound(AID);
}

std::string TDistFiles::GetFileName(const std::string& AID) const { return GetByID(AID)->GetFileName(); }

std::string TDistFiles::GetTempPathFile(const std::string& AID) const {
  // Each call goes through DistCacheFolder again, so it can raise EInOutError if the folder became
  // unusable.
  return DistCacheFolder() + GetFileName(AID);
}

std::string TDistFiles::GetTempPathFileZip(const std::string& AID) const {
  return DistCacheFolder() + GetByID(AID)->Name;
}

std::string DistCacheFolder() {
  const std::string temp = win::CurrentSpecialFolders()->TempPath();
  // The user's uid makes the name per user, e.g. uid 1000 gives "qen-dist-1000".
  const std::string path = temp + "qen-dist-" + std::to_string(::getuid());
  auto fail = [&](const std::string& why) {
    throw EInOutError("Cannot use the download folder \"" + path + "\": " + why);
  };
  std::error_code ec;
  // Its error is ignored; mkdir below reports whatever failure matters.
  std::filesystem::create_directories(temp, ec);
  // EEXIST is accepted here; the checks that follow decide whether the existing entry may be used.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) fail(std::system_category().message(errno));
  // The temporary folder is shared: the folder must be a real folder of
  // this user, not a link or a folder someone else made beforehand.
  struct stat st {};
  // lstat does not follow a symbolic link, so a link in place of the folder fails the S_ISDIR
  // test.
  if (::lstat(path.c_str(), &st) != 0) fail(std::system_category().message(errno));
  if (!S_ISDIR(st.st_mode)) fail("it is not a folder");
  if (st.st_uid != ::getuid()) fail("it belongs to another user");
  // Any group or other permission bit is cleared by resetting the mode to 0700.
  if ((st.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0700) != 0) fail(std::system_category().message(errno));
  return path + "/";
}

void CheckDistFilePath(const TDistFile& ADistFile) {
  // The archive's name and every name derived from it become paths in the
  // cache folder: dropping the platform marks can turn "...64" into "..",
  // which would name the folder above the cache. A control character is
  // refused in any of them: a NUL ends the name the system writes (and the
  // one asked of the server, "...zip%00") before the end of the name the
  // list and every message show.
  const std::string derived[] = {ADistFile.Name, ADistFile.OriginalName, DistOriginalName(ADistFile.Name),
                                 ADistFile.GetFileName()};
  for (const std::string& name : derived) {
    const bool control = HasControlCharacter(name);
    // A name passes only with no control character, not empty, ".", or "..", and no slash or
    // backslash.
    if (!control && !IsBadSegment(name) && name.find_first_of("/\\") == std::string::npos) continue;
    const std::string fault = control ? "holds a control character" : "is not a plain file name";
    if (name == ADistFile.Name) throw Exception("the archive name \"" + VisibleName(name) + "\" " + fault);
    throw Exception("the archive name \"" + VisibleName(ADistFile.Name) + "\" gives the file name \"" +
                    VisibleName(name) + "\", which " + fault);
  }
  const std::string& folder = ADistFile.RemoteFolder;
  if (folder.empty()) return;
  if (HasControlCharacter(folder))
    throw Exception("the folder \"" + VisibleName(folder) + "\" holds a control character");
  // "Data/" passes; "/Data/", "Data" and "Data\\x/" are refused.
  if (folder.back() != '/' || folder.front() == '/' || folder.find('\\') != std::string::npos)
    throw Exception("the folder \"" + folder + "\" is not a folder below the version folder");
  size_t start = 0;
  // Because the folder ends with "/", every segment, the last included, is checked: "Data//" fails
  // on its empty segment and "a/../" on "..".
  for (size_t slash = folder.find('/'); slash != std::string::npos; slash = folder.find('/', start)) {
    if (IsBadSegment(folder.substr(start, slash - start)))
      throw Exception("the folder \"" + folder + "\" is not a folder below the version folder");
    start = slash + 1;
  }
}

}  // namespace qen
