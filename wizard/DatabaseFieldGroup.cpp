#include "wizard/DatabaseFieldGroup.h"

#include "common/ui/UtilVcl.h"
#include "core/Exception.h"
#include "wizard/Guard.h"

namespace qen {

namespace {
constexpr int kLabelLeft = 12;
constexpr int kFieldLeft = 120;
constexpr int kFieldWidth = 200;
constexpr int kFirstTop = 22;
constexpr int kRowStep = 27;
constexpr int kWidth = 440;
}  // namespace

std::vector<TDatabaseEngine> ServerEngines() { return {{"SQL Server", drMSSQL}, {"MySQL", drMySQL}}; }

std::vector<TDatabaseEngine> StoreEngines() {
  return {{"SQL Server", drMSSQL}, {"MySQL", drMySQL}, {"SQLite", drSQLite}};
}

TDatabaseFieldGroup::TDatabaseFieldGroup(const QString& caption, TDatabaseFieldGroupOptions options,
                                         QWidget* parent)
    : QGroupBox(caption, parent), FOptions(std::move(options)) {
  setObjectName(QStringLiteral("DatabaseFieldGroup"));
  int top = kFirstTop;
  auto addEdit = [&](const char* name, const char* labelName, const char* label, int width) {
    QLabel* l = AddLabel(labelName, QString::fromUtf8(label), top);
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(kFieldLeft, top, width, 21);
    l->setBuddy(edit);
    top += kRowStep;
    return std::pair{l, edit};
  };

  LabelDBDriver = AddLabel("LabelDBDriver", QStringLiteral("Motor"), top);
  ComboBoxDBDriver = new QComboBox(this);
  ComboBoxDBDriver->setObjectName(QStringLiteral("ComboBoxDBDriver"));
  ComboBoxDBDriver->setGeometry(kFieldLeft, top, kFieldWidth, 21);
  for (const TDatabaseEngine& engine : FOptions.Engines) ComboBoxDBDriver->addItem(QString::fromUtf8(engine.Caption));
  ComboBoxDBDriver->setCurrentIndex(FOptions.Engines.empty() ? -1 : 0);
  LabelDBDriver->setBuddy(ComboBoxDBDriver);
  if (FOptions.Engines.size() > 1) {
    top += kRowStep;
  } else {
    LabelDBDriver->hide();
    ComboBoxDBDriver->hide();
  }

  std::tie(LabelDBServer, EditDBServer) = addEdit("EditDBServer", "LabelDBServer", "Servidor", kFieldWidth);
  std::tie(LabelDBPort, EditDBPort) = addEdit("EditDBPort", "LabelDBPort", "Puerto", 60);
  std::tie(LabelDBUser, EditDBUser) = addEdit("EditDBUser", "LabelDBUser", "Usuario", kFieldWidth);
  std::tie(LabelDBPassword, EditDBPassword) = addEdit("EditDBPassword", "LabelDBPassword", "Password", kFieldWidth);
  EditDBPassword->setEchoMode(QLineEdit::Password);

  Label5 = AddLabel("Label5", QString::fromUtf8(FOptions.DatabaseCaption), top);
  if (FOptions.DatabaseList) {
    ComboBoxDBDataBase = new QComboBox(this);
    ComboBoxDBDataBase->setObjectName(QStringLiteral("ComboBoxDBDataBase"));
    ComboBoxDBDataBase->setEditable(true);
    ComboBoxDBDataBase->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxDBDataBase->setGeometry(kFieldLeft, top, kFieldWidth, 21);
    Label5->setBuddy(ComboBoxDBDataBase);
  } else {
    // Disabled: the page proposes the name of a new database; enabling it
    // is the page's own decision.
    EditDBDataBase = new QLineEdit(this);
    EditDBDataBase->setObjectName(QStringLiteral("EditDBDataBase"));
    EditDBDataBase->setGeometry(kFieldLeft, top, kFieldWidth, 21);
    EditDBDataBase->setEnabled(false);
  }
  top += kRowStep;

  ButtonDBTestConnection = new QPushButton(QString::fromUtf8("&Probar Conexión"), this);
  ButtonDBTestConnection->setObjectName(QStringLiteral("ButtonDBTestConnection"));
  ButtonDBTestConnection->setGeometry(kWidth - 12 - 100, top, 100, 25);
  ButtonDBTestConnection->setAutoDefault(true);
  connect(ButtonDBTestConnection, &QPushButton::clicked, this,
          [this] { GuardedCall([this] { TestConnection(true); }); });
  resize(kWidth, top + 25 + 10);
}

QLabel* TDatabaseFieldGroup::AddLabel(const char* name, const QString& caption, int top) {
  auto* label = new QLabel(caption, this);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(kLabelLeft, top, kFieldLeft - kLabelLeft - 6, 21);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

TDatabaseFieldValues TDatabaseFieldGroup::Values() const {
  TDatabaseFieldValues v;
  const int engine = ComboBoxDBDriver->currentIndex();
  if (engine >= 0 && engine < static_cast<int>(FOptions.Engines.size())) v.Driver = FOptions.Engines[engine].Driver;
  v.Server = EditDBServer->text().toStdString();
  v.Port = EditDBPort->text().toStdString();
  v.User = EditDBUser->text().toStdString();
  v.Password = EditDBPassword->text().toStdString();
  v.Database = (ComboBoxDBDataBase ? ComboBoxDBDataBase->currentText() : EditDBDataBase->text()).toStdString();
  return v;
}

std::unique_ptr<TConnection> TDatabaseFieldGroup::CreateConnection() const {
  const TDatabaseFieldValues values = Values();
  if (TCheckResult failure = CheckDatabasePort(values.Port)) {
    EditDBPort->setFocus();
    throw EWarningException(failure->Message);
  }
  return CreateDatabaseConnection(values, FOptions.Database);
}

void TDatabaseFieldGroup::TestConnection(bool AShowMessage) {
  std::unique_ptr<TConnection> connection = CreateConnection();
  std::vector<std::string> names;
  const auto fillList = [&] {
    if (!ComboBoxDBDataBase) return;
    const QString typed = ComboBoxDBDataBase->currentText();
    ComboBoxDBDataBase->clear();
    for (const std::string& name : names) ComboBoxDBDataBase->addItem(QString::fromStdString(name));
    ComboBoxDBDataBase->setCurrentText(typed);
  };
  try {
    TestDatabaseConnection(*connection, ComboBoxDBDataBase ? &names : nullptr);
  } catch (...) {
    // The names were read before the login's language was checked: the
    // list is filled first, then the warning is shown.
    if (!names.empty()) fillList();
    throw;
  }
  fillList();
  if (AShowMessage) TUtilVcl::MsgInformationDlg(kConnectionOkMessage, 0, "");
}

}  // namespace qen
