/*
 * Parses a filter expression text into a tree of FilterNode objects, binds that tree to a data set
 * and evaluates it against one row of field values. Parser is a recursive-descent reader whose
 * methods nest by precedence: OR, then AND, then NOT, then a parenthesized group, a single
 * comparison or an IS NULL test. BindNode resolves field operands to indexes and domains, converts
 * every literal into the domain it is compared in, and folds comparisons that no longer depend on
 * a field into Constant nodes. EvalNode walks the bound tree once per row. FilterExpression keeps
 * the source text so Bind can rebuild a fresh tree each time; Evaluate needs Bind to have run
 * first whenever the expression names a field, since unbound field operands keep index -1.
 */
#include "platform/dataset/Filter.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "core/Codec.h"
#include "core/Exception.h"
#include "platform/dataset/Calendar.h"
#include "platform/dataset/DataSet.h"

namespace qen::dataset_detail {

namespace {

// The kind of value both sides of a comparison are converted to; a field's type picks it in
// DomainOf, and a literal follows the field it meets.
enum class Domain { Text, Number, Date, Bool };

enum class CompareOp { Eq, Ne, Lt, Gt, Le, Ge };

// One side of a comparison. Parsing fills kind, text and boolValue; binding fills the rest, and
// for literals ConvertLiteral stores the converted value in number, and also in integer when the
// text is an exact integer.
struct Operand {
  enum Kind { Field, Text, Number, Null, Bool } kind = Null;
  std::string text;    // field name, text literal, or number as written
  bool boolValue = false;
  // Filled by Bind.
  int fieldIndex = -1;
  Domain domain = Domain::Text;
  double number = 0;      // Number, Date and Bool domains
  bool isInteger = false; // number is an exact integer held in integer
  int64_t integer = 0;
};

}  // namespace

// And and Or use left and right, Not uses left only; Compare uses a, op and b, while IsNull uses a
// and negate. Binding may turn a Compare node into an IsNull or Constant node in place.
struct FilterNode {
  enum Kind { And, Or, Not, Compare, IsNull, Constant } kind = Constant;
  std::unique_ptr<FilterNode> left, right;
  Operand a, b;
  CompareOp op = CompareOp::Eq;
  bool negate = false;    // IS NOT NULL
  bool constant = false;  // Constant nodes, and comparisons decided at bind time
};

namespace {

// Any field type not listed here, such as a blob or nested data set, cannot take part in a filter
// and raises EDatabaseError at bind time.
Domain DomainOf(TFieldType type, const std::string& fieldName) {
  switch (type) {
    case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar:
    case ftGuid: case ftMemo: case ftWideMemo: case ftFmtMemo:
      return Domain::Text;
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint:
    case ftLongWord: case ftShortint: case ftByte: case ftFloat: case ftCurrency:
    case ftBCD: case ftFMTBcd: case ftExtended: case ftSingle:
      return Domain::Number;
    case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
      return Domain::Date;
    case ftBoolean:
      return Domain::Bool;
    default:
      throw EDatabaseError("Field '" + fieldName + "' of type " + FieldTypeName(type) +
                           " cannot be used in a filter");
  }
}

class Parser {
public:
  explicit Parser(std::string_view text) : FText(text) {}

  // Anything left over after the top-level OR chain, such as a stray ')', is an error rather than
  // being ignored.
  std::unique_ptr<FilterNode> ParseAll() {
    auto node = ParseOr();
    SkipBlanks();
    if (FPos < FText.size()) Fail("unexpected text");
    return node;
  }

private:
  // The reported position is 1-based and taken from FPos, so callers that want it to point at an
  // operand move FPos back to the operand's start before calling.
  [[noreturn]] void Fail(const std::string& what) const {
    throw EDatabaseError("Invalid filter expression \"" + std::string(FText) + "\": " + what +
                         " at position " + std::to_string(FPos + 1));
  }

  void SkipBlanks() {
    while (FPos < FText.size() && std::isspace(static_cast<unsigned char>(FText[FPos]))) ++FPos;
  }

  // Bytes from 0x80 up count as word characters, so field names written in UTF-8 need no brackets.
  static bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
  }

  // Consumes a keyword (whole word, any case) when it comes next.
  bool Keyword(std::string_view word) {
    SkipBlanks();
    // FPos never passes FText.size(), so this subtraction cannot wrap.
    if (FText.size() - FPos < word.size()) return false;
    if (!SameText(FText.substr(FPos, word.size()), word)) return false;
    size_t end = FPos + word.size();
    // A word boundary is required after the keyword, so a field named Origin is not read as the
    // keyword OR followed by igin.
    if (end < FText.size() && IsWordChar(FText[end])) return false;
    FPos = end;
    return true;
  }

  std::unique_ptr<FilterNode> Binary(FilterNode::Kind kind, std::unique_ptr<FilterNode> l,
                                     std::unique_ptr<FilterNode> r) {
    auto node = std::make_unique<FilterNode>();
    node->kind = kind;
    node->left = std::move(l);
    node->right = std::move(r);
    return node;
  }

  // Looping rather than recursing groups a chain to the left, A OR B OR C as ((A OR B) OR C);
  // ParseAnd does the same one level tighter, which makes AND bind before OR.
  std::unique_ptr<FilterNode> ParseOr() {
    auto node = ParseAnd();
    while (Keyword("OR")) node = Binary(FilterNode::Or, std::move(node), ParseAnd());
    return node;
  }

  std::unique_ptr<FilterNode> ParseAnd() {
    auto node = ParseNot();
    while (Keyword("AND")) node = Binary(FilterNode::And, std::move(node), ParseNot());
    return node;
  }

  std::unique_ptr<FilterNode> ParseNot() {
    // NOT recurses into itself, so NOT NOT X is accepted, and it binds tighter than AND: NOT A AND
    // B means (NOT A) AND B.
    if (Keyword("NOT")) return Binary(FilterNode::Not, ParseNot(), nullptr);
    return ParsePrimary();
  }

  std::unique_ptr<FilterNode> ParsePrimary() {
    SkipBlanks();
    // A '(' at this point always opens a group, so a comparison cannot begin with a parenthesized
    // operand.
    if (FPos < FText.size() && FText[FPos] == '(') {
      ++FPos;
      auto node = ParseOr();
      SkipBlanks();
      if (FPos >= FText.size() || FText[FPos] != ')') Fail("')' expected");
      ++FPos;
      return node;
    }
    auto node = std::make_unique<FilterNode>();
    node->a = ParseOperand();
    // After the first operand, IS selects a null test with optional NOT; anything else must be a
    // comparison operator followed by a second operand.
    if (Keyword("IS")) {
      node->kind = FilterNode::IsNull;
      node->negate = Keyword("NOT");
      if (!Keyword("NULL")) Fail("NULL expected");
      return node;
    }
    node->kind = FilterNode::Compare;
    node->op = ParseOperator();
    node->b = ParseOperand();
    return node;
  }

  CompareOp ParseOperator() {
    SkipBlanks();
    auto next = [&](std::string_view s) {
      if (FText.substr(FPos, s.size()) != s) return false;
      FPos += s.size();
      return true;
    };
    // Two-character operators are tried first so "<=" is not read as "<" followed by an operand
    // starting with '='.
    if (next("<>")) return CompareOp::Ne;
    if (next("<=")) return CompareOp::Le;
    if (next(">=")) return CompareOp::Ge;
    if (next("=")) return CompareOp::Eq;
    if (next("<")) return CompareOp::Lt;
    if (next(">")) return CompareOp::Gt;
    Fail("comparison operator expected");
  }

  Operand ParseOperand() {
    SkipBlanks();
    Operand op;
    if (FPos >= FText.size()) Fail("operand expected");
    char c = FText[FPos];
    // A bracketed name runs to the first ']' with no escape, so it may hold spaces or keywords but
    // never ']'.
    if (c == '[') {
      size_t end = FText.find(']', FPos + 1);
      if (end == std::string_view::npos) Fail("']' expected");
      op.kind = Operand::Field;
      op.text = std::string(FText.substr(FPos + 1, end - FPos - 1));
      FPos = end + 1;
      return op;
    }
    if (c == '\'') {
      op.kind = Operand::Text;
      ++FPos;
      while (true) {
        if (FPos >= FText.size()) Fail("unterminated text");
        // A doubled quote inside the text stands for one quote: 'it''s' gives it's.
        if (FText[FPos] == '\'') {
          if (FPos + 1 < FText.size() && FText[FPos + 1] == '\'') {
            op.text += '\'';
            FPos += 2;
            continue;
          }
          ++FPos;
          break;
        }
        op.text += FText[FPos++];
      }
      return op;
    }
    // Anything starting with a digit, sign or dot is read as a number. The scan takes letters,
    // digits and dots, and a sign only right after e or E, so "3e-4" is one token while "12abc" is
    // taken whole and then rejected.
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') {
      size_t start = FPos;
      if (c == '-' || c == '+') ++FPos;
      while (FPos < FText.size() &&
             (std::isalnum(static_cast<unsigned char>(FText[FPos])) || FText[FPos] == '.' ||
              ((FText[FPos] == '-' || FText[FPos] == '+') &&
               (FText[FPos - 1] == 'e' || FText[FPos - 1] == 'E'))))
        ++FPos;
      op.kind = Operand::Number;
      op.text = std::string(FText.substr(start, FPos - start));
      double ignored;
      if (!TryParseInvariantNumber(op.text, ignored)) {
        // Moving back to the token start makes the error position point at the number rather than
        // after it.
        FPos = start;
        Fail("invalid number '" + op.text + "'");
      }
      return op;
    }
    if (IsWordChar(c)) {
      size_t start = FPos;
      while (FPos < FText.size() && IsWordChar(FText[FPos])) ++FPos;
      op.text = std::string(FText.substr(start, FPos - start));
      // NULL, TRUE and FALSE are matched in any case; the other keywords cannot stand as bare
      // field names and must be bracketed, as in [And].
      if (SameText(op.text, "NULL")) {
        op.kind = Operand::Null;
      } else if (SameText(op.text, "TRUE") || SameText(op.text, "FALSE")) {
        op.kind = Operand::Bool;
        op.boolValue = SameText(op.text, "TRUE");
      } else if (SameText(op.text, "AND") || SameText(op.text, "OR") || SameText(op.text, "NOT") ||
                 SameText(op.text, "IS")) {
        FPos = start;
        Fail("operand expected");
      } else {
        op.kind = Operand::Field;
      }
      return op;
    }
    Fail("operand expected");
  }

  std::string_view FText;
  size_t FPos = 0;
};

// A literal as a value of the given domain; false when it cannot be one.
bool ConvertLiteral(Operand& op, Domain domain) {
  op.domain = domain;
  switch (domain) {
    case Domain::Text:
      // The text domain keeps a literal as written, except that TRUE or FALSE becomes "True" or
      // "False", matching a text field that holds exactly that word.
      if (op.kind == Operand::Bool) op.text = op.boolValue ? "True" : "False";
      return true;
    case Domain::Number:
      if (op.kind == Operand::Bool) return false;
      // After the double, the text is also checked for being an exact int64 so comparisons with
      // integer fields avoid rounding: "42" gives isInteger true and integer 42, while "42.0" or
      // "4e1" fail the full-length test and compare as doubles only. The '+' is stripped because
      // from_chars does not accept it.
      if (!TryParseInvariantNumber(op.text, op.number)) return false;
      {
        int64_t i = 0;
        std::string_view t = op.text;
        if (!t.empty() && t.front() == '+') t.remove_prefix(1);
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), i);
        op.isInteger = ec == std::errc() && p == t.data() + t.size();
        op.integer = i;
      }
      return true;
    case Domain::Date:
      // A number literal in the date domain is taken as the date-time's numeric value itself; a
      // text tries the ISO forms first and then Variant's own date conversion, whose Exception
      // means the text cannot be a date.
      if (op.kind == Operand::Number) return TryParseInvariantNumber(op.text, op.number);
      if (op.kind != Operand::Text) return false;
      if (TryParseIsoDateTime(op.text, op.number)) return true;
      try {
        op.number = Variant(op.text).ToDateTime();
        return true;
      } catch (const Exception&) {
        return false;
      }
    case Domain::Bool:
      if (op.kind == Operand::Bool) {
        op.number = op.boolValue ? 1 : 0;
        return true;
      }
      // Any nonzero number counts as true; a text is accepted only as True, T, False or F in any
      // case.
      if (op.kind == Operand::Number) {
        double d;
        if (!TryParseInvariantNumber(op.text, d)) return false;
        op.number = d != 0 ? 1 : 0;
        return true;
      }
      if (SameText(op.text, "True") || SameText(op.text, "T")) {
        op.number = 1;
        return true;
      }
      if (SameText(op.text, "False") || SameText(op.text, "F")) {
        op.number = 0;
        return true;
      }
      return false;
  }
  return false;
}

// The domain a literal has on its own, used only when neither side is a field; the default also
// covers Null and Field, which BindNode never passes here.
Domain LiteralDomain(const Operand& op) {
  switch (op.kind) {
    case Operand::Number: return Domain::Number;
    case Operand::Bool: return Domain::Bool;
    default: return Domain::Text;
  }
}

// Turns the -1, 0 or 1 from CompareIn into the truth of the operator.
bool CompareResult(int c, CompareOp op) {
  switch (op) {
    case CompareOp::Eq: return c == 0;
    case CompareOp::Ne: return c != 0;
    case CompareOp::Lt: return c < 0;
    case CompareOp::Gt: return c > 0;
    case CompareOp::Le: return c <= 0;
    case CompareOp::Ge: return c >= 0;
  }
  return false;
}

template <typename T>
int Cmp(const T& x, const T& y) {
  return x < y ? -1 : (y < x ? 1 : 0);
}

// A value ready for comparison in its domain.
struct Comparable {
  std::string text;
  double number = 0;
  bool isInteger = false;
  int64_t integer = 0;
};

Comparable FromOperand(const Operand& op) {
  return {op.text, op.number, op.isInteger, op.integer};
}

// Bytes compare as their raw bytes, Integer and Int64 values keep an exact integer, Currency goes
// through its own double conversion, and Date or Double values are used as numbers directly while
// any other type goes through ToDateTime.
Comparable FromValue(const Variant& v, Domain domain) {
  Comparable c;
  switch (domain) {
    case Domain::Text:
      c.text = v.IsBytes() ? std::string(v.AsBytes().begin(), v.AsBytes().end()) : v.ToString();
      break;
    case Domain::Number:
      if (v.Type() == VarType::Integer || v.Type() == VarType::Int64) {
        c.isInteger = true;
        c.integer = v.ToInt64();
        c.number = static_cast<double>(c.integer);
      } else if (v.Type() == VarType::Currency) {
        c.number = v.ToCurrency().ToDouble();
      } else {
        c.number = v.ToDouble();
      }
      break;
    case Domain::Date:
      c.number = v.Type() == VarType::Date || v.Type() == VarType::Double ? v.ToDouble() : v.ToDateTime();
      break;
    case Domain::Bool:
      c.number = v.ToBool() ? 1 : 0;
      break;
  }
  return c;
}

// Text compares bytewise through std::string::compare, so case matters and 'a' sorts after 'Z'.
// Integers compare exactly only when both sides hold one: a Largeint value of 9007199254740993 is
// greater than the literal 9007199254740992 here, though both round to the same double.
int CompareIn(Domain domain, const Comparable& x, const Comparable& y) {
  if (domain == Domain::Text) {
    int c = x.text.compare(y.text);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (x.isInteger && y.isInteger) return Cmp(x.integer, y.integer);
  return Cmp(x.number, y.number);
}

void BindOperand(Operand& op, const TDataSet& ds) {
  // Only field operands change here; the index stored is what EvalNode uses to pick the field's
  // value out of the row.
  if (op.kind != Operand::Field) return;
  TField& field = ds.FieldByName(op.text);
  op.fieldIndex = field.Index();
  op.domain = DomainOf(field.DataType(), field.FieldName());
}

void BindNode(FilterNode& node, const TDataSet& ds) {
  switch (node.kind) {
    case FilterNode::And:
    case FilterNode::Or:
      BindNode(*node.left, ds);
      BindNode(*node.right, ds);
      return;
    case FilterNode::Not:
      BindNode(*node.left, ds);
      return;
    case FilterNode::Constant:
      return;
    case FilterNode::IsNull:
      BindOperand(node.a, ds);
      // A literal operand makes the test constant: NULL IS NULL is true, 5 IS NULL is false, and
      // negate flips either.
      if (node.a.kind != Operand::Field) {
        node.kind = FilterNode::Constant;
        node.constant = (node.a.kind == Operand::Null) != node.negate;
      }
      return;
    case FilterNode::Compare:
      break;
  }
  Operand& a = node.a;
  Operand& b = node.b;
  BindOperand(a, ds);
  BindOperand(b, ds);
  // "X = NULL" and "X <> NULL" are null tests; any other comparison with
  // NULL is never true.
  if (a.kind == Operand::Null || b.kind == Operand::Null) {
    // "5 = NULL" becomes an IsNull of 5, which the recursive call folds to false, and "NULL =
    // NULL" folds to true; with a field it becomes a per-row null test.
    Operand other = a.kind == Operand::Null ? b : a;
    if (node.op == CompareOp::Eq || node.op == CompareOp::Ne) {
      node.kind = FilterNode::IsNull;
      node.negate = node.op == CompareOp::Ne;
      node.a = other;
      BindNode(node, ds);
    } else {
      node.kind = FilterNode::Constant;
      node.constant = false;
    }
    return;
  }
  // Two fields must share a domain and need no conversion; EvalNode then takes the domain from a.
  if (a.kind == Operand::Field && b.kind == Operand::Field) {
    if (a.domain != b.domain)
      throw EDatabaseError("Filter \"" + a.text + "\" and \"" + b.text + "\" have types that cannot be compared");
    return;
  }
  // With one field its domain rules; with two literals their common domain is used, or Text when
  // they differ, so 1 = 1.0 compares as numbers and is true, while 1 = '1.0' compares the texts
  // "1" and "1.0" and is false.
  Domain domain = a.kind == Operand::Field ? a.domain
                  : b.kind == Operand::Field ? b.domain
                  : (LiteralDomain(a) == LiteralDomain(b) ? LiteralDomain(a) : Domain::Text);
  for (Operand* lit : {&a, &b}) {
    if (lit->kind == Operand::Field) continue;
    if (!ConvertLiteral(*lit, domain)) {
      const Operand& field = lit == &a ? b : a;
      throw EDatabaseError("Filter value '" + lit->text + "' cannot be compared with field '" +
                           field.text + "'");
    }
  }
  // A comparison of two literals is decided here once, since no row can change it.
  if (a.kind != Operand::Field && b.kind != Operand::Field) {
    node.kind = FilterNode::Constant;
    node.constant = CompareResult(CompareIn(domain, FromOperand(a), FromOperand(b)), node.op);
  }
}

// values holds one Variant per field, indexed by the field index that BindOperand stored.
bool EvalNode(const FilterNode& node, const Variant* values) {
  switch (node.kind) {
    case FilterNode::And: return EvalNode(*node.left, values) && EvalNode(*node.right, values);
    case FilterNode::Or: return EvalNode(*node.left, values) || EvalNode(*node.right, values);
    case FilterNode::Not: return !EvalNode(*node.left, values);
    case FilterNode::Constant: return node.constant;
    case FilterNode::IsNull: return values[node.a.fieldIndex].IsClear() != node.negate;
    case FilterNode::Compare: break;
  }
  // Literal sides are already converted; a field side is converted per row, and a clear Variant
  // marks that side as null.
  auto side = [&](const Operand& op, Domain domain, bool& isNull) {
    if (op.kind != Operand::Field) return FromOperand(op);
    const Variant& v = values[op.fieldIndex];
    isNull = v.IsClear();
    return isNull ? Comparable{} : FromValue(v, domain);
  };
  // A bound Compare node always has a field on at least one side, and two fields share one domain,
  // so this picks the field's domain.
  Domain domain = node.a.kind == Operand::Field ? node.a.domain : node.b.domain;
  bool nullA = false, nullB = false;
  Comparable x = side(node.a, domain, nullA);
  Comparable y = side(node.b, domain, nullB);
  // A null side makes every operator false, <> included; only IS NULL, or = NULL rewritten into
  // it, tests for null.
  if (nullA || nullB) return false;
  return CompareResult(CompareIn(domain, x, y), node.op);
}

}  // namespace

FilterExpression::~FilterExpression() = default;

std::unique_ptr<FilterExpression> FilterExpression::Parse(std::string_view text) {
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<FilterExpression> expr(new FilterExpression());
  expr->FText = std::string(text);
  // Only the syntax is checked here; field names are not looked up until Bind.
  expr->FRoot = Parser(text).ParseAll();
  return expr;
}

void FilterExpression::Bind(const TDataSet& dataSet) {
  // Binding rewrites literals in place, so start each time from the text.
  auto fresh = Parser(FText).ParseAll();
  BindNode(*fresh, dataSet);
  // FRoot is replaced only after BindNode has succeeded, so a Bind that raises leaves the previous
  // tree in place.
  FRoot = std::move(fresh);
}

bool FilterExpression::Evaluate(const Variant* values) const {
  return EvalNode(*FRoot, values);
}

// One leading '+' is stripped since from_chars rejects it; the whole text must be consumed and the
// result finite, so "inf", "nan", "1e400" and "12 " all give false. from_chars reads '.' as the
// decimal point regardless of locale.
bool TryParseInvariantNumber(std::string_view text, double& value) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && p == text.data() + text.size() && std::isfinite(value);
}

namespace {

// Reads exactly n digits starting at pos; a missing or non-digit character gives false.
bool Digits(std::string_view text, size_t pos, size_t n, int& out) {
  if (pos + n > text.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    out = out * 10 + (text[i] - '0');
  }
  return true;
}

// "hh:nn[:ss[.zzz]]" as milliseconds of the day.
bool TryParseTimeOfDay(std::string_view text, int64_t& ms) {
  int hh = 0, nn = 0, ss = 0, milli = 0;
  if (!Digits(text, 0, 2, hh) || text.size() < 5 || text[2] != ':' || !Digits(text, 3, 2, nn)) return false;
  size_t pos = 5;
  if (pos < text.size()) {
    if (text[pos] != ':' || !Digits(text, pos + 1, 2, ss)) return false;
    pos += 3;
    if (pos < text.size()) {
      size_t n = text.size() - pos - 1;
      // n counts the digits after the dot; one to three are allowed and scaled up to milliseconds,
      // so "13:45:07.25" gives ((13*60+45)*60+7)*1000+250 = 49507250.
      if (text[pos] != '.' || n == 0 || n > 3 || !Digits(text, pos + 1, n, milli)) return false;
      for (size_t i = n; i < 3; ++i) milli *= 10;
    }
  }
  if (hh > 23 || nn > 59 || ss > 59) return false;
  ms = ((static_cast<int64_t>(hh) * 60 + nn) * 60 + ss) * 1000 + milli;
  return true;
}

}  // namespace

bool TryParseIsoDateTime(std::string_view text, double& value) {
  int64_t ms = 0;
  // A bare time is tried first and is placed on day 0 of the date-time scale.
  if (TryParseTimeOfDay(text, ms)) {
    value = JoinDateTime(0, ms);
    return true;
  }
  int y, m, d;
  size_t pos;
  // Dashes at positions 4 and 7 select yyyy-mm-dd; otherwise the first eight characters must be
  // yyyymmdd.
  if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
    if (!Digits(text, 0, 4, y) || !Digits(text, 5, 2, m) || !Digits(text, 8, 2, d)) return false;
    pos = 10;
  } else {
    if (!Digits(text, 0, 4, y) || !Digits(text, 4, 2, m) || !Digits(text, 6, 2, d)) return false;
    pos = 8;
  }
  // A month or day out of range for its year, such as day 30 of month 2, is rejected.
  if (!ValidCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d))) return false;
  if (pos < text.size()) {
    // Either date form may be followed by one space or T and a full time of day; any other
    // trailing text fails.
    if (text[pos] != ' ' && text[pos] != 'T') return false;
    if (!TryParseTimeOfDay(text.substr(pos + 1), ms)) return false;
  }
  value = JoinDateTime(DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)), ms);
  return true;
}

}  // namespace qen::dataset_detail
