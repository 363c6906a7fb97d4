// The choice of the central database's initial data: the optional data
// files and reports that the distribution server lists. The lists are read
// again on every showing; names already listed keep their check marks.
// "&Instalar" rebuilds the data and report entries of the distribution-file
// table from the choice and shows the central engine's installation page.
#pragma once

#include <QLabel>
#include <QListWidget>

#include <nlohmann/json.hpp>

#include <vector>

#include "wizard/FormBase.h"
#include "wizard/installation/DistSource.h"
#include "wizard/installation/RemoteDataFileLists.h"

namespace qen {

class TFormRemoteDataFiles : public TFormBase {
  Q_OBJECT
public:
  explicit TFormRemoteDataFiles(QWidget* parent = nullptr);

  void AfterShow() override;
  void btnBackClick();
  void btnNextClick();

  // Where the lists are read from: what the parameters page hands on from
  // the installation-type page before it shows this page.
  void SetDistSource(const TDistSource& ASource) { FSource = ASource; }

  // The plain list operations (RemoteDataFileLists.h) on a check list.
  static void FillCheckList(const nlohmann::json& AJsonArray, QListWidget* AList);
  static void AddSelectedFiles(const nlohmann::json& AJsonArray, const QListWidget* AList, TDistFileType AEntryType);
  // The items of a check list, with their check state.
  static std::vector<TListedItem> ListItems(const QListWidget* AList);

  QListWidget* CheckListBoxDataFiles = nullptr;
  QLabel* LabelMain = nullptr;
  QListWidget* CheckListBoxReportFiles = nullptr;

  nlohmann::json FJsonDataFiles = nlohmann::json::array();
  nlohmann::json FJsonReportFiles = nlohmann::json::array();

private:
  TDistSource FSource;
};

}  // namespace qen
