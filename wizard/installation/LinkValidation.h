// The checks of the ERP's ("Intelisis") configuration that the link needs
// before it is installed, apart from any window: the company exists, its
// configuration has the settings the link relies on, the tables the link
// synchronises carry a SincroID column of the right type, and a set of
// columns exist with the right types. The checks read the ERP database
// through TErpQuery, so tests run them against a table of answers and the
// page runs them against the ERP's SQL Server; each check that reports hands
// one result line (text, passed) to the caller.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "connections/Connections.h"
#include "core/Variant.h"
#include "wizard/installation/PageCheck.h"

namespace qen {

// The ERP database as the checks read it.
class TErpQuery {
public:
  virtual ~TErpQuery() = default;
  // The first column of the first row; Null when there is no row.
  virtual Variant ExecuteScalar(const std::string& statement) = 0;
  // The named field of every row, as text, in the order returned.
  virtual std::vector<std::string> SelectTexts(const std::string& statement, const std::string& field) = 0;
};

// TErpQuery over a back-end connection (opened by its first statement).
class TErpDatabaseQuery final : public TErpQuery {
public:
  explicit TErpDatabaseQuery(TDataBaseConnection& db) : FDb(db) {}
  Variant ExecuteScalar(const std::string& statement) override;
  std::vector<std::string> SelectTexts(const std::string& statement, const std::string& field) override;

private:
  TDataBaseConnection& FDb;
};

// One column the link needs, with its SQL Server DATA_TYPE name.
struct TRequiredColumn {
  const char* Table;
  const char* Column;
  const char* DataType;
};

// The tables the link synchronises, each checked for its SincroID column.
extern const std::array<const char*, 51> kLinkTables;
// The columns the link reads and writes, in the order they are checked.
extern const std::array<TRequiredColumn, 20> kRequiredColumns;
// The ERP versions the link serves, in the order the page lists them.
extern const std::array<const char*, 5> kErpVersions;

// The type a SincroID column must have (the ERP's row version).
inline constexpr const char* kSincroIDDataType = "timestamp";
// The multi-unit level the link supports.
inline constexpr const char* kMultiUnitLevel = "Articulo";

// Receives each result line: its text and whether the check passed.
using TAddResultEvent = std::function<void(const std::string& text, bool passed)>;

// The ERP's companies, in the order of their names.
std::vector<std::string> LoadCompanies(TErpQuery& query);

// The company and its settings, in order: "Empresa", "Multi Unidades",
// "Nivel Factor Multi Unidades" (only when multi-units are on), the two
// return settings and "Control Cajeros". The company reaches the statements
// as a quoted SQL string.
void CheckCompanySettings(TErpQuery& query, const std::string& company, const TAddResultEvent& AddResult);
// A failed line for each link table whose SincroID column has another type
// than kSincroIDDataType; a table or column that does not exist adds none.
void CheckSincroIDColumns(TErpQuery& query, const TAddResultEvent& AddResult);
// "Entidad [TipoImpuesto]": a user table of that name exists.
void CheckTipoImpuestoEntity(TErpQuery& query, const TAddResultEvent& AddResult);
// A failed line for each required column that is missing or of another type.
void CheckRequiredColumns(TErpQuery& query, const TAddResultEvent& AddResult);

// The whole check run, the groups above in their order. A failing query ends
// the run with its error; the lines handed over before it stay handed over.
void CheckErpConfiguration(TErpQuery& query, const std::string& company, const TAddResultEvent& AddResult);

inline constexpr const char* kErpVersionRequired = "La versión de intelisis es un dato requerido";
inline constexpr const char* kErpValidationNotRun = "No se ha corrido la validación de configuraciones de intelisis";
inline constexpr const char* kErpConfigurationFailed =
    "La configuración de intelisis no permite la instalación del enlace. Es necesario corregirlas y volver a correr "
    "el instalador";

// What "&Siguiente >" of the validation page requires, in order: a version,
// a check run with lines, and no failed line.
TCheckResult CheckLinkValidationNext(const std::string& version, size_t resultLines, bool anyFailed);

}  // namespace qen
