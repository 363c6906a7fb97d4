/*
 * Tests the Variant value type. It covers the text each kind shows, by default and under changed
 * format settings, and the numeric, boolean and date conversions with their rounding. It also
 * covers the exception class and message of each refused conversion, loose equality across kinds,
 * microsecond date stamps, arrays and byte arrays, and the survival of values through copies,
 * moves and assignments. Most tests keep their cases as rows of a struct array checked in one
 * loop, so a new case is a new row. Dates show in day/month/year order under the default settings.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/Exception.h"
#include "core/FormatSettings.h"
#include "core/Variant.h"

namespace qen {
namespace {

TEST(Variant, DefaultTexts) {
  // Each row gives a value, its default text and the kind it reports. A uint32 of 4000000000 does
  // not fit Integer and is held as Int64, 1/3 shows 15 significant digits, and Currency{12345} is
  // a scaled amount showing as 1.2345.
  struct Case {
    Variant value;
    const char* text;
    VarType type;
  } cases[] = {
      {Variant(), "", VarType::Empty},
      {Variant::Null(), "", VarType::Null},
      {Variant(42), "42", VarType::Integer},
      {Variant(int64_t{-5000000000}), "-5000000000", VarType::Int64},
      {Variant(uint32_t{4000000000u}), "4000000000", VarType::Int64},
      {Variant(1.5), "1.5", VarType::Double},
      {Variant(1.0 / 3), "0.333333333333333", VarType::Double},
      {Variant(Currency{12345}), "1.2345", VarType::Currency},
      {Variant::FromDate(EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)), "05/03/2024 14:07:09", VarType::Date},
      {Variant::FromDate(EncodeDate(2024, 3, 5)), "05/03/2024", VarType::Date},
      {Variant::FromDate(EncodeTime(8, 30, 0, 0)), "08:30:00", VarType::Date},
      {Variant(true), "True", VarType::Boolean},
      {Variant(false), "False", VarType::Boolean},
      {Variant("año"), "año", VarType::String},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.ToString(), c.text);
    EXPECT_EQ(c.value.Type(), c.type) << c.text;
  }
  // Format settings are process-wide, and both ToString and parsing from text follow them, here
  // with a comma as decimal separator.
  TFormatSettings fs = TFormatSettings::EsMX();
  fs.DecimalSeparator = ',';
  SetFormatSettings(fs);
  EXPECT_EQ(Variant(1.5).ToString(), "1,5");
  EXPECT_DOUBLE_EQ(Variant("2,5").ToDouble(), 2.5);
  // Puts the settings back for later tests; a failed EXPECT above does not stop the test before
  // this line.
  ResetFormatSettings();
}

TEST(Variant, NumberConversions) {
  // An Empty variant converts to 0 rather than throwing.
  EXPECT_EQ(Variant().ToInt(), 0);
  EXPECT_EQ(Variant("12").ToInt(), 12);
  EXPECT_EQ(Variant("2.5").ToInt(), 2);  // half to even
  // 3.5 goes to 4, its even neighbour, under the same rule as 2.5 to 2.
  EXPECT_EQ(Variant(3.5).ToInt(), 4);
  // True converts to -1, not 1.
  EXPECT_EQ(Variant(true).ToInt(), -1);
  // Currency rounds half to even as well: 25000 is 2.5 and gives 2, and 35000 is 3.5 and gives 4.
  EXPECT_EQ(Variant(Currency{25000}).ToInt(), 2);
  EXPECT_EQ(Variant(Currency{35000}).ToInt64(), 4);
  EXPECT_DOUBLE_EQ(Variant("1.25").ToDouble(), 1.25);
  EXPECT_DOUBLE_EQ(Variant(Currency{12345}).ToDouble(), 1.2345);
  // Rounded to four decimals, 1.23456 gives 1.2346, held scaled as 12346.
  EXPECT_EQ(Variant(1.23456).ToCurrency().Scaled, 12346);
  EXPECT_EQ(Variant(7).ToCurrency().Scaled, 70000);
  EXPECT_TRUE(Variant("true").ToBool());
  EXPECT_FALSE(Variant("FALSE").ToBool());
  EXPECT_TRUE(Variant(2).ToBool());
  EXPECT_FALSE(Variant().ToBool());
  // The text is read in day/month/year order, so it gives 5 March 2024.
  EXPECT_DOUBLE_EQ(Variant("05/03/2024").ToDateTime(), EncodeDate(2024, 3, 5));
  // A plain double is taken as a TDateTime unchanged.
  EXPECT_DOUBLE_EQ(Variant(2.5).ToDateTime(), 2.5);
}

// The message of a conversion to a date refused for a number that is none.
std::string NoDate(const std::string& number) {
  // Prefixes the range text with the quoted number as Variant prints it, for example 'NaN' or
  // '1e+300'.
  return number + " is not a valid date and time (dates run from 0001-01-01 to 9999-12-31)";
}

TEST(Variant, ConversionErrors) {
  struct Case {
    std::function<void()> convert;
    const char* cls;
    std::string message;
  } cases[] = {
      {[] { Variant::Null().ToInt(); }, "EVariantError", "Could not convert variant of type (Null) into type (Integer)"},
      {[] { Variant::Null().ToDouble(); }, "EVariantError", "Could not convert variant of type (Null) into type (Double)"},
      {[] { Variant::Null().ToDateTime(); }, "EVariantError", "Could not convert variant of type (Null) into type (Date)"},
      {[] { Variant::Null().ToBool(); }, "EVariantError", "Could not convert variant of type (Null) into type (Boolean)"},
      {[] { Variant(int64_t{1} << 40).ToInt(); }, "EVariantError", "Could not convert variant of type (Int64) into type (Integer)"},
      {[] { Variant(Bytes{1, 2}).ToString(); }, "EVariantError", "Could not convert variant of type (Array Byte) into type (String)"},
      {[] { VarArrayOf({1}).ToInt(); }, "EVariantError", "Could not convert variant of type (Array Variant) into type (Integer)"},
      {[] { Variant(1).AsBytes(); }, "EVariantError", "Could not convert variant of type (Integer) into type (Array Byte)"},
      {[] { Variant("abc").ToInt(); }, "EConvertError", "'abc' is not a valid integer value"},
      {[] { Variant("abc").ToDouble(); }, "EConvertError", "'abc' is not a valid floating point value"},
      {[] { Variant("abc").ToBool(); }, "EConvertError", "'abc' is not a valid boolean value"},
      {[] { Variant("abc").ToDateTime(); }, "EConvertError", "'abc' is not a valid date and time"},
      {[] { VarArrayOf({1})[1]; }, "EVariantError", "Variant array index 1 out of bounds (1 elements)"},
      // A number that is no date of the range, whichever way a date is asked for.
      {[] { Variant::FromDate(std::nan("")).ToDateTime(); }, "EConvertError", NoDate("'NaN'")},
      {[] { Variant::FromDate(HUGE_VAL).ToUSecStamp(); }, "EConvertError", NoDate("'Infinity'")},
      {[] { Variant::FromDate(-HUGE_VAL).ToString(); }, "EConvertError", NoDate("'-Infinity'")},
      {[] { Variant(1e300).ToDateTime(); }, "EConvertError", NoDate("'1e+300'")},
      {[] { Variant(-1e300).ToUSecStamp(); }, "EConvertError", NoDate("'-1e+300'")},
      {[] { Variant::FromInt64(2958467).ToDateTime(); }, "EConvertError", NoDate("'2958467'")},
  };
  // Each case must throw. Falling through reports the message that was expected, and only
  // Exception is caught, so any other type escapes and fails the test.
  for (const auto& c : cases) {
    try {
      c.convert();
      ADD_FAILURE() << c.message;
    } catch (const Exception& e) {
      // From the rows, EVariantError covers kinds that cannot convert, an Int64 too big for
      // Integer and a bad array index. EConvertError covers text that does not parse and numbers
      // outside the date range.
      EXPECT_STREQ(e.ClassName(), c.cls);
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(Variant, LooseComparison) {
  // Empty equals 0, "" and Null, while Null equals only Empty, Null and "". The 1<<60 row must be
  // unequal, which rules out comparing Int64 values as doubles, since a double cannot tell 2^60
  // from 2^60+1.
  struct Case {
    Variant a, b;
    bool equal;
  } cases[] = {
      {Variant(), Variant(0), true},
      {Variant(), Variant(""), true},
      {Variant(), Variant::Null(), true},
      {Variant::Null(), Variant::Null(), true},
      {Variant::Null(), Variant(""), true},
      {Variant::Null(), Variant(0), false},
      {Variant(), Variant("x"), false},
      {Variant(1), Variant(1.0), true},
      {Variant(1), Variant("1"), true},
      {Variant(1.5), Variant("1.5"), true},
      {Variant(1), Variant("abc"), false},
      {Variant(0), Variant(""), false},
      {Variant("a"), Variant("A"), false},
      {Variant("a"), Variant("a"), true},
      {Variant(true), Variant("True"), true},
      {Variant(int64_t{1} << 60), Variant((int64_t{1} << 60) + 1), false},
      {Variant(Currency{10000}), Variant(1), true},
      {Variant::FromDate(2.0), Variant(2), true},
      {Variant(Bytes{1, 2}), Variant(Bytes{1, 2}), true},
      {VarArrayOf({1, "a"}), VarArrayOf({1, "a"}), true},
      {VarArrayOf({1, "a"}), VarArrayOf({1, "b"}), false},
  };
  // Every pair is checked both ways, so == must give the same answer whichever side holds which
  // kind.
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].a == cases[i].b, cases[i].equal) << "case " << i;
    EXPECT_EQ(cases[i].b == cases[i].a, cases[i].equal) << "case " << i << " reversed";
  }
}

// A Date held as a microsecond stamp is a Date like any other, keeps its
// microsecond where a TDateTime cannot (after 2079), through copies and
// moves, compares exactly with another stamp, and never shows the year
// 10000 for the last instant of 9999.
TEST(Variant, MicrosecondStampsAreExactDates) {
  // TryEncodeUSecStamp fails on a date it cannot encode; last is the final microsecond of
  // 9999-12-31 and before is the one ahead of it.
  int64_t last = 0, before = 0;
  ASSERT_TRUE(TryEncodeUSecStamp(9999, 12, 31, USecsPerDay - 1, last));
  ASSERT_TRUE(TryEncodeUSecStamp(9999, 12, 31, USecsPerDay - 2, before));
  const Variant stamp = Variant::FromUSecStamp(last);
  EXPECT_EQ(stamp.Type(), VarType::Date);
  EXPECT_TRUE(stamp.IsUSecStamp());
  EXPECT_FALSE(Variant::FromDate(2.0).IsUSecStamp());
  EXPECT_EQ(stamp.ToUSecStamp(), last);
  EXPECT_EQ(Variant(stamp).ToUSecStamp(), last);
  Variant moved;
  moved = Variant(stamp);
  EXPECT_EQ(moved.ToUSecStamp(), last);
  // The last microsecond still reads as day 9999-12-31 and is not rounded into the next day.
  EXPECT_EQ(std::trunc(stamp.ToDateTime()), EncodeDate(9999, 12, 31));
  // Text shows whole seconds, so 23:59:59.999999 prints as 23:59:59 and never as the year 10000.
  EXPECT_EQ(stamp.ToString(), "31/12/9999 23:59:59");
  // Two microseconds a double cannot tell apart.
  EXPECT_EQ(USecStampToDateTime(before), USecStampToDateTime(last));
  // The two stamps one microsecond apart compare unequal, though their TDateTime values are equal.
  EXPECT_FALSE(Variant::FromUSecStamp(before) == stamp);
  EXPECT_TRUE(Variant::FromUSecStamp(last) == stamp);
  // Day 2 at time 0 as a stamp equals the TDateTime 2.0.
  EXPECT_TRUE(Variant::FromUSecStamp(JoinUSecStamp(2, 0)) == Variant::FromDate(2.0));
  // 2.5 is day 2 plus half a day of microseconds.
  EXPECT_EQ(Variant::FromDate(2.5).ToUSecStamp(), JoinUSecStamp(2, USecsPerDay / 2));
  // The time part counts away from zero on negative days: day -2 and a quarter day give -2.25, not
  // -1.75.
  EXPECT_EQ(Variant::FromUSecStamp(JoinUSecStamp(-2, USecsPerDay / 4)).ToDateTime(), -2.25);
}

TEST(Variant, Arrays) {
  Variant a = VarArrayOf({1, "x", Variant::Null()});
  EXPECT_TRUE(a.IsArray());
  EXPECT_EQ(a.ArrayCount(), 3u);
  // operator[] gives a reference, so assignment replaces the element inside the array.
  a[1] = Variant(2.5);
  EXPECT_EQ(a[1].ToString(), "2.5");
  EXPECT_TRUE(a[2].IsNull());
  Variant b(Bytes{0xDE, 0xAD});
  // AsBytes gives the held vector itself, so push_back grows the variant's own bytes.
  b.AsBytes().push_back(1);
  EXPECT_EQ(b.AsBytes().size(), 3u);
}

// Texts are held in place up to a small length and outside beyond it;
// copies, moves and assignments between every kind keep each value whole.
TEST(Variant, ValuesSurviveCopyMoveAndAssignment) {
  // Texts around the in-place limit, a long one, and below one with a NUL inside.
  const std::string inlineMax(14, 'a'), firstOutside(15, 'b'), large(1000, 'c');
  std::vector<Variant> values = {Variant(),
                                 Variant::Null(),
                                 Variant(-7),
                                 Variant(int64_t{1} << 40),
                                 Variant(2.5),
                                 Variant(true),
                                 Variant(Currency{-5}),
                                 Variant(""),
                                 Variant(inlineMax),
                                 Variant(firstOutside),
                                 Variant(large),
                                 Variant(std::string("nul\0inside", 10)),
                                 Variant(Bytes{0, 1, 2}),
                                 VarArrayOf({Variant(firstOutside), Variant(1)})};
  // Each value is copied and moved, then copy- and move-assigned over every other kind.
  for (const Variant& original : values) {
    Variant copy(original);
    EXPECT_EQ(copy.Type(), original.Type());
    if (original.IsString()) {
      EXPECT_EQ(copy.AsStringView(), original.AsStringView());
    }
    Variant moved(std::move(copy));
    EXPECT_TRUE(copy.IsEmpty());  // NOLINT: a moved-from variant is Empty
    EXPECT_EQ(moved.Type(), original.Type());
    for (const Variant& other : values) {
      Variant target(other);
      target = original;
      EXPECT_EQ(target.Type(), original.Type());
      // IsClear values are exempt from the equality check; all others must compare equal after
      // copy assignment.
      EXPECT_TRUE(original.IsClear() || target == original) << Variant::TypeName(original.Type());
      Variant source(original);
      Variant into(other);
      into = std::move(source);
      EXPECT_EQ(into.Type(), original.Type());
    }
  }
  EXPECT_EQ(Variant(large).ToString(), large);
  EXPECT_EQ(Variant(inlineMax).ToString(), inlineMax);
  // The embedded NUL is kept: the size is 10, not the 3 characters before it.
  EXPECT_EQ(Variant(std::string("nul\0inside", 10)).ToString().size(), 10u);
  Variant self(firstOutside);
  const Variant& alias = self;
  // Self-assignment through an alias must keep an out-of-place text whole.
  self = alias;
  EXPECT_EQ(self.ToString(), firstOutside);
  // The whole variant must fit in 16 bytes, which is why only short texts stay in place.
  EXPECT_EQ(sizeof(Variant), 16u);
}

}  // namespace
}  // namespace qen
