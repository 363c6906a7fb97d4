// Renders every page of the wizard into a PNG file, so the pages can be
// looked at without a desktop. The files go to $QEN_SCREENSHOT_DIR
// (scripts/screenshots.sh sets it to docs/screenshots) or, without it, to a
// folder of the test run.
#include "WizardFixture.h"

#include <QLineEdit>
#include <QCheckBox>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

#include "common/Settings.h"
#include "common/crypto/CryptoServices.h"
#include "dist_server/DistTestServer.h"
#include "support/ModalBox.h"
#include "support/TestFiles.h"
#include "wizard/DistFiles.h"
#include "wizard/Guard.h"

namespace qen::test {
namespace {

std::string PictureFolder(const std::string& root) {
  const char* env = std::getenv("QEN_SCREENSHOT_DIR");
  const std::string folder = env && *env ? env : root + "/screenshots";
  std::filesystem::create_directories(folder);
  return folder;
}

TEST_F(WizardTest, EveryPageRendersToAPicture) {
  const std::string folder = PictureFolder(Root);
  FormInstallationType->EditDefaultLocalPath->setText("/home/tecnico/.local/share");
  FormInstallationType->edtDefaultPath->setText("/opt/qen/Program Files/QEN");
  struct Shot {
    TFormBase* page;
    const char* file;
  } shots[] = {
      {FormSplashScreen, "01-splash.png"},
      {FormLicenseAgreement, "02-licencia.png"},
      {FormInstallationType, "03-tipo-instalacion.png"},
      {FormSelecctionModules, "04-modulos.png"},
      {FormRemoteParams, "05-motor-parametros.png"},
      {FormLocalParams, "06-tienda-parametros.png"},
      {FormPOSParams, "07-punto-de-venta-prerrequisitos.png"},
      {FormZiziZivovuDadirazParams, "08-zizizivovu-prerrequisitos.png"},
      {FormInstallationDone, "09-instalacion-finalizada.png"},
  };
  for (const Shot& s : shots) {
    FormMain->ShowForm(s.page);
    QApplication::processEvents();
    const QPixmap picture = FormMain->grab();
    EXPECT_EQ(picture.size(), QSize(664, 501));
    const std::string path = folder + "/" + s.file;
    EXPECT_TRUE(picture.save(QString::fromStdString(path), "PNG")) << path;
    EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
  }
}

// The real message boxes of three download failures against the test
// server, the first with its details part open.
TEST_F(WizardTest, DownloadFailureBoxesRenderToPictures) {
  const std::string folder = PictureFolder(Root);
  TempDir serverDir("qen-distsrv");
  DistTestServer server(DistTestServer::Options{serverDir.str()});
  TSettings::SetOverride(SettingKeys::CipherKey, "00112233445566778899AABBCCDDEEFF");
  TSettings::SetOverride(SettingKeys::DistServerUserName, TCryptoServices::Encrypt(server.Settings().userName));
  TSettings::SetOverride(SettingKeys::DistServerPassword, TCryptoServices::Encrypt("otra"));
  TSettings::SetOverride("DistServerCAFile", server.CAFile());
  const std::string otherCA = Root + "/otra-ca.pem";
  WriteUnrelatedCA(otherCA);
  FormInstallationType->CheckBoxForceDownloads->setChecked(true);
  MessageDialogProvider.reset();  // the platform's own boxes

  struct Shot {
    const char* file;
    std::function<void()> setup;
    bool details;
    const char* text;
  } shots[] = {
      {"error-descarga-usuario.png", [&] { FormInstallationType->EditURL->setText(QString::fromStdString(server.BaseUrl())); },
       true, "usuario o la contraseña"},
      {"error-descarga-certificado.png",
       [&] {
         TSettings::SetOverride(SettingKeys::DistServerPassword, TCryptoServices::Encrypt(server.Settings().password));
         TSettings::SetOverride("DistServerCAFile", otherCA);
       },
       false, "certificado"},
      {"error-descarga-conexion.png",
       [&] {
         TSettings::SetOverride("DistServerCAFile", server.CAFile());
         FormInstallationType->EditURL->setText(
             QString::fromStdString("https://localhost:" + std::to_string(ClosedPort()) + "/"));
       },
       false, "No se pudo conectar"},
  };
  TDistFiles files;
  files.AddBuiltIn();
  for (const Shot& s : shots) {
    SCOPED_TRACE(s.file);
    s.setup();
    FormMain->SetDistServerCredentials();
    QString text, detailsCaption;
    bool saved = false;
    WhenBoxShows([&](QMessageBox* box) {
      text = box->text();
      for (QAbstractButton* b : box->buttons())
        if (b->text().startsWith("Mostrar detalles")) {
          detailsCaption = b->text();
          if (s.details) b->click();
        }
      QApplication::processEvents();
      saved = box->grab().save(QString::fromStdString(folder + "/" + s.file), "PNG");
      box->findChild<QPushButton*>("IDOK")->click();
    });
    GuardedCall([&] { FormMain->DownloadDistFile(files.GetByID("pos"), nullptr, false); });
    EXPECT_TRUE(saved);
    EXPECT_TRUE(text.contains(QString::fromUtf8(s.text))) << text.toStdString();
    EXPECT_EQ(detailsCaption, "Mostrar detalles...") << "the details part is there, its button in Spanish";
  }
  TSettings::ClearOverrides();
}

}  // namespace
}  // namespace qen::test
