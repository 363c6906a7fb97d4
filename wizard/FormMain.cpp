#include "wizard/FormMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QScreen>
#include <QTimer>

#include "common/Logger.h"
#include "common/Globals.h"
#include "common/Util.h"
#include "core/Exception.h"
#include "common/ui/UtilVcl.h"
#include "wizard/installation/ExplainedError.h"
#include "wizard/FormBase.h"
#include "wizard/FormInstallationDone.h"
#include "wizard/FormLinkParams.h"
#include "wizard/FormLocalParams.h"
#include "wizard/FormPOSParams.h"
#include "wizard/FormRemoteParams.h"
#include "wizard/FormSelecctionModules.h"
#include "wizard/FormZiziZivovuDadirazParams.h"
#include "wizard/Forms.h"
#include "wizard/Guard.h"

namespace qen {

std::string LastErrorMessage;

TFormMain::TFormMain(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FormMain"));
  setWindowTitle(QStringLiteral("Instalador QEN"));
  setFixedSize(664, 501);
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFont(PageFont());
  if (QScreen* screen = QApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
  // The close question's Yes also cuts off a running download.
  FDownloader.SetAbortFlag(&FTerminating);
  FormCreate();
}

TFormMain::~TFormMain() = default;

void TFormMain::FormCreate() {
  SetAskCanClose(true);
  SetDistServerCredentials();
}

void TFormMain::ShowForm(QWidget* AForm) {
  auto* page = dynamic_cast<TFormBase*>(AForm);
  if (!page) throw EInvalidOperation("Invalid class typecast");
  if (FCurrentForm) FCurrentForm->hide();
  FCurrentForm = page;
  page->setParent(this);
  page->setGeometry(0, 0, width(), height());
  page->show();
  page->raise();
  page->AfterShow();
}

void TFormMain::NextModuleToInstall() {
  struct Step {
    QCheckBox* box;
    TFormBase* page;
  };
  const Step order[] = {
      {FormSelecctionModules->CheckBoxRemote, FormRemoteParams},
      {FormSelecctionModules->CheckBoxLink, FormLinkParams},
      {FormSelecctionModules->CheckBoxLocal, FormLocalParams},
      {FormSelecctionModules->CheckBoxPOS, FormPOSParams},
      {FormSelecctionModules->CheckBoxZiziZivovuDadiraz, FormZiziZivovuDadirazParams},
  };
  for (const Step& s : order) {
    if (s.box->isChecked() && s.box->isEnabled()) {
      ShowForm(s.page);
      return;
    }
  }
  ShowForm(FormInstallationDone);
}

bool TFormMain::FormCloseQuery() {
  if (!AskCanClose()) return true;
  const std::string text = TUtil::ConcatLn(
      {"El instalador no ha terminado. Si sale en éste momento, el programa no se instalará.",
       "Puede ejecutar el instalador en otro momento para completar la instalación.", "¿Salir del Instalador?"});
  return TUtilVcl::MsgDlg(text, MB_ICONQUESTION + MB_YESNO, "") == IDYES;
}

void TFormMain::closeEvent(QCloseEvent* event) {
  if (!FTerminating) {
    bool canClose = false;
    GuardedCall([&] { canClose = FormCloseQuery(); });
    if (!canClose) {
      event->ignore();
      return;
    }
    // An installation that is running stops at its next step or wait.
    FTerminating = true;
  }
  if (FInstalling > 0) {
    // It undoes what it did while the window shows it; the window closes
    // after. Until the running step stops, the page says it is cancelling.
    if (!FCloseAfterInstall && FCurrentForm) FCurrentForm->CancelTaken();
    FCloseAfterInstall = true;
    event->ignore();
    return;
  }
  event->accept();
}

TFormMain::TInstalling::TInstalling(TFormMain& AMain) : FMain(AMain) { ++FMain.FInstalling; }

TFormMain::TInstalling::~TInstalling() {
  if (--FMain.FInstalling > 0 || !FMain.FCloseAfterInstall) return;
  FMain.FCloseAfterInstall = false;
  QTimer::singleShot(0, &FMain, [main = &FMain] { main->close(); });
}

void TFormMain::CheckTerminating() const {
  if (FTerminating) Abort();
}

void TFormMain::ApplicationEvents1Exception(std::exception_ptr E) {
  std::string message = ExceptionMessage(E);
  std::string stack;
  bool warning = false;
  try {
    std::rethrow_exception(E);
  } catch (const EAbort&) {
    return;
  } catch (const EExplainedError& e) {
    // The technician reads the Spanish text; the client's or server's own
    // message goes to the log and to the box's details part.
    if (Logger)
      Logger->Log(std::string(e.ClassName()) + ": " + message + "\r\n" + e.Details() + "\r\n" + e.StackTrace(),
                  llError);
    TUtilVcl::MsgDetailsDlg(message, e.Details(), MB_ICONERROR, "");
    LastErrorMessage = message;
    return;
  } catch (const EWarningException& e) {
    warning = true;
    stack = e.StackTrace();
  } catch (const Exception& e) {
    stack = e.StackTrace();
  } catch (...) {
  }
  if (warning) {
    if (Logger) Logger->Log(message + "\r\n" + stack, llWarning);
    TUtilVcl::MsgWarningDlg(message, 0, "");
    return;
  }
  if (Logger) Logger->Log(ExceptionClassName(E) + ": " + message + "\r\n" + stack, llError);
  TUtilVcl::MsgErrorDlg(message, 0, "");
  LastErrorMessage = message;
}

std::string TFormMain::GetResourceAsString(const std::string& AResourceName) {
  QFile file(QStringLiteral(":/wizard/") + QString::fromStdString(AResourceName));
  if (!file.open(QIODevice::ReadOnly)) throw Exception("Resource " + AResourceName + " not found");
  const QByteArray data = file.readAll();
  return std::string(data.constData(), static_cast<size_t>(data.size()));
}

}  // namespace qen
