// The store load's notes of one store database: its own (its engine, its
// server as the server says of itself, its name compared as the server
// compares names), a previous version's notes taken over, and nothing read
// but this user's own plain notes in a folder closed to others.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/TestFiles.h"
#include "wizard/installation/ExplainedError.h"
#include "wizard/installation/StoreLoadNotes.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;

// A server that compares database names whatever their case, and one that
// keeps them apart by case (MariaDB's default on Linux).
const TServerIdentity kServerOne{"MySQL tienda/3306//var/lib/mysql/", false};
const TServerIdentity kServerTwo{"MySQL tienda/3307//srv/mysql2/", true};
const TStoreLoadDatabase kNoted{drMySQL, kServerOne, "QEN_Local_Produccion"};

constexpr uid_t kOtherUser = 65534;  // nobody

// Notes as the wizard writes them, for kNoted unless said otherwise.
std::string NotesText(const nlohmann::json& ATables, const std::string& ADatabase = kNoted.Name) {
  return nlohmann::json{{"driver", "MySQL"},
                        {"server", kServerOne.Text},
                        {"database", ADatabase},
                        {"unfinished", true},
                        {"tables", ATables}}
      .dump();
}

// Something put at a path, and the reason the notes give for refusing it.
struct TPlacement {
  const char* name;
  std::function<void(const fs::path&)> place;
  std::string reason;
  bool needsRoot = false;  // it takes giving a file to another user
};

void WriteOwnFile(const fs::path& AFile, const std::string& AText) {
  WriteFile(AFile, AText);
  fs::permissions(AFile, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(StoreLoadNotes, EachStoreDatabaseHasItsOwnNotes) {
  TempDir dir{"qen-load-notes"};
  TStoreLoadNotes noted(dir.path(), kNoted);
  EXPECT_FALSE(noted.Unfinished());
  noted.Start();
  noted.Add("ZipCode");
  noted.Add("Trov");
  const struct Case {
    const char* name;
    TStoreLoadDatabase database;
    bool same;
  } cases[] = {
      {"its name in other letters on a server that compares names whatever their case",
       {drMySQL, kServerOne, "qen_local_produccion"}, true},
      {"the same name on another server", {drMySQL, kServerTwo, "QEN_Local_Produccion"}, false},
      {"another name", {drMySQL, kServerOne, "QEN_Local_Sucursal"}, false},
      {"another engine", {drMSSQL, {"MSSQL TIENDA\\SQLEXPRESS", false}, "QEN_Local_Produccion"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TStoreLoadNotes other(dir.path(), c.database);
    EXPECT_EQ(other.Unfinished(), c.same);
    const std::vector<std::string> expected =
        c.same ? std::vector<std::string>{"ZipCode", "Trov"} : std::vector<std::string>{};
    EXPECT_EQ(other.Tables(), expected);
  }

  // Where the server keeps names apart by case, so are their notes.
  TStoreLoadNotes upper(dir.path(), {drMySQL, kServerTwo, "Tienda"});
  upper.Start();
  upper.Add("Trov");
  EXPECT_TRUE(TStoreLoadNotes(dir.path(), {drMySQL, kServerTwo, "Tienda"}).Holds("trov"));
  EXPECT_FALSE(TStoreLoadNotes(dir.path(), {drMySQL, kServerTwo, "tienda"}).Unfinished());

  noted.Remove("zipcode");
  EXPECT_EQ(noted.Tables(), std::vector<std::string>{"Trov"});
  noted.Remove("Trov");
  EXPECT_TRUE(noted.Unfinished()) << "the load has not ended";
  noted.Finish();
  EXPECT_FALSE(fs::exists(noted.File())) << "a whole load leaves no notes";
  EXPECT_TRUE(upper.Unfinished()) << "another database's notes stay";
}

// A wizard of the previous version noted tables by engine and name alone:
// the first load of a database of that engine and name takes them over.
TEST(StoreLoadNotes, APreviousVersionsNotesAreTakenOverByALoadOfThatEngineAndName) {
  TempDir dir{"qen-load-notes"};
  fs::permissions(dir.path(), fs::perms::owner_all);
  const fs::path earlier = dir / "0c3ec0a16aeb5fc024bf34a23d009ae3.pending-tables";
  WriteOwnFile(earlier, R"({"driver":"MySQL","database":"QEN_Local_Produccion","tables":["Trov"]})");
  TStoreLoadNotes notes(dir.path(), {drMySQL, kServerOne, "qen_local_PRODUCCION"});
  EXPECT_TRUE(notes.Tables().empty()) << "taken over only by a load that starts";
  notes.Start();
  EXPECT_EQ(notes.Tables(), std::vector<std::string>{"Trov"});
  EXPECT_FALSE(fs::exists(earlier));
}

// What stands at the notes' path is read only when it is a plain file of
// this user's that nobody else may read or write, of one name, small, and
// notes of this database in their form; anything else stops the load with
// a Spanish message naming the file, at once (a FIFO, a link to /dev/zero).
TEST(StoreLoadNotes, OnlyThisUsersOwnPlainNotesAreRead) {
  const TPlacement cases[] = {
      {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, "no es un archivo común"},
      {"a link to /dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, "es un enlace simbólico"},
      {"a link to notes",
       [](const fs::path& f) {
         WriteOwnFile(f.parent_path() / "otras", NotesText({"Trov"}));
         fs::create_symlink(f.parent_path() / "otras", f);
       },
       "es un enlace simbólico"},
      {"a folder", [](const fs::path& f) { fs::create_directory(f); }, "es una carpeta"},
      {"notes others may read",
       [](const fs::path& f) {
         WriteOwnFile(f, NotesText({"Trov"}));
         fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
       },
       "otros usuarios pueden leerlo o escribirlo (permisos 0604)"},
      {"notes of two names",
       [](const fs::path& f) {
         WriteOwnFile(f, NotesText({"Trov"}));
         fs::create_hard_link(f, f.parent_path() / "segundo");
       },
       "tiene más de un nombre (enlaces duros)"},
      {"another user's notes",
       [](const fs::path& f) {
         WriteOwnFile(f, NotesText({"Trov"}));
         ASSERT_EQ(::chown(f.c_str(), kOtherUser, kOtherUser), 0);
       },
       "pertenece a otro usuario (uid 65534)", true},
      {"notes too large",
       [](const fs::path& f) { WriteOwnFile(f, NotesText({"Trov"}) + std::string(kStoreLoadNotesMaxBytes, ' ')); },
       "es demasiado grande"},
      {"damaged notes", [](const fs::path& f) { WriteOwnFile(f, R"({"tables": ["Tro)"); },
       "no tiene la forma de las notas de la carga"},
      {"tables null", [](const fs::path& f) { WriteOwnFile(f, NotesText(nullptr)); },
       "no tiene la forma de las notas de la carga"},
      {"tables an object", [](const fs::path& f) { WriteOwnFile(f, NotesText(nlohmann::json::object())); },
       "no tiene la forma de las notas de la carga"},
      {"tables a text", [](const fs::path& f) { WriteOwnFile(f, NotesText("ZipCode")); },
       "no tiene la forma de las notas de la carga"},
      {"a table that is no name", [](const fs::path& f) { WriteOwnFile(f, NotesText({"Trov", 7})); },
       "no tiene la forma de las notas de la carga"},
      {"a field it does not know",
       [](const fs::path& f) {
         nlohmann::json notes = nlohmann::json::parse(NotesText({"Trov"}));
         notes["pending"] = {"ZipCode"};
         WriteOwnFile(f, notes.dump());
       },
       "no tiene la forma de las notas de la carga"},
      {"notes of another database", [](const fs::path& f) { WriteOwnFile(f, NotesText({"Trov"}, "QEN_Otra")); },
       "anota otra base de datos (MySQL \"QEN_Otra\")"},
  };
  for (const TPlacement& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) continue;
    TempDir dir{"qen-load-notes"};
    fs::permissions(dir.path(), fs::perms::owner_all);
    TStoreLoadNotes notes(dir.path(), kNoted);
    c.place(notes.File());
    const std::string expected = "El archivo \"" + notes.File().string() +
                                 "\", donde el instalador anota la carga de la base de datos local, no se puede usar: " +
                                 c.reason;
    const std::function<void()> reads[] = {[&] { (void)notes.Unfinished(); }, [&] { (void)notes.Holds("Trov"); },
                                           [&] { notes.Start(); }, [&] { notes.Add("ZipCode"); }};
    for (const auto& read : reads) {
      try {
        read();
        ADD_FAILURE() << "read";
      } catch (const EExplainedError& e) {
        EXPECT_EQ(e.Message().rfind(expected, 0), 0u) << e.Message();
        EXPECT_NE(e.Message().find("Para empezar la carga de cero, borre la base de datos local y ese archivo."),
                  std::string::npos)
            << e.Message();
      }
    }
  }
}

// The folder of the notes is a folder of this user's, never reached through
// a link; one that others may enter is closed to them.
TEST(StoreLoadNotes, OnlyAFolderOfThisUsersOwnHoldsTheNotes) {
  const TPlacement cases[] = {
      {"a link to a folder",
       [](const fs::path& f) {
         fs::create_directory(f.parent_path() / "real");
         fs::create_directory_symlink(f.parent_path() / "real", f);
       },
       "es un enlace simbólico"},
      {"a file", [](const fs::path& f) { WriteFile(f, "no es una carpeta"); }, "no es una carpeta"},
      {"another user's folder",
       [](const fs::path& f) {
         fs::create_directory(f);
         ASSERT_EQ(::chown(f.c_str(), kOtherUser, kOtherUser), 0);
       },
       "pertenece a otro usuario (uid 65534)", true},
  };
  for (const TPlacement& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) continue;
    TempDir dir{"qen-load-notes"};
    const fs::path folder = dir / "StoreLoad";
    c.place(folder);
    TStoreLoadNotes notes(folder, kNoted);
    for (const std::function<void()>& use : {std::function<void()>([&] { (void)notes.Tables(); }),
                                             std::function<void()>([&] { notes.Start(); })}) {
      try {
        use();
        ADD_FAILURE() << "used";
      } catch (const EExplainedError& e) {
        EXPECT_EQ(e.Message().rfind("La carpeta \"" + folder.string() +
                                        "\", donde el instalador anota la carga de la base de datos local, no se puede "
                                        "usar: " + c.reason,
                                    0),
                  0u)
            << e.Message();
      }
    }
  }

  TempDir dir{"qen-load-notes"};
  const fs::path folder = dir / "StoreLoad";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::all);
  TStoreLoadNotes notes(folder, kNoted);
  notes.Start();
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(notes.File()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace qen::test
