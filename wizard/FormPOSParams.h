// The point of sale's prerequisites page: the store server (host and port)
// and its test, which fills the store ID and the store's workstations, and
// the ticket printer. Its rules are in POSChecks.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>

#include "wizard/FormBase.h"
#include "wizard/installation/POSChecks.h"

namespace qen {

class TFormPOSParams : public TFormBase {
  Q_OBJECT
public:
  explicit TFormPOSParams(QWidget* parent = nullptr);

  void AfterShow() override;
  void Button1Click();
  // Reads the store ID and the workstation list from the store server. A
  // failure empties both, so nothing of an earlier store stays on the page.
  void TestLocalConnection();
  void btnNextClick();
  void btnBackClick();
  // What the page hands the installation page; the store ID is the one the
  // store server answered (0 when the box holds none).
  TPOSStationValues Values() const;

  QGroupBox* GroupBox2 = nullptr;
  QLabel* Label6 = nullptr;
  QLineEdit* EditLocalServer = nullptr;
  QLabel* Label7 = nullptr;
  QLineEdit* EditLocalPort = nullptr;
  QPushButton* Button1 = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* EditStoreID = nullptr;
  QLabel* Label3 = nullptr;
  QComboBox* ComboBoxWorkstation = nullptr;
  QLabel* Label1 = nullptr;
  QComboBox* ComboBoxPrinters = nullptr;
};

}  // namespace qen
