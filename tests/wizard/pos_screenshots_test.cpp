// Pictures of the point of sale's pages as a technician sees them during an
// installation: the parameters page after a store test, and the
// installation page while it downloads. The files go to
// $QEN_SCREENSHOT_DIR (scripts/screenshots.sh) or a folder of the test run.
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>

#include "WizardFixture.h"
#include "wizard/installation/POSInstaller.h"

namespace qen::test {
namespace {

TEST_F(WizardTest, PointOfSalePagesRenderToPictures) {
  const std::string folder = ScreenshotFolder(Root);
  FormMain->ShowForm(FormPOSParams);
  FormPOSParams->EditLocalServer->setText("tienda-centro");
  FormPOSParams->EditLocalPort->setText("216");
  FormPOSParams->EditStoreID->setText("2");
  FormPOSParams->ComboBoxWorkstation->addItems({"CAJA01", "CAJA02", QString::fromUtf8("Caja Móvil")});
  FormPOSParams->ComboBoxWorkstation->setCurrentIndex(0);
  FormPOSParams->ComboBoxPrinters->addItems({"Ticket TM-T20", "Oficina"});
  FormPOSParams->ComboBoxPrinters->setCurrentIndex(0);
  SaveWindowPicture(folder + "/07-punto-de-venta-prerrequisitos-probado.png");

  // The installation page in the middle of its downloads, without running
  // them (showing it through the main window would start the installation).
  auto* page = static_cast<TFormPOSInstall*>(FormPOSInstall);
  FormPOSParams->hide();
  page->setParent(FormMain);
  page->setGeometry(0, 0, FormMain->width(), FormMain->height());
  page->show();
  page->SetStep("Descargando Trov.QEN.ERP.POS.Design.zip", 3, 14);
  page->SetDetail("Descargando uninstall.zip");
  page->ProgressBarDetail->setRange(0, 1000);
  page->ProgressBarDetail->setValue(420);
  SaveWindowPicture(folder + "/07-punto-de-venta-instalacion.png");
}

}  // namespace
}  // namespace qen::test
