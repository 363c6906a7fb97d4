#include "common/Messages.h"

#include <gtest/gtest.h>

#include "common/ResourceStrings.h"
#include "common/Util.h"

using qen::MessageDictionary;

namespace {

std::vector<int32_t> Range(int32_t from, int32_t to) {
  std::vector<int32_t> v;
  for (int32_t c = from; c <= to; ++c) v.push_back(c);
  return v;
}

// The codes the services use: 999-1085 less seven, then the other families.
std::vector<int32_t> ExpectedCodes() {
  std::vector<int32_t> codes;
  for (int32_t c : Range(999, 1085))
    if (c != 1001 && c != 1021 && c != 1039 && c != 1042 && c != 1043 && c != 1049 && c != 1080)
      codes.push_back(c);
  for (auto [from, to] : std::vector<std::pair<int32_t, int32_t>>{{2000, 2005}, {3000, 3000}, {4000, 4005},
                                                                  {5001, 5009}, {6001, 6014}, {7001, 7007},
                                                                  {8000, 8000}, {9000, 9038}, {10001, 10023},
                                                                  {11001, 11005}})
    for (int32_t c : Range(from, to)) codes.push_back(c);
  return codes;
}

}  // namespace

TEST(MessageDictionary, HoldsEveryCodeOnceAndNoOther) {
  const auto expected = ExpectedCodes();
  ASSERT_EQ(expected.size(), 191u);
  std::vector<int32_t> codes;
  for (const auto& [code, text] : MessageDictionary) {
    codes.push_back(code);
    EXPECT_FALSE(text.empty()) << code;
  }
  EXPECT_EQ(codes, expected);
  // The string table is in ascending order, as the dictionary is built.
  for (std::size_t i = 1; i < qen::MessageResourceStrings.size(); ++i)
    EXPECT_LT(qen::MessageResourceStrings[i - 1].Code, qen::MessageResourceStrings[i].Code);
}

TEST(MessageDictionary, KnownTextsAreExact) {
  const std::vector<std::pair<int32_t, std::string>> known = {
      {999, "Esta operación requiere comunicación remota"},
      {1003, "El corte Z del día de hoy ya fue realizado"},
      {1006, "Solo se pueden cancelar notas del día en curso"},
      {1014, "Debe elegir una forma de pago"},
      {1028, "No está permitida la venta de artículos con precio cero"},
      {1064, "El importe total de la forma de pago \"{0}\" excede al permitido: {1}"},
      {2000, "No existe PAC activo"},
      {2001, "No se han configurado juego de llaves criptograficas para la tienda {0} y documento {1}"},
      {4002, "El código de autorización ya expiró"},
      {5002, "{0:nfq} \"{1:nfq}\" no cubre el monto solicitado"},
      {6011, "No se puede realizar la venta con tarjeta, No hubo autorización del banco"},
      {8000, "No tiene permitido realizar consulta por mas de {0} Días"},
      {9004, "La venta no tiene detalles"},
      {10003, "La tarjeta está cancelada"},
      {11003, "TD \"{0}\" no soportado"},
  };
  for (const auto& [code, text] : known) EXPECT_EQ(MessageDictionary.at(code), text) << code;
}

TEST(MessageDictionary, EveryTextFillsThroughFormatSQL) {
  // Each text takes at most two arguments; filling must not raise and must
  // leave no placeholder behind.
  for (const auto& [code, text] : MessageDictionary) {
    std::string filled;
    ASSERT_NO_THROW(filled = qen::TUtil::FormatSQL(text, {qen::Variant(12.5), qen::Variant(7)})) << code;
    EXPECT_EQ(filled.find('{'), std::string::npos) << code << ": " << filled;
  }
}
