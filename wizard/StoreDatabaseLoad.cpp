#include "wizard/StoreDatabaseLoad.h"

#include "core/Exception.h"

namespace qen {

TStoreDatabaseLoad::TStoreDatabaseLoad(TStoreDatabaseLoadParams AParams, TStoreDatabaseLoadView& AView)
    : FParams(std::move(AParams)), FView(AView) {}

void TStoreDatabaseLoad::Run() {
  throw Exception("La carga inicial de la base de datos local no está disponible.");
}

const std::vector<std::string>& TStoreDatabaseLoad::EntityTables() {
  static const std::vector<std::string> tables;
  return tables;
}

}  // namespace qen
