// The journal of one installation run, kept on disk while the run goes on:
// each change the run is about to make on this machine is written, and
// flushed to the disk, before the change is made, together with what puts
// it back (a kept copy of a file it replaces, the values of an uninstall
// entry it overwrites). A run that ends (installed, or failed and undone)
// removes its journal. A journal that stays behind belongs to a run that did
// not end: the wizard was killed or the machine lost power half-way, or an
// undo could not put everything back. The next wizard undoes it
// (UndoLeftInstallations), exactly as a failed run undoes its own, before it
// counts which modules are installed.
//
// One file a run, "<folder>/run-XXXXXX.journal", JSON text a line: a first
// line naming the installation, then one line a change; the kept copies go
// into "run-XXXXXX.d/" beside it. The folder and files are closed to other
// users: a database entry holds the password needed to drop the database
// again, as the services' INI files hold it. The running wizard keeps an
// exclusive lock on its journal, so another wizard never undoes a run that
// is still going on.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "connections/Connections.h"
#include "platform/win/Registry.h"

namespace qen {

// A database a run created, and how to reach its server again to drop it.
struct TJournalDatabase {
  TDriverOption Driver = drUnknow;
  std::string Server;
  int Port = 0;
  std::string User;
  std::string Password;
  std::string Name;
};

// A run's journal that the next wizard found and undid.
struct TLeftInstallation {
  std::string Installation;  // "del Punto de Venta"
  std::string Identifier;
  // True when the run never ended (the wizard was closed by force or the
  // machine stopped); false when its own undo had left things behind.
  bool Interrupted = true;
  // What still could not be put back, in Spanish; empty when all was.
  std::vector<std::string> Left;
};

std::vector<TLeftInstallation> UndoLeftInstallations();

class TInstallJournal {
public:
  using TEntry = nlohmann::json;

  // Starts the journal of a new run of AInstallation ("del Punto de Venta")
  // for the installation identifier AIdentifier, locked for this object's
  // lifetime. Raises a Spanish EInOutError when it cannot be written.
  TInstallJournal(const std::string& AInstallation, const std::string& AIdentifier);
  // Lets the lock go; the file stays unless Finish removed it.
  ~TInstallJournal();
  TInstallJournal(const TInstallJournal&) = delete;
  TInstallJournal& operator=(const TInstallJournal&) = delete;

  // The entries of the changes below, each to be written before its change
  // is made.
  static TEntry Folder(const std::string& APath);
  // A file about to be written or removed; ACopy is the name of its kept
  // copy (KeepCopy) when it was there before, empty when it was not.
  static TEntry File(const std::string& APath, const std::string& ACopy);
  static TEntry ServiceRegistered(const std::string& AName);
  static TEntry ServiceStarted(const std::string& AName);
  // An uninstall entry about to be written under AKey; AExisted with its
  // values when it was there before.
  static TEntry UninstallEntry(const std::string& AName, const std::string& AKey, bool AExisted,
                               const std::vector<std::pair<std::string, win::RegistryValue>>& AValues);
  static TEntry Database(const TJournalDatabase& ADatabase);
  // A folder about to be moved aside from AFrom to ATo; the end of the run
  // removes ATo, an undo moves it back.
  static TEntry MovedFolder(const std::string& AFrom, const std::string& ATo);

  // Writes the entries and flushes them to the disk before it returns.
  void Append(const std::vector<TEntry>& AEntries);
  // Keeps a copy of the file APath (flushed to the disk) until the run ends;
  // answers the copy's name for File().
  std::string KeepCopy(const std::string& APath);
  // How many changes are in the journal.
  size_t Size() const { return FEntries.size(); }

  // Undoes every change in reverse order and answers what could not be put
  // back, in Spanish (empty when everything was). When everything was, the
  // journal is gone; otherwise it keeps only what is left, for the next try.
  // AOnEntry (may be empty) hears each change as its undo starts.
  std::vector<std::string> Undo(const std::function<void(const std::string& AWhat)>& AOnEntry = {});
  // The run ended with every change in place: the journal, its kept copies
  // and the folders it moved aside go. Never raises (what cannot be removed
  // goes to the log).
  void Finish() noexcept;

  // Where the kept copies are (named when they could not all go back).
  std::string CopiesFolder() const { return FBase + ".d"; }

  // What a change is, in Spanish, for a message ("el archivo \"...\"").
  static std::string Describe(const TEntry& AEntry);

private:
  TInstallJournal() = default;
  friend std::vector<TLeftInstallation> UndoLeftInstallations();

  std::string FBase;  // the journal's path without ".journal"
  int FFd = -1;
  nlohmann::json FHeader;
  std::vector<TEntry> FEntries;
  int FCopies = 0;
};

// The folder of the journals: "QEN/InstallJournal" in the machine's common
// application data.
std::string InstallJournalFolder();

// Undoes every journal left in the folder by a run that no longer runs
// (one whose wizard still runs is left alone), and answers what it found.
// Never raises: a journal it cannot read is reported with the reason.
std::vector<TLeftInstallation> UndoLeftInstallations();

// What the technician is told of it, in Spanish.
std::string LeftInstallationText(const TLeftInstallation& ALeft);

// Whether the service is registered and not stopped; false when the
// service table cannot be read.
bool InstalledServiceRuns(const std::string& AServiceName);
// Stops the service when it runs: its process group gets SIGTERM, then,
// after Waits().ServiceStopDeadline, SIGKILL. Raises when it still runs.
void StopInstalledService(const std::string& AServiceName);
// Stops the service and removes it from the service table.
void RemoveInstalledService(const std::string& AServiceName);

}  // namespace qen
