#include "wizard/FormLinkValidation.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>

#include <exception>

#include "common/BackgroundExecution.h"
#include "core/Exception.h"
#include "wizard/FormLinkInstall.h"
#include "wizard/FormLinkParams.h"
#include "wizard/FormMain.h"
#include "wizard/Forms.h"
#include "wizard/installation/LinkValidation.h"

namespace qen {

namespace {
constexpr int kGroupLeft = 16;
constexpr int kGroupTop = 52;
constexpr int kGroupWidth = 447;
constexpr int kGroupHeight = 88;
constexpr int kLabelLeft = 12;
constexpr int kFieldLeft = 80;
constexpr int kRowTop = 22;
constexpr int kRowStep = 30;
constexpr int kButtonWidth = 150;
constexpr int kBusySize = 24;
constexpr int kListTop = kGroupTop + kGroupHeight + 10;
constexpr int kListBottom = 501 - 48 - 10;
constexpr int kMarkColumnWidth = 25;
constexpr int kMarkSize = 16;
constexpr int kBusyFrameCount = 8;
constexpr int kBusyFrameMs = 90;

QLabel* MakeLabel(QGroupBox* group, const char* name, const char* caption, int row) {
  auto* label = new QLabel(QString::fromUtf8(caption), group);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(kLabelLeft, kRowTop + row * kRowStep, kFieldLeft - kLabelLeft - 4, 21);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

QComboBox* MakeList(QGroupBox* group, QLabel* label, const char* name, int row, int width) {
  auto* box = new QComboBox(group);  // not editable: pick only
  box->setObjectName(QString::fromLatin1(name));
  box->setGeometry(kFieldLeft, kRowTop + row * kRowStep, width, 21);
  label->setBuddy(box);
  return box;
}

// A round dot with a darker rim, drawn with alpha.
QIcon Mark(const QColor& color) {
  QPixmap pixmap(kMarkSize, kMarkSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(color.darker(140), 1));
  painter.setBrush(color);
  painter.drawEllipse(QRectF(2.5, 2.5, kMarkSize - 5, kMarkSize - 5));
  return QIcon(pixmap);
}

// The frames of the busy picture: an open ring turned a step further in
// each frame.
std::vector<QPixmap> BusyFrames() {
  std::vector<QPixmap> frames;
  for (int i = 0; i < kBusyFrameCount; ++i) {
    QPixmap pixmap(kBusySize, kBusySize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x2f, 0x6f, 0xb5), 3, Qt::SolidLine, Qt::RoundCap));
    const int start = -i * (360 / kBusyFrameCount) * 16;
    painter.drawArc(QRectF(3, 3, kBusySize - 6, kBusySize - 6), start, 270 * 16);
    frames.push_back(pixmap);
  }
  return frames;
}
}  // namespace

TFormLinkValidation::TFormLinkValidation(QWidget* parent) : TFormBase(parent) {
  setObjectName(QStringLiteral("FormLinkValidation"));
  SetTitle(QString::fromUtf8("Prerrequisitos de Configuración Intelisis"));

  GroupBox1 = new QGroupBox(QStringLiteral("Intelisis"), PanelWorkArea);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1->setGeometry(kGroupLeft, kGroupTop, kGroupWidth, kGroupHeight);
  Label1 = MakeLabel(GroupBox1, "Label1", "Versión", 0);
  ComboBoxVersion = MakeList(GroupBox1, Label1, "ComboBoxVersion", 0, 120);
  Label2 = MakeLabel(GroupBox1, "Label2", "Empresa", 1);
  ComboBoxEmpresa = MakeList(GroupBox1, Label2, "ComboBoxEmpresa", 1, 160);

  const int buttonLeft = kGroupWidth - 12 - kBusySize - 6 - kButtonWidth;
  ButtonValidateCfg = new QPushButton(QString::fromUtf8("Validar Configuración"), GroupBox1);
  ButtonValidateCfg->setObjectName(QStringLiteral("ButtonValidateCfg"));
  ButtonValidateCfg->setGeometry(buttonLeft, kRowTop + kRowStep - 2, kButtonWidth, 25);
  ButtonValidateCfg->setAutoDefault(true);
  Image1 = new QLabel(GroupBox1);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(buttonLeft + kButtonWidth + 6, kRowTop + kRowStep - 1, kBusySize, kBusySize);
  Image1->hide();
  FBusyFrames = BusyFrames();
  FBusyTimer = new QTimer(this);
  FBusyTimer->setInterval(kBusyFrameMs);
  connect(FBusyTimer, &QTimer::timeout, this, [this] {
    FBusyFrame = (FBusyFrame + 1) % FBusyFrames.size();
    Image1->setPixmap(FBusyFrames[FBusyFrame]);
  });

  ImageList1 = {Mark(QColor(0x2e, 0xa0, 0x43)), Mark(QColor(0xd9, 0x30, 0x25))};
  ListViewResult = new QTableWidget(0, 2, PanelWorkArea);
  ListViewResult->setObjectName(QStringLiteral("ListViewResult"));
  ListViewResult->setGeometry(kGroupLeft, kListTop, kGroupWidth, kListBottom - kListTop);
  ListViewResult->horizontalHeader()->hide();
  ListViewResult->verticalHeader()->hide();
  ListViewResult->verticalHeader()->setDefaultSectionSize(19);
  ListViewResult->setShowGrid(true);
  ListViewResult->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListViewResult->setSelectionMode(QAbstractItemView::SingleSelection);
  ListViewResult->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListViewResult->setIconSize(QSize(kMarkSize, kMarkSize));
  ListViewResult->setWordWrap(false);
  ListViewResult->horizontalHeader()->setMinimumSectionSize(kMarkColumnWidth);
  ListViewResult->setColumnWidth(0, kMarkColumnWidth);
  ListViewResult->horizontalHeader()->setStretchLastSection(true);

  // Lines of another version or company say nothing about the chosen one.
  connect(ComboBoxVersion, &QComboBox::currentIndexChanged, this, [this] { ClearResults(); });
  connect(ComboBoxEmpresa, &QComboBox::currentIndexChanged, this, [this] { ClearResults(); });

  Bind(ButtonValidateCfg, [this] { ButtonValidateCfgClick(); });
  Bind(btnNext, [this] { btnNextClick(); });
  Bind(btnBack, [this] { btnBackClick(); });
}

void TFormLinkValidation::AfterShow() {
  TFormBase::AfterShow();
  ClearResults();
  LoadChoices();
}

void TFormLinkValidation::SetParams(const TInstallationTarget& ATarget, const TLinkParamsValues& AValues) {
  FTarget = ATarget;
  FValues = AValues;
}

std::unique_ptr<TConnection> TFormLinkValidation::CreateConnection() const {
  return CreateDatabaseConnection(FValues.Database, TDatabaseInConnection::Typed);
}

void TFormLinkValidation::LoadChoices() {
  QApplication::processEvents();
  ComboBoxVersion->clear();
  for (const char* version : kErpVersions) ComboBoxVersion->addItem(QString::fromLatin1(version));
  ComboBoxVersion->setCurrentIndex(-1);
  // A failure leaves the company list empty, not that of an earlier server.
  ComboBoxEmpresa->clear();
  std::unique_ptr<TConnection> connection = CreateConnection();
  std::unique_ptr<TDataBaseConnection> db = connection->CreateDBConnection();
  TErpDatabaseQuery query(*db);
  for (const std::string& company : LoadCompanies(query)) ComboBoxEmpresa->addItem(QString::fromStdString(company));
  ComboBoxEmpresa->setCurrentIndex(-1);
  db->Close();
}

void TFormLinkValidation::AddResult(const std::string& AText, bool APassed) {
  const int index = APassed ? 0 : 1;
  const int row = ListViewResult->rowCount();
  ListViewResult->insertRow(row);
  auto* mark = new QTableWidgetItem(ImageList1[static_cast<size_t>(index)], QString());
  mark->setData(Qt::UserRole, index);
  ListViewResult->setItem(row, 0, mark);
  ListViewResult->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(AText)));
}

void TFormLinkValidation::ClearResults() { ListViewResult->setRowCount(0); }

int TFormLinkValidation::ResultImageIndex(int row) const {
  const QTableWidgetItem* mark = ListViewResult->item(row, 0);
  return mark ? mark->data(Qt::UserRole).toInt() : -1;
}

QString TFormLinkValidation::ResultText(int row) const {
  const QTableWidgetItem* text = ListViewResult->item(row, 1);
  return text ? text->text() : QString();
}

void TFormLinkValidation::SetBusy(bool busy) {
  if (busy) {
    FBusyFrame = 0;
    Image1->setPixmap(FBusyFrames[0]);
    Image1->show();
    FBusyTimer->start();
    return;
  }
  FBusyTimer->stop();
  Image1->hide();
}

void TFormLinkValidation::SetRunControlsEnabled(bool enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{btnBack, btnNext, ButtonValidateCfg, ComboBoxVersion,
                                                         ComboBoxEmpresa})
    control->setEnabled(enabled);
}

void TFormLinkValidation::ButtonValidateCfgClick() {
  // The button is disabled during a run; a press that still arrives (from
  // the events processed while waiting) starts nothing.
  if (FRunning) return;
  // Read here: the worker must not touch the widgets.
  const std::string company = ComboBoxEmpresa->currentText().toStdString();
  std::unique_ptr<TConnection> connection = CreateConnection();
  FRunning = true;
  SetRunControlsEnabled(false);
  ListViewResult->setUpdatesEnabled(false);
  SetBusy(true);
  std::exception_ptr failure;
  try {
    std::unique_ptr<TDataBaseConnection> db = connection->CreateDBConnection();
    ClearResults();
    TErpDatabaseQuery query(*db);
    TBackgroundExecution worker([&] {
      CheckErpConfiguration(query, company, [this](const std::string& text, bool passed) {
        RunOnMainThread([&] { AddResult(text, passed); });
      });
    });
    try {
      worker.Launch();
    } catch (...) {
      failure = std::current_exception();
    }
    db->Close();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  ListViewResult->setUpdatesEnabled(true);
  SetBusy(false);
  SetRunControlsEnabled(true);
  FRunning = false;
  if (failure) std::rethrow_exception(failure);
}

void TFormLinkValidation::btnNextClick() {
  bool anyFailed = false;
  for (int row = 0; row < ListViewResult->rowCount(); ++row)
    if (ResultImageIndex(row) == 1) anyFailed = true;
  RaiseCheckFailure(CheckLinkValidationNext(ComboBoxVersion->currentText().toStdString(),
                                            static_cast<size_t>(ListViewResult->rowCount()), anyFailed));
  ShowInstallPage();
}

void TFormLinkValidation::ShowInstallPage() {
  TLinkParamsValues values = FValues;
  values.Company = ComboBoxEmpresa->currentText().toStdString();
  values.Version = ComboBoxVersion->currentText().toStdString();
  FormLinkInstall->SetParams(FTarget, values);
  FormMain->ShowForm(FormLinkInstall);
}

void TFormLinkValidation::btnBackClick() { FormMain->ShowForm(FormLinkParams); }

}  // namespace qen
