#include "wizard/installation/LinkServiceConfig.h"

#include "common/Util.h"
#include "common/xml/LibXml2Object.h"
#include "core/Exception.h"
#include "wizard/installation/LinkChecks.h"

namespace qen {

namespace {

const char* const kConnectionStrings = "//configuration/connectionStrings";
const char* const kSettings = "//configuration/applicationSettings/LinkService.Properties.Settings/setting";
const char* const kCompanyValue =
    "//configuration/applicationSettings/LinkService.Properties.Settings/setting[@name='Company2Trov']/value";
const char* const kErpValue =
    "//configuration/applicationSettings/LinkService.Properties.Settings/setting[@name='Erp2Trov']/value";

void SetRequiredValue(TLibXml2Object& doc, const std::string& xpath, const std::string& value) {
  if (!doc.ExistsNode(xpath)) throw EXmlException("no tiene el nodo " + xpath);
  doc.SetNodeValue(xpath, value);
}

}  // namespace

std::string LinkConnectionString(const TLinkServiceConfigValues& AValues) {
  return TUtil::FormatSQL("Data Source={0:s};Initial Catalog={1:s};User Id={2:s};Password={3:s};",
                          {Variant(AValues.Server), Variant(AValues.Database), Variant(AValues.User),
                           Variant(AValues.Password)});
}

std::string ConfigureLinkServiceConfig(const std::string& AFileName, const TLinkServiceConfigValues& AValues) {
  std::string host;
  try {
    TLibXml2Object doc;
    doc.LoadFromFile(AFileName);
    doc.XPathInit();
    const TXmlNodeList adds = doc.SelectNodes(std::string(kConnectionStrings) + "/add");
    const std::string connection = LinkConnectionString(AValues);
    for (auto it = adds.Item.rbegin(); it != adds.Item.rend(); ++it) {
      if (it->GetAttribute("name") == AValues.ERPName)
        it->SetAttribute("connectionString", connection);
      else
        it->Delete();
    }
    SetRequiredValue(doc, kCompanyValue, "DEMO");
    SetRequiredValue(doc, kErpValue, AValues.ERPName);
    for (const TXmlNode& setting : doc.SelectNodes(kSettings).Item) {
      if (setting.GetAttribute("name") != "UrlApiQEN") continue;
      const TXmlNodeList value = setting.SelectNodes("value");
      host = LinkApiHost(value.Item.empty() ? setting.GetContent() : value.Item.front().GetContent());
      break;
    }
    doc.SaveToFile(AFileName);
  } catch (const std::exception& e) {
    throw EXmlException("No se pudo configurar el archivo \"" + AFileName + "\": " + e.what());
  }
  return host;
}

}  // namespace qen
