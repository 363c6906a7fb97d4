// The installation-type page: production, test or another installation
// named by the user. Its choice gives the installation identifier from which
// every service, database, folder, INI section and uninstall key is named;
// it also holds the root folders, the distribution version, the "Force
// downloads" switch and the distribution server's base address.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

#include <string>

#include "wizard/FormBase.h"
#include "wizard/installation/InstallationTypeChecks.h"

namespace qen {

// A group of radio buttons with an item index, as the pages use it.
class TRadioGroup : public QGroupBox {
  Q_OBJECT
public:
  TRadioGroup(const QString& caption, const QStringList& items, QWidget* parent);
  int ItemIndex() const;  // -1 when none is selected
  void SetItemIndex(int index);
  QRadioButton* Item(int index) const { return FButtons.at(index); }
  int Count() const { return static_cast<int>(FButtons.size()); }
signals:
  void Clicked();

private:
  QList<QRadioButton*> FButtons;
};

class TFormInstallationType : public TFormBase {
  Q_OBJECT
public:
  explicit TFormInstallationType(QWidget* parent = nullptr);

  std::string GetIdentifier() const;
  // What every installation takes from this page: the identifier, the
  // default local path and where the downloads come from.
  TInstallationTarget Target() const;
  std::string GetRemoteServiceName() const { return "QEN_Remote_" + GetIdentifier(); }
  std::string GetPacketServiceName() const { return "QEN_Packet_" + GetIdentifier(); }
  std::string GetLocalServiceName() const { return LocalServiceNameOf(GetIdentifier()); }
  std::string GetLinkServiceName() const { return "QEN_Link_" + GetIdentifier(); }
  std::string GetPOSInstallationName() const { return "QEN_POS_" + GetIdentifier(); }
  std::string GetDaroDoveziVidoInstallationName() const { return DaroDoveziVidoInstallationNameOf(GetIdentifier()); }

  void FormCreate();
  void RadioGroupInstallationTypeClick();
  void btnNextClick();
  void btnBackClick();

  TRadioGroup* RadioGroupInstallationType = nullptr;
  QLineEdit* EditOther = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* edtDefaultPath = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* EditDefaultLocalPath = nullptr;
  QCheckBox* CheckBoxForceDownloads = nullptr;
  QLabel* Label8 = nullptr;
  QComboBox* ComboBoxVersions = nullptr;
  QLineEdit* EditURL = nullptr;
};

}  // namespace qen
