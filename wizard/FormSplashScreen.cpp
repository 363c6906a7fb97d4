#include "wizard/FormSplashScreen.h"

#include <QPixmap>

#include "wizard/FormLicenseAgreement.h"
#include "wizard/FormMain.h"
#include "wizard/Forms.h"

namespace qen {

TFormSplashScreen::TFormSplashScreen(QWidget* parent) : TFormBase(parent) {
  setObjectName(QStringLiteral("FormSplashScreen"));
  SetTitle(QString::fromUtf8("Bienvenidos al Asistente de Configuración de QEN"));
  PanelTitle->setVisible(false);
  btnBack->setVisible(false);
  Image1 = new QLabel(PanelWorkArea);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(0, 0, 479, 453);
  Image1->setScaledContents(true);
  Image1->setPixmap(QPixmap(QStringLiteral(":/wizard/splash.jpg")));
  Bind(btnNext, [this] { btnNextClick(); });
}

void TFormSplashScreen::btnNextClick() { FormMain->ShowForm(FormLicenseAgreement); }

}  // namespace qen
