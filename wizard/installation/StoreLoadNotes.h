// What the store load notes of one store database on a server (MySQL, SQL
// Server) while it fills it: that a load of it started and has not finished
// (so a later installation over the kept database says that its load goes
// on), and the tables whose load script was started and has not completed.
// Such a table may hold part of its rows (a MySQL script commits statement
// by statement) and must be emptied and loaded again, however many rows it
// holds.
//
// The notes live in a folder of the wizard's own (StoreLoadStateFolder),
// never beside the store service: an installation's undo removes the service
// folder it made but keeps a server's store database with the tables loaded
// so far, and the next load has to know which of them a script left
// half-way. They belong to one database: its engine, what its server says of
// itself (TServerIdentity: the same server reached as "localhost" or
// "127.0.0.1" finds them, a database of the same name on another server
// never does) and its name, compared by case where the server tells names
// apart by case. Only this user's own plain files in a folder closed to
// others are read, never through a link, never more than
// kStoreLoadNotesMaxBytes; anything else stops the load with a Spanish
// message naming the file.
//
// Every change is on the disk, with its folder, when it returns (a power cut
// right after still finds it); a note that outlives a completed script only
// costs a table loaded again. A whole load ends with no notes left.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "connections/Connections.h"

namespace qen {

// The largest notes file read: 181 tables' names take about 3 KB.
inline constexpr size_t kStoreLoadNotesMaxBytes = 64 * 1024;

// Which store database: its engine, what its server says of itself, and its
// name.
struct TStoreLoadDatabase {
  TDriverOption Driver = drUnknow;
  TServerIdentity Server;
  std::string Name;
};

class TStoreLoadNotes {
public:
  TStoreLoadNotes(std::filesystem::path AFolder, TStoreLoadDatabase ADatabase);

  // The file of this database's notes: "<folder>/<hash>.store-load".
  const std::filesystem::path& File() const { return FFile; }

  // Whether a load of this database started and has not finished. Like
  // every read below, raises EExplainedError (Spanish, naming the file) when
  // the notes are there but are not this database's plain notes.
  bool Unfinished() const;
  // The tables noted, in the order noted.
  std::vector<std::string> Tables() const;
  bool Holds(const std::string& ATable) const;

  // Notes that a load of this database starts; the tables noted by a wizard
  // of the previous version under this engine and name join its notes.
  void Start();
  // Notes the table as started.
  void Add(const std::string& ATable);
  // Drops the table's note.
  void Remove(const std::string& ATable);
  // The load ended whole: its notes go.
  void Finish();

private:
  struct TContent {
    bool Unfinished = false;
    std::vector<std::string> Tables;
  };
  TContent Read() const;
  void Write(const TContent& AContent);
  // The notes a wizard of the previous version kept for a database of this
  // engine and name, on whatever server ("<hash>.pending-tables").
  std::filesystem::path EarlierFile() const;

  std::filesystem::path FFolder;
  TStoreLoadDatabase FDatabase;
  std::filesystem::path FFile;
};

// The text of the one-table note a wizard before the previous version left
// beside the store service ("<service folder>/<database>.pending-table"),
// read as the notes are (no link followed, no wait on a FIFO, at most
// kStoreLoadNotesMaxBytes), but from the installation's folder, so of
// whatever owner: nothing when it is not there; EExplainedError naming it
// when it is no plain file.
std::optional<std::string> ReadEarlierServiceNote(const std::filesystem::path& AFile);

// "QEN/StoreLoad" in the machine's common application data: the notes of
// every store database a load of this machine started.
std::string StoreLoadStateFolder();

}  // namespace qen
