#include "wizard/FormBase.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPixmap>

#include "core/Exception.h"
#include "wizard/Guard.h"

namespace qen {

QFont PageFont(int pixelHeight, bool bold) {
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(pixelHeight);
  font.setBold(bold);
  return font;
}

TFormBase::TFormBase(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FormBase"));
  setFixedSize(664, 501);
  setFont(PageFont());
  setAttribute(Qt::WA_StyledBackground, true);

  PanelBanner = new QWidget(this);
  PanelBanner->setObjectName(QStringLiteral("PanelBanner"));
  PanelBanner->setGeometry(0, 0, 185, 501);
  ImageBanner = new QLabel(PanelBanner);
  ImageBanner->setObjectName(QStringLiteral("ImageBanner"));
  ImageBanner->setGeometry(0, 0, 185, 501);
  ImageBanner->setScaledContents(true);
  ImageBanner->setPixmap(QPixmap(QStringLiteral(":/wizard/banner.png")));

  PanelWorkArea = new QWidget(this);
  PanelWorkArea->setObjectName(QStringLiteral("PanelWorkArea"));
  PanelWorkArea->setGeometry(185, 0, 479, 501);
  PanelWorkArea->setAutoFillBackground(true);
  QPalette pal = PanelWorkArea->palette();
  pal.setColor(QPalette::Window, Qt::white);
  PanelWorkArea->setPalette(pal);

  PanelTitle = new QLabel(QString::fromUtf8("Título"), PanelWorkArea);
  PanelTitle->setObjectName(QStringLiteral("PanelTitle"));
  PanelTitle->setGeometry(0, 0, 479, 41);
  PanelTitle->setFont(PageFont(16, true));
  PanelTitle->setAlignment(Qt::AlignCenter);

  PanelBottom = new QWidget(PanelWorkArea);
  PanelBottom->setObjectName(QStringLiteral("PanelBottom"));
  PanelBottom->setGeometry(0, 501 - 48, 479, 48);
  Bevel4 = new QFrame(PanelBottom);
  Bevel4->setObjectName(QStringLiteral("Bevel4"));
  Bevel4->setGeometry(0, 0, 479, 2);
  Bevel4->setFrameShape(QFrame::HLine);
  Bevel4->setFrameShadow(QFrame::Sunken);

  auto makeButton = [this](const char* name, const QString& caption, int left) {
    auto* b = new QPushButton(caption, PanelBottom);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(left, 11, 75, 25);
    // As on Windows, Enter presses the button that has the focus.
    b->setAutoDefault(true);
    return b;
  };
  btnBack = makeButton("btnBack", QStringLiteral("< &Atras"), 220);
  btnNext = makeButton("btnNext", QStringLiteral("&Siguiente >"), 301);
  ButtonCancel = makeButton("ButtonCancel", QStringLiteral("&Cancelar"), 390);
  Bind(ButtonCancel, [this] { ButtonCancelClick(); });
}

TFormBase::~TFormBase() = default;

void TFormBase::AfterShow() { QApplication::processEvents(); }

void TFormBase::FormShow() {
  if (btnNext->isVisible() && btnNext->isEnabled()) btnNext->setFocus();
}

void TFormBase::ButtonCancelClick() {
  if (QWidget* top = window(); top && top != this) top->close();
}

void TFormBase::SetTitle(const QString& title) { PanelTitle->setText(title); }

void TFormBase::RaiseCheckFailure(const TCheckResult& result) {
  if (!result) return;
  if (!result->Control.empty()) {
    QWidget* control = findChild<QWidget*>(QString::fromStdString(result->Control));
    if (control && control->isVisible() && control->isEnabled()) control->setFocus();
  }
  if (result->Warning) throw EWarningException(result->Message);
  throw Exception(result->Message);
}

void TFormBase::Bind(QPushButton* button, std::function<void()> handler) {
  QObject::connect(button, &QPushButton::clicked, this,
                   [handler = std::move(handler)] { GuardedCall(handler); });
}

QPushButton* TFormBase::DefaultButton() const {
  return btnNext->isVisible() && btnNext->isEnabled() ? btnNext : nullptr;
}

void TFormBase::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    if (QPushButton* button = DefaultButton()) {
      button->click();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void TFormBase::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormShow();
}

QLabel* TFormBase::AddLabel(const QString& name, const QString& caption, int left, int top, int width,
                            int height) {
  auto* label = new QLabel(caption, PanelWorkArea);
  label->setObjectName(name);
  if (width < 0) {
    label->adjustSize();
    label->move(left, top);
  } else {
    label->setGeometry(left, top, width, height);
  }
  return label;
}

QProgressBar* TFormBase::AddProgressBar(const QString& name, int left, int top, int width, int height) {
  auto* bar = new QProgressBar(PanelWorkArea);
  bar->setObjectName(name);
  bar->setGeometry(left, top, width, height);
  bar->setTextVisible(false);
  return bar;
}

}  // namespace qen
