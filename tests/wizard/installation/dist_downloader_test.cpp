// The distribution downloader on its own, without any window: downloads and
// the cache, names that would leave the cache, what interrupted runs left
// behind, the abort flag and the connect deadline against a server that
// stalls, and the Spanish texts of every kind of failure.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/ControlCharacters.h"
#include "core/Exception.h"
#include "core/TempFile.h"
#include "core/Waits.h"
#include "support/SilentServer.h"
#include "dist_server/DistTestServer.h"
#include "support/SmallDisk.h"
#include "support/TestFiles.h"
#include "wizard/installation/DistDownloader.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;
using http::HttpErrorKind;
using Clock = std::chrono::steady_clock;
using namespace std::string_literals;

class DistDownloaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    Server = std::make_unique<DistTestServer>(DistTestServer::Options{ServerDir.str()});
    Downloader.SetCredentials(Server->Settings().userName, Server->Settings().password);
    Downloader.SetCAFile(Server->CAFile());
    fs::create_directories(Cache);
    Source = {Server->BaseUrl(), "Production"};
  }

  // The names in the test's temporary folder (the cache's parent).
  std::set<std::string> Names(const fs::path& folder) const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }

  TempDir ServerDir{"qen-distsrv"};
  TempDir Temp{"qen-downloader"};
  const std::string Cache = Temp.str() + "/cache/";
  std::unique_ptr<DistTestServer> Server;
  TDistDownloader Downloader{Cache};
  TDistSource Source;
  TDistFiles Files;
};

TEST_F(DistDownloaderTest, DownloadsUnpacksAndUsesTheCacheWithoutAnyWindow) {
  Server->AddFile("Production/Data/Clientes.zip", MakeZip({{"Clientes.xml", "<clientes/>"}, {"b/c.txt", "c"}}));
  Server->AddFile("Production/Data/data.json", R"([{"name":"Clientes","file":"Data/Clientes.zip"}])");
  const nlohmann::json list = Downloader.DownloadJsonCfg(Source, "Data");
  ASSERT_EQ(list.size(), 1u);
  TDistFile* file = Files.AddListedFile("Clientes", list[0]["file"].get<std::string>(), dftData);
  std::vector<int64_t> progress;
  Downloader.DownloadAndUnzip(*file, Source, false, false, [&](int64_t received, int64_t) {
    progress.push_back(received);
  });
  EXPECT_TRUE(file->Downloaded);
  EXPECT_EQ(ReadFile(Cache + "Clientes.xml"), "<clientes/>");
  EXPECT_FALSE(progress.empty());
  // Forced: fetched again.
  Downloader.DownloadAndUnzip(*file, Source, false, true);
  EXPECT_EQ(Server->Requests("Production/Data/Clientes.zip"), 2);

  // One file first, then the whole folder from the cached archive.
  Files.AddBuiltIn();
  TDistFile* link = Files.GetByDist("linkQEN", dfp64bits);
  Server->AddFile("Production/" + link->Name, MakeZip({{"LinkService.exe", "enlace"}, {"b/c.txt", "c"}}));
  Downloader.DownloadAndUnzip(*link, Source, false, false);
  EXPECT_EQ(ReadFile(Cache + "LinkService.exe"), "enlace");
  Downloader.DownloadAndUnzip(*link, Source, true, false);
  EXPECT_EQ(ReadFile(Cache + "LinkService.zip/b/c.txt"), "c");
  EXPECT_EQ(Server->Requests("Production/" + link->Name), 1) << "the second form came from the cache";
}

// The link's two packages unpack into one folder, each in a top folder of
// its own, and the page copies both: the second must not take the first's
// place, in this run or from the cache in the next.
TEST_F(DistDownloaderTest, BothPlatformsPackagesStayInTheirSharedFolder) {
  Files.AddBuiltIn();
  TDistFile* x86 = Files.GetByDist("linkQEN", dfp32bits);
  TDistFile* x64 = Files.GetByDist("linkQEN", dfp64bits);
  Server->AddFile("Production/LinkService_x86.zip", MakeZip({{"LinkService_x86/LinkService.exe", "32"}}));
  Server->AddFile("Production/LinkService_x64.zip", MakeZip({{"LinkService_x64/LinkService.exe", "64"}}));
  Downloader.DownloadAndUnzip(*x86, Source, true, false);
  Downloader.DownloadAndUnzip(*x64, Source, true, false);
  EXPECT_EQ(ReadFile(Cache + "LinkService.zip/LinkService_x86/LinkService.exe"), "32");
  EXPECT_EQ(ReadFile(Cache + "LinkService.zip/LinkService_x64/LinkService.exe"), "64");

  // The next run, archives cached: a package missing from the folder is
  // unpacked again without fetching, and the other one is kept.
  fs::remove_all(Cache + "LinkService.zip/LinkService_x64");
  TDistFiles next;
  next.AddBuiltIn();
  Downloader.DownloadAndUnzip(*next.GetByDist("linkQEN", dfp32bits), Source, true, false);
  Downloader.DownloadAndUnzip(*next.GetByDist("linkQEN", dfp64bits), Source, true, false);
  EXPECT_EQ(ReadFile(Cache + "LinkService.zip/LinkService_x86/LinkService.exe"), "32");
  EXPECT_EQ(ReadFile(Cache + "LinkService.zip/LinkService_x64/LinkService.exe"), "64");
  EXPECT_EQ(Server->Requests("Production/LinkService_x64.zip"), 1);
  EXPECT_EQ(Names(Cache), (std::set<std::string>{"LinkService.zip", "LinkService_x64.zip", "LinkService_x86.zip"}));
}

// A listed name whose platform marks hide a ".." or "." would make the
// unpacked folder the cache's parent (removed whole before unpacking) or
// the cache itself. A name with a control character is refused as well:
// with a NUL the server would be asked for "...zip%00" and the cache's
// file written under the name before it, while the list and every message
// named the whole text; the Spanish text names it with the character
// escaped.
TEST_F(DistDownloaderTest, NamesThatBecomeDotsOrHoldControlCharactersAreRefused) {
  const std::string outside = Temp.str() + "/keep.txt";
  WriteFile(outside, "keep");
  WriteFile(Cache + "other.zip", "keep");
  const std::string controls = "La lista nombra el archivo \"Data/";
  const struct {
    std::string name;
    std::string told;  // what the Spanish text says of it; empty: the list is damaged
  } cases[] = {
      {"...64", ""},
      {"..32", ""},
      {"._x64._x86", ""},
      {".32.", ""},
      {"_x64", ""},
      {"Trov.QEN.ERP.POS.zip\0"s, controls + "Trov.QEN.ERP.POS.zip\\x00\", un nombre con caracteres de control"},
      {"Trov.QEN\0.ERP.POS.zip"s, controls + "Trov.QEN\\x00.ERP.POS.zip\""},
      {"Trov.QEN.ERP.POS.zip\t", controls + "Trov.QEN.ERP.POS.zip\\t\""},
      {"Trov.QEN.ERP.POS\n.zip", controls + "Trov.QEN.ERP.POS\\n.zip\""},
      {"Trov.QEN.ERP.POS.zip\x1F", controls + "Trov.QEN.ERP.POS.zip\\x1F\""},
      {"Trov.QEN.ERP.POS.zip\x7F", controls + "Trov.QEN.ERP.POS.zip\\x7F\""},
      {"Trov.QEN.ERP.POS.zip\u0085", controls + "Trov.QEN.ERP.POS.zip\\u0085\""},
  };
  for (const auto& c : cases) {
    const std::string& name = c.name;
    SCOPED_TRACE(VisibleName(name));
    Server->AddFile("Production/Data/" + name, MakeZip({{"a.txt", "a"}}));
    EXPECT_THROW(TDistFiles::ListedFile("x", "Data/" + name, dftData), Exception);
    Server->AddFile("Production/Data/data.json", nlohmann::json::array({{{"name", "x"}, {"file", "Data/" + name}}}).dump());
    try {
      Downloader.DownloadJsonCfg(Source, "Data");
      ADD_FAILURE() << "the list was accepted";
    } catch (const EDistDownloadError& e) {
      EXPECT_NE(e.Details().find(VisibleName(name)), std::string::npos) << e.Details();
      const std::string text = e.what();
      if (c.told.empty()) {
        EXPECT_NE(text.find("dañada"), std::string::npos) << text;
      } else {
        EXPECT_NE(text.find(c.told), std::string::npos) << VisibleName(text);
        EXPECT_EQ((text + e.Details()).find(name), std::string::npos) << "never the raw name";
      }
    }
    // An entry that reaches the downloader without the list's check.
    TDistFiles table;
    table.Add("x", name, dftData, dfpNone);
    TDistFile* file = table.GetByID("x");
    file->RemoteFolder = "Data/";
    for (bool all : {true, false}) {
      try {
        Downloader.DownloadAndUnzip(*file, Source, all, true);
        ADD_FAILURE() << "downloaded";
      } catch (const EDistDownloadError& e) {
        if (c.told.empty()) continue;
        const std::string text = e.what();
        EXPECT_NE(text.find(c.told), std::string::npos) << VisibleName(text);
        EXPECT_EQ((text + e.Details()).find(name), std::string::npos) << "never the raw name";
      }
    }
    EXPECT_EQ(Server->Requests("Production/Data/" + name), 0) << "the server was asked for the file";
    EXPECT_EQ(ReadFile(outside), "keep");
    EXPECT_EQ(Names(Cache), (std::set<std::string>{"other.zip"}));
    EXPECT_EQ(ReadFile(Cache + "other.zip"), "keep");
    EXPECT_EQ(Names(Temp.path()), (std::set<std::string>{"cache", "keep.txt"}));
  }
}

TEST_F(DistDownloaderTest, WhatAnInterruptedRunLeftIsRemovedWhenTheSameFileIsFetchedAgain) {
  Server->AddFile("Production/calibri.zip", MakeZip({{"calibri.ttf", "fuente"}}));
  Files.AddBuiltIn();
  TDistFile* file = Files.GetByID("calibri");
  // A transfer's partial file, an unpacking folder, a shared writer's
  // temporary file; and the files of another archive, which stay.
  WriteFile(Cache + "calibri.zip.part.Ab12Cd", "medio archivo");
  fs::create_directories(Cache + "calibri.zip.part.Xy34Zw/docs");
  WriteFile(Cache + "calibri.ttf.q1w2e3" + std::string(TempFileSuffix), "media fuente");
  WriteFile(Cache + "calibrib.zip.part.Ab12Cd", "otro");
  Downloader.DownloadAndUnzip(*file, Source, false, false);
  EXPECT_EQ(ReadFile(Cache + "calibri.ttf"), "fuente");
  EXPECT_EQ(Names(Cache), (std::set<std::string>{"calibri.zip", "calibri.ttf", "calibrib.zip.part.Ab12Cd"}));
}

// A disk that fills up while an archive is unpacked is reported as a full
// disk, naming the folder and the space needed, never as a damaged archive;
// on this small disk every file of one byte takes a page of 4 KiB, so the
// last case fills it while writing although the archive declares 1,000
// bytes. Nothing of the failed unpacking stays in the cache.
TEST_F(DistDownloaderTest, AFullDiskWhileUnpackingSaysSoWithTheFolderAndTheSpaceNeeded) {
  SmallDisk disk("size=2m");
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a small disk needs root";
  TDistDownloader downloader{disk.path().string() + "/"};
  downloader.SetCredentials(Server->Settings().userName, Server->Settings().password);
  downloader.SetCAFile(Server->CAFile());
  std::vector<std::pair<std::string, std::string>> tiny;
  for (int i = 0; i < 1000; ++i) tiny.emplace_back("datos/" + std::to_string(i) + ".xml", "x");
  const struct {
    const char* what;
    std::string archive;
    bool unzipAll;
    std::string folder;
    std::vector<std::string> expected;
  } cases[] = {
      {"one file larger than the disk", MakeZip({{"Clientes.xml", std::string(3 << 20, 'a')}}), false,
       disk.path().string(), {"se necesitan 3 MB y hay 1 MB libres.", "Libere al menos 2 MB en ese disco"}},
      {"a folder larger than the disk", MakeZip({{"Clientes.xml", std::string(3 << 20, 'a')}}), true,
       disk.path().string() + "/Clientes.zip", {"se necesitan 3 MB y hay 1 MB libres."}},
      {"small files that fill the disk while writing", MakeZip(tiny), true, disk.path().string() + "/Clientes.zip",
       {"se necesitan 1000 bytes y el disco se llenó antes de terminar.", "Libere espacio en ese disco"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Server->AddFile("Production/Data/Clientes.zip", c.archive);
    TDistFiles table;
    TDistFile* file = table.AddListedFile("Clientes", "Data/Clientes.zip", dftData);
    try {
      downloader.DownloadAndUnzip(*file, Source, c.unzipAll, true);
      ADD_FAILURE() << "the disk took it all";
    } catch (const EDistDownloadError& e) {
      const std::string text = e.Message();
      SCOPED_TRACE(text);
      EXPECT_EQ(e.Failure().Kind, HttpErrorKind::Write);
      EXPECT_NE(text.find("No hay espacio suficiente en el disco para descomprimir \"Clientes.zip\" en \"" +
                          c.folder + "\": "),
                std::string::npos);
      for (const std::string& part : c.expected) EXPECT_NE(text.find(part), std::string::npos) << part;
      EXPECT_EQ(text.find("dañado"), std::string::npos);
    }
    EXPECT_FALSE(file->Downloaded);
    EXPECT_EQ(Names(disk.path()), std::set<std::string>{});
  }
}

// An archive whose names cannot be made here is the archive's fault: the
// text names the entry and the reason, never the disk's room or rights.
TEST_F(DistDownloaderTest, AnArchiveWhoseNamesCannotBeMadeHereSaysWhichNameAndWhy) {
  const std::string longName = std::string(250, 'n') + ".xml";
  const struct {
    const char* what;
    std::string archive;
    std::string expected;
  } cases[] = {
      {"a name too long", MakeZip({{"datos/" + longName, "x"}}),
       "El archivo contiene \"datos/" + longName + "\", un nombre más largo de lo que admite el sistema de archivos"},
      {"a file and a folder of one name", MakeZip({{"datos", "x"}, {"datos/a.xml", "y"}}),
       "El archivo contiene \"datos\" como archivo y también como carpeta"},
      {"a name with a newline", MakeZip({{"datos/a.xml", "x"}, {"datos/mal\nnombre.xml", "y"}}),
       "El archivo contiene \"datos/mal\\nnombre.xml\", un nombre con caracteres de control (saltos de línea, "
       "tabuladores u otros), que ningún nombre de archivo puede tener."},
      {"a name with a tab and a carriage return", MakeZip({{"datos/\ta.xml\r", "x"}}),
       "El archivo contiene \"datos/\\ta.xml\\r\", un nombre con caracteres de control"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Server->AddFile("Production/Data/Clientes.zip", c.archive);
    TDistFiles table;
    TDistFile* file = table.AddListedFile("Clientes", "Data/Clientes.zip", dftData);
    try {
      Downloader.DownloadAndUnzip(*file, Source, true, true);
      ADD_FAILURE() << "unpacked";
    } catch (const EDistDownloadError& e) {
      const std::string text = e.Message();
      SCOPED_TRACE(text);
      EXPECT_NE(e.Failure().Kind, HttpErrorKind::Write);
      EXPECT_NE(text.find("No se pudo descomprimir el archivo \"Clientes.zip\""), std::string::npos);
      EXPECT_NE(text.find(c.expected), std::string::npos);
      EXPECT_NE(text.find("Avise al responsable del servidor de distribución"), std::string::npos);
      EXPECT_EQ(text.find("espacio"), std::string::npos);
      EXPECT_EQ(text.find("permiso"), std::string::npos);
    }
    EXPECT_FALSE(file->Downloaded);
    EXPECT_EQ(Names(Cache), std::set<std::string>{});
  }
}

// How long the downloader took to give up once the flag was set.
template <typename Start>
Clock::duration AbortDelay(std::atomic<bool>& flag, Start start, Clock::time_point& setAt) {
  bool silent = false;
  try {
    start();
  } catch (const EAbort&) {
    silent = true;
  }
  const auto delay = Clock::now() - setAt;
  EXPECT_TRUE(silent) << "a cancelled download ends with the silent abort";
  EXPECT_TRUE(flag.load());
  return delay;
}

TEST_F(DistDownloaderTest, TheAbortFlagEndsAStalledOrRunningTransferWithinASecond) {
  std::atomic<bool> abort{false};
  Downloader.SetAbortFlag(&abort);
  Files.AddBuiltIn();

  // Stalled: nothing ever arrives.
  SilentServer silent;
  Clock::time_point setAt = Clock::now() + std::chrono::hours(1);
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    setAt = Clock::now();
    abort = true;
  });
  const auto stalled = AbortDelay(
      abort, [&] { Downloader.DownloadAndUnzip(*Files.GetByID("calibri"), {silent.BaseUrl(), "Production"}, false, true); },
      setAt);
  setter.join();
  EXPECT_LT(stalled, kAbortBound);

  // Running: the flag is set while the body flows.
  abort = false;
  Server->AddGeneratedFile("Production/calibrib.zip", int64_t{512} << 20);
  const auto running = AbortDelay(
      abort,
      [&] {
        Downloader.DownloadAndUnzip(*Files.GetByID("calibrib"), Source, false, true, [&](int64_t received, int64_t) {
          if (received > (1 << 20) && !abort) {
            setAt = Clock::now();
            abort = true;
          }
        });
      },
      setAt);
  EXPECT_LT(running, kAbortBound);
  EXPECT_EQ(Names(Cache), std::set<std::string>{}) << "nothing of a cancelled download stays";

  // A later download with the flag still set does not start.
  EXPECT_THROW(Downloader.DownloadJsonCfg(Source, "Data"), EAbort);
}

// A server that accepts the connection and never answers the TLS handshake
// is given up once Waits().HttpConnectDeadline passes, for an archive and
// for a file list alike, with the Spanish text of a server that stopped
// answering; without that limit the handshake waited libcurl's 300 s.
TEST_F(DistDownloaderTest, AServerThatNeverAnswersTheHandshakeIsGivenUpAtTheConnectDeadline) {
  TWaits waits = Waits();
  waits.HttpConnectDeadline = std::chrono::seconds(1);
  ScopedWaits shortWaits(waits);
  SilentServer silent;
  const TDistSource source{silent.BaseUrl(), "Production"};
  Files.AddBuiltIn();
  const struct {
    const char* what;
    TDistStep step;
    std::function<void()> run;
  } cases[] = {
      {"an archive", TDistStep::Archive,
       [&] { Downloader.DownloadAndUnzip(*Files.GetByID("calibri"), source, false, true); }},
      {"a file list", TDistStep::FileList, [&] { (void)Downloader.DownloadJsonCfg(source, "Data"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = Clock::now();
    try {
      c.run();
      ADD_FAILURE() << "no error";
    } catch (const EDistDownloadError& e) {
      EXPECT_EQ(e.Failure().Step, c.step);
      EXPECT_EQ(e.Failure().Kind, HttpErrorKind::Timeout) << e.Details();
      EXPECT_NE(e.Message().find("El servidor dejó de responder."), std::string::npos) << e.Message();
    }
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, waits.HttpConnectDeadline + kAbortBound);
  }
  EXPECT_EQ(Names(Cache), std::set<std::string>{});
}

TEST(DistFailureText, SaysWhatFailedWhyAndWhatToCheckInSpanish) {
  const std::string url = "https://dist.example/Production/Trov.QEN.ERP.POS.zip";
  struct Case {
    TDistStep step;
    HttpErrorKind kind;
    long status;
    std::vector<std::string> expected;
  } cases[] = {
      {TDistStep::Archive, HttpErrorKind::Status, 401, {"rechazó el usuario o la contraseña", "HTTP 401"}},
      {TDistStep::Archive, HttpErrorKind::Status, 403, {"rechazó el usuario o la contraseña"}},
      {TDistStep::Archive, HttpErrorKind::Status, 404, {"no tiene ese archivo", "versión \"Production\" exista"}},
      {TDistStep::FileList, HttpErrorKind::Status, 404, {"lista de archivos", "versión \"Production\" exista"}},
      {TDistStep::Archive, HttpErrorKind::Status, 503, {"error interno", "HTTP 503"}},
      {TDistStep::Archive, HttpErrorKind::Status, 400, {"rechazó la solicitud", "HTTP 400"}},
      {TDistStep::Archive, HttpErrorKind::Certificate, 0, {"certificado", "no es de confianza", "DistServerCAFile"}},
      {TDistStep::Archive, HttpErrorKind::Tls, 0, {"conexión segura"}},
      {TDistStep::Archive, HttpErrorKind::Connect, 0, {"No se pudo conectar con el servidor", "encendido"}},
      {TDistStep::Archive, HttpErrorKind::Timeout, 0, {"dejó de responder", "conexión a la red"}},
      {TDistStep::Archive, HttpErrorKind::Interrupted, 0, {"se interrumpió", "conexión a la red"}},
      {TDistStep::Archive, HttpErrorKind::Write, 0, {"espacio libre en el disco"}},
      {TDistStep::Archive, HttpErrorKind::Address, 0, {"https://"}},
      {TDistStep::Archive, HttpErrorKind::Other, 0, {"no respondió como se esperaba"}},
      {TDistStep::Unpack, HttpErrorKind::Other, 0, {"No se pudo descomprimir", "dañado"}},
      {TDistStep::Unpack, HttpErrorKind::Write, 0, {"No se pudo descomprimir", "espacio libre en el disco"}},
      {TDistStep::ListContent, HttpErrorKind::Other, 0, {"lista de archivos", "formato esperado"}},
  };
  for (const Case& c : cases) {
    TDistFailure f;
    f.Step = c.step;
    f.Kind = c.kind;
    f.Status = c.status;
    f.FileName = "Trov.QEN.ERP.POS.zip";
    f.Url = url;
    f.VersionFolder = "Production";
    const std::string text = DistFailureText(f);
    SCOPED_TRACE(text);
    EXPECT_EQ(text.rfind("No se pudo", 0), 0u);
    for (const std::string& part : c.expected) EXPECT_NE(text.find(part), std::string::npos) << part;
    EXPECT_NE(text.find("\r\nDirección: " + url), std::string::npos);
    EXPECT_EQ(text.find("failed"), std::string::npos);
  }
  // A full disk: where, how much is needed and how much to free, in figures
  // that add up as shown; found before writing or while writing. A size
  // below 1 MB is said as it is, not as 0 MB.
  const struct {
    uint64_t needed;
    std::optional<uint64_t> free;
    const char* reason;
  } full[] = {
      {(3u << 20) + 1, (3u << 20) / 2,
       "se necesitan 4 MB y hay 1 MB libres.\r\nLibere al menos 3 MB en ese disco e intente de nuevo."},
      {(3u << 20) + 1, std::nullopt,
       "se necesitan 4 MB y el disco se llenó antes de terminar.\r\nLibere espacio en ese disco e intente de nuevo."},
      {(3u << 20) + 1, 256u << 10,
       "se necesitan 4 MB y hay 256 KB libres.\r\nLibere al menos 4 MB en ese disco e intente de nuevo."},
      {(3u << 20) + 1, 700,
       "se necesitan 4 MB y hay 700 bytes libres.\r\nLibere al menos 4 MB en ese disco e intente de nuevo."},
      {(100u << 10) + 1, 50u << 10,
       "se necesitan 101 KB y hay 50 KB libres.\r\nLibere al menos 51 KB en ese disco e intente de nuevo."},
      {1000, 0, "se necesitan 1000 bytes y hay 0 bytes libres.\r\nLibere al menos 1000 bytes en ese disco e intente "
                "de nuevo."},
  };
  for (const auto& c : full) {
    TDistFailure f;
    f.Step = TDistStep::Unpack;
    f.Kind = HttpErrorKind::Write;
    f.FileName = "LinkService_x64.zip";
    f.Url = url;
    f.NoSpace = TDiskShortage{"/tmp/qen-dist-0/LinkService.zip", c.needed, c.free};
    EXPECT_EQ(DistFailureText(f),
              "No se pudo descomprimir el archivo \"LinkService_x64.zip\" descargado del servidor de distribución.\r\n"
              "No hay espacio suficiente en el disco para descomprimir \"LinkService_x64.zip\" en "
              "\"/tmp/qen-dist-0/LinkService.zip\": " +
                  std::string(c.reason) + "\r\nDirección: " + url);
  }

  TDistFailure settings;
  settings.Step = TDistStep::Settings;
  const std::string text = DistFailureText(settings);
  EXPECT_NE(text.find("usuario y la contraseña"), std::string::npos) << text;
  EXPECT_NE(text.find("DistServerPassword"), std::string::npos) << text;
  EXPECT_EQ(text.find("Dirección"), std::string::npos) << text;
}

}  // namespace
}  // namespace qen::test
