// Helpers on client data sets: creating them, the caller record RID that
// opens most remote calls, filtering by a SQL-style template, and reading
// and writing fields by name, several at once by a ";"-separated list.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "core/Variant.h"
#include "platform/dataset/ClientDataSet.h"

namespace qen {

// A new, closed client data set without fields.
std::unique_ptr<TClientDataSet> CreateClientDataSet();

// A new, open and empty data set with the caller record's fields, in this
// order: ComputerID (string, 2000), StoreID (integer), Machine (string, 30),
// UserID (integer), UserAuthID (integer), Register (string, 36).
std::unique_ptr<TClientDataSet> CreateRIDDataSet();

// Switches filtering off, sets the filter to FormatSQL(ATemplate, AValues)
// and switches filtering on.
void FilterDataSet(TClientDataSet& ADataSet, std::string_view ATemplate, const std::vector<Variant>& AValues);

// Closes the data set (its records are discarded), adds a field definition
// (not required) unless one of that name exists, and creates the data set
// again, empty; it is created again also when adding fails.
void AddDataSetFieldDef(TClientDataSet& ADataSet, std::string_view AName, TFieldType ADataType, int ASize);

// Copies the source's current record into the target's current record,
// field by field by name; nested data-set fields are copied row by row.
// Returns the number of source fields the target has. The target must be in
// edit or insert state for plain fields; the caller posts it.
int CopyDataSetRecord(TClientDataSet& ATarget, TDataSet& ASource);

// The field of that name (without regard to case), or else the first field
// whose origin column has that name; null when there is none.
TField* FindDataSetField(const TDataSet& ADataSet, std::string_view AName);
// As FindDataSetField; raises EDatabaseError "Field 'X' not found".
TField& GetDataSetField(const TDataSet& ADataSet, std::string_view AName);
// Resolves each name of the ";"-separated list in order and, when AList is
// given, appends the fields to it.
void GetDataSetFieldList(const TDataSet& ADataSet, std::vector<TField*>* AList, std::string_view AFieldNames);

// One name: the field's value. A text with ";": a variant array of the
// listed fields' values in list order.
Variant GetDataSetValues(const TDataSet& ADataSet, std::string_view AFieldNames);
// One name: sets the field. A text with ";": sets each listed field from the
// array element at the same position.
void SetDataSetValues(TDataSet& ADataSet, std::string_view AFieldNames, const Variant& AValue);

}  // namespace qen
