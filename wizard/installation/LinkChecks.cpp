#include "wizard/installation/LinkChecks.h"

#include "common/Util.h"
#include "core/SysUtils.h"

namespace qen {

namespace {
bool Blank(const std::string& text) { return Trim(text).empty(); }
}  // namespace

TCheckResult CheckLinkParams(const std::string& ADatabase) {
  if (Blank(ADatabase)) return CheckWarning("La base de datos es un valor requerido", "ComboBoxDBDataBase");
  return std::nullopt;
}

TCheckResult CheckLinkQENParams(const TLinkQENParamsValues& AValues) {
  if (Blank(AValues.ERPName)) return CheckWarning("El ERP es un valor requerido", "ComboBoxERPName");
  if (Blank(AValues.Database)) return CheckWarning("La base de datos es un valor requerido", "ComboBoxDBDataBase");
  if (Blank(AValues.Server) || Blank(AValues.User) || Blank(AValues.Password))
    return CheckWarning("Los datos de conexión son requeridos", "EditDBServer");
  return std::nullopt;
}

std::string LinkApiHost(const std::string& AUrl) {
  const std::string text = Trim(AUrl);
  const size_t slashes = text.find("//");
  if (slashes == std::string::npos) return text;
  std::string authority = text.substr(slashes + 2);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // A user name in the address ("user@host") is not part of the host.
  if (const size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  if (!authority.empty() && authority.front() == '[') {
    const size_t close = authority.find(']');
    return close == std::string::npos ? authority.substr(1) : authority.substr(1, close - 1);
  }
  return authority.substr(0, authority.find(':'));
}

std::string LinkNetServiceName(const std::string& AERPName, const std::string& AHost, const std::string& AIdentifier,
                               bool AUnderscoreDots) {
  std::string host = AHost;
  if (AUnderscoreDots)
    for (char& c : host)
      if (c == '.') c = '_';
  return "LinkServiceQEN__" + AERPName + "__" + host + "__" + AIdentifier;
}

}  // namespace qen
