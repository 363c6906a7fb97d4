#include "wizard/FormRemoteDataFiles.h"

#include "wizard/FormMain.h"
#include "wizard/FormRemoteInstall.h"
#include "wizard/FormRemoteParams.h"
#include "wizard/Forms.h"

namespace qen {

namespace {
constexpr int kLeft = 24;
constexpr int kWidth = 431;
constexpr int kDataTop = 56;
constexpr int kListHeight = 170;
}  // namespace

TFormRemoteDataFiles::TFormRemoteDataFiles(QWidget* parent) : TFormBase(parent) {
  setObjectName(QStringLiteral("FormRemoteDataFiles"));
  SetTitle(QString::fromUtf8("Selección de Datos Iniciales"));
  btnNext->setText(QStringLiteral("&Instalar"));

  CheckListBoxDataFiles = new QListWidget(PanelWorkArea);
  CheckListBoxDataFiles->setObjectName(QStringLiteral("CheckListBoxDataFiles"));
  CheckListBoxDataFiles->setGeometry(kLeft, kDataTop, kWidth, kListHeight);
  LabelMain = AddLabel(QStringLiteral("LabelMain"), QStringLiteral("Reportes:"), kLeft, kDataTop + kListHeight + 10);
  CheckListBoxReportFiles = new QListWidget(PanelWorkArea);
  CheckListBoxReportFiles->setObjectName(QStringLiteral("CheckListBoxReportFiles"));
  CheckListBoxReportFiles->setGeometry(kLeft, kDataTop + kListHeight + 28, kWidth, kListHeight);

  Bind(btnBack, [this] { btnBackClick(); });
  Bind(btnNext, [this] { btnNextClick(); });
}

void TFormRemoteDataFiles::AfterShow() {
  TFormBase::AfterShow();
  // A list that cannot be read stops here: the page keeps what it listed.
  FormMain->DownloadJsonCfg(FSource, "Data", FJsonDataFiles);
  FormMain->DownloadJsonCfg(FSource, "Reports", FJsonReportFiles);
  FillCheckList(FJsonDataFiles, CheckListBoxDataFiles);
  FillCheckList(FJsonReportFiles, CheckListBoxReportFiles);
}

void TFormRemoteDataFiles::btnBackClick() { FormMain->ShowForm(FormRemoteParams); }

void TFormRemoteDataFiles::btnNextClick() {
  DistFiles->ClearDataFiles();
  DistFiles->ClearReportFiles();
  AddSelectedFiles(FJsonDataFiles, CheckListBoxDataFiles, dftData);
  AddSelectedFiles(FJsonReportFiles, CheckListBoxReportFiles, dftReport);
  FormMain->ShowForm(FormRemoteInstall);
}

std::vector<TListedItem> TFormRemoteDataFiles::ListItems(const QListWidget* AList) {
  std::vector<TListedItem> items;
  for (int i = 0; i < AList->count(); ++i)
    items.push_back({AList->item(i)->text().toStdString(), AList->item(i)->checkState() == Qt::Checked});
  return items;
}

void TFormRemoteDataFiles::FillCheckList(const nlohmann::json& AJsonArray, QListWidget* AList) {
  std::vector<TListedItem> items = ListItems(AList);
  const size_t listed = items.size();
  qen::FillCheckList(AJsonArray, items);
  for (size_t i = listed; i < items.size(); ++i) {
    auto* item = new QListWidgetItem(QString::fromStdString(items[i].Name), AList);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(items[i].Checked ? Qt::Checked : Qt::Unchecked);
  }
}

void TFormRemoteDataFiles::AddSelectedFiles(const nlohmann::json& AJsonArray, const QListWidget* AList,
                                            TDistFileType AEntryType) {
  qen::AddSelectedFiles(AJsonArray, ListItems(AList), AEntryType, *DistFiles);
}

}  // namespace qen
