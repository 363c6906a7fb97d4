// Renders every page of the wizard into a PNG file, so the pages can be
// looked at without a desktop. With $QEN_SCREENSHOT_DIR set
// (scripts/screenshots.sh sets it to docs/screenshots) the pictures are
// written there; without it they go to a folder of the test run and every
// page is compared with its picture in docs/screenshots/, so a page that
// changed without its picture being made again is noticed.
#include "WizardFixture.h"

#include <QLineEdit>
#include <QCheckBox>
#include <QMessageBox>
#include <QImage>
#include <QPixmap>
#include <QPushButton>

#include <cstdlib>
#include <functional>

#include "common/Settings.h"
#include "common/crypto/CryptoServices.h"
#include "dist_server/DistTestServer.h"
#include "support/ModalBox.h"
#include "support/ScopedSettings.h"
#include "support/TestFiles.h"
#include "wizard/installation/CentralEngineInstaller.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/FormRemoteInstall.h"
#include "wizard/Guard.h"

namespace qen::test {
namespace {

bool MakingThePictures() {
  const char* env = std::getenv("QEN_SCREENSHOT_DIR");
  return env && *env;
}

std::string PictureFolder(const std::string& root) {
  const std::string folder = MakingThePictures() ? std::getenv("QEN_SCREENSHOT_DIR") : root + "/screenshots";
  std::filesystem::create_directories(folder);
  return folder;
}

// Pages are compared at half their size in grey, so that text drawn a
// little differently (another version of the font library, its hinting or
// stem darkening: a few cells) stays within the tolerance while a changed
// word, field or layout does not (one word of a field: over a hundred).
constexpr int kCompareScale = 2;
// A cell of the reduced picture differs when its grey level moves by more
// than this (of 255)...
constexpr int kGreyTolerance = 40;
// ...and the page differs when more than this share of its cells do.
constexpr double kChangedShareTolerance = 0.0005;

QImage Reduced(const QImage& picture) {
  return picture.convertToFormat(QImage::Format_ARGB32)
      .scaled(picture.width() / kCompareScale, picture.height() / kCompareScale, Qt::IgnoreAspectRatio,
              Qt::SmoothTransformation)
      .convertToFormat(QImage::Format_Grayscale8);
}

// Empty when the rendered page matches the picture within the tolerance,
// otherwise what differs.
std::string Difference(const QImage& rendered, const std::string& picturePath) {
  QImage expected(QString::fromStdString(picturePath));
  if (expected.isNull()) return "there is no picture " + picturePath;
  if (expected.size() != rendered.size())
    return "the page is " + std::to_string(rendered.width()) + "x" + std::to_string(rendered.height()) +
           ", its picture " + std::to_string(expected.width()) + "x" + std::to_string(expected.height());
  const QImage a = Reduced(rendered), b = Reduced(expected);
  int changed = 0;
  for (int y = 0; y < a.height(); ++y) {
    const uchar* ra = a.constScanLine(y);
    const uchar* rb = b.constScanLine(y);
    for (int x = 0; x < a.width(); ++x)
      if (std::abs(int(ra[x]) - int(rb[x])) > kGreyTolerance) ++changed;
  }
  const int cells = a.width() * a.height();
  if (changed <= kChangedShareTolerance * cells) return {};
  return std::to_string(changed) + " of " + std::to_string(cells) + " cells differ from " + picturePath;
}

TEST_F(WizardTest, EveryPageLooksAsItsPicture) {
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
      {FormLinkParams, "10-enlace-parametros.png"},
      {FormLinkQENParams, "11-enlace-otro-erp-parametros.png"},
  };
  for (const Shot& s : shots) {
    FormMain->ShowForm(s.page);
    QApplication::processEvents();
    const QPixmap picture = FormMain->grab();
    EXPECT_EQ(picture.size(), QSize(664, 501));
    const std::string path = folder + "/" + s.file;
    EXPECT_TRUE(picture.save(QString::fromStdString(path), "PNG")) << path;
    if (MakingThePictures()) continue;
    EXPECT_EQ(Difference(picture.toImage(), QEN_SOURCE_DIR "/docs/screenshots/" + std::string(s.file)), "")
        << "the page changed: look at it and make the pictures again with scripts/screenshots.sh";
  }
}

// The central engine's installation page while it creates the database and
// when it ends, without running it (showing it through the main window
// would start the installation).
TEST_F(WizardTest, CentralEngineInstallationPageLooksAsItsPictures) {
  const std::string folder = PictureFolder(Root);
  TFormRemoteInstall* page = FormRemoteInstall;
  page->setParent(FormMain);
  page->setGeometry(0, 0, FormMain->width(), FormMain->height());
  page->show();
  page->raise();
  page->SetStep("Descargando Binarios", 1, 10);
  page->SetDetail("Descargando Trov.QEN.ERP.Schema.zip");
  page->SetStep("Creando Base de Datos", 2, 10);
  page->CreateUpdateDataBaseProgress(34, 12, "Create table: Product");
  const struct {
    const char* file;
    std::function<void()> before;
  } shots[] = {
      {"05c-motor-instalacion.png", [] {}},
      {"05d-motor-instalacion-terminada.png",
       [page] {
         int position = 2;
         for (const char* step : {"Configurando los valores del updater...", "Creando estructura de directorios...",
                                  "Copiando archivos...", "Configurando archivo Ini...", "Registrando servicios...",
                                  "Iniciando servicio remoto...", "Iniciando servicio de generación de packetes...",
                                  "Registrando la instalación..."})
           page->SetStep(step, ++position, 10);
       }},
  };
  for (const auto& s : shots) {
    s.before();
    QApplication::processEvents();
    const QPixmap picture = FormMain->grab();
    EXPECT_EQ(picture.size(), QSize(664, 501));
    const std::string path = folder + "/" + s.file;
    EXPECT_TRUE(picture.save(QString::fromStdString(path), "PNG")) << path;
    if (MakingThePictures()) continue;
    EXPECT_EQ(Difference(picture.toImage(), QEN_SOURCE_DIR "/docs/screenshots/" + std::string(s.file)), "")
        << "the page changed: look at it and make the pictures again with scripts/screenshots.sh";
  }
  EXPECT_EQ(page->ProgressBarMain->value(), 10);
}

// The real message boxes of three download failures against the test
// server, the first with its details part open.
TEST_F(WizardTest, DownloadFailureBoxesRenderToPictures) {
  const std::string folder = PictureFolder(Root);
  TempDir serverDir("qen-distsrv");
  DistTestServer server(DistTestServer::Options{serverDir.str()});
  ScopedSettings settings;
  settings.Set(SettingKeys::CipherKey, "00112233445566778899AABBCCDDEEFF");
  settings.Set(SettingKeys::DistServerUserName, TCryptoServices::Encrypt(server.Settings().userName));
  settings.Set(SettingKeys::DistServerPassword, TCryptoServices::Encrypt("otra"));
  settings.Set("DistServerCAFile", server.CAFile());
  const std::string otherCA = Root + "/otra-ca.pem";
  WriteUnrelatedCA(otherCA);
  FormInstallationType->CheckBoxForceDownloads->setChecked(true);
  ScopedMessageDialogs platformBoxes(nullptr);  // the platform's own boxes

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
         settings.Set(SettingKeys::DistServerPassword, TCryptoServices::Encrypt(server.Settings().password));
         settings.Set("DistServerCAFile", otherCA);
       },
       false, "certificado"},
      {"error-descarga-conexion.png",
       [&] {
         settings.Set("DistServerCAFile", server.CAFile());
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
    GuardedCall([&] { FormMain->DownloadDistFile(files.GetByID("pos"), FormInstallationType->Target().Downloads, false); });
    EXPECT_TRUE(saved);
    EXPECT_TRUE(text.contains(QString::fromUtf8(s.text))) << text.toStdString();
    EXPECT_EQ(detailsCaption, "Mostrar detalles...") << "the details part is there, its button in Spanish";
  }
}

}  // namespace
}  // namespace qen::test
