// Downloads through the main window from the distribution test server:
// every built-in entry, the cache across runs, both unpacked forms of one
// archive, the file lists, and the failures that must leave nothing behind.
#include "support/TestFiles.h"
#include "support/ScopedSettings.h"
#include "support/TestSecrets.h"
#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>

#include <netinet/in.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>
#include <random>

#include <QTimer>

#include <chrono>

#include "support/SilentServer.h"
#include "WizardFixture.h"
#include "common/BackgroundExecution.h"
#include "core/TempFile.h"
#include "wizard/Guard.h"
#include "common/Settings.h"
#include "common/crypto/CryptoServices.h"
#include "dist_server/DistTestServer.h"
#include "wizard/installation/DistFiles.h"

namespace qen::test {
namespace {

namespace fs = std::filesystem;


// What the first entry of the test archive of `name` holds.
std::string FirstEntry(const std::string& name) { return "contenido de " + name; }

// Builds the two-entry zip that the server serves for `name`. The tests check the unpacked file
// against FirstEntry(name), and the folder form against both entries, so the text of both entries
// must stay unique to each name.
std::string Archive(const std::string& name) {
  return MakeZip({{"programa.bin", FirstEntry(name)}, {"docs/leeme.txt", "léeme " + name}});
}

// The cipher key of this test run, made at run time.
const std::string& Key() {
  // A function-local static is made once on first call and then reused. The key set in SetUp and
  // the key restored after each failure case are therefore the same, and credentials encrypted
  // earlier in the run still decipher.
  static const std::string key = RandomHex(16);
  return key;
}

class DistDownloadTest : public WizardTest {
protected:
  void SetUp() override {
    // Each test gets its own server over a fresh temporary folder, so request counts start at
    // zero.
    Server = std::make_unique<DistTestServer>(DistTestServer::Options{ServerDir.str()});
    for (int i = 0; i < 2; ++i) {
      // Every built-in archive, in the default version folder.
      TDistFiles table;
      table.AddBuiltIn();
      // The server path is the version folder plus the entry's Name, which is also the name the
      // client asks for.
      for (int j = 0; j < table.Count(); ++j)
        Server->AddFile("Production/" + table.Items(j)->Name, Archive(table.Items(j)->Name));
    }
    // The main window reads its credentials and CA at creation.
    Overrides.Set(SettingKeys::CipherKey, Key());
    // Only the encrypted forms of the server's user name and password go into the settings. The
    // password is restored the same way in later tests.
    Overrides.Set(SettingKeys::DistServerUserName, TCryptoServices::Encrypt(Server->Settings().userName));
    Overrides.Set(SettingKeys::DistServerPassword, TCryptoServices::Encrypt(Server->Settings().password));
    Overrides.Set("DistServerCAFile", Server->CAFile());
    Overrides.Set(SettingKeys::DistServerURL, Server->BaseUrl());
    // The overrides are set first, and the base set-up runs after them.
    WizardTest::SetUp();
    // This table is separate from the ones used to seed the server, so every Downloaded flag
    // starts false.
    Files = std::make_unique<TDistFiles>();
    Files->AddBuiltIn();
  }
  // Tears down in the reverse order of SetUp, with the server stopped last.
  void TearDown() override {
    Files.reset();
    WizardTest::TearDown();
    Server.reset();
  }

  // The checkbox state is read through From() at each download, so it must be set before the call
  // it should affect.
  void SetForce(bool force) { FormInstallationType->CheckBoxForceDownloads->setChecked(force); }
  // What the installation-type page hands an installation for its downloads.
  static TDownloadChoice From() { return FormInstallationType->Target().Downloads; }
  // Callers append file names straight onto this path, so the folder path is expected to end in a
  // separator.
  std::string Cache() const { return DistCacheFolder(); }
  // What the cache folder holds, by name.
  std::set<std::string> CacheNames() const {
    std::set<std::string> names;
    // std::filesystem::directory_iterator throws if the folder does not exist. The cache must
    // already be there when this is called.
    for (const auto& e : fs::directory_iterator(Cache())) names.insert(e.path().filename().string());
    return names;
  }
  // The failure's text and, for an explained failure, its details (the
  // client's own message).
  static std::string FullText(const std::exception& e) {
    // Only EDistDownloadError carries details. Any other exception gives just its what() text.
    if (auto* d = dynamic_cast<const EDistDownloadError*>(&e)) return std::string(e.what()) + "\n" + d->Details();
    return e.what();
  }
  // Returns the failure's full text, or "no error" when the call returns normally. The tests
  // compare against that exact string.
  std::string DownloadError(TDistFile* file, bool all = false) {
    try {
      FormMain->DownloadDistFile(file, From(), all);
    } catch (const std::exception& e) {
      return FullText(e);
    }
    return "no error";
  }

  TempDir ServerDir{"qen-distsrv"};
  ScopedSettings Overrides;
  std::unique_ptr<DistTestServer> Server;
  std::unique_ptr<TDistFiles> Files;
};

TEST_F(DistDownloadTest, EveryBuiltInEntryDownloadsAndUnpacksForBothPlatforms) {
  for (int i = 0; i < Files->Count(); ++i) {
    TDistFile* f = Files->Items(i);
    SCOPED_TRACE(f->Name);
    // Each entry is downloaded without "all", so only its first entry is unpacked.
    FormMain->DownloadDistFile(f, From(), false);
    EXPECT_TRUE(f->Downloaded);
    // The unpacked file is named by GetFileName(). It holds the archive's first entry, while the
    // archive itself stays in the cache under its Name.
    EXPECT_EQ(ReadFile(Cache() + f->GetFileName()), FirstEntry(f->Name));
    EXPECT_TRUE(fs::exists(Cache() + f->Name));
  }
  // The same archive serves the 32- and 64-bit entries: fetched once each.
  EXPECT_EQ(Server->Requests("Production/uninstall.zip"), 2);
  // A second request in the run fetches nothing.
  FormMain->DownloadDistFile(Files->GetByDist("remote", dfp64bits), From(), false);
  // This archive was already fetched in the loop, so the second request leaves the count at one.
  EXPECT_EQ(Server->Requests("Production/Trov.QEN.ERP.Remote.Service.64.zip"), 1);
  // The first entry is stored under the entry's own file name, never under its name inside the
  // archive.
  EXPECT_EQ(CacheNames().count("programa.bin"), 0u);
  // No temporary file of a transfer or an unpacking is left behind.
  for (const std::string& name : CacheNames()) {
    // Checks for leftovers of an interrupted transfer.
    EXPECT_EQ(name.find(".part"), std::string::npos) << name;
    EXPECT_EQ(name.find(qen::TempFileSuffix), std::string::npos) << name;
  }
}

TEST_F(DistDownloadTest, ProgressReachesTheMainThreadAsBytesArrive) {
  // Four MiB of seeded pseudo-random bytes. These are reproducible and barely compressible, so the
  // archive stays large enough to arrive in several chunks and give several progress calls.
  std::string big(4 * 1024 * 1024, '\0');
  std::mt19937 random(7);
  for (char& c : big) c = static_cast<char>(random());
  const std::string archive = MakeZip({{"big.bin", big}});
  Server->AddFile("Production/calibri.zip", archive);
  std::vector<int64_t> seen;
  bool allOnMain = true;
  // The callback gets the bytes received so far and the archive's total size.
  FormMain->DownloadDistFile(Files->GetByID("calibri"), From(), false, [&](int64_t received, int64_t total) {
    allOnMain = allOnMain && IsMainThread();
    EXPECT_EQ(total, static_cast<int64_t>(archive.size()));
    seen.push_back(received);
  });
  EXPECT_TRUE(allOnMain);
  ASSERT_FALSE(seen.empty());
  // Progress values must never go down.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // The last report must equal the whole archive's size.
  EXPECT_EQ(seen.back(), static_cast<int64_t>(archive.size()));
  EXPECT_EQ(ReadFile(Cache() + "calibri.ttf"), big);
}

TEST_F(DistDownloadTest, OneFileFirstThenTheWholeFolderFromTheCachedArchive) {
  TDistFile* link = Files->GetByID("linkQEN");
  // With "all" false, only LinkService.exe is unpacked.
  FormMain->DownloadDistFile(link, From(), false);
  EXPECT_TRUE(fs::is_regular_file(Cache() + "LinkService.exe"));
  // The same entry with "all" true unpacks every entry into a folder named after the archive, as
  // in Cache() + "LinkService.zip/docs/leeme.txt".
  FormMain->DownloadDistFile(link, From(), true);
  EXPECT_TRUE(link->UnzippedFile);
  EXPECT_TRUE(link->UnzippedFolder);
  EXPECT_EQ(ReadFile(Cache() + "LinkService.zip/docs/leeme.txt"), "léeme " + link->Name);
  EXPECT_EQ(ReadFile(Cache() + "LinkService.zip/programa.bin"), FirstEntry(link->Name));
  // One request in total shows that the second call reused the cached archive.
  EXPECT_EQ(Server->Requests("Production/" + link->Name), 1);
}

// With "Force downloads" unchecked the files of an earlier run are the
// cache: a run is a fresh table over the same folder.
TEST_F(DistDownloadTest, CacheAcrossRuns) {
  // One scenario per case: the first run is always forced, then `between` changes the folder, then
  // a second run uses `force`.
  struct Case {
    std::string name;
    bool force;
    std::function<void()> between;  // what happened to the folder between runs
    int requests;                   // of the second run
    std::string unpacked;           // calibri.ttf afterwards
  } cases[] = {
      {"everything in place", false, [] {}, 0, FirstEntry("calibri.zip")},
      {"unpacked file kept as it is", false,
       [this] { std::ofstream(Cache() + "calibri.ttf") << "cambiado"; }, 0, "cambiado"},
      {"unpacked file missing", false, [this] { fs::remove(Cache() + "calibri.ttf"); }, 0,
       FirstEntry("calibri.zip")},
      {"cached archive damaged", false,
       [this] {
         fs::remove(Cache() + "calibri.ttf");
         std::ofstream(Cache() + "calibri.zip") << "no es un zip";
       },
       1, FirstEntry("calibri.zip")},
      {"forced", true, [] {}, 1, FirstEntry("calibri.zip")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty cache, so no case depends on the one before it.
    fs::remove_all(Cache());
    SetForce(true);
    TDistFiles first;
    first.AddBuiltIn();
    FormMain->DownloadDistFile(first.GetByID("calibri"), From(), false);
    c.between();
    // The server's count builds up across cases, so only this case's difference is compared.
    const int before = Server->Requests("Production/calibri.zip");
    // For example, in "cached archive damaged" the ttf is removed and the zip is overwritten with
    // text. The unforced second run must then fetch once and unpack the real first entry again.
    SetForce(c.force);
    TDistFiles second;
    second.AddBuiltIn();
    FormMain->DownloadDistFile(second.GetByID("calibri"), From(), false);
    EXPECT_TRUE(second.GetByID("calibri")->Downloaded);
    EXPECT_EQ(Server->Requests("Production/calibri.zip") - before, c.requests);
    EXPECT_EQ(ReadFile(Cache() + "calibri.ttf"), c.unpacked);
  }
}

TEST_F(DistDownloadTest, ListedFileAndEncodedVersionFolder) {
  // The version folder holds a space and an accented letter. The download only succeeds if the
  // client builds the URL so that the server maps it back to this folder.
  FormInstallationType->ComboBoxVersions->setEditText("Beta Versión");
  Server->AddFile("Beta Versión/Data/Clientes.zip", MakeZip({{"Clientes.xml", "<clientes/>"}}));
  // The listed file's path is relative to the version folder, giving "Beta
  // Versión/Data/Clientes.zip".
  TDistFile* f = Files->AddListedFile("Clientes", "Data/Clientes.zip", dftData);
  FormMain->DownloadDistFile(f, From(), false);
  EXPECT_EQ(ReadFile(Cache() + "Clientes.xml"), "<clientes/>");
  // The table reports the path of the unpacked file, not of the archive.
  EXPECT_EQ(Files->GetTempPathFile("Clientes"), Cache() + "Clientes.xml");
}

// Each failure says what failed and leaves nothing that a later run could
// take as downloaded.
TEST_F(DistDownloadTest, FailuresLeaveNothingBehind) {
  Server->AddFile("Production/Data/cortado.zip", Archive("cortado.zip"));
  // The server sends this archive's body only in part.
  Server->SetFault("Production/Data/cortado.zip", DistTestServer::Fault::CutShort);
  Server->AddFile("Production/Data/fallo.zip", Archive("fallo.zip"));
  Server->SetFault("Production/Data/fallo.zip", DistTestServer::Fault::ServerError);
  Server->AddFile("Production/Data/texto.zip", "<html>no es un zip</html>");
  // A valid zip with no entries at all.
  Server->AddFile("Production/Data/vacio.zip", MakeZip({}));
  // Unpacked as a folder into Cache() + "escapa.zip/", this entry would land at Cache() +
  // "../fuera.txt", which is checked after the loop.
  Server->AddFile("Production/Data/escapa.zip", MakeZip({{"../../fuera.txt", "x"}}));
  struct Case {
    std::string name;
    std::string file;
    bool all;
    std::function<void()> setup;
    std::string expected;
  } cases[] = {
      {"wrong password", "Data/cortado.zip", false,
       [this] {
         Overrides.Set(SettingKeys::DistServerPassword, TCryptoServices::Encrypt("otra"));
         // The window re-reads the credentials only when this is called, so each setup ends with
         // it.
         FormMain->SetDistServerCredentials();
       },
       "HTTP 401"},
      {"credentials missing", "Data/cortado.zip", false,
       [this] {
         // An empty password, stored without encryption.
         Overrides.Set(SettingKeys::DistServerPassword, "");
         FormMain->SetDistServerCredentials();
       },
       "faltan el usuario, la contraseña o la clave de cifrado"},
      {"cipher key missing", "Data/cortado.zip", false,
       [this] {
         Overrides.Set(SettingKeys::CipherKey, "");
         FormMain->SetDistServerCredentials();
       },
       "QEN_CIPHER_KEY"},
      {"credentials that cannot be deciphered", "Data/cortado.zip", false,
       [this] {
         // A key that cannot decipher credentials encrypted with Key().
         Overrides.Set(SettingKeys::CipherKey, "no es una clave");
         FormMain->SetDistServerCredentials();
       },
       "cipher key"},
      {"missing archive", "Data/nada.zip", false, {}, "HTTP 404"},
      {"server error", "Data/fallo.zip", false, {}, "HTTP 500"},
      {"refused connection", "Data/cortado.zip", false,
       [] {
         // ClosedPort() gives a port expected to refuse connections.
         FormInstallationType->EditURL->setText(
             QString::fromStdString("https://localhost:" + std::to_string(ClosedPort()) + "/"));
       },
       "onnect"},
      {"body cut short", "Data/cortado.zip", false, {}, "transfer closed"},
      {"body is not an archive", "Data/texto.zip", false, {}, "cannot be unpacked"},
      {"empty archive", "Data/vacio.zip", false, {}, "cannot be unpacked"},
      {"entry climbing out of the folder", "Data/escapa.zip", true, {}, "cannot be unpacked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases with an empty setup use the good settings as they are.
    if (c.setup) c.setup();
    SetForce(true);
    // Each case adds its own listed file, named after the case.
    TDistFile* f = Files->AddListedFile(c.name, c.file, dftData);
    const std::string error = DownloadError(f, c.all);
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_FALSE(f->Downloaded);
    // A failed download leaves neither the archive nor any partial file.
    EXPECT_EQ(CacheNames(), std::set<std::string>{}) << "left in the cache";
    // A later run with "Force downloads" unchecked starts from scratch.
    TDistFiles later;
    SetForce(false);
    TDistFile* again = later.AddListedFile(c.name, c.file, dftData);
    // Unforced, the new table still fails, so nothing from the failed run counts as cached.
    EXPECT_NE(DownloadError(again, c.all), "no error");
    // Back to the good settings.
    Overrides.Set(SettingKeys::CipherKey, Key());
    Overrides.Set(SettingKeys::DistServerPassword, TCryptoServices::Encrypt(Server->Settings().password));
    FormMain->SetDistServerCredentials();
    FormInstallationType->EditURL->setText(QString::fromStdString(Server->BaseUrl()));
  }
  EXPECT_FALSE(fs::exists(Cache() + "../fuera.txt"));
}

TEST_F(DistDownloadTest, FileLists) {
  // The "fixed" field is a string, and it must come back unchanged.
  Server->AddFile("Production/Data/data.json",
                  R"([{"name":"Clientes año","file":"Data/Clientes.zip","fixed":"TRUE","selected":true}])");
  // A JSON object where a list is expected.
  Server->AddFile("Production/Reports/data.json", R"({"name":"x"})");
  Server->AddFile("Production/Otro/data.json", "no es json");
  // An entry whose file path leaves the version folder. The error must name that path.
  Server->AddFile("Production/Malo/data.json", R"([{"name":"x","file":"../../secreto.zip"}])");
  nlohmann::json list;
  FormMain->DownloadJsonCfg(From().Source, "Data", list);
  ASSERT_TRUE(list.is_array());
  EXPECT_EQ(list[0]["name"], "Clientes año");
  EXPECT_EQ(list[0]["fixed"], "TRUE");

  struct Case {
    std::string folder, expected;
  } cases[] = {
      {"Reports", "is not a JSON array"},
      {"Otro", "is not valid JSON"},
      {"Malo", "../../secreto.zip"},
      {"Nada", "HTTP 404"},
  };
  for (const Case& c : cases) {
    // The output starts as [1]. This proves that a failing call leaves it untouched rather than
    // cleared or half filled.
    nlohmann::json out = nlohmann::json::array({1});
    try {
      FormMain->DownloadJsonCfg(From().Source, c.folder, out);
      // Reached only when the call returns without throwing.
      ADD_FAILURE() << c.folder << ": no error";
    } catch (const std::exception& e) {
      EXPECT_NE(FullText(e).find(c.expected), std::string::npos) << FullText(e);
    }
    EXPECT_EQ(out, nlohmann::json::array({1})) << c.folder;  // left as it was
  }
}

// What the technician sees when a download fails: a Spanish text that says
// what to check, with the address; the client's English message only in the
// box's details part and in the log.
TEST_F(DistDownloadTest, FailureBoxesAreSpanishWithTheTechnicalTextInTheDetails) {
  const std::string otherCA = Root + "/otra-ca.pem";
  // The CA for the "unknown certificate authority" case does not sign the server's certificate.
  WriteUnrelatedCA(otherCA);
  struct Case {
    std::string name;
    std::function<void()> setup;
    std::string text;     // in the box's text
    std::string details;  // in its details part
  } cases[] = {
      {"wrong password",
       [this] { Overrides.Set(SettingKeys::DistServerPassword, TCryptoServices::Encrypt("otra")); },
       "El servidor rechazó el usuario o la contraseña (HTTP 401).", "HTTP 401"},
      {"unknown certificate authority", [&] { Overrides.Set("DistServerCAFile", otherCA); },
       "El certificado del servidor no es de confianza para este equipo.", "certificate"},
      {"closed port",
       [] {
         FormInstallationType->EditURL->setText(
             QString::fromStdString("https://localhost:" + std::to_string(ClosedPort()) + "/"));
       },
       "No se pudo conectar con el servidor.", "onnect"},
  };
  SetForce(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    // Applies each case's settings to the window.
    FormMain->SetDistServerCredentials();
    const size_t before = Dialogs->Boxes.size();
    TDistFile* pos = Files->GetByID("pos");
    // GuardedCall catches the download's failure. It must add exactly one message box.
    GuardedCall([&] { FormMain->DownloadDistFile(pos, From(), false); });
    ASSERT_EQ(Dialogs->Boxes.size(), before + 1);
    const auto& box = Dialogs->Boxes.back();
    EXPECT_EQ(box.Flags, 16);  // stop icon
    // rfind with position 0 tests whether the text starts with this sentence.
    EXPECT_EQ(box.Text.rfind("No se pudo descargar el archivo \"Trov.QEN.ERP.POS.zip\"", 0), 0u) << box.Text;
    EXPECT_NE(box.Text.find(c.text), std::string::npos) << box.Text;
    EXPECT_NE(box.Text.find("\r\nDirección: " + From().Source.BaseURL() + "Trov.QEN.ERP.POS.zip"), std::string::npos)
        << box.Text;
    // The English client message must not leak into the box's text.
    EXPECT_EQ(box.Text.find("failed"), std::string::npos) << box.Text;
    EXPECT_NE(box.Details.find(c.details), std::string::npos) << box.Details;
    // The box's text is also kept as the last error message.
    EXPECT_EQ(LastErrorMessage, box.Text);
    // The English details are written to the error log.
    EXPECT_NE(LogText(llError).find(box.Details), std::string::npos);
    EXPECT_FALSE(pos->Downloaded);
    // Back to the good settings.
    Overrides.Set(SettingKeys::DistServerPassword, TCryptoServices::Encrypt(Server->Settings().password));
    Overrides.Set("DistServerCAFile", Server->CAFile());
    FormInstallationType->EditURL->setText(QString::fromStdString(Server->BaseUrl()));
  }
  // Applies the restored settings once more before the final check.
  FormMain->SetDistServerCredentials();
  // After the failures, the same entry downloads normally.
  EXPECT_EQ(DownloadError(Files->GetByID("pos")), "no error");
}

// Yes to the close question while a server hangs: the transfer is cut off
// within about a second and the download ends silently, so the process can
// end instead of living on, hidden, for the 20-minute time-out.
TEST_F(DistDownloadTest, YesToTheCloseQuestionCutsOffAHangingDownload) {
  // Keeps Qt events running while the download blocks, so the timer below can fire.
  SetMessagePump([] { QCoreApplication::processEvents(); });
  SilentServer silent;
  // Points downloads at a server that accepts connections but sends nothing back.
  FormInstallationType->EditURL->setText(QString::fromStdString(silent.BaseUrl()));
  // Answers Yes in advance to the question asked when the window closes.
  Answer({mrYes});
  std::chrono::steady_clock::time_point closedAt;
  // Closes the window 300 ms after the timer is set, while the download is still waiting.
  QTimer::singleShot(300, [&] {
    closedAt = std::chrono::steady_clock::now();
    FormMain->close();
  });
  // The cut-off download ends with EAbort rather than an explained failure.
  EXPECT_THROW(FormMain->DownloadDistFile(Files->GetByID("pos"), From(), false), EAbort);
  // Measured from the close, not from the start of the download.
  const auto delay = std::chrono::steady_clock::now() - closedAt;
  SetMessagePump({});
  // The transfer must stop within kAbortBound of the close.
  EXPECT_LT(delay, kAbortBound);
  EXPECT_FALSE(FormMain->isVisible());
  EXPECT_TRUE(FormMain->Terminating());
  ASSERT_EQ(Dialogs->Boxes.size(), 1u) << "only the close question; the cut-off download shows nothing";
  // The cut-off transfer leaves nothing in the cache.
  EXPECT_EQ(CacheNames(), std::set<std::string>{});
}

}  // namespace
}  // namespace qen::test
