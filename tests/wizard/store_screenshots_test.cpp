// Pictures of the store server's pages as a technician sees them during an
// installation: the parameters page with the central server's stores
// listed, and the installation page during the initial load and at its
// end. The files go to $QEN_SCREENSHOT_DIR (scripts/screenshots.sh) or a
// folder of the test run.
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>

#include "WizardFixture.h"
#include "wizard/FormLocalInstall.h"
#include "wizard/installation/StoreServerInstaller.h"

namespace qen::test {
namespace {

TEST_F(WizardTest, StoreServerPagesRenderToPictures) {
  const std::string folder = ScreenshotFolder(Root);
  FormMain->ShowForm(FormLocalParams);
  TFormLocalParams* p = FormLocalParams;
  p->EditRemoteServer->setText("central.empresa");
  p->EditRemotePort->setText("211");
  p->ComboBoxStores->addItems({QString::fromUtf8("ID: 2 | Número: 002 | Nombre: Sucursal Norte"),
                               QString::fromUtf8("ID: 4 | Número: 004 | Nombre: Tienda Aeropuerto Terminal 2")});
  p->ComboBoxStores->setCurrentIndex(1);
  p->ComboBoxDBDriver->setCurrentIndex(1);
  p->EditDBServer->setText("localhost");
  p->EditDBPort->setText("3306");
  p->EditDBUser->setText("qen");
  p->EditDBPassword->setText("clave");
  p->EditServicePort->setText("212");
  SaveWindowPicture(folder + "/06a-tienda-parametros-llenos.png");

  // The installation page without running it (showing it through the main
  // window would start the installation).
  TFormLocalInstall* page = FormLocalInstall;
  p->hide();
  page->setParent(FormMain);
  page->setGeometry(0, 0, FormMain->width(), FormMain->height());
  page->show();
  page->SetStep("Instalando base de datos local...", 5, 8);
  page->ProgressBarDetail->setRange(0, 181);
  page->ProgressBarDetail->setValue(61);
  page->SetDetail("Entidad: Item. Generando y descargando script de carga");
  page->SetError("Entidad: Item. Intento 2 de 8: el servidor central no respondió; se reintenta en 15 segundos");
  SaveWindowPicture(folder + "/06b-tienda-instalacion-carga.png");

  page->SetError("");
  page->ProgressBarDetail->setValue(181);
  page->SetStep("Registrando la instalación...", 8, 8);
  SaveWindowPicture(folder + "/06c-tienda-instalacion-final.png");
}

}  // namespace
}  // namespace qen::test
