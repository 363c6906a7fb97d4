// The second page of the ERP link: the technician picks the ERP version and
// the company, runs the configuration checks (LinkValidation) against the
// ERP database on a worker, and sees one line per check with a green or red
// mark. "&Siguiente >" goes on to the installation only after a run without
// a failed line; changing the version or the company, or coming back to the
// page, clears the lines so that the checks must run again.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QTableWidget>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connections/Connections.h"
#include "wizard/FormBase.h"
#include "wizard/installation/InstallationTypeChecks.h"
#include "wizard/installation/LinkChecks.h"

namespace qen {

class TFormLinkValidation : public TFormBase {
  Q_OBJECT
public:
  explicit TFormLinkValidation(QWidget* parent = nullptr);

  // What the parameters page hands on before it shows this page: the ERP
  // database the checks run against, and what goes on to the installation.
  void SetParams(const TInstallationTarget& ATarget, const TLinkParamsValues& AValues);
  // Hands the values, with the company and version chosen here, to the
  // installation page and shows it; "&Siguiente >" does so after its checks.
  void ShowInstallPage();

  void AfterShow() override;
  // Refills the version list and the company list, nothing selected.
  void LoadChoices();
  // Appends one result line: image index 0 when passed, 1 when not.
  void AddResult(const std::string& AText, bool APassed);
  // Removes every result line.
  void ClearResults();
  void ButtonValidateCfgClick();
  void btnNextClick();
  void btnBackClick();

  // Whether a check run is going on.
  bool Running() const { return FRunning; }
  // The image index of a result line (0 passed, 1 failed).
  int ResultImageIndex(int row) const;
  QString ResultText(int row) const;

  QGroupBox* GroupBox1 = nullptr;
  QLabel* Label1 = nullptr;
  QComboBox* ComboBoxVersion = nullptr;
  QLabel* Label2 = nullptr;
  QComboBox* ComboBoxEmpresa = nullptr;
  QPushButton* ButtonValidateCfg = nullptr;
  // The busy picture, turning only while the checks run.
  QLabel* Image1 = nullptr;
  QTableWidget* ListViewResult = nullptr;
  // The marks: index 0 a green dot (passed), index 1 a red dot (failed).
  std::vector<QIcon> ImageList1;

private:
  // New, closed connection parameters of the ERP database, owned by the
  // caller; every access of the page asks for a new one.
  std::unique_ptr<TConnection> CreateConnection() const;
  // Shows the busy picture and turns it, or stops and hides it.
  void SetBusy(bool busy);
  // Controls that must not change while a run uses the connection.
  void SetRunControlsEnabled(bool enabled);

  TInstallationTarget FTarget;
  TLinkParamsValues FValues;
  bool FRunning = false;
  std::vector<QPixmap> FBusyFrames;
  size_t FBusyFrame = 0;
  QTimer* FBusyTimer = nullptr;
};

}  // namespace qen
