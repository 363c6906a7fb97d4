/*
 * Checks the point of sale parameters page and asks the store server for what that page offers.
 * CheckPOSParams and CheckPOSStoreInfo share NoWorkstations, so a store with no workstations gets
 * the same message either way. FetchPOSStoreInfo runs its queries inside CallStoreServer and
 * returns the store ID and workstation names it read.
 */
#include "wizard/installation/POSChecks.h"

#include <charconv>
#include <cstdint>

#include "common/DataSetUtils.h"
#include "common/Util.h"
#include "proxies/LocalMethodsClient.h"
#include "wizard/installation/PortCheck.h"
#include "wizard/installation/RemoteServerCheck.h"

namespace qen {

const char* const POSWorkstationsQuery = "SELECT Workstation FROM Workstation WHERE StoreID = {0} ORDER BY ID";

namespace {

TCheckFailure NoWorkstations(const std::string& AStoreID) {
  return CheckWarning("El servidor de la tienda respondió, pero la tienda " + AStoreID +
                          " no tiene ninguna estación que elegir.\r\nDé de alta al menos una estación de la tienda " +
                          AStoreID +
                          " en el sistema central, espere a que llegue al servidor de la tienda y vuelva a probar la "
                          "conexión.",
                      "ComboBoxWorkstation");
}

}  // namespace

TCheckResult CheckPOSParams(const TPOSParamsValues& values) {
  if (values.StoreID.empty()) return CheckWarning("El ID del Store es un valor requerido");
  if (!IsWholeNumber(values.StoreID))
    return CheckWarning("El ID del Store debe ser un número entero: \"" + values.StoreID + "\"");
  // The empty-list message wins over the plain requirement only when the page recorded that the
  // store server listed none; otherwise an empty choice is simply required.
  if (values.Workstation.empty() && values.NoWorkstations) return NoWorkstations(values.StoreID);
  if (values.Workstation.empty()) return CheckWarning("La estación es un valor requerido", "ComboBoxWorkstation");
  // Reached only when the store ID and workstation pass; the store server box leaves EmptyMeans
  // empty, so an empty port fails.
  return CheckPort(values.Port, PortBoxes::StoreServer);
}

TCheckResult CheckPOSStoreInfo(const TPOSStoreInfo& AInfo) {
  if (AInfo.Workstations.empty()) return NoWorkstations(std::to_string(AInfo.StoreID));
  return std::nullopt;
}

TPOSStoreInfo FetchPOSStoreInfo(const std::string& AHostName, const std::string& APort) {
  TPOSStoreInfo info;
  CallStoreServer(AHostName, APort, [&info](TQENLocalServerMethodsClient& proxy) {
    info.StoreID = proxy.GL_GetStoreID();
    auto rid = CreateRIDDataSet();
    rid->Append();
    SetDataSetValues(*rid, "StoreID", Variant(info.StoreID));
    SetDataSetValues(*rid, "Machine", Variant(std::string()));
    SetDataSetValues(*rid, "UserID", Variant(0));
    rid->Post();
    // The ID is read from the server before the query, so store 12 gives "... WHERE StoreID = 12
    // ORDER BY ID" and the names come back in ID order.
    const std::string sql = TUtil::FormatSQL(POSWorkstationsQuery, {Variant(std::to_string(info.StoreID))});
    const Variant rows = proxy.GL_OpenQuery(rid->Data(), sql, false);
    auto result = CreateClientDataSet();
    result->SetData(rows);
    for (result->First(); !result->Eof(); result->Next())
      info.Workstations.push_back(GetDataSetField(*result, "Workstation").AsString());
  });
  return info;
}

}  // namespace qen
