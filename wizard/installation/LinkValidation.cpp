#include "wizard/installation/LinkValidation.h"

#include "common/Util.h"
#include "platform/dataset/ClientDataSet.h"

namespace qen {

const std::array<const char*, 51> kLinkTables = {
    "AnexoCta",      "CB",           "SaldoU",         "OpcionPrecio",       "EmpresaCfg",
    "EmpresaCfg2",   "Usuario",      "Mon",            "ArtJuegoD",          "ArtJuego",
    "ArtOpcionD",    "ArtOpcion",    "SerieLote",      "CtaDinero",          "MovTipo",
    "OpcionLista",   "OpcionListaD", "Opcion",         "OpcionD",            "Personal",
    "ListaPrecios",  "ListaPreciosD", "Sucursal",      "FormaPago",          "FormaPagoD",
    "Alm",           "ServicioTipo", "Condicion",      "ContratoTipo",       "FormaEnvio",
    "Proy",          "Precio",       "PrecioD",        "ArtCosto",           "ValeTipo",
    "CentroCostos",  "CentroCostos2", "CentroCostos3", "ValeSerie",          "ArtUnidad",
    "ListaPreciosDUnidad", "ListaPreciosSub", "ListaPreciosSubUnidad", "FormaPagoTipoD", "FormaPagoTipo",
    "Venta",         "Causa",        "VuelosISC",      "Nacionalidad",       "Unidad",
    "Art",
};

const std::array<TRequiredColumn, 20> kRequiredColumns = {{
    {"MovTipo", "SubClave", "varchar"},
    {"EmpresaGral", "TipoImpuesto", "bit"},
    {"Art", "Excento3", "bit"},
    {"Art", "Excento2", "bit"},
    {"Art", "TipoImpuesto1", "varchar"},
    {"Art", "TipoImpuesto2", "varchar"},
    {"Art", "TipoImpuesto3", "varchar"},
    {"Art", "ContUso", "varchar"},
    {"Art", "ContUso2", "varchar"},
    {"Art", "ContUso3", "varchar"},
    {"Personal", "DireccionNumeroInt", "varchar"},
    {"Personal", "DireccionNumero", "varchar"},
    {"SaldoU", "SubGrupo", "varchar"},
    {"ValeSerie", "Empresa", "varchar"},
    {"Venta", "ContUso", "varchar"},
    {"Venta", "ContUso2", "varchar"},
    {"Venta", "ContUso3", "varchar"},
    {"VentaD", "ContUso", "varchar"},
    {"VentaD", "ContUso2", "varchar"},
    {"VentaD", "ContUso3", "varchar"},
}};

const std::array<const char*, 5> kErpVersions = {"3500", "4500", "4600", "4000", "4588"};

Variant TErpDatabaseQuery::ExecuteScalar(const std::string& statement) { return FDb.ExecuteScalar(statement); }

std::vector<std::string> TErpDatabaseQuery::SelectTexts(const std::string& statement, const std::string& field) {
  TClientDataSet rows;
  rows.SetData(FDb.Select(statement));
  std::vector<std::string> texts;
  for (rows.First(); !rows.Eof(); rows.Next()) texts.push_back(rows.FieldByName(field).AsString());
  return texts;
}

namespace {

// A scalar query with its values as quoted SQL strings.
Variant Scalar(TErpQuery& query, std::string_view statement, const std::vector<Variant>& values) {
  return query.ExecuteScalar(TUtil::FormatSQL(statement, values));
}

// One of the company's settings, read from the table with its key.
Variant CompanySetting(TErpQuery& query, const char* field, const char* table, const std::string& company) {
  return Scalar(query, std::string("SELECT [") + field + "] FROM [" + table + "] WHERE [Empresa]={0:s}",
                {Variant(company)});
}

}  // namespace

std::vector<std::string> LoadCompanies(TErpQuery& query) {
  return query.SelectTexts("SELECT [Empresa] FROM [Empresa] ORDER BY [Empresa]", "Empresa");
}

void CheckCompanySettings(TErpQuery& query, const std::string& company, const TAddResultEvent& AddResult) {
  const Variant found = Scalar(query, "SELECT [Empresa] FROM [Empresa] WHERE [Empresa]={0:s}", {Variant(company)});
  AddResult("Empresa", !company.empty() && TUtil::VarToString(found) == company);

  const Variant multiUnits = CompanySetting(query, "MultiUnidades", "EmpresaCfg2", company);
  AddResult("Multi Unidades", !multiUnits.IsClear());
  if (TUtil::VarToBoolean(multiUnits)) {
    const Variant level = CompanySetting(query, "NivelFactorMultiUnidad", "EmpresaCfg2", company);
    AddResult("Nivel Factor Multi Unidades", TUtil::VarToString(level) == kMultiUnitLevel);
  }

  AddResult("Permitir Devoluciones/Bonificaciones sin Antecedentes",
            TUtil::VarToBoolean(CompanySetting(query, "VentaDevSinAntecedente", "EmpresaCfg2", company)));
  AddResult("Permitir Devoluciones/Bonificaciones sin Antecedentes (Serie/Lote)",
            TUtil::VarToBoolean(CompanySetting(query, "VentaDevSeriesSinAntecedente", "EmpresaCfg2", company)));
  AddResult("Control Cajeros", TUtil::VarToBoolean(CompanySetting(query, "Cajeros", "EmpresaCfg", company)));
}

void CheckSincroIDColumns(TErpQuery& query, const TAddResultEvent& AddResult) {
  for (const char* table : kLinkTables) {
    const std::string type = TUtil::VarToString(Scalar(
        query, "SELECT DATA_TYPE FROM information_schema.columns WHERE TABLE_NAME={0:s} AND COLUMN_NAME='SincroID'",
        {Variant(table)}));
    if (type.empty() || type == kSincroIDDataType) continue;
    AddResult(TUtil::FormatSQL("Tipo de dato incorrecto en {0}.SincroID", {Variant(table)}), false);
  }
}

void CheckTipoImpuestoEntity(TErpQuery& query, const TAddResultEvent& AddResult) {
  const Variant id = query.ExecuteScalar("SELECT [object_id] FROM sys.objects WHERE name = 'TipoImpuesto' AND [type] = 'U' ");
  AddResult("Entidad [TipoImpuesto]", !id.IsClear());
}

void CheckRequiredColumns(TErpQuery& query, const TAddResultEvent& AddResult) {
  for (const TRequiredColumn& c : kRequiredColumns) {
    const Variant type = Scalar(
        query, "SELECT DATA_TYPE FROM information_schema.columns WHERE TABLE_NAME={0:s} AND COLUMN_NAME={1:s}",
        {Variant(c.Table), Variant(c.Column)});
    if (!type.IsClear() && TUtil::VarToString(type) == c.DataType) continue;
    AddResult(TUtil::FormatSQL("{0}.{1} no se encontró o su tipo de dato es incorrecto. (2)",
                               {Variant(c.Table), Variant(c.Column)}),
              false);
  }
}

void CheckErpConfiguration(TErpQuery& query, const std::string& company, const TAddResultEvent& AddResult) {
  CheckCompanySettings(query, company, AddResult);
  CheckSincroIDColumns(query, AddResult);
  CheckTipoImpuestoEntity(query, AddResult);
  CheckRequiredColumns(query, AddResult);
}

TCheckResult CheckLinkValidationNext(const std::string& version, size_t resultLines, bool anyFailed) {
  if (version.empty()) return CheckWarning(kErpVersionRequired, "ComboBoxVersion");
  if (resultLines == 0) return CheckWarning(kErpValidationNotRun, "ButtonValidateCfg");
  if (anyFailed) return CheckWarning(kErpConfigurationFailed);
  return std::nullopt;
}

}  // namespace qen
