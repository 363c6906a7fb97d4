// One process-wide set of regional settings, es-MX by default. Tests may
// change it (SetFormatSettings) and restore it (ResetFormatSettings).
#pragma once

#include <array>
#include <string>

namespace qen {

struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "dd/MM/yyyy";
  std::string LongDateFormat = "dddd, d' de 'MMMM' de 'yyyy";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string TimeAMString = "a. m.";
  std::string TimePMString = "p. m.";
  std::string CurrencyString = "$";
  int CurrencyDecimals = 2;
  // Position of the currency symbol: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
  int CurrencyFormat = 0;
  // Years written with two digits fall within this many years before or
  // after the current year when read back.
  int TwoDigitYearCenturyWindow = 50;
  std::array<std::string, 12> ShortMonthNames = {"ene.", "feb.", "mar.", "abr.", "may.", "jun.",
                                                 "jul.", "ago.", "sep.", "oct.", "nov.", "dic."};
  std::array<std::string, 12> LongMonthNames = {"enero", "febrero", "marzo", "abril",
                                                "mayo", "junio", "julio", "agosto",
                                                "septiembre", "octubre", "noviembre", "diciembre"};
  // Sunday first.
  std::array<std::string, 7> ShortDayNames = {"dom.", "lun.", "mar.", "mié.", "jue.", "vie.", "sáb."};
  std::array<std::string, 7> LongDayNames = {"domingo", "lunes", "martes", "miércoles",
                                             "jueves", "viernes", "sábado"};

  static TFormatSettings EsMX();
  // Fixed settings for text that must not depend on the region (SQL, logs).
  static TFormatSettings Invariant();
};

// The process-wide settings. Not synchronised: change them only in tests or
// at start-up, before workers run.
const TFormatSettings& FormatSettings();
void SetFormatSettings(const TFormatSettings& settings);
void ResetFormatSettings();

}  // namespace qen
