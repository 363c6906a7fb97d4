// Filter expressions of the data set: comparisons (= <> < > <= >=) between
// fields ([Name] or Name), quoted texts, numbers, TRUE/FALSE and NULL;
// IS NULL and IS NOT NULL; AND, OR, NOT and parentheses. Texts compare
// case-sensitively; "Field = NULL" tests for null as "Field IS NULL" does.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Variant.h"

namespace qen {
class TDataSet;
}

namespace qen::dataset_detail {

struct FilterNode;

class FilterExpression {
public:
  // Raises EDatabaseError for an expression that does not parse.
  static std::unique_ptr<FilterExpression> Parse(std::string_view text);
  ~FilterExpression();

  // Resolves field names and converts the literals to the types of the
  // fields they are compared with; raises EDatabaseError for an unknown
  // field or a literal the field cannot be compared with.
  void Bind(const TDataSet& dataSet);
  bool Evaluate(const Variant* values) const;  // one value per field

private:
  FilterExpression() = default;
  std::string FText;
  std::unique_ptr<FilterNode> FRoot;
};

// Text to number without regard to the regional settings ("-12.5", "3e4").
bool TryParseInvariantNumber(std::string_view text, double& value);
// "yyyy-mm-dd", "yyyymmdd", either followed by " " or "T" and a time, or a
// time alone ("hh:nn[:ss[.zzz]]", on day 0); false for anything else.
bool TryParseIsoDateTime(std::string_view text, double& value);

}  // namespace qen::dataset_detail
