// The ZiziZivovu Dadiraz prerequisites page: the optional store server
// (which can supply the store ID and the central server's address), the
// central server, the store ID and the ticket printer. Next checks the
// values (ZiziZivovuDadirazChecks), tests the central server and shows the
// installation page.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>

#include <memory>

#include "wizard/FormBase.h"
#include "wizard/installation/ZiziZivovuDadirazChecks.h"

namespace qen {

class TFormZiziZivovuDadirazParams : public TFormBase {
  Q_OBJECT
public:
  explicit TFormZiziZivovuDadirazParams(QWidget* parent = nullptr);

  void AfterShow() override;
  void Button1Click() { TestLocalConnection(); }
  void Button2Click() { TestRemoteConnection(); }
  // Reads the store ID and the central server's address from the store
  // server. A failure clears the values an earlier test filled in, so no
  // value of another store stays on the page.
  void TestLocalConnection();
  // Opens and closes a connection to the central server and says so.
  void TestRemoteConnection();
  void btnNextClick();
  void btnBackClick();

  // What the boxes hold.
  TZiziZivovuDadirazValues Values() const;

  QGroupBox* GroupBox2 = nullptr;
  QLabel* Label6 = nullptr;
  QLineEdit* EditLocalServer = nullptr;
  QLabel* Label7 = nullptr;
  QLineEdit* EditLocalPort = nullptr;
  QPushButton* Button1 = nullptr;

  QGroupBox* GroupBox1 = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* EditRemoteServer = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* EditRemotePort = nullptr;
  QPushButton* Button2 = nullptr;

  QGroupBox* GroupBox3 = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* EditStoreID = nullptr;
  QLabel* Label5 = nullptr;
  QComboBox* ComboBoxPrinters = nullptr;

private:
  // Sets the box from the store server and leaves it editable only when
  // the server gave nothing.
  static void SetSupplied(QLineEdit* AEdit, const std::string& AValue);
  // Whether the last store test filled the central server and store ID.
  bool FSuppliedByStore = false;
};

}  // namespace qen
