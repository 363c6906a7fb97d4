// What a technician reads when a distribution download fails: one Spanish
// text that says what failed, in plain words why, what to check and at which
// address. The technical text (the HTTP client's or the unpacker's own
// message) travels beside it, for the log and the box's details part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/Zip.h"
#include "core/Exception.h"
#include "wizard/installation/ExplainedError.h"
#include "platform/http/HttpClient.h"

namespace qen {

// The part of a download that failed.
enum class TDistStep {
  Settings,     // the server's user name and password could not be read
  MissingSettings,  // the user name, password or cipher key is not set at all
  FileList,     // fetching a "data.json" file list
  ListContent,  // a file list that arrived but is not a valid list
  Archive,      // fetching an archive
  Unpack,       // unpacking an archive that arrived
};

// A disk without room for what was being written: the files an archive
// unpacks to, or a copy.
struct TDiskShortage {
  // Where the files were going.
  std::string Folder;
  // The bytes they take.
  uint64_t Needed = 0;
  // The bytes free when the shortage was found before writing; none when
  // the disk filled up while writing.
  std::optional<uint64_t> Free;
};

// What a full disk means for AFileName, in Spanish, as the unpacking and the
// installation's copies say it: no room to AAction ("descomprimir",
// "copiar") it in the shortage's folder, the megabytes needed and free (or
// that the disk filled up while writing), and how much to free.
std::vector<std::string> DiskShortageText(const std::string& AAction, const std::string& AFileName,
                                          const TDiskShortage& AShortage);

// An archive entry whose name cannot be made where the archive unpacks, or
// a listed name that holds a control character.
struct TUnpackableName {
  EZipEntryName::TProblem Problem = EZipEntryName::TProblem::TooLong;
  // The entry's name (TooLong, ControlCharacter), the path that is a file
  // and a folder, or the list's "file" text.
  std::string Entry;
};

struct TDistFailure {
  TDistStep Step = TDistStep::Archive;
  // The archive's or the list's name, as the technician knows it.
  std::string FileName;
  // The address asked for (empty for Settings).
  std::string Url;
  // The version folder the address points into.
  std::string VersionFolder;
  // What the HTTP client said went wrong (Archive and FileList); Write
  // also for a file that could not be written while unpacking.
  http::HttpErrorKind Kind = http::HttpErrorKind::Other;
  long Status = 0;
  // What to check, when the step knows it better than the error kind does.
  std::string Advice;
  // Unpack: the disk had no room (Kind is Write then).
  std::optional<TDiskShortage> NoSpace;
  // Unpack: the archive's names cannot be made here (Kind is Other then:
  // the archive is at fault, not the disk). ListContent: the listed name
  // holds a control character (ControlCharacter).
  std::optional<TUnpackableName> BadName;
};

// The Spanish text for a failure: lines joined with CRLF, the last one the
// address.
std::string DistFailureText(const TDistFailure& AFailure);

// A failed download explained: Message() is DistFailureText, Details() the
// technical text behind it.
class EDistDownloadError : public EExplainedError {
public:
  EDistDownloadError(const TDistFailure& AFailure, std::string ADetails);
  const char* ClassName() const noexcept override { return "EDistDownloadError"; }
  const TDistFailure& Failure() const noexcept { return FFailure; }

private:
  TDistFailure FFailure;
};

}  // namespace qen
