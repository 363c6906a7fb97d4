// Folios, default concepts, target statuses, per-store counters and extra
// data-type rules on a SQLite file holding the product's tables.
#include <gtest/gtest.h>

#include "connections/Connections.h"
#include "core/Exception.h"
#include "platform/dataset/ClientDataSet.h"
#include "support/TestFiles.h"

using namespace qen;
using qen::test::TempDir;

namespace {

class Folios : public ::testing::Test {
protected:
  void SetUp() override {
    params.SetDriver("SQLite");
    params.SetDatabase((dir / "store.db").string());
    db = params.CreateDBConnection();
    db->Open();
    for (const char* ddl : {
             "CREATE TABLE Folio (ID INTEGER PRIMARY KEY AUTOINCREMENT, UUID VARCHAR(40), LastUpdate DATETIME, "
             "StoreID INTEGER, DocumentTypeID INTEGER, DocumentConceptID INTEGER, Workstation VARCHAR(20), "
             "Number INTEGER, Length INTEGER, Prefix VARCHAR(5), OverrideParentID INTEGER, RecordStatusID INTEGER)",
             "CREATE TABLE ConfigurationGlobalOption (ConfigurationOptionDefinitionID INTEGER, Val VARCHAR(10))",
             "CREATE TABLE DocumentType (ID INTEGER PRIMARY KEY, Name VARCHAR(40))",
             "CREATE TABLE DocumentConcept (ID INTEGER PRIMARY KEY, DocumentTypeID INTEGER, [Default] INTEGER, "
             "TargetDocumentStatusID INTEGER, TargetErpSendStatusID INTEGER)",
             "CREATE TABLE initial (store INTEGER, keyfld VARCHAR(8), keyvalue INTEGER, uuid VARCHAR(40), "
             "PRIMARY KEY (store, keyfld))",
             "CREATE TABLE Trov (ID INTEGER PRIMARY KEY AUTOINCREMENT, UUID VARCHAR(40), LastUpdate DATETIME, "
             "TableName VARCHAR(60), Deleted CHAR(1))"})
      db->Execute(ddl);
  }
  void SetOption(const char* val) {
    db->Execute("DELETE FROM ConfigurationGlobalOption");
    db->Execute(std::string("INSERT INTO ConfigurationGlobalOption VALUES (20004, '") + val + "')");
  }
  int64_t Number(int id) { return db->ExecuteScalar("SELECT Number FROM Folio WHERE ID=" + std::to_string(id)).ToInt64(); }

  TempDir dir;
  TConnection params;
  std::unique_ptr<TDataBaseConnection> db;
};

TEST_F(Folios, HandsOutPaddedPrefixedNumbersAndCountsOn) {
  SetOption("0");
  db->Execute("INSERT INTO Folio (ID, StoreID, DocumentTypeID, DocumentConceptID, Workstation, Number, Length, Prefix, "
              "UUID) VALUES (1, 3, 10, NULL, NULL, 7, 5, 'A', 'f1')");
  db->Execute("INSERT INTO Folio (ID, StoreID, DocumentTypeID, DocumentConceptID, Workstation, Number, Length, Prefix, "
              "UUID) VALUES (2, 3, 10, 4, '', 50, 0, 'C', 'f2')");
  db->Execute("INSERT INTO Folio (ID, StoreID, DocumentTypeID, DocumentConceptID, Number, Length, Prefix, "
              "OverrideParentID, UUID) VALUES (3, 3, 11, 0, 1, 0, 'X', 1, 'f3')");
  std::string prefix = "?";
  EXPECT_EQ(db->GetFolio(3, "CAJA1", 10, 0, false, &prefix), "A00007");
  EXPECT_EQ(prefix, "A");
  EXPECT_EQ(db->GetFolio(3, "CAJA2", 10, 9, true), "00008");
  EXPECT_EQ(Number(1), 9);
  // The concept's own row wins over the row for all concepts.
  EXPECT_EQ(db->GetFolio(3, "CAJA1", 10, 4), "C50");
  EXPECT_EQ(Number(2), 51);
  // A row that shares another's numbering hands out the other's numbers.
  EXPECT_EQ(db->GetFolio(3, "CAJA1", 11, 0), "A00009");
  EXPECT_EQ(Number(1), 10);
  EXPECT_EQ(Number(3), 1);
  // Every folio handed out records its row's change for synchronisation.
  EXPECT_EQ(db->ExecuteScalar("SELECT COUNT(*) FROM Trov WHERE TableName='FOLIO' AND UUID='f1' AND Deleted='F'")
                .ToInt64(),
            3);
  EXPECT_EQ(db->ExecuteScalar("SELECT COUNT(*) FROM Trov WHERE UUID='f2'").ToInt64(), 1);
}

TEST_F(Folios, PerWorkstationRowsAreMadeOnFirstUse) {
  SetOption("1");
  EXPECT_EQ(db->GetFolio(3, "CAJA1", 10, 0), "1");
  EXPECT_EQ(db->GetFolio(3, "CAJA1", 10, 0), "2");
  EXPECT_EQ(db->ExecuteScalar("SELECT Workstation FROM Folio").ToString(), "CAJA1");
  EXPECT_EQ(db->ExecuteScalar("SELECT Number FROM Folio").ToInt64(), 3);
}

// Cutting a number longer than its width to the last digits would hand out
// a folio given before (100007 as 00007).
TEST_F(Folios, ANumberLongerThanItsWidthFailsAndCountsNothing) {
  SetOption("0");
  db->Execute("INSERT INTO Folio (ID, StoreID, DocumentTypeID, Number, Length, Prefix, UUID) "
              "VALUES (1, 3, 10, 100007, 5, 'A', 'f1')");
  try {
    db->GetFolio(3, "", 10, 0);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("100007"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Number(1), 100007);
}

TEST_F(Folios, ConceptsAndStatuses) {
  db->Execute("INSERT INTO DocumentType VALUES (1, 'Venta'), (2, 'Nota d''Or'), (3, 'Otro')");
  db->Execute("INSERT INTO DocumentConcept VALUES (5, 1, 1, 7, NULL), (6, 2, 1, 0, 4), (8, 2, 1, NULL, NULL)");
  EXPECT_EQ(db->GetDocumentConceptID(1), 5);
  struct {
    int type;
    const char* message;
  } failures[] = {{9, "No existe el Tipo de documento 9"},
                  {3, "No hay un concepto definido para el documento: \"Otro\""},
                  {2, "No hay un único concepto definido para el documento: \"Nota d''Or\""}};
  for (const auto& f : failures) {
    try {
      db->GetDocumentConceptID(f.type);
      ADD_FAILURE() << f.type;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), f.message);
    }
  }
  EXPECT_EQ(db->GetDocumentStatusID(5, 99), 7);
  EXPECT_EQ(db->GetDocumentStatusID(6, 99), 99);
  EXPECT_EQ(db->GetDocumentStatusID(8, 99), 99);
  EXPECT_EQ(db->GetDocumentStatusID(404, 99), 99);
  EXPECT_EQ(db->GetErpSendStatusID(6, 99), 4);
  EXPECT_EQ(db->GetErpSendStatusID(5, 99), 99);
}

// A quote in the key is part of a literal, not the end of it.
TEST_F(Folios, InitialCountsPerStoreAndKey) {
  for (const char* key : {"ventas", "O'K", "devolucionesLargas"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(db->GetInitial(1, key), 1);
    EXPECT_EQ(db->GetInitial(1, key), 2);
    EXPECT_EQ(db->GetInitial(1, key), 3);
    EXPECT_EQ(db->GetInitial(2, key), 1);
  }
}

TEST_F(Folios, DataTypeRulesFromJson) {
  db->AddDataTypeMapFromJSon("not json");
  EXPECT_TRUE(db->GetDataTypeMap().Rules().empty());
  db->AddDataTypeMapFromJSon(R"([{"fieldName":"Qty","fieldType":"51"},{"fieldName":"Code","fieldType":24,"fieldLength":9}])");
  ASSERT_EQ(db->GetDataTypeMap().Rules().size(), 2u);
  EXPECT_EQ(db->GetDataTypeMap().Rules()[0].FieldType, ftFloat);
  EXPECT_EQ(db->GetDataTypeMap().Rules()[1].FieldLength, 9);
  EXPECT_THROW(db->AddDataTypeMapFromJSon(R"({"fieldName":"Qty"})"), EInvalidOperation);
  EXPECT_THROW(db->AddDataTypeMapFromJSon(R"([{"fieldName":"Qty","fieldType":"x"}])"), EConvertError);
  EXPECT_THROW(db->AddDataTypeMapFromJSon(R"([{"fieldName":"Qty"}])"), Exception);
}

}  // namespace

// The insert and update forms that record the change in [Trov]; a data set
// without a UUID field is refused before anything is written.
TEST_F(Folios, RowsWrittenWithTheBookkeepingFlagAreRecordedInTrov) {
  TClientDataSet row;
  row.SetData(db->Select("SELECT * FROM Folio WHERE 1=0"));
  row.Append();
  row.FieldByName("ID").SetValue(Variant(7));
  row.FieldByName("UUID").SetAsString("u7");
  row.FieldByName("Number").SetValue(Variant(1));
  row.Post();
  db->Insert("Folio", row, false, true);
  row.Edit();
  row.FieldByName("Number").SetValue(Variant(2));
  row.Post();
  db->Update("Folio", row, false, true);
  row.Append();
  row.FieldByName("ID").SetValue(Variant(8));
  row.FieldByName("UUID").SetAsString("u8");
  row.Post();
  db->Insert("Folio", row, false, false);
  EXPECT_EQ(db->ExecuteScalar("SELECT COUNT(*) FROM Trov WHERE UUID='u8'").ToInt64(), 0);
  TClientDataSet type;
  type.SetData(db->Select("SELECT * FROM DocumentType WHERE 1=0"));
  type.Append();
  type.FieldByName("ID").SetValue(Variant(1));
  type.FieldByName("Name").SetAsString("Venta");
  type.Post();
  EXPECT_THROW(db->Insert("DocumentType", type, false, true), Exception);
  EXPECT_EQ(db->ExecuteScalar("SELECT COUNT(*) FROM DocumentType").ToInt64(), 0);
  EXPECT_EQ(db->ExecuteScalar("SELECT COUNT(*) FROM Trov WHERE TableName='FOLIO' AND UUID='u7'").ToInt64(), 2);
}

