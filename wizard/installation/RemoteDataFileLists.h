// The optional initial data files and reports of the central database, as
// the distribution server lists them ("data.json" of "Data" and "Reports"),
// apart from the page's check lists: which names are offered and checked,
// and which entries of the distribution-file table a choice gives.
//
// Each list element is an object whose members "name", "file", "fixed" and
// "selected" are read as texts; only the exact text "true" counts as true
// (a JSON true reads as that text, "TRUE" and "True" do not).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "wizard/installation/DistFiles.h"

namespace qen {

// One line of a check list: the file's name and whether it is checked.
struct TListedItem {
  std::string Name;
  bool Checked = false;

  bool operator==(const TListedItem&) const = default;
};

// The member of a list element as text: a text as it is, true and false as
// "true" and "false", a number as written, anything missing as "".
std::string ListMemberText(const nlohmann::json& AElement, const char* AMember);

// Adds to AList, in the list's order, every element that is not fixed and
// whose name AList does not hold yet, checked when it is "selected". Items
// already listed keep their check state.
void FillCheckList(const nlohmann::json& AJsonArray, std::vector<TListedItem>& AList);

// Adds to ATable every element that is fixed, or whose name is a checked
// item of AList, as an entry of AEntryType named by its "name", its archive
// and remote folder taken from "file" (TDistFiles::AddListedFile).
void AddSelectedFiles(const nlohmann::json& AJsonArray, const std::vector<TListedItem>& AList,
                      TDistFileType AEntryType, TDistFiles& ATable);

}  // namespace qen
