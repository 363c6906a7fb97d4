// The distribution-file table: built-in entries, lookups by platform, the
// names derived from an entry, listed files and the private cache folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/ControlCharacters.h"
#include "core/Exception.h"
#include "platform/win/SystemFolders.h"
#include "wizard/installation/DistFiles.h"
#include "support/ScopedSystem.h"
#include "support/TestFiles.h"

namespace qen {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class DistFilesTest : public ::testing::Test {
protected:
  std::unique_ptr<TDistFiles> Table(bool is64) {
    Bits.Set(is64);
    auto table = std::make_unique<TDistFiles>();
    table->AddBuiltIn();
    return table;
  }
  static std::string NotFoundMessage(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const Exception& e) {
      return e.what();
    }
    return "no error";
  }
  test::TempDir RootDir{"qen-distfiles"};
  test::ScopedEnv SystemRoot{"QEN_SYSTEM_ROOT", RootDir.str()};
  std::string Root = RootDir.str();
  test::ScopedIs64BitOS Bits{std::nullopt};
};

TEST_F(DistFilesTest, BuiltInEntriesInOrderWithTheirUnpackedNames) {
  struct Row {
    const char* id;
    const char* name;
    TDistFilePlataform plataform;
    const char* unpacked;
  } rows[] = {
      {"link.tables", "SincroIDScript.zip", dfpNone, "SincroIDScript.sql"},
      {"link.triggers", "CreateTriggers_QEN_TrovData.zip", dfpNone, "CreateTriggers_QEN_TrovData.sql"},
      {"schema", "Trov.QEN.ERP.Schema.zip", dfpNone, "Trov.QEN.ERP.Schema.xml"},
      {"skin", "Trov.QEN.ERP.POS.Design.zip", dfpNone, "Trov.QEN.ERP.POS.Design.xml"},
      {"remote", "Trov.QEN.ERP.Remote.Service.32.zip", dfp32bits, "Trov.QEN.ERP.Remote.Service.exe"},
      {"remote", "Trov.QEN.ERP.Remote.Service.64.zip", dfp64bits, "Trov.QEN.ERP.Remote.Service.exe"},
      {"packet", "Trov.QEN.ERP.Packet.Service.32.zip", dfp32bits, "Trov.QEN.ERP.Packet.Service.exe"},
      {"packet", "Trov.QEN.ERP.Packet.Service.64.zip", dfp64bits, "Trov.QEN.ERP.Packet.Service.exe"},
      {"link", "Trov.QEN.ERP.Link.Service.32.zip", dfp32bits, "Trov.QEN.ERP.Link.Service.exe"},
      {"link", "Trov.QEN.ERP.Link.Service.64.zip", dfp64bits, "Trov.QEN.ERP.Link.Service.exe"},
      {"linkQEN", "LinkService_x86.zip", dfp32bits, "LinkService.exe"},
      {"linkQEN", "LinkService_x64.zip", dfp64bits, "LinkService.exe"},
      {"local", "Trov.QEN.ERP.Local.Service.zip", dfp32bits, "Trov.QEN.ERP.Local.Service.exe"},
      {"local", "Trov.QEN.ERP.Local.Service.zip", dfp64bits, "Trov.QEN.ERP.Local.Service.exe"},
      {"libeay", "libeay32.zip", dfp32bits, "libeay32.exe"},
      {"libeay", "libeay32.zip", dfp64bits, "libeay32.exe"},
      {"pos", "Trov.QEN.ERP.POS.zip", dfp32bits, "Trov.QEN.ERP.POS.exe"},
      {"pos", "Trov.QEN.ERP.POS.zip", dfp64bits, "Trov.QEN.ERP.POS.exe"},
      {"bod", "Qen.BackOffice.zip", dfp32bits, "Qen.BackOffice.exe"},
      {"bod", "Qen.BackOffice.zip", dfp64bits, "Qen.BackOffice.exe"},
      {"updater", "Trov.QEN.ERP.Updater.zip", dfp32bits, "Trov.QEN.ERP.Updater.exe"},
      {"updater", "Trov.QEN.ERP.Updater.zip", dfp64bits, "Trov.QEN.ERP.Updater.exe"},
      {"tools", "Trov.QEN.ERP.SupportTools.zip", dfp32bits, "Trov.QEN.ERP.SupportTools.exe"},
      {"tools", "Trov.QEN.ERP.SupportTools.zip", dfp64bits, "Trov.QEN.ERP.SupportTools.exe"},
      {"uninstall", "uninstall.zip", dfp32bits, "uninstall.exe"},
      {"uninstall", "uninstall.zip", dfp64bits, "uninstall.exe"},
      {"calibri", "calibri.zip", dfpNone, "calibri.ttf"},
      {"calibrib", "calibrib.zip", dfpNone, "calibrib.ttf"},
      {"calibrii", "calibrii.zip", dfpNone, "calibrii.ttf"},
      {"calibril", "calibril.zip", dfpNone, "calibril.ttf"},
      {"calibrili", "calibrili.zip", dfpNone, "calibrili.ttf"},
      {"calibriz", "calibriz.zip", dfpNone, "calibriz.ttf"},
  };
  auto table = Table(true);
  ASSERT_EQ(table->Count(), 32);
  for (int i = 0; i < 32; ++i) {
    const TDistFile* f = table->Items(i);
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(f->ID, rows[i].id);
    EXPECT_EQ(f->Name, rows[i].name);
    EXPECT_EQ(f->Plataform, rows[i].plataform);
    EXPECT_EQ(f->GetFileName(), rows[i].unpacked);
    EXPECT_EQ(f->RemoteFolder, "");
    EXPECT_FALSE(f->Downloaded);
  }
  EXPECT_NE(table->Items(12), table->Items(13));  // same archive, two entries
}

TEST_F(DistFilesTest, LookupsFollowThePlatform) {
  struct Case {
    bool is64;
    std::string id;
    std::optional<TDistFilePlataform> dist;  // GetByDist when set
    std::string name;
  } cases[] = {
      {true, "remote", {}, "Trov.QEN.ERP.Remote.Service.64.zip"},
      {false, "remote", {}, "Trov.QEN.ERP.Remote.Service.32.zip"},
      {true, "schema", {}, "Trov.QEN.ERP.Schema.zip"},
      {false, "schema", {}, "Trov.QEN.ERP.Schema.zip"},
      {true, "linkQEN", dfp32bits, "LinkService_x86.zip"},
      {false, "linkQEN", dfp32bits, "LinkService_x86.zip"},
      {false, "linkQEN", dfp64bits, "LinkService_x64.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + (c.is64 ? " 64" : " 32"));
    auto table = Table(c.is64);
    EXPECT_EQ(table->Plataform(), c.is64 ? dfp64bits : dfp32bits);
    const TDistFile* f = c.dist ? table->GetByDist(c.id, *c.dist) : table->GetByID(c.id);
    EXPECT_EQ(f->Name, c.name);
  }
  auto table = Table(true);
  EXPECT_EQ(table->GetFileName("linkQEN"), "LinkService.exe");
  const std::string zip = table->GetTempPathFileZip("linkQEN");
  EXPECT_TRUE(zip.ends_with("/LinkService_x64.zip")) << zip;
  EXPECT_EQ(table->GetTempPathFile("linkQEN"), DistCacheFolder() + "LinkService.exe");

  EXPECT_EQ(NotFoundMessage([&] { table->GetByID("Remote"); }), "ID: \"Remote\" not found in File List");
  EXPECT_EQ(NotFoundMessage([&] { table->GetByDist("pos", dfpNone); }), "ID: \"pos\" not found in File List");
  EXPECT_EQ(NotFoundMessage([&] { table->GetTempPathFile("nada"); }), "ID: \"nada\" not found in File List");
}

TEST_F(DistFilesTest, ListedFilesAreSplitAndCheckedAndClearedByType) {
  auto table = Table(true);
  struct Case {
    std::string file, folder, name, unpacked;
  } good[] = {
      {"Data/Clientes.zip", "Data/", "Clientes.zip", "Clientes.xml"},
      {"Clientes.zip", "", "Clientes.zip", "Clientes.xml"},
      {"Data/Precios.64.zip", "Data/", "Precios.64.zip", "Precios.xml"},
  };
  for (const Case& c : good) {
    TDistFile* f = table->AddListedFile("clientes", c.file, dftData);
    EXPECT_EQ(f->RemoteFolder, c.folder);
    EXPECT_EQ(f->Name, c.name);
    EXPECT_EQ(f->GetFileName(), c.unpacked);
    EXPECT_EQ(f->Plataform, dfpNone);
  }
  // A control character anywhere: a NUL would have the server asked for
  // "...zip%00" and the file written under the name before it.
  for (const std::string& bad : std::vector<std::string>{
           "../x.zip", "/etc/x.zip", "Data/../x.zip", "Data/Sub/x.zip", "..\\x.zip", "", "Data/", "./x.zip", "..",
           "Data\\..\\x/y.zip", "Data/Trov.QEN.ERP.POS.zip\0"s, "Data/Clien\0tes.zip"s, "Data/Clien\ttes.zip",
           "Data/Clientes.zip\n", "Data/Clien\x1Ftes.zip", "Data/Clien\x7Ftes.zip", "Data/Clien\u0085tes.zip",
           "Da\tta/Clientes.zip", "\0/Clientes.zip"s}) {
    SCOPED_TRACE(VisibleName(bad));
    try {
      table->AddListedFile("malo", bad, dftReport);
      ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
      EXPECT_FALSE(HasControlCharacter(e.what())) << "the message shows every name escaped: " << VisibleName(e.what());
    }
  }
  table->AddListedFile("ventas", "Reports/Ventas.zip", dftReport);
  EXPECT_EQ(table->Count(), 32 + 3 + 1);
  table->ClearDataFiles();
  EXPECT_EQ(table->Count(), 33);
  EXPECT_EQ(table->GetByID("ventas")->GetFileName(), "Ventas.fr3");
  table->ClearReportFiles();
  EXPECT_EQ(table->Count(), 32);
}

TEST_F(DistFilesTest, CacheFolderIsPrivateAndRefusesForeignFolders) {
  const std::string cache = DistCacheFolder();
  struct stat st {};
  ASSERT_EQ(::lstat(cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A folder left open to others is closed again.
  ::chmod(cache.c_str(), 0777);
  DistCacheFolder();
  ::lstat(cache.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A link planted in its place is refused, not followed.
  const std::string path = cache.substr(0, cache.size() - 1);
  fs::remove_all(path);
  fs::create_directories(Root + "/elsewhere");
  fs::create_directory_symlink(Root + "/elsewhere", path);
  try {
    DistCacheFolder();
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("not a folder"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace qen
