// Synchronisation triggers and bookkeeping rows of TDataBaseConnection: the
// CREATE TRIGGER texts that record a table's changes in [Trov] and
// [TrovReplication], and the rows program code writes there itself.
#include "common/Util.h"
#include "connections/Connections.h"
#include "core/Exception.h"
#include "core/SysUtils.h"
#include "platform/dataset/ClientDataSet.h"

namespace qen {

namespace {

using Lines = std::vector<std::string>;

// Gives the line when the flag holds and an empty string otherwise, so a disabled bookkeeping
// table still leaves an empty entry in the trigger's line list.
std::string When(bool flag, const std::string& line) { return flag ? line : std::string(); }

// The MySQL after-update body for the bookkeeping table `b`.
std::string GetMySqlAfterUpdateBody(const std::string& b) {
  // Runs once per updated row: if the bookkeeping table already has a row for this UUID and table,
  // that row is marked changed again (RecordStatusID 1, Status cleared, Deleted 'F', time
  // refreshed); otherwise a new row is inserted. {0:su} is filled later by GetTriggerStatement
  // with the table name.
  return TUtil::ConcatLn(Lines{
      "",
      "  IF EXISTS (SELECT 1 FROM " + b + " WHERE UUID=NEW.UUID AND TableName={0:su}) THEN",
      "    UPDATE " + b + " SET RecordStatusID=1, [Status]=NULL, Deleted='F', LastUpdate=CURRENT_TIMESTAMP",
      "    WHERE UUID=NEW.UUID AND TableName={0:su};",
      "  ELSE",
      "    INSERT INTO " + b + "(UUID, LastUpdate, TableName, Deleted)",
      "    VALUES (NEW.UUID, CURRENT_TIMESTAMP, {0:su}, 'F');",
      "  END IF;",
  });
}

// The SQL Server after-update body for the bookkeeping table `b`: marks the
// existing rows of the updated records as changed again and adds rows for
// records that had none.
std::string GetMSSqlAfterUpdateBody(const std::string& b) {
  // Works on the whole `inserted` set in two statements. The LEFT JOIN with `S.UUID IS NULL`
  // limits the insert to records that had no row for this table, so no record gets two rows.
  return TUtil::ConcatLn(Lines{
      "",
      "  UPDATE S SET S.RecordStatusID=1, S.[Status]=NULL, Deleted='F', LastUpdate=GETDATE() FROM " + b + " AS S",
      "  INNER JOIN inserted AS I ON I.UUID=S.UUID",
      "  WHERE S.TableName={0:su}",
      "",
      "  INSERT INTO " + b + "([UUID], [LastUpdate], [TableName], [Deleted])",
      "  SELECT I.UUID, GETDATE(), {0:su}, 'F' FROM inserted AS I",
      "  LEFT JOIN " + b + " AS S ON S.UUID=I.UUID AND S.TableName={0:su}",
      "  WHERE S.UUID IS NULL",
  });
}

// Kind 0 is a before-insert trigger that fills a null or empty UUID with UUID(). Kinds 1 to 3
// write after insert, update and delete. Delete rows take OLD.UUID and Deleted 'T'; the others
// take NEW.UUID and 'F'. `trov` and `repl` choose which bookkeeping tables are written. Any other
// kind gives an empty list.
Lines MySqlTrigger(int kind, bool trov, bool repl) {
  switch (kind) {
    case 0:
      return {"CREATE TRIGGER `TR_BI_{0}` BEFORE INSERT ON `{0}`",
              "FOR EACH ROW BEGIN\r\n  IF (NEW.UUID IS NULL) OR (NEW.UUID = '') THEN", "\t\t SET NEW.UUID = UUID();",
              "\tEND IF;", "END"};
    case 1:
      return {"CREATE TRIGGER `TR_AI_{0}` AFTER INSERT ON `{0}`",
              "FOR EACH ROW BEGIN",
              When(trov, "  INSERT INTO Trov(UUID, LastUpdate, TableName, Deleted)"),
              When(trov, "\t VALUES (NEW.UUID, CURRENT_TIMESTAMP, {0:su}, 'F');"),
              "",
              When(repl, "  INSERT INTO TrovReplication(UUID, LastUpdate, TableName, Deleted)"),
              When(repl, "\tVALUES (NEW.UUID, CURRENT_TIMESTAMP, {0:su}, 'F');"),
              "END"};
    case 2:
      return {"CREATE TRIGGER `TR_AU_{0}` AFTER UPDATE ON `{0}`", "FOR EACH ROW BEGIN ",
              When(trov, GetMySqlAfterUpdateBody("Trov")), When(repl, GetMySqlAfterUpdateBody("TrovReplication")),
              "END"};
    case 3:
      return {"CREATE TRIGGER `TR_AD_{0}` AFTER DELETE ON `{0}`",
              "FOR EACH ROW BEGIN",
              When(trov, "  INSERT INTO Trov(UUID, LastUpdate, TableName, Deleted)"),
              When(trov, "\t VALUES (OLD.UUID, CURRENT_TIMESTAMP, {0:su}, 'T');"),
              "",
              When(repl, "  INSERT INTO TrovReplication(UUID, LastUpdate, TableName, Deleted)"),
              When(repl, "\tVALUES (OLD.UUID, CURRENT_TIMESTAMP, {0:su}, 'T');"),
              "END"};
    default:
      return {};
  }
}

// Same kinds as the MySQL version, but each trigger fires once per statement and reads every
// affected row from INSERTED or DELETED. Kind 0 is refused: the message points to a column default
// for the UUID instead.
Lines MSSqlTrigger(int kind, bool trov, bool repl) {
  switch (kind) {
    case 0:
      throw Exception("Trigger index 0 not supported for driver MSSQL. Use default value for UUID Column");
    case 1:
      return {"CREATE TRIGGER [TR_AI_{0}] ON [{0}] AFTER INSERT",
              "AS",
              "BEGIN",
              When(trov, "  INSERT INTO [Trov]([UUID], [LastUpdate], [TableName], [Deleted])"),
              When(trov, "  SELECT UUID, GETDATE(), {0:su}, 'F' FROM INSERTED"),
              "",
              When(repl, "  INSERT INTO [TrovReplication]([UUID], [LastUpdate], [TableName], [Deleted])"),
              When(repl, "  SELECT UUID, GETDATE(), {0:su}, 'F' FROM INSERTED"),
              "END"};
    case 2:
      return {"CREATE TRIGGER [TR_AU_{0}] ON [{0}] AFTER UPDATE", "AS", "BEGIN",
              When(trov, GetMSSqlAfterUpdateBody("Trov")), When(repl, GetMSSqlAfterUpdateBody("TrovReplication")),
              "END"};
    case 3:
      return {"CREATE TRIGGER [TR_AD_{0}] ON [{0}] AFTER DELETE",
              "AS",
              "BEGIN",
              When(trov, "  INSERT INTO [Trov]([UUID], [LastUpdate], [TableName], [Deleted])"),
              When(trov, "  SELECT UUID, GETDATE(), {0:su}, 'T' FROM DELETED"),
              "",
              When(repl, "  INSERT INTO [TrovReplication]([UUID], [LastUpdate], [TableName], [Deleted])"),
              When(repl, "  SELECT UUID, GETDATE(), {0:su}, 'T' FROM DELETED"),
              "END"};
    default:
      return {};
  }
}

}  // namespace

// Picks the line list by driver and throws for any driver other than MySQL or SQL Server.
// FormatSQL then fills {0} with the table name and {0:su} with its other form.
std::string TDataBaseConnection::GetTriggerStatement(const std::string& ATableName, int AKind, bool ATrov,
                                                     bool AReplication) {
  Lines lines;
  switch (GetDriver()) {
    case drMySQL: lines = MySqlTrigger(AKind, ATrov, AReplication); break;
    case drMSSQL: lines = MSSqlTrigger(AKind, ATrov, AReplication); break;
    default: throw Exception("GetTriggerStatement driver not supported yet.");
  }
  // Only a kind outside 0 to 3 gets here, and it returns an empty statement instead of an error.
  if (lines.empty()) return {};
  return TUtil::FormatSQL(lines, {Variant(ATableName)});
}

// Writes by hand the same kind of row the after-insert trigger would add: Deleted 'F', the table
// name upper-cased, and the time from Now().
void TDataBaseConnection::AddToTrov(const std::string& ATableName, const std::string& AUUID) {
  Execute("INSERT INTO [Trov]([UUID], [LastUpdate], [TableName], [Deleted]) VALUES({0:s}, {1:dtz}, {2:s}, 'F')",
          std::vector<Variant>{Variant(AUUID), Variant::FromDate(Now()), Variant(UpperCase(ATableName))});
}

// Upserts the TrovStandBy row keyed on UUID and StoreID, then makes sure TrovTable has a row for
// the table.
void TDataBaseConnection::AddToTrovStandBy(const std::string& ATableName, const std::string& AUUID, int AStoreID,
                                           bool AFilterByStore) {
  TClientDataSet standBy;
  standBy.SetData(Select("SELECT * FROM [TrovStandBy] WHERE UUID={0:s} AND StoreID={1}",
                         std::vector<Variant>{Variant(AUUID), Variant(AStoreID)}));
  // An existing row keeps its ID, UUID and StoreID and only gets the fields set below. A new one
  // is appended with ID 0.
  if (!standBy.IsEmpty()) {
    standBy.Edit();
  } else {
    standBy.Append();
    standBy.FieldByName("ID").SetAsInteger(0);
    standBy.FieldByName("UUID").SetAsString(AUUID);
    standBy.FieldByName("StoreID").SetAsInteger(AStoreID);
  }
  standBy.FieldByName("LastUpdate").SetAsDateTime(Now());
  standBy.FieldByName("TableName").SetAsString(UpperCase(ATableName));
  // These marks match what the after-update trigger bodies set: Status cleared, Deleted 'F',
  // RecordStatusID 1.
  standBy.FieldByName("Status").Clear();
  standBy.FieldByName("Deleted").SetAsString("F");
  standBy.FieldByName("RecordStatusID").SetAsInteger(1);
  standBy.Post();
  Save("TrovStandBy", standBy, false);

  TClientDataSet table;
  table.SetData(Select("SELECT * FROM TrovTable WHERE TableName={0:s}", std::vector<Variant>{Variant(ATableName)}));
  // A TrovTable row is created only once per table name. An existing row is left as it is, even
  // when AFilterByStore differs from what it holds.
  if (!table.IsEmpty()) return;
  table.Append();
  table.FieldByName("ID").SetAsInteger(0);
  table.FieldByName("UUID").SetAsString(TUtil::NewUUID());
  table.FieldByName("TableName").SetAsString(ATableName);
  table.FieldByName("FilterByStore").SetAsString(AFilterByStore ? "T" : "F");
  // The store filter column is named only when filtering is on; otherwise it stays empty.
  table.FieldByName("FilterFieldStore").SetAsString(AFilterByStore ? "StoreID" : "");
  table.FieldByName("PacketRecords").SetAsInteger(1000);
  table.FieldByName("MaxRowsSelected").SetAsInteger(10000);
  table.FieldByName("RecordStatusID").SetAsInteger(1);
  table.Post();
  Insert("TrovTable", table);
}

}  // namespace qen
