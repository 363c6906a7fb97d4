// The tables of one store database whose load script was started and has not
// completed. Such a table may hold part of its rows (a MySQL script commits
// statement by statement) and must be emptied and loaded again, however many
// rows it holds.
//
// The note lives in a folder of the wizard's own (StoreLoadStateFolder), never
// beside the store service: an installation's undo removes the service folder
// it made but keeps a server's store database with the tables loaded so far,
// and the next load has to know which of them a script left half-way. It is
// kept per database, by engine and name (compared without regard to case),
// so installations with other identifiers on one machine never see each
// other's tables. The server and port are left out on purpose: the next
// installation may spell them otherwise ("localhost", "127.0.0.1", an empty
// port), and a note taken for another server's database of the same name
// only costs a table loaded again, where a note missed leaves one half-way.
//
// A table is noted before its script starts, durably (a power cut right after
// still finds it), and its note goes once the script completed; a note that
// outlives a completed script only costs a table loaded again.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "connections/Connections.h"

namespace qen {

// Which store database: its engine and name; for SQLite the file's path.
struct TPendingTablesDatabase {
  TDriverOption Driver = drUnknow;
  std::string Name;
};

class TPendingTables {
public:
  TPendingTables(std::filesystem::path AFolder, TPendingTablesDatabase ADatabase);

  // The file of this database's notes: "<folder>/<hash>.pending-tables".
  const std::filesystem::path& File() const { return FFile; }

  // The tables noted, in the order noted. Raises EExplainedError (Spanish)
  // when the file is there but cannot be read as a note.
  std::vector<std::string> Names() const;
  bool Holds(const std::string& ATable) const;
  // Notes the table; the note is on the disk, with its folder, when this
  // returns. Raises when it cannot be written.
  void Add(const std::string& ATable);
  // Drops the table's note (the file goes with the last one).
  void Remove(const std::string& ATable);

private:
  void Write(const std::vector<std::string>& ANames);

  std::filesystem::path FFolder;
  TPendingTablesDatabase FDatabase;
  std::filesystem::path FFile;
};

// "QEN/StoreLoad" in the machine's common application data: the notes of
// every store database a load of this machine started.
std::string StoreLoadStateFolder();

}  // namespace qen
