#include "common/xml/XmlResources.h"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace qen {

namespace {

std::string FoldName(std::string_view name) {
  std::string key(name);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

struct Registry {
  std::shared_mutex Lock;
  std::map<std::string, std::shared_ptr<const std::string>> Items;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

void RegisterXmlResource(std::string_view AName, std::string AContent) {
  Registry& r = TheRegistry();
  std::unique_lock lock(r.Lock);
  r.Items[FoldName(AName)] = std::make_shared<const std::string>(std::move(AContent));
}

bool UnregisterXmlResource(std::string_view AName) {
  Registry& r = TheRegistry();
  std::unique_lock lock(r.Lock);
  return r.Items.erase(FoldName(AName)) > 0;
}

std::shared_ptr<const std::string> FindXmlResource(std::string_view AName) {
  if (AName.empty()) return nullptr;
  Registry& r = TheRegistry();
  std::shared_lock lock(r.Lock);
  auto it = r.Items.find(FoldName(AName));
  return it == r.Items.end() ? nullptr : it->second;
}

std::string XmlResourceNameOfUri(std::string_view AURI) {
  size_t slash = AURI.rfind('/');
  std::string_view last = slash == std::string_view::npos ? AURI : AURI.substr(slash + 1);
  std::string name;
  for (char c : last)
    if (c != '.') name += c;
  return name;
}

}  // namespace qen
