#include "wizard/installation/RemoteDataFileLists.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace qen {

std::string ListMemberText(const nlohmann::json& AElement, const char* AMember) {
  if (!AElement.is_object()) return {};
  const auto member = AElement.find(AMember);
  if (member == AElement.end() || member->is_null()) return {};
  if (member->is_string()) return member->get<std::string>();
  return member->dump();
}

namespace {

bool IsTrue(const nlohmann::json& AElement, const char* AMember) { return ListMemberText(AElement, AMember) == "true"; }

const TListedItem* FindItem(const std::vector<TListedItem>& AList, const std::string& AName) {
  const auto it = std::find_if(AList.begin(), AList.end(), [&](const TListedItem& i) { return i.Name == AName; });
  return it == AList.end() ? nullptr : &*it;
}

}  // namespace

void FillCheckList(const nlohmann::json& AJsonArray, std::vector<TListedItem>& AList) {
  if (!AJsonArray.is_array()) return;
  for (const nlohmann::json& element : AJsonArray) {
    if (!element.is_object() || IsTrue(element, "fixed")) continue;
    const std::string name = ListMemberText(element, "name");
    if (FindItem(AList, name)) continue;
    AList.push_back({name, IsTrue(element, "selected")});
  }
}

void AddSelectedFiles(const nlohmann::json& AJsonArray, const std::vector<TListedItem>& AList,
                      TDistFileType AEntryType, TDistFiles& ATable) {
  if (!AJsonArray.is_array()) return;
  for (const nlohmann::json& element : AJsonArray) {
    if (!element.is_object()) continue;
    const std::string name = ListMemberText(element, "name");
    const TListedItem* item = FindItem(AList, name);
    if (IsTrue(element, "fixed") || (item && item->Checked))
      ATable.AddListedFile(name, ListMemberText(element, "file"), AEntryType);
  }
}

}  // namespace qen
