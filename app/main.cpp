// Program entry: starts the wizard's main window and runs the message loop.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Instalador QEN"));
  window.setFixedSize(664, 501);
  window.show();
  return app.exec();
}
