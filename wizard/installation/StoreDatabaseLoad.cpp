#include "wizard/installation/StoreDatabaseLoad.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string_view>
#include <thread>
#include <utility>

#include <unistd.h>

#include "common/ControlCharacters.h"
#include "common/Logger.h"
#include "common/Globals.h"
#include "common/Zip.h"
#include "connections/Connections.h"
#include "core/Codec.h"
#include "core/Exception.h"
#include "core/Streams.h"
#include "core/SysUtils.h"
#include "core/Waits.h"
#include "platform/db/Cancel.h"
#include "platform/db/Connection.h"
#include "platform/remote/Errors.h"
#include "platform/win/Process.h"
#include "proxies/FileChunk.h"
#include "proxies/ServerMethodsClient.h"
#include "wizard/installation/DatabaseConnectionCheck.h"
#include "wizard/installation/ExplainedError.h"
#include "wizard/installation/RemoteConnection.h"
#include "wizard/installation/StoreLoadScript.h"

namespace qen {

namespace fs = std::filesystem;

namespace {

void LogError(const std::string& text) {
  if (Logger) Logger->Log(text, llError);
}

// Whether the central server answered the schema request with its own
// failure: it ran the method and does not know the table. A failure of the
// conversation (no connection, a time-out, a dropped connection) or of the
// protocol itself (class TDBXError) says nothing about the table.
bool IsUnknownTableAnswer(const ERemoteServerError& e) { return e.ServerClassName() != "TDBXError"; }

bool ContainsText(const std::vector<std::string>& list, const std::string& name) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& item) { return SameText(item, name); });
}

// A failure as the technician reads it (what failed and what to check, in
// Spanish) and the technical words behind it (for the log and the details
// part of the box).
struct TExplained {
  std::string Text;
  std::string Details;
};

// Explains a failure of the load: one already explained keeps its words; a
// failure of the conversation with the central server, or of the
// connection to the store database, is said as the pages say it; another
// session's lock says so; anything else gets AUnexplained, with its own
// words behind.
TExplained Explain(const std::exception& AFailure, const TStoreDatabaseLoadParams& AParams,
                   const TConnection* AConnection, const std::string& AUnexplained) {
  if (const auto* explained = dynamic_cast<const EExplainedError*>(&AFailure))
    return {explained->what(), explained->Details()};
  const std::string remote = RemoteFailureText(AFailure, TRemoteServer::Central, AParams.CentralHost, AParams.CentralPort);
  if (!remote.empty()) return {remote, RemoteFailureDetails(AFailure)};
  if (const auto* connect = dynamic_cast<const db::EConnectError*>(&AFailure)) {
    if (AConnection) return {DatabaseConnectFailureText(*AConnection, connect->Reason()), AFailure.what()};
  }
  if (dynamic_cast<const db::EConnectionLost*>(&AFailure))
    return {"Se perdió la conexión con el servidor de la base de datos local.\r\nVerifique que esté en marcha y que "
            "este equipo llegue a él.",
            AFailure.what()};
  if (dynamic_cast<const db::ELockConflict*>(&AFailure))
    return {"Otra conexión a la base de datos local tenía bloqueados los datos que el script de carga escribe.\r\n"
            "Verifique que ningún otro programa (otra instalación, un Servidor Tienda en marcha) esté usando la base "
            "de datos local; los detalles muestran la respuesta del motor.",
            AFailure.what()};
  return {AUnexplained, AFailure.what()};
}

TExplained Explain(const std::exception_ptr& AFailure, const TStoreDatabaseLoadParams& AParams,
                   const TConnection* AConnection, const std::string& AUnexplained) {
  try {
    std::rethrow_exception(AFailure);
  } catch (const std::exception& e) {
    return Explain(e, AParams, AConnection, AUnexplained);
  } catch (...) {
    return {AUnexplained, "an exception that is no std::exception"};
  }
}

// The folder the database server answered, as a path of this machine.
fs::path LocalFolder(const std::string& folder) {
  std::string path = folder;
  for (char& c : path)
    if (c == '\\') c = '/';
  return fs::path(path);
}

// Removes the files of a fetched script when the table's attempt ends,
// however it ends.
class LocalFiles {
public:
  void Add(fs::path path) { FPaths.push_back(std::move(path)); }
  ~LocalFiles() {
    for (const fs::path& path : FPaths) {
      std::error_code ec;
      fs::remove(path, ec);
    }
  }

private:
  std::vector<fs::path> FPaths;
};

// The load's work files in the program folder: "qen-store-load.<pid>." and
// the name the central server gave (the temporary files made beside them
// carry the same start). The program's own files never start so.
constexpr std::string_view WorkFilePrefix = "qen-store-load.";

std::string WorkFileName(const std::string& serverName) {
  return std::string(WorkFilePrefix) + std::to_string(::getpid()) + "." + serverName;
}

// The process that made a work file, or 0 when the name is not a work file's.
pid_t WorkFileOwner(std::string_view name) {
  if (!name.starts_with(WorkFilePrefix)) return 0;
  name.remove_prefix(WorkFilePrefix.size());
  const size_t dot = name.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 9 || dot + 1 == name.size()) return 0;
  pid_t pid = 0;
  for (char c : name.substr(0, dot)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

// Closes the central connection when a table's remote work ends; declared
// before the proxy, so the proxy goes first.
class CentralCloser {
public:
  explicit CentralCloser(std::function<void()> close) : FClose(std::move(close)) {}
  ~CentralCloser() { FClose(); }

private:
  std::function<void()> FClose;
};

const char* const SqlServerDataFolderQuery[] = {
    "SELECT LEFT(physical_name, LEN(physical_name) - CHARINDEX('\\', REVERSE(physical_name)) + 1)",
    "FROM sys.master_files mf",
    "INNER JOIN sys.[databases] d ON mf.[database_id] = d.[database_id]",
    "WHERE d.[name] = 'master' AND type = 1"};

const char* const SqlServerCreateDatabase[] = {
    "CREATE DATABASE [{0}]",
    "ON PRIMARY (",
    "  NAME = N'{0}',",
    "  FILENAME = N'{1}\\{0}.mdf',",
    "  SIZE = 5120KB,",
    "  MAXSIZE = UNLIMITED,",
    "  FILEGROWTH = 1024KB",
    ")",
    "LOG ON (",
    "  NAME = N'{0}_log',",
    "  FILENAME = N'{1}\\{0}_log.ldf',",
    "  SIZE = 2048KB,",
    "  MAXSIZE = UNLIMITED,",
    "  FILEGROWTH = 10%",
    ")",
    "COLLATE Modern_Spanish_CI_AS;"};

}  // namespace

TStoreDatabaseLoad::TStoreDatabaseLoad(TStoreDatabaseLoadParams AParams, TStoreDatabaseLoadView& AView)
    : FParams(std::move(AParams)), FView(AView) {}

TStoreDatabaseLoad::~TStoreDatabaseLoad() {
  CloseCentral();
  try {
    FDb.reset();
  } catch (...) {
  }
}

void TStoreDatabaseLoad::Run() {
  RemoveLeftWorkFiles();
  PrepareDatabase();
  StartNotes();
  ReadEarlierNote();
  FCentral = CreateRemoteConnection(FParams.CentralHost, FParams.CentralPort);
  FCentral->Cancel = FParams.Cancel;
  const std::vector<std::string>& tables = EntityTables();
  for (size_t i = 0; i < tables.size(); ++i) LoadTableWithRetries(tables[i], static_cast<int>(i) + 1);
  // A cancel during the last table stops the load here, not as a failure of
  // the registration.
  CheckCancel();
  RegisterStore();
  CloseCentral();
  FinishNotes();
  FDb.reset();
}

// ---- Preparation

void TStoreDatabaseLoad::RemoveLeftWorkFiles() const {
  // A load removes its files when a table ends; only a load that was killed
  // leaves any. Those of a load that still runs in another process stay.
  std::error_code ec;
  for (fs::directory_iterator it(FParams.ProgramFolder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const pid_t owner = WorkFileOwner(name);
    if (owner == 0 || (owner != ::getpid() && win::ProcessAlive(owner))) continue;
    std::error_code type;
    if (it->is_directory(type)) continue;
    const std::string what = "the store load's work file \"" + it->path().string() + "\" left by an earlier run";
    std::error_code removed;
    fs::remove(it->path(), removed);
    if (removed) LogError("Removing " + what + ": " + removed.message());
    else if (Logger) Logger->Log("Removed " + what, llNormal);
  }
}

void TStoreDatabaseLoad::PrepareDatabase() {
  const std::string& name = FParams.DatabaseName;
  try {
    const TDriverOption driver = FParams.Driver;
    if (driver != drSQLite && driver != drMySQL && driver != drMSSQL)
      throw EExplainedError("El motor de la base de datos local no es SQL Server, MySQL ni SQLite.\r\nElija uno de "
                            "ellos en la página de parámetros del Servidor Tienda.",
                            "Unsupported driver \"" + std::string(DriverName(driver)) + "\"");
    FConnection = std::make_unique<TConnection>();
    FConnection->SetDriver(DriverName(driver));
    FConnection->SetServer(FParams.Server);
    FConnection->SetPort(FParams.Port);
    FConnection->SetUsername(FParams.Username);
    FConnection->SetPassword(FParams.Password);
    if (!FParams.ServiceFolder.empty()) fs::create_directories(FParams.ServiceFolder);
    if (driver == drSQLite) FConnection->SetDatabase((fs::path(FParams.ServiceFolder) / (name + ".db3")).string());
    FDb = FConnection->CreateDBConnection();
    FDb->SetNoUseParamsForExecute(true);
    FDb->SetParseQueryBeforeRun(true);

    std::vector<std::string> databases;
    if (driver != drSQLite) {
      FDb->GetDatabaseNames(databases);
      FIdentity = FDb->GetServerIdentity();
    }
    // Only this load's session needs the longer time-outs: the server's
    // global settings stay as the administrator left them.
    if (driver == drMySQL) {
      FDb->Execute("SET SESSION net_read_timeout = {0}", std::vector<Variant>{Variant(1200)});
      FDb->Execute("SET SESSION wait_timeout = {0}", std::vector<Variant>{Variant(7200)});
    }
    if (!FIdentity.HoldsDatabase(databases, name)) {
      if (driver == drMySQL)
        FDb->Execute("CREATE SCHEMA [{0}] DEFAULT CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci ;",
                     std::vector<Variant>{Variant(name)});
      else if (driver == drMSSQL)
        PrepareSqlServer();
    }
    // The connection quotes the name as its engine does.
    if (driver != drSQLite) FDb->Execute("USE [{0}];", std::vector<Variant>{Variant(name)});
    if (driver == drMySQL) {
      FDb->Execute("SET SESSION net_read_timeout = {0}", std::vector<Variant>{Variant(600)});
      FDb->Execute("SET SESSION net_write_timeout = {0}", std::vector<Variant>{Variant(600)});
    }
    FDb->GetTableNames(FTableNames);
  } catch (const std::exception& e) {
    const TExplained why =
        Explain(e, FParams, FConnection.get(),
                "El servidor de la base de datos no aceptó una de las instrucciones que la preparan.\r\nVerifique que el "
                "usuario pueda crear bases de datos y cambiar los ajustes de su sesión; los detalles muestran la "
                "respuesta del servidor.");
    LogError("Preparing the store database \"" + name + "\" (" + DriverName(FParams.Driver) + "): " + why.Details);
    throw EExplainedError("No se pudo preparar la base de datos local \"" + name + "\".\r\n" + why.Text, why.Details);
  }
  FView.SetTableCount(static_cast<int>(EntityTables().size()));
}

void TStoreDatabaseLoad::PrepareSqlServer() {
  const std::string& name = FParams.DatabaseName;
  const Variant answer = FDb->ExecuteScalar(
      std::vector<std::string>(std::begin(SqlServerDataFolderQuery), std::end(SqlServerDataFolderQuery)));
  std::string folder = answer.IsClear() ? std::string() : Trim(answer.ToString());
  if (folder.empty())
    throw EExplainedError("SQL Server no informó la carpeta de datos de la base master, donde se crearía \"" + name +
                              "\".\r\nVerifique que el usuario pueda leer sys.master_files.",
                          "The data folder query of master answered no folder");
  if (!FParams.DeviceLetter.empty()) folder[0] = FParams.DeviceLetter[0];
  const fs::path local = LocalFolder(folder);
  if (!fs::exists(local)) fs::create_directories(local);
  std::string statement;
  for (const char* line : SqlServerCreateDatabase) statement += std::string(statement.empty() ? "" : "\r\n") + line;
  FDb->Execute(statement, std::vector<Variant>{Variant(name), Variant(folder)});
  FDb->Execute("ALTER DATABASE [{0}] SET RECOVERY SIMPLE;", std::vector<Variant>{Variant(name)});
  FDb->Execute("ALTER DATABASE [{0}] SET AUTO_CLOSE OFF;", std::vector<Variant>{Variant(name)});
}

// ---- Tables
//
// One attempt at a table runs in stages; each stage is a function of its
// own, run through InStage, so that its failure carries the stage's name:
// in Spanish for the technician's message, in English for the log.

namespace {

struct TLoadStage {
  std::string Spanish;  // follows "falló"
  std::string English;
  // What the technician reads of a failure of the stage that nothing else
  // explains: what failed and what to check.
  std::string Unexplained;
};

const char* const kCentralUnexplained =
    "Falló la comunicación con el Motor de Sincronización.\r\nVerifique que el servicio esté en marcha; los detalles "
    "dicen qué respondió.";
const char* const kPacketUnexplained =
    "El script de carga que envió el Motor de Sincronización no se pudo descomprimir.\r\nVerifique que su versión "
    "corresponda a la de este instalador.";

const TLoadStage CheckStage{"al revisar la tabla local", "checking the local table",
                            "La base de datos local no respondió a la consulta de la tabla.\r\nVerifique que su "
                            "servidor esté en marcha y que el usuario pueda leer sus tablas."};
const TLoadStage ConnectStage{"al conectar con el servidor central", "connecting to the central server",
                              kCentralUnexplained};
const TLoadStage SchemaStage{"al consultar la tabla en el servidor central",
                             "asking the central server for the table's schema", kCentralUnexplained};
const TLoadStage RequestStage{"al pedir el script de carga al servidor central",
                              "requesting the load script from the central server", kCentralUnexplained};
const TLoadStage UnpackPacketStage{"al descomprimir el script de carga", "unpacking the load script",
                                   kPacketUnexplained};
const TLoadStage FetchStage{"al descargar el script de carga", "fetching the load script",
                            "No se pudo guardar el script descargado.\r\nVerifique el espacio libre del disco y los "
                            "permisos de la carpeta del instalador; los detalles dicen qué respondió el sistema."};
const TLoadStage UnpackFileStage{"al descomprimir el script descargado", "unpacking the fetched script",
                                 kPacketUnexplained};
// Noting a table before its script and after it: the note's file, which the
// stage names, could not be written.
const char* const kNoteUnexplained =
    "No se pudo escribir el archivo que anota las tablas cuya carga no terminó.\r\nVerifique el espacio libre del "
    "disco y los permisos de su carpeta; los detalles dicen qué respondió el sistema.";
const TLoadStage RunStage{"al ejecutar el script de carga", "running the load script",
                          "La base de datos local no aceptó el script de carga.\r\nVerifique que el usuario pueda "
                          "crear tablas y escribir en ellas, y el espacio libre del servidor; los detalles muestran "
                          "la respuesta del motor."};
// A failure outside the stages (the page, for one).
const TLoadStage AnyStage{"al cargar la tabla", "loading the table",
                          "Ocurrió un error inesperado.\r\nRevise el registro del instalador; los detalles dicen qué "
                          "falló."};

TLoadStage NoteStartStage(const fs::path& file) {
  return {"al anotar que empieza su carga en \"" + file.string() + "\"",
          "noting that its load starts in \"" + file.string() + "\"", kNoteUnexplained};
}
TLoadStage NoteEndStage(const fs::path& file) {
  return {"al anotar que terminó su carga en \"" + file.string() + "\"",
          "noting that its load ended in \"" + file.string() + "\"", kNoteUnexplained};
}

TLoadStage FetchStageInto(const fs::path& file) {
  return {FetchStage.Spanish + " en \"" + file.string() + "\"", FetchStage.English + " into \"" + file.string() + "\"",
          FetchStage.Unexplained};
}

// A piece of a script that the central server sent wrong (empty, or longer
// than asked): the next request may bring it right.
class EBadPiece : public EExplainedError {
public:
  using EExplainedError::EExplainedError;
  const char* ClassName() const noexcept override { return "EBadPiece"; }
};

// Whether a failure may pass on a later try: the connection to the central
// server or to the store database was refused, lost or timed out (during
// the central server's greeting too), the central server failed to answer
// a request it knows (its own state, not the request, may be at fault), or
// another session's lock stopped the script (a lock wait time-out or a
// deadlock). A name that does not resolve, a peer that does not speak the
// protocol, a script the store database refuses, an archive that cannot be
// read or a full disk fail the same way every time.
bool MayPassLater(const std::exception& e) {
  if (dynamic_cast<const ERemoteServerError*>(&e) || dynamic_cast<const EBadPiece*>(&e)) return true;
  if (dynamic_cast<const db::ELockConflict*>(&e)) return true;
  if (const auto* connect = dynamic_cast<const ERemoteConnectError*>(&e))
    return connect->Reason() == TRemoteConnectFailure::Refused ||
           connect->Reason() == TRemoteConnectFailure::NoAnswer || connect->Reason() == TRemoteConnectFailure::Closed ||
           connect->Reason() == TRemoteConnectFailure::Other;
  if (dynamic_cast<const ERemoteConnectionLost*>(&e) || dynamic_cast<const db::EConnectionLost*>(&e)) return true;
  if (const auto* connect = dynamic_cast<const db::EConnectError*>(&e))
    return connect->Reason() == db::ConnectFailure::Unreachable;
  return false;
}

// A stage's failure: the failure itself, with the stage it ended and
// whether it may pass on a later try.
class EStageFailure : public Exception {
public:
  EStageFailure(TLoadStage stage, std::exception_ptr cause, std::string message, bool mayPassLater)
      : Exception(std::move(message)), FStage(std::move(stage)), FCause(std::move(cause)), FMayPassLater(mayPassLater) {}
  const char* ClassName() const noexcept override { return "EStageFailure"; }
  const TLoadStage& Stage() const noexcept { return FStage; }
  const std::exception_ptr& Cause() const noexcept { return FCause; }
  bool MayPassLater() const noexcept { return FMayPassLater; }

private:
  TLoadStage FStage;
  std::exception_ptr FCause;
  bool FMayPassLater;
};

// Runs one stage; whatever it raises leaves named after it (a cancel stays
// a cancel).
template <class Work>
decltype(auto) InStage(const TLoadStage& stage, Work&& work) {
  try {
    return work();
  } catch (const EStageFailure&) {
    throw;
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    throw EStageFailure(stage, std::current_exception(), e.what(), MayPassLater(e));
  }
}

// How a pause before another try reads: "15 segundos".
std::string RetryPauseText(std::chrono::milliseconds APause) {
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(APause).count();
  return std::to_string(seconds) + (seconds == 1 ? " segundo" : " segundos");
}

}  // namespace

void TStoreDatabaseLoad::StartNotes() {
  if (FParams.Driver == drSQLite) return;
  FNotes = std::make_unique<TStoreLoadNotes>(FParams.NotesFolder.empty() ? StoreLoadStateFolder() : FParams.NotesFolder,
                                             TStoreLoadDatabase{FParams.Driver, FIdentity, FParams.DatabaseName});
  FNoteTables = !FDb->TransactionalStructureChanges();
  try {
    FNotes->Start();
  } catch (const EExplainedError&) {
    throw;
  } catch (const std::exception& e) {
    LogError("Noting that the load of the store database \"" + FParams.DatabaseName + "\" starts in \"" +
             FNotes->File().string() + "\": " + e.what());
    throw EExplainedError("No se pudo anotar que empieza la carga de la base de datos local \"" +
                              FParams.DatabaseName + "\" en \"" + FNotes->File().string() + "\".\r\n" +
                              kNoteUnexplained,
                          e.what());
  }
}

void TStoreDatabaseLoad::FinishNotes() noexcept {
  if (!FNotes) return;
  try {
    FNotes->Finish();
  } catch (const std::exception& e) {
    // The load is whole; notes left only make a later installation over
    // this database load their tables again.
    LogError("Removing the store load's notes \"" + FNotes->File().string() + "\" after a whole load: " + e.what());
  }
}

void TStoreDatabaseLoad::CheckCancel() const {
  if (FParams.Cancel && FParams.Cancel->load()) Abort();
}

void TStoreDatabaseLoad::LoadTableWithRetries(const std::string& ATable, int APosition) {
  int failures = 0;
  for (;;) {
    CheckCancel();
    try {
      LoadTable(ATable, APosition);
      return;
    } catch (const EAbort&) {
      CloseCentral();
      throw;
    } catch (const std::exception& e) {
      CloseCentral();
      const auto* failure = dynamic_cast<const EStageFailure*>(&e);
      const TLoadStage& stage = failure ? failure->Stage() : AnyStage;
      const bool mayPassLater = failure ? failure->MayPassLater() : MayPassLater(e);
      const TExplained why = Explain(failure ? failure->Cause() : std::current_exception(), FParams, FConnection.get(),
                                     stage.Unexplained);
      ++failures;
      LogError("Loading table " + ATable + " into the store database, attempt " + std::to_string(failures) + ", " +
               stage.English + ": " + why.Details);
      if (!mayPassLater)
        throw EExplainedError("No se pudo cargar la tabla " + ATable + " de la base de datos local; falló " +
                                  stage.Spanish + ".\r\n" + why.Text,
                              why.Details);
      if (failures >= StoreLoadAttempts)
        throw EExplainedError("No se pudo cargar la tabla " + ATable + " de la base de datos local después de " +
                                  std::to_string(failures) + " intentos; falló " + stage.Spanish + ".\r\n" + why.Text,
                              why.Details);
      // The detail line names the table; the error area below it says what
      // failed and what to check.
      const auto pause = Waits().LoadRetryPause;
      FView.SetDetail("Error: Reintentando en " + RetryPauseText(pause) + ". Entidad: " + ATable + ".");
      FView.SetError(why.Text);
      if (!SleepUnlessCancelled(pause, FParams.Cancel)) Abort();
      FView.SetError("");
    }
  }
}

void TStoreDatabaseLoad::LoadTable(const std::string& ATable, int APosition) {
  const std::string entity = "Entidad: " + ATable + ". ";
  FView.SetDetail(entity + "Revisando tabla local");
  if (InStage(CheckStage, [&] { return HoldsRows(ATable); })) return;

  InStage(ConnectStage, [&] { OpenCentral(); });
  // Closed once the table's script ran or failed; a table the central
  // server does not know leaves it open for the next one.
  bool keepOpen = false;
  CentralCloser closer([this, &keepOpen] {
    if (!keepOpen) CloseCentral();
  });
  TQENServerMethodsClient proxy(FCentral->DBXConnection());
  if (!InStage(SchemaStage, [&] { return CentralKnowsTable(proxy, ATable); })) {
    keepOpen = true;
    return;
  }

  FView.SetDetail(entity + "Generando y descargando script de carga");
  FView.SetTablePosition(APosition);
  Variant packet = InStage(RequestStage, [&] { return RequestScript(proxy, ATable); });

  FView.SetDetail(entity + "Descomprimiendo script de carga");
  Bytes entry = InStage(UnpackPacketStage, [&] { return FirstEntry(packet, ATable); });
  packet = Variant();

  const std::optional<TScriptPointer> pointer =
      ParseScriptPointer(std::string_view(reinterpret_cast<const char*>(entry.data()), entry.size()));
  if (!pointer) {
    FView.SetDetail(entity + "Ejecutando script de carga");
    InStage(RunStage, [&] {
      TPointerStream script(entry.data(), static_cast<int64_t>(entry.size()));
      RunScript(ATable, script);
    });
    return;
  }

  InStage(FetchStage, [&] {
    if (!IsPlainFileName(pointer->FileName))
      throw EExplainedError("El Motor de Sincronización indicó para la tabla " + ATable +
                                " un archivo que no es un nombre simple: \"" + VisibleName(pointer->FileName) +
                                "\".\r\nVerifique que su versión corresponda a la de este instalador.",
                            "The central server named the file \"" + VisibleName(pointer->FileName) + "\" for table " +
                                ATable);
  });
  const fs::path archive = fs::path(FParams.ProgramFolder) / WorkFileName(pointer->FileName);
  const std::string sqlName = ChangeFileExtension(pointer->FileName, ".sql");
  const fs::path sqlFile = fs::path(FParams.ProgramFolder) / WorkFileName(sqlName);
  LocalFiles files;
  files.Add(archive);
  files.Add(sqlFile);
  InStage(FetchStageInto(archive), [&] { FetchScript(proxy, ATable, pointer->FileName, pointer->Size, archive); });

  FView.SetDetail(entity + "Ejecutando script de carga");
  InStage(UnpackFileStage, [&] { UnpackScript(ATable, archive, pointer->FileName, sqlName, sqlFile); });
  InStage(RunStage, [&] {
    {
      TFileStream script(sqlFile.string(), fmOpenRead | fmShareDenyWrite);
      RunScript(ATable, script);
    }
    fs::remove(sqlFile);
  });
}

bool TStoreDatabaseLoad::HoldsRows(const std::string& ATable) {
  // A table whose script did not complete holds rows that do not count.
  if (NotedAsStarted(ATable)) {
    EmptyHalfLoadedTable(ATable);
    return false;
  }
  if (!FDb->ExistsTable(ATable)) return false;
  // Nor does one without the key its script adds back last, whatever the
  // notes say: a load run from another machine leaves no note here, nor
  // does one of an earlier wizard, which kept its note in the service
  // folder that its undo removed.
  if (FDb->DumpKeyMissing(ATable)) {
    LogError("Table " + ATable + " of the store database has no primary key: its load script did not complete; "
             "it is emptied and loaded again");
    EmptyHalfLoadedTable(ATable);
    return false;
  }
  const Variant count = FDb->ExecuteScalar("SELECT COUNT(*) FROM [{0}]", std::vector<Variant>{Variant(ATable)});
  return !count.IsClear() && count.ToInt64() > 0;
}

bool TStoreDatabaseLoad::CentralKnowsTable(TQENServerMethodsClient& AProxy, const std::string& ATable) {
  try {
    AProxy.GL_GetSchema(ATable);
    return true;
  } catch (const ERemoteServerError& e) {
    if (!IsUnknownTableAnswer(e)) throw;
    if (Logger)
      Logger->Log("Table " + ATable + " skipped: the central server does not know it: " + e.Message(), llNormal);
    return false;
  }
}

Variant TStoreDatabaseLoad::RequestScript(TQENServerMethodsClient& AProxy, const std::string& ATable) {
  return AProxy.GL_GetDumpTableByDriver(DriverName(FParams.Driver), FParams.StoreID, ATable, !TableExistedBefore(ATable), true);
}

Bytes TStoreDatabaseLoad::FirstEntry(const Variant& APacket, const std::string& ATable) {
  if (!APacket.IsBytes())
    throw EExplainedError("El Motor de Sincronización no devolvió un archivo ZIP para la tabla " + ATable + ".\r\n" +
                              "Verifique que su versión corresponda a la de este instalador.",
                          "The central server's answer for table " + ATable + " is not a byte array");
  TZipFileEx zip;
  zip.Open(APacket.AsBytes().data(), APacket.AsBytes().size());
  if (zip.FileCount() < 1)
    throw EExplainedError("El archivo ZIP de la tabla " + ATable + " no tiene ningún archivo.\r\n" +
                              "Verifique que la tabla tenga datos en el Motor de Sincronización.",
                          "The load script archive of table " + ATable + " is empty");
  return zip.Read(0);
}

void TStoreDatabaseLoad::FetchScript(TQENServerMethodsClient& AProxy, const std::string& ATable,
                                     const std::string& AFileName, int64_t ATotal, const fs::path& ALocal) {
  const std::string remote = "packets\\" + std::to_string(FParams.StoreID) + "\\" + AFileName;
  TFileStream file(ALocal.string(), fmCreate);
  int64_t size = 0;
  while (size < ATotal) {
    CheckCancel();
    FView.SetDetail("Entidad: " + ATable + ". Descargando script de carga... " + std::to_string(size * 100 / ATotal) +
                    "%");
    Variant answer = AProxy.GL_GetFileChunk(remote, size, FParams.PieceSize, true);
    Bytes piece;
    try {
      piece = CheckedFileChunk(std::move(answer), remote, size, FParams.PieceSize);
    } catch (const std::exception& e) {
      throw EBadPiece("El Motor de Sincronización envió mal una parte del script de carga de la tabla " + ATable +
                          ".\r\nSe pedirá de nuevo; si vuelve a pasar, revise el registro del servicio.",
                      e.what());
    }
    file.WriteBuffer(piece.data(), static_cast<int64_t>(piece.size()));
    size += static_cast<int64_t>(piece.size());
  }
}

void TStoreDatabaseLoad::UnpackScript(const std::string& ATable, const fs::path& AArchive,
                                      const std::string& AFileName, const std::string& ASqlName,
                                      const fs::path& ASqlFile) {
  {
    // Only the script is taken out of the archive: its other entries, if
    // any, would land among the program's own files.
    TZipFileEx zip;
    zip.Open(AArchive.string());
    const std::vector<std::string> names = zip.FileNames();
    int index = -1;
    for (size_t i = 0; i < names.size() && index < 0; ++i)
      if (SameText(names[i], ASqlName)) index = static_cast<int>(i);
    if (index < 0)
      throw EExplainedError("El archivo " + AFileName + " de la tabla " + ATable + " no contiene " + ASqlName +
                                ".\r\nVerifique que la versión del Motor de Sincronización corresponda a la de este "
                                "instalador.",
                            "The archive " + AFileName + " of table " + ATable + " holds no entry " + ASqlName);
    zip.ExtractAt(index, ASqlFile.string());
  }
  fs::remove(AArchive);
}

void TStoreDatabaseLoad::RunScript(const std::string& ATable, TStream& AScript) {
  // On the disk before the first statement: a script cut off anywhere
  // (killed, the power lost, the connection lost and the table not put
  // back) leaves its table noted. A script that runs as one transaction
  // leaves nothing when it is cut off, and needs no note.
  if (FNoteTables) InStage(NoteStartStage(FNotes->File()), [&] { FNotes->Add(ATable); });
  try {
    // A cancel stops the script between its statements, and ends a
    // statement the server holds.
    const db::CancelScope cancel(FParams.Cancel);
    FDb->ExecuteDumpScript(AScript);
    // A script that ends without the key it dropped leaves a table the store
    // service must not run on; it is put back as after any failed script.
    if (FDb->DumpKeyMissing(ATable))
      throw EExplainedError("El script de carga de la tabla " + ATable +
                                " terminó sin devolverle su llave primaria (UUID).\r\nVerifique que la versión del "
                                "Motor de Sincronización corresponda a la de este instalador.",
                            "The load script of table " + ATable + " ended without adding back its primary key");
  } catch (const EAbort&) {
    // The session a cancel ended is good only for closing: the table stays
    // noted, and the next load empties it.
    throw;
  } catch (const std::exception&) {
    try {
      EmptyHalfLoadedTable(ATable);
    } catch (const std::exception& cleanup) {
      // The table stays noted: the next attempt empties it.
      LogError("Emptying table " + ATable + " after its load script failed: " + cleanup.what());
    }
    throw;
  }
  if (FNoteTables) InStage(NoteEndStage(FNotes->File()), [&] { FNotes->Remove(ATable); });
  if (SameText(FEarlierPending, ATable)) ForgetEarlierNote();
}

void TStoreDatabaseLoad::EmptyHalfLoadedTable(const std::string& ATable) {
  if (!FDb->ExistsTable(ATable)) return;
  if (!TableExistedBefore(ATable)) {
    // Made by this run: the next attempt asks for its create statement again.
    FDb->Execute("DROP TABLE [{0}]", std::vector<Variant>{Variant(ATable)});
    return;
  }
  FDb->ResetDumpTable(ATable);
}

bool TStoreDatabaseLoad::TableExistedBefore(const std::string& ATable) const {
  return ContainsText(FTableNames, ATable);
}

bool TStoreDatabaseLoad::NotedAsStarted(const std::string& ATable) const {
  return (FNotes && FNotes->Holds(ATable)) || SameText(FEarlierPending, ATable);
}

fs::path TStoreDatabaseLoad::EarlierNoteFile() const {
  return fs::path(FParams.ServiceFolder) / (FParams.DatabaseName + ".pending-table");
}

void TStoreDatabaseLoad::ReadEarlierNote() {
  if (const std::optional<std::string> text = ReadEarlierServiceNote(EarlierNoteFile())) FEarlierPending = Trim(*text);
}

void TStoreDatabaseLoad::ForgetEarlierNote() noexcept {
  FEarlierPending.clear();
  std::error_code ec;
  fs::remove(EarlierNoteFile(), ec);
  if (ec) LogError("Removing the store load's note \"" + EarlierNoteFile().string() + "\": " + ec.message());
}

// ---- Central server

void TStoreDatabaseLoad::OpenCentral() {
  FCentral->Params().SetValue("CommunicationTimeout", std::to_string(FParams.CallTimeoutMs));
  if (!FCentral->Connected()) FCentral->Open();
}

void TStoreDatabaseLoad::CloseCentral() noexcept {
  if (!FCentral) return;
  try {
    FCentral->Close();
  } catch (...) {
    // A connection that cannot even close is replaced by the next open.
  }
}

void TStoreDatabaseLoad::RegisterStore() {
  try {
    OpenCentral();
    CentralCloser closer([this] { CloseCentral(); });
    TQENServerMethodsClient proxy(FCentral->DBXConnection());
    proxy.POS_RegisterStore(FParams.StoreID, FParams.Register);
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    const TExplained why = Explain(e, FParams, FConnection.get(), kCentralUnexplained);
    LogError("Registering store " + std::to_string(FParams.StoreID) + " with the central server: " + why.Details);
    throw EExplainedError("No se pudo registrar la tienda " + std::to_string(FParams.StoreID) +
                              " en el servidor central.\r\n" + why.Text,
                          why.Details);
  }
}

const std::vector<std::string>& TStoreDatabaseLoad::EntityTables() {
  static const std::vector<std::string> tables = {
      "Address", "Beneficiary", "CategoryBranch", "CategoryBranchCFDiItem", "CFDiConcept", "CFDiCurrency",
      "CFDiDelivery", "CFDiDocument", "CFDiFile", "CFDiItem", "CFDiKey", "CFDiLog", "CFDiOnAccountPayment",
      "CFDiPAC", "CFDiQueue", "CFDiRelation", "CFDiTax", "CFDiTaxRegime", "CFDiTenderType", "CFDiUnit",
      "City", "ConfigurationGlobalOption", "ConfigurationStoreOption", "ConfigurationUserOption",
      "ConfigurationOptionDefinition", "ConfigurationWorkstationOption", "Country", "County",
      "CreditCardPrefix", "Currency", "CurrencyCFDiCurrency", "Customer", "CustomerCategoryBranch",
      "CustomerPicture", "CustomerStatus", "DailyCloseOut", "DeliveryMan", "DocumentConcept",
      "DocumentConceptCFDiConcept", "DocumentDetailLog", "DocumentStatus", "DocumentType", "Drugstore_Doctor",
      "Drugstore_Prescription", "Drugstore_PrescriptionDetail", "Employee", "EventLog", "FixedCategory",
      "FixedCategoryIndex", "FlightInfo", "FlightNumber", "Folio", "InventoryDocument",
      "InventoryDocumentDetail", "InventoryDocumentOrder", "InventoryDocumentOrderDetail", "InventoryOnHand",
      "InventoryOnHandDetail", "InventoryOnHandUnitDetail", "InventoryOnHandUnitDetailCompare", "Item",
      "ItemBarcode", "ItemCFDiItem", "ItemCombination", "ItemKit", "ItemKitDetail", "ItemOption",
      "ItemPicture", "ItemStatus", "ItemType", "ItemUnitConversion", "Label", "LayawayDocument",
      "LayawayDocumentDetail", "LayawayInventoryDocument", "LDILog", "LDIProduct", "LDITransactionType",
      "Manufacturer", "MedianetLog", "Menu", "MITLog", "MobileSession", "Neighborhood", "Offer",
      "OfferApplicationType", "OfferCoupon", "OfferCustomer", "OfferItem", "OfferItemCategoryBranch",
      "OfferItemFixedCategory", "OfferItemStoreQuantity", "OfferStore", "OfferVolume", "OperationOnHold",
      "OperationOnHoldDetail", "Option", "OptionDetail", "OptionList", "OptionListDetail", "OnAccountCharge",
      "OnAccountPayment", "PaperlessDocument", "PaperlessLog", "ParcelService", "PaymentReference", "Period",
      "PermissionDefinition", "Person", "PhysicalInventory", "PhysicalInventoryUpload",
      "PhysicalInventoryUploadDetail", "PurchaseDocument", "PurchaseDocumentDetail", "PrepaidBarcode",
      "PrepaidFolio", "PrepaidService", "PrepaidServiceDetail", "PrepaidTransaction", "Presentation",
      "PriceList", "PriceListDetail", "PuntosNetLog", "Register", "RegisterActivity",
      "RegisterActivityDenomination", "RegisterCloseOut", "RegisterCloseOutDetail",
      "RegisterCloseOutDetailDenomination", "Report", "Reason", "RinkTime", "RinkTimePause", "RolePermission",
      "S2CreditLog", "SaleDispatch", "SaleDispatchDetail", "SaleDocument", "SaleDocumentDetail",
      "SaleDocumentDetailExtendedWarranty", "SaleDocumentDetailOffer", "SaleDocumentPayment", "SIPLog",
      "SIPTenderType", "SlideShow", "SlideShowDetail", "State", "Store", "StoreAffiliate", "StoreCredit",
      "StoreCreditPayment", "StoreCreditUsed", "StoreCurrency", "StoreGroupDetail", "StoreItem", "Trov",
      "TaskByUser", "TaskByUserDetail", "TaskByUserDetailResponse", "TaxCodeAllowDuplicate", "TaxCodeType",
      "TaxRegime", "TaxRegimeCFDiTaxRegime", "TenderType", "TenderTypeCFDiTenderType",
      "TenderTypeDenomination", "TenderTypeGroup", "TimeClock", "TimeClockCloseOut", "Unit", "UnitCFDiUnit",
      "UnitConversion", "User", "UserRole", "Vendor", "VirtualWallet", "VirtualWalletPaymentDiscount",
      "Warehouse", "Withdrawal", "WorkstationTenderType", "ZipCode"
  };
  return tables;
}

}  // namespace qen
