// The parameters page of the link for the ERPs other than Intelisis: the
// choice of the ERP, which shows the group of its SQL Server database, and
// that database's test. Its rules before going on are in LinkChecks.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include <memory>

#include "wizard/DatabaseFieldGroup.h"
#include "wizard/FormBase.h"
#include "wizard/installation/LinkChecks.h"

namespace qen {

class TFormLinkQENParams : public TFormBase {
  Q_OBJECT
public:
  explicit TFormLinkQENParams(QWidget* parent = nullptr);

  void AfterShow() override;
  void ComboBoxERPNameChange();
  void ButtonDBTestConnectionClick();
  void btnNextClick();
  void btnBackClick();

  // As on the Intelisis link's page, from this page's database fields.
  std::unique_ptr<TConnection> CreateConnection() const;
  void TestConnection(bool AShowMessage);
  // What the page holds, for its checks.
  TLinkQENParamsValues Values() const;

  QGroupBox* GroupERP = nullptr;
  QLabel* LabelERPName = nullptr;
  QComboBox* ComboBoxERPName = nullptr;

  TDatabaseFieldGroup* GroupDB = nullptr;
  QLineEdit* EditDBServer = nullptr;
  QLineEdit* EditDBPort = nullptr;
  QLineEdit* EditDBUser = nullptr;
  QLineEdit* EditDBPassword = nullptr;
  QComboBox* ComboBoxDBDataBase = nullptr;
  QPushButton* ButtonDBTestConnection = nullptr;

  QGroupBox* GroupService = nullptr;
  QLabel* LabelServiceName = nullptr;
  QLineEdit* EditServiceName = nullptr;
};

}  // namespace qen
