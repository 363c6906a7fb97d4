// Program entry: start-up of the process-wide services, the 21 forms, the
// splash page, the message loop, and shut-down in reverse order.
#include <QApplication>
#include <QMetaObject>

#include "common/BackgroundExecution.h"
#include "common/Globals.h"
#include "common/Logger.h"
#include "common/StackTrace.h"
#include "wizard/installation/DistFiles.h"
#include "wizard/FormMain.h"
#include "wizard/FormSplashScreen.h"
#include "wizard/Forms.h"
#include "wizard/Guard.h"

namespace {

// Exceptions never cross Qt's event dispatch: any that a slot outside the
// wizard's guards lets through is handed to the application handler here.
class TApplication : public QApplication {
public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (...) {
      qen::HandleException(std::current_exception());
      return false;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  qen::InstallStackTraces();
  qen::Logger = new qen::TLoggerFile();
  qen::DistFiles = new qen::TDistFiles();
  qen::DistFiles->AddBuiltIn();

  TApplication app(argc, argv);
  // Message boxes without a caption show the program's name.
  QApplication::setApplicationDisplayName(QStringLiteral("Instalador QEN"));
  qen::SetMessagePump([] { QCoreApplication::processEvents(); });
  qen::SetMainThreadWakeup([] {
    QMetaObject::invokeMethod(qApp, [] { qen::ProcessMainThreadQueue(); }, Qt::QueuedConnection);
  });

  int rc = 1;
  if (qen::StartForms()) {
    qen::FormMain->show();
    qen::GuardedCall([] { qen::FormMain->ShowForm(qen::FormSplashScreen); });
    rc = app.exec();
  }

  qen::FreeForms();
  qen::SetMessagePump(nullptr);
  qen::SetMainThreadWakeup(nullptr);
  delete qen::DistFiles;
  qen::DistFiles = nullptr;
  delete qen::Logger;
  qen::Logger = nullptr;
  qen::LastErrorMessage.clear();
  return rc;
}
