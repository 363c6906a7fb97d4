// Draws the wizard's own pictures: the banner of every page (PNG, 185 x 501)
// and the splash picture (JPEG, 479 x 453), into wizard/resources/.
//   built as qen-imagegen in tools/imagegen/ of the build folder
//   QT_QPA_PLATFORM=offscreen qen-imagegen banner.png splash.jpg
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QLinearGradient>
#include <QFont>
int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  {
    QImage img(185, 501, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, 501);
    g.setColorAt(0, QColor(0x0b, 0x3d, 0x6e));
    g.setColorAt(1, QColor(0x12, 0x7a, 0x9e));
    p.fillRect(img.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 40), 18));
    for (int i = 0; i < 6; ++i) p.drawEllipse(QPointF(40, 420), 60 + i * 45, 60 + i * 45);
    p.setPen(Qt::white);
    QFont f("DejaVu Sans", 34, QFont::Bold);
    p.setFont(f);
    p.drawText(QRect(0, 40, 185, 60), Qt::AlignCenter, "QEN");
    QFont f2("DejaVu Sans", 10);
    p.setFont(f2);
    p.drawText(QRect(10, 100, 165, 40), Qt::AlignCenter | Qt::TextWordWrap, "Instalador");
    p.end();
    img.save(argv[1], "PNG");
  }
  {
    QImage img(479, 453, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 479, 453);
    g.setColorAt(0, QColor(0xf4, 0xf8, 0xfb));
    g.setColorAt(1, QColor(0xc9, 0xe2, 0xee));
    p.fillRect(img.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x0b, 0x3d, 0x6e));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(60, 120, 359, 150), 18, 18);
    p.setPen(Qt::white);
    p.setFont(QFont("DejaVu Sans", 30, QFont::Bold));
    p.drawText(QRect(60, 135, 359, 70), Qt::AlignCenter, "QEN");
    p.setFont(QFont("DejaVu Sans", 12));
    p.drawText(QRect(60, 200, 359, 50), Qt::AlignCenter, QString::fromUtf8("Asistente de Configuración"));
    p.setPen(QColor(0x0b, 0x3d, 0x6e));
    p.setFont(QFont("DejaVu Sans", 9));
    p.drawText(QRect(20, 400, 439, 30), Qt::AlignCenter, "Grupo Trov");
    p.end();
    img.save(argv[2], "JPG", 90);
  }
}
