// Renders every page of the wizard into a PNG file, so the pages can be
// looked at without a desktop. The files go to $QEN_SCREENSHOT_DIR
// (scripts/screenshots.sh sets it to docs/screenshots) or, without it, to a
// folder of the test run.
#include "WizardFixture.h"

#include <QPixmap>

namespace qen::test {
namespace {

TEST_F(WizardTest, EveryPageRendersToAPicture) {
  const char* env = std::getenv("QEN_SCREENSHOT_DIR");
  const std::string folder = env && *env ? env : Root + "/screenshots";
  std::filesystem::create_directories(folder);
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

}  // namespace
}  // namespace qen::test
