// The database layer's connection parameters (TConnection), the abstract
// connection (TDataBaseConnection) that every back-end implements, and the
// query wrapper (TDataBaseQuery) the back-ends share.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/DateTime.h"
#include "core/Streams.h"
#include "core/Variant.h"
#include "platform/dataset/DataSet.h"
#include "platform/db/Connection.h"

namespace qen {

// The engines, in their ordinal order.
enum TDriverOption { drUnknow, drInterbase, drMySQL, drMSSQL, drSQLite };
using TDriverOptions = std::set<TDriverOption>;

// The engine of a driver name ("MSSQL", "MySQL", "SQLite", "Interbase" in
// any case); drUnknow for any other name. The one place driver names are read.
TDriverOption ParseDriverName(std::string_view driver);
// The driver name of an engine as TConnection, the INI files and the servers
// take it ("MSSQL", "MySQL", "SQLite", "Interbase"); empty for drUnknow. The
// one place driver names are written.
const char* DriverName(TDriverOption driver);

// The platform's parameter collection: named, typed values.
using TParam = db::Param;
using TParams = db::Params;

// The engine pack's data-type mapping rules.
using TDataTypeMap = db::DataTypeMap;

enum TTransactionIsolationLevel {
  tilReadCommitted, tilReadUnCommitted, tilRepeatableRead, tilIsolated, tilSnapshot, tilCustom
};

// Progress of database creation: maximum, position, text.
using TCreateUpdateDataBaseEvent = std::function<void(int, int, const std::string&)>;
// One page of a table dump: the last UUID of the previous page in, the next
// page as a data packet out.
using TGetDataEvent = std::function<void(const std::string&, Variant&)>;

class TDataBaseConnection;
class TDBSchema;
class TDBTable;
class TClientDataSet;
struct TXmlNode;

// The parameters of one database connection, and the factory of its
// back-end connection.
class TConnection {
public:
  TConnection();
  ~TConnection();
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  const std::string& Name() const { return FName; }
  void SetName(std::string value) { FName = std::move(value); }
  const std::string& Driver() const { return FDriver; }
  void SetDriver(std::string value) { FDriver = std::move(value); }
  int32_t Port() const { return FPort; }
  void SetPort(int32_t value) { FPort = value; }
  const std::string& Database() const { return FDatabase; }
  void SetDatabase(std::string value) { FDatabase = std::move(value); }
  const std::string& Password() const { return FPassword; }
  void SetPassword(std::string value) { FPassword = std::move(value); }
  const std::string& Username() const { return FUsername; }
  void SetUsername(std::string value) { FUsername = std::move(value); }
  const std::string& Server() const { return FServer; }
  void SetServer(std::string value) { FServer = std::move(value); }
  const std::vector<int32_t>& Ports() const { return *FPorts; }
  const std::vector<int32_t>& SSLPorts() const { return *FSSLPorts; }
  const std::string& ReportLoginPage() const { return FReportLoginPage; }
  void SetReportLoginPage(std::string value) { FReportLoginPage = std::move(value); }
  // Free "name=value" parameters.
  std::vector<std::string>& UserParams() { return *FUserParams; }
  const std::vector<std::string>& UserParams() const { return *FUserParams; }
  void SetUserParams(std::vector<std::string> value) { *FUserParams = std::move(value); }
  // The value of a "name=value" entry of UserParams (name without regard to
  // case); empty when absent.
  std::string UserParamValue(const std::string& name) const;

  // Adds the first item of a comma-separated list to Ports and the second to
  // SSLPorts (0 for an item that is not a number).
  void AddPorts(const std::string& ports);
  // The back-end connection for Driver, owned by the caller; closed.
  std::unique_ptr<TDataBaseConnection> CreateDBConnection();
  TDriverOption GetDriverOption() const;

private:
  std::string FName;
  std::string FDriver;
  int32_t FPort = 0;
  std::string FDatabase;
  std::string FPassword;
  std::string FUsername;
  std::string FServer;
  std::unique_ptr<std::vector<int32_t>> FPorts;
  std::unique_ptr<std::vector<int32_t>> FSSLPorts;
  std::string FReportLoginPage;
  std::unique_ptr<std::vector<std::string>> FUserParams;
};

// Makes the back-end connection of a TConnection whose driver has already
// been read (never drUnknow or drInterbase).
using TDBConnectionFactory = std::function<std::unique_ptr<TDataBaseConnection>(TConnection&, TDriverOption)>;

// The system's back-ends: SQL Server, MySQL and SQLite.
std::unique_ptr<TDataBaseConnection> CreateDefaultDBConnection(TConnection& params, TDriverOption driver);

// Puts another back-end factory behind TConnection::CreateDBConnection for
// the object's lifetime (tests put a recording back-end in place of a
// server), then restores the one before. Scopes nest.
class TScopedDBConnectionFactory {
public:
  explicit TScopedDBConnectionFactory(TDBConnectionFactory factory);
  ~TScopedDBConnectionFactory();
  TScopedDBConnectionFactory(const TScopedDBConnectionFactory&) = delete;
  TScopedDBConnectionFactory& operator=(const TScopedDBConnectionFactory&) = delete;

private:
  TDBConnectionFactory FPrevious;
};

class TDataBaseQuery;

// One field of a query's current row.
class TDataBaseField {
public:
  TDataBaseField(const db::Query& query, int index) : FQuery(&query), FIndex(index) {}
  const std::string& FieldName() const { return Info().Name; }
  TFieldType DataType() const { return static_cast<TFieldType>(Info().Type); }
  int Size() const { return Info().Size; }
  bool Required() const { return Info().Required; }
  const Variant& Value() const { return FQuery->Value(FIndex); }
  bool IsNull() const { return Value().IsClear(); }
  std::string AsString() const { return Value().ToString(); }
  int Index() const { return FIndex; }

private:
  const db::FieldInfo& Info() const { return FQuery->Fields()[static_cast<size_t>(FIndex)]; }
  const db::Query* FQuery;
  int FIndex;
};

// What a database server says of itself (TDataBaseConnection::
// GetServerIdentity): a text naming that server alone, and whether its
// database names differ by case ("Tienda" and "tienda" two databases, as
// MariaDB keeps them on Linux by default).
struct TServerIdentity {
  std::string Text;
  bool CaseSensitiveNames = false;

  // Whether two database names name one database of this server.
  bool SameDatabaseName(std::string_view A, std::string_view B) const;
  // Whether ANames (the server's database names) hold AName.
  bool HoldsDatabase(const std::vector<std::string>& ANames, std::string_view AName) const;
};

// One open or closed connection to one database of one engine. The engine
// operations are virtual and implemented by each back-end; everything else
// is written once here against them.
class TDataBaseConnection {
public:
  explicit TDataBaseConnection(TConnection* connection);
  virtual ~TDataBaseConnection();
  TDataBaseConnection(const TDataBaseConnection&) = delete;
  TDataBaseConnection& operator=(const TDataBaseConnection&) = delete;

  // Engine operations, in their slot order.
  virtual void SetTransactionIsolationLevel(TTransactionIsolationLevel level);
  virtual std::string GetName();
  virtual TDriverOption GetDriver();
  virtual bool GetInTransaction() = 0;
  virtual TConnection* GetConnection();
  virtual std::string GetPrefix() = 0;
  virtual std::string GetSuffix() = 0;
  virtual std::string GetServerVersion() = 0;
  virtual TDataTypeMap& GetDataTypeMap() = 0;
  // A field value as a literal of a dump file; "," appended unless last. A
  // time keeps the digits of a second the field holds, cut to those of the
  // column the dump's CREATE statement makes of the field (below).
  virtual void GetSQLFieldValue(const TField& field, bool isLast, std::string& text, bool& binary);
  virtual void Close() = 0;
  virtual void Commit() = 0;
  virtual void Open() = 0;
  virtual void Rollback() = 0;
  virtual void StartTransaction() = 0;
  virtual std::unique_ptr<TDataBaseQuery> CreateDBQuery() = 0;
  virtual bool ExistsTable(const std::string& ATableName) = 0;
  virtual int64_t GetSizeDataTable(const std::string& ATableName) = 0;
  virtual db::Connection* GetInternalDataBaseConnection() = 0;
  virtual std::string GetSQLStatementFromColumns(const std::string& tableName) = 0;
  virtual std::string GetSQLStatementCheckIndex(const std::string& tableName, const std::string& indexName) = 0;
  virtual std::string GetSQLStatementCheckTrigger(const std::string& tableName, const std::string& triggerName) = 0;
  virtual std::string GetSQLStatementIndexSchema(const std::string& tableName) = 0;
  virtual void ExecuteScript(TStream& stream) = 0;
  virtual void GetDatabaseNames(std::vector<std::string>& list) = 0;
  virtual void GetTableNames(std::vector<std::string>& list) = 0;

  // What the shared code asks of the engine instead of testing the driver.
  // Whether a backslash inside a string literal is an escape character
  // (MySQL): such backslashes are doubled so that they stay as written.
  virtual bool BackslashEscapesInLiterals() { return false; }
  // A text as a string literal of the engine: in single quotes, quotes
  // doubled. An engine that cannot read a NUL character in statement text
  // (SQLite stops there) joins it in as an expression ('a'||char(0)||'b').
  std::string GetTextLiteral(std::string_view text);
  virtual void AppendTextLiteral(std::string& out, std::string_view text);
  // Bytes as a literal of the engine, given their hexadecimal digits.
  virtual std::string GetBinaryLiteral(const std::string& hex) { return "X'" + hex + "'"; }
  // A trimmed statement with its rows limited to limit: " LIMIT n" appended
  // unless the engine says otherwise.
  virtual std::string GetStatementWithLimit(const std::string& statement, int limit);
  // Whether a rollback undoes changes of a table's structure (CREATE, ALTER,
  // DROP TABLE); MySQL commits at each such statement instead.
  virtual bool TransactionalStructureChanges() { return true; }
  // Which server (or file) this connection reaches, as the server says of
  // itself: the same whatever name or address reaches it ("localhost",
  // "127.0.0.1", its host name), never the same for another server; and
  // whether it tells database names apart by case. Connects when needed.
  virtual TServerIdentity GetServerIdentity() = 0;

  // Properties.
  std::string ServerVersion() { return GetServerVersion(); }
  std::string Prefix() { return GetPrefix(); }
  std::string Suffix() { return GetSuffix(); }
  TConnection* Params() const { return FConnection; }
  bool InTransaction() { return GetInTransaction(); }
  std::string Name() { return GetName(); }
  TDriverOption Driver() { return GetDriver(); }
  TConnection* Connection() { return GetConnection(); }
  TTransactionIsolationLevel TransactionIsolationLevel() const { return FTransactionIsolationLevel; }
  bool IgnoreAutoIncrement() const { return FIgnoreAutoIncrement; }
  void SetIgnoreAutoIncrement(bool v) { FIgnoreAutoIncrement = v; }
  bool RequiredFields() const { return FRequiredFields; }
  void SetRequiredFields(bool v) { FRequiredFields = v; }
  bool NoUseParamsForExecute() const { return FNoUseParamsForExecute; }
  void SetNoUseParamsForExecute(bool v) { FNoUseParamsForExecute = v; }
  TDataTypeMap& DataTypeMap() { return GetDataTypeMap(); }
  bool CanLock() const { return FCanLock; }
  void SetCanLock(bool v) { FCanLock = v; }
  bool ParseQueryBeforeRun() const { return FParseQueryBeforeRun; }
  void SetParseQueryBeforeRun(bool v) { FParseQueryBeforeRun = v; }
  bool SQLDebug() const { return FSQLDebug; }
  void SetSQLDebug(bool v) { FSQLDebug = v; }
  bool IsLocked() const { return FLocked; }
  uint16_t IdentifierMaxLength() const { return FIdentifierMaxLength; }
  const std::string& LastSQLStatement() const { return FLastSQLStatement; }

  // For callers that share a connection between threads; re-entrant.
  // Unlock on a thread that does not hold the lock raises EInvalidOperation.
  void Lock();
  void Unlock();

  // Statement execution with debug and failure logging.
  void Execute(const std::string& statement, const TParams* params = nullptr);
  void Execute(const std::string& statement, const std::vector<Variant>& values, const TParams* params = nullptr);
  void Execute(const std::string& statement, int limit, const TParams* params = nullptr);
  Variant ExecuteScalar(const std::string& statement, const TParams* params = nullptr);
  Variant ExecuteScalar(const std::string& statement, const std::vector<Variant>& values, const TParams* params = nullptr);
  Variant ExecuteScalar(const std::vector<std::string>& statement, const TParams* params = nullptr);
  Variant ExecuteScalar(const std::vector<std::string>& statement, const std::vector<Variant>& values,
                        const TParams* params = nullptr);
  Variant Select(const std::string& query, const TParams* params = nullptr);
  Variant Select(const std::string& query, const std::vector<Variant>& values, const TParams* params = nullptr);
  Variant Select(const std::vector<std::string>& query, const TParams* params = nullptr);
  Variant Select(const std::vector<std::string>& query, const std::vector<Variant>& values,
                 const TParams* params = nullptr);
  void ExecuteScript(const std::string& fileName);
  std::string GetFixedStatement(const std::string& AStmt);

  // Row statements built from the table's cached columns (RowStatements.cpp).
  // Fields forms take the current record of the data set.
  std::string GetSqlInsertSatatement(const std::string& ATableName, const TParams& AParams, bool AExcludeNulls);
  std::string GetSqlInsertSatatement(const std::string& ATableName, const TDataSet& AFields, bool AExcludeNulls);
  std::string GetSqlUpdateSatatement(const std::string& ATableName, const TParams& AParams, bool AExcludeNulls);
  std::string GetSqlUpdateSatatement(const std::string& ATableName, const TDataSet& AFields, bool AExcludeNulls);
  std::string GetSqlStatementLimit(const TDriverOptions& ADriverOptions, int ALimit);
  void Insert(const std::string& ATableName, const TParams& AParams);
  void Insert(const std::string& ATableName, const TParams& AParams, bool AExcludeNulls);
  void Insert(const std::string& ATableName, const TDataSet& AFields);
  void Insert(const std::string& ATableName, const TDataSet& AFields, bool AExcludeNulls);
  void Update(const std::string& ATableName, const TParams& AParams);
  void Update(const std::string& ATableName, const TParams& AParams, bool AExcludeNulls);
  void Update(const std::string& ATableName, const TDataSet& AFields);
  void Update(const std::string& ATableName, const TDataSet& AFields, bool AExcludeNulls);
  // As above, then, when AAddToTrov, the row's change is recorded in [Trov]
  // under its field "UUID" (which must exist: checked before the row is
  // written).
  void Insert(const std::string& ATableName, const TDataSet& AFields, bool AExcludeNulls, bool AAddToTrov);
  void Update(const std::string& ATableName, const TDataSet& AFields, bool AExcludeNulls, bool AAddToTrov);
  // Inserts the current record when it was appended, else updates it.
  void Save(const std::string& tableName, const TClientDataSet& cds, bool excludeNulls);
  void Delete(const std::string& tableName, const TParams& params);
  void Delete(const std::string& tableName, const TDataSet& fields);
  // Starting values of the current record (edit or insert state).
  void InitValues(TDataSet& ds);
  // One input parameter per field of the current record, in field order.
  static std::unique_ptr<TParams> CreateDBParamsFromFields(const TDataSet& fields);
  Variant GetByID(const std::string& TableName, int ID);
  Variant GetByUUID(const std::string& TableName, const std::string& UUID);
  // All records of the data set as a data packet.
  Variant GetDataFromDataSet(TDataSet& ds);
  int32_t GetLastInsertID(const std::string& ATableName, const std::string& AUUID);
  // This database's entry of the schema cache.
  TDBSchema& Schema();

  // Database creation and migration from the schema file in the program's
  // folder (SchemaMigration.cpp). MySQL and SQL Server only.
  void CreateUpdateDataBase(const std::string& ADataBaseName, const TCreateUpdateDataBaseEvent& AEvent);
  void CreateUpdateDataBase(const std::string& ADataBaseName, const std::vector<std::string>& ASkipTables,
                            const TCreateUpdateDataBaseEvent& AEvent);
  // True when AVersion is strictly newer than AOther (dotted numbers, the
  // first four parts compared; missing or bad parts count as 0).
  static bool IsNewerVersion(const std::string& AVersion, const std::string& AOther);

  // Table, column and index statements of one schema "table" element
  // (TableStatements.cpp).
  void CreateUpdateTable(const TXmlNode& ANodeTable, int AMax, int APosition,
                         const std::vector<std::string>& ACurrentTables, const TCreateUpdateDataBaseEvent& AEvent);
  std::string GetSqlTypeFromSchema(const std::string& AType, const std::string& ASize);
  std::string GetSqlColumnFromSchema(const TXmlNode& ANodeField);
  std::string GetSqlColumnsFromSchema(const TXmlNode& ANodeTable);
  std::string GetSqlAlterTableAddColumnStatement(const std::string& ATableName, const TXmlNode& ANodeField);
  std::string GetSqlAlterTableModifyColumnStatement(const std::string& ATableName, const TXmlNode& ANodeField);
  std::string GetSqlAlterTableDropColumnStatement(const std::string& tableName, const std::string& fieldName);
  std::string GetSqlCreateIndexStatement(const std::string& tableName, const std::string& indexName,
                                         const std::string& fieldList, bool unique, bool asc);
  std::string GetIndexName(const std::string& ATable, const std::string& AField);
  // The items between commas, each trimmed; empty items kept.
  static std::vector<std::string> SplitFieldList(const std::string& AText);
  bool FieldDiffersFromSchema(const TField& AField, const TXmlNode& ANodeField);
  static std::string GetFieldTypeName(TFieldType AType);
  void DropFieldIndexes(const TXmlNode& ANodeTable, const std::string& ATableName, const std::string& AFieldName);

  // Synchronisation triggers and bookkeeping rows (Triggers.cpp). Kinds:
  // 0 before insert, 1 after insert, 2 after update, 3 after delete.
  std::string GetTriggerStatement(const std::string& ATableName, int AKind, bool ATrov, bool AReplication);
  void AddToTrov(const std::string& ATableName, const std::string& AUUID);
  void AddToTrovStandBy(const std::string& ATableName, const std::string& AUUID, int AStoreID, bool AFilterByStore);

  // The initial data import from the data files of the folder "Data" beside
  // the program (DataImport.cpp).
  void ImportDataFiles(const std::vector<std::string>& ATables, const std::vector<std::string>& ASkipTables,
                       const TCreateUpdateDataBaseEvent& AEvent);
  static TDriverOption GetDriverFromName(const std::string& AName);
  static TDateTime ParseDate(const std::string& AText);
  static TDateTime ParseTime(const std::string& AText);
  static TDateTime ParseDateTime(const std::string& AText);
  // SQL Server only: lets inserts write the table's identity column.
  void SetIdentityInsertOn(const std::string& ATableName);
  void SetIdentityInsertOff(const std::string& ATableName);

  // The rows of one table as an SQL load script of this engine (DumpFile.cpp):
  // optionally its CREATE TABLE, the emptying statements, one INSERT per row
  // and the closing statements. Pages come from AGetDataEvent until one is
  // empty; the file appears only once complete.
  void CreateDumpFile(const std::string& ATableName, bool AIncludeCreateStmt, const std::string& AFileName,
                      const TDataSet& ACdsSchema, const TGetDataEvent& AGetDataEvent);
  // Runs a table's load script in that format. Where a rollback undoes
  // structure changes it runs inside one transaction of its own that
  // commits only when every statement ran (a SQLite script's own BEGIN and
  // COMMIT join it), so a script that fails part-way leaves nothing; elsewhere it
  // runs statement by statement, and ResetDumpTable puts the table back.
  // Raises with the line of the failing statement, after the rollback.
  void ExecuteDumpScript(TStream& AScript);
  // Brings a table that a load script left half-done back to where its
  // script can start again: no rows, and the primary key on UUID that the
  // script drops first back in place.
  void ResetDumpTable(const std::string& ATableName);
  // Whether the table lacks the primary key its load script adds back last,
  // so that no script of it ran to its end since its key was dropped: on an
  // engine whose scripts drop the key first, a table with a UUID column and
  // no primary key. False on other engines and for Trov.
  bool DumpKeyMissing(const std::string& ATableName);

  // Table structure from field definitions (TableStructure.cpp).
  std::string GetFieldDefStatement(const TFieldDef& fieldDef);
  std::string GetSqlCreateTableStatement(const std::string& ATableName, const TFieldDefs& AFieldDefs);
  std::string GetSqlAlterTableAddColumnStatement(const std::string& ATableName, const TFieldDef& AFieldDef);
  void CreateTable(const std::string& tableName, const TFieldDefs& fieldDefs);
  // Creates the table, or rebuilds it when its columns differ from the
  // target; true when it did either.
  bool UpdateTable(const std::string& ATableName, const TFieldDefs& ATargetFieldDefs, bool ACheckNotNull);
  TFieldType GetFieldTypeDecimal();
  // The digits of a second that a column made from a time or date-time
  // definition keeps on the engine: on MySQL those the definition gives,
  // up to six, or 3 when it gives none; on SQL Server 3 for DATETIME (in
  // steps of 1/300 s) and all six for TIME(7); on SQLite, which keeps the
  // text it is given, six.
  static int ColumnSecondDigits(TFieldType type, int precision, TDriverOption driver);

  // A table's indexes (TableIndexes.cpp): one record per index with the
  // fields "Key_name", "Column_name" (its columns joined by ","),
  // "Non_unique", "is_primary_key" and "IsCompound" (1 for more than one
  // column), as a data packet; without AWithCompoundIndexes only the
  // single-column indexes. Not offered by SQLite.
  Variant GetIndexesSchema(const std::string& ATableName, bool AWithCompoundIndexes);
  // Creates the indexes of such a list, from its current record on, that
  // the table lacks (never one on the column UUID); an index that cannot be
  // made is logged as a warning and skipped.
  void UpdateIndexes(const std::string& tableName, TDataSet& dsIndexDefs);

  // Folios and status lookups of the product's document model (Folios.cpp).
  // The next folio of a document type for a store and workstation; APrefix,
  // when given, receives the folio row's prefix.
  std::string GetFolio(int AStoreID, const std::string& AWorkstation, int ADocumentTypeID, int ADocumentConceptID,
                       bool AIgnorePrefix, std::string* APrefix);
  std::string GetFolio(int AStoreID, const std::string& AWorkstation, int ADocumentTypeID, int ADocumentConceptID,
                       bool AIgnorePrefix);
  std::string GetFolio(int AStoreID, const std::string& AWorkstation, int ADocumentTypeID, int ADocumentConceptID);
  int GetDocumentConceptID(int ADocumentTypeID);
  int GetDocumentStatusID(int ADocumentConceptID, int ADefaultDocumentStatusID);
  int GetErpSendStatusID(int ADocumentConceptID, int ADefaultErpStatusID);
  // The next value of a per-store counter of the table "initial".
  int GetInitial(int store, const std::string& keyfield);
  // Adds data-type rules given as a JSON array of {"fieldName", "fieldType",
  // "fieldLength"}; text that is not JSON adds nothing.
  void AddDataTypeMapFromJSon(const std::string& AJSonStr);

protected:
  bool FLocked = false;
  TConnection* FConnection;
  TDriverOption FDriver;
  TTransactionIsolationLevel FTransactionIsolationLevel = tilReadCommitted;
  uint16_t FIdentifierMaxLength = 65535;

private:
  void AssignParams(const TParams* params, TDataBaseQuery& query);
  // Whether this engine's load script of the table drops its primary key
  // first and adds it back last.
  bool DumpDropsPrimaryKey(const std::string& ATableName);
  // The digits of a second a dump writes of a time field: those the field
  // holds (3, milliseconds, when its definition gives none), cut to those
  // of the column the dump's CREATE statement makes of the column's
  // definition (ColumnSecondDigits).
  int DumpSecondDigits(const TField& field, TFieldType columnType, int columnPrecision);
  // GetSQLFieldValue with the digits of a second a time is written with.
  void GetDumpFieldValue(const TField& field, int secondDigits, bool isLast, std::string& text, bool& binary);
  // A parameter value as a statement literal.
  std::string GetSQLParamValue(const TParam& param);
  // Runs a row statement: values bound as parameters, or written as
  // literals with only the blobs bound.
  void ExecuteRowStatement(const std::string& statement, const TParams& params);
  // Drops the cached columns a DDL statement may have changed.
  void ForgetColumnsAfter(const std::string& statement);
  // GetFixedStatement of a statement that runs with parameters: such a text
  // is run again with new values, so its converted form is kept.
  const std::string& FixedStatementWithParams(const std::string& statement);
  // A row statement built before for the same key from the same column
  // list; null when there is none (RowStatements.cpp).
  const std::string* BuiltRowStatement(const std::string& key, const std::shared_ptr<const TDBTable>& table);
  void KeepRowStatement(const std::string& key, std::shared_ptr<const TDBTable> table, const std::string& text);

  bool FIgnoreAutoIncrement = false;
  bool FRequiredFields = true;
  bool FNoUseParamsForExecute = false;
  bool FCanLock = true;
  bool FParseQueryBeforeRun = false;
  bool FSQLDebug = false;
  std::string FLastSQLStatement;
  std::recursive_mutex FLock;
  std::thread::id FLockOwner;
  int FLockDepth = 0;
  // Insert and update texts by table, kind, options and column set, each
  // with the column list it was built from: a table read again after DDL
  // gets its statements built again.
  struct TBuiltRowStatement {
    std::shared_ptr<const TDBTable> Table;
    std::string Text;
  };
  std::unordered_map<std::string, TBuiltRowStatement> FBuiltRowStatements;
  // Converted statements by their text, with ParseQueryBeforeRun off and on.
  db::TextCache<std::string> FFixedStatements[2]{db::TextCache<std::string>(db::MaxPreparedStatements),
                                                 db::TextCache<std::string>(db::MaxPreparedStatements)};
};

// Process-wide switches of statement logging; nothing in the system sets
// them.
extern bool GlobalSQLDebug;
extern bool GlobalSQLLog;

// The options the engine query is given at construction.
struct TEngineQueryOptions {
  bool FieldsOrigin = true;
  bool QuoteNames = true;
  bool SetFieldsReadOnly = false;
  bool RequiredFields = true;
  bool SetEmptyStrToNull = false;
};

// One statement or result set on a connection.
class TDataBaseQuery {
public:
  virtual ~TDataBaseQuery();

  virtual void SetAutoPrepare(bool value) = 0;
  virtual void SetDataBaseConnection(TDataBaseConnection* value) = 0;
  virtual void SetParamCheck(bool value) = 0;
  virtual void SetParams(const TParams& value) = 0;
  virtual void SetSQL(const std::string& value) = 0;
  virtual void SetUniDirectional(bool value) = 0;
  virtual bool GetAutoPrepare() = 0;
  virtual TDataBaseConnection* GetDataBaseConnection() = 0;
  virtual const std::vector<db::FieldInfo>& GetFields() = 0;
  virtual db::Query& GetDataSet() = 0;
  virtual TDriverOption GetDriver() = 0;
  virtual bool GetEof() = 0;
  virtual bool GetParamCheck() = 0;
  virtual int GetParamCount() = 0;
  virtual TParams& GetParams() = 0;
  virtual std::string GetSQL() = 0;
  virtual bool GetUniDirectional() = 0;
  virtual Variant GetFieldValue(const std::string& FieldName) = 0;
  virtual void SetFieldValue(const std::string& FieldName, const Variant& Value) = 0;
  virtual void Close() = 0;
  virtual void ExecSQL() = 0;
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual void Open() = 0;
  virtual TDataBaseField FieldByName(const std::string& FieldName) = 0;

  bool AutoPrepare() { return GetAutoPrepare(); }
  TDataBaseConnection* DataBaseConnection() { return GetDataBaseConnection(); }
  db::Query& DataSet() { return GetDataSet(); }
  TDriverOption Driver() { return GetDriver(); }
  bool Eof() { return GetEof(); }
  const std::vector<db::FieldInfo>& Fields() { return GetFields(); }
  bool ParamCheck() { return GetParamCheck(); }
  int ParamCount() { return GetParamCount(); }
  TParams& Params() { return GetParams(); }
  std::string SQL() { return GetSQL(); }
  bool UniDirectional() { return GetUniDirectional(); }
  // Rows touched by the last ExecSQL: -1 while it runs, 0 before any.
  int64_t AffectedRows() const { return FAffectedRows; }

protected:
  TDataBaseQuery() = default;
  TDataBaseConnection* FDataBaseConnection = nullptr;
  int64_t FAffectedRows = 0;
};

// The query wrapper the three back-ends share: it owns one engine query.
class TEngineQuery : public TDataBaseQuery {
public:
  explicit TEngineQuery(TDataBaseConnection* connection);
  ~TEngineQuery() override;

  void SetAutoPrepare(bool value) override { FQuery.AutoPrepare = value; }
  void SetDataBaseConnection(TDataBaseConnection* value) override;
  void SetParamCheck(bool value) override { FQuery.SetParamCheck(value); }
  void SetParams(const TParams& value) override { FQuery.SetParams(value); }
  void SetSQL(const std::string& value) override { FQuery.SetSQL(value); }
  void SetUniDirectional(bool value) override { FQuery.UniDirectional = value; }
  bool GetAutoPrepare() override { return FQuery.AutoPrepare; }
  TDataBaseConnection* GetDataBaseConnection() override { return FDataBaseConnection; }
  const std::vector<db::FieldInfo>& GetFields() override { return FQuery.Fields(); }
  db::Query& GetDataSet() override { return FQuery; }
  TDriverOption GetDriver() override;
  bool GetEof() override { return FQuery.Eof(); }
  bool GetParamCheck() override { return FQuery.ParamCheck(); }
  int GetParamCount() override { return static_cast<int>(FQuery.GetParams().Count()); }
  TParams& GetParams() override { return FQuery.GetParams(); }
  std::string GetSQL() override { return FQuery.SQL(); }
  bool GetUniDirectional() override { return FQuery.UniDirectional; }
  Variant GetFieldValue(const std::string& FieldName) override;
  void SetFieldValue(const std::string& FieldName, const Variant& Value) override;
  void Close() override { FQuery.Close(); }
  void ExecSQL() override;
  void First() override { FQuery.First(); }
  void Next() override { FQuery.Next(); }
  void Open() override;
  TDataBaseField FieldByName(const std::string& FieldName) override;

  const TEngineQueryOptions& Options() const { return FOptions; }

private:
  TEngineQueryOptions FOptions;
  db::Query FQuery;
};

}  // namespace qen
