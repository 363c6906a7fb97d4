#include "wizard/installation/DistDownloadError.h"

#include <algorithm>
#include <vector>

#include "common/ControlCharacters.h"
#include "common/Util.h"

namespace qen {

namespace {

using http::HttpErrorKind;

// Names come from the server: a control character in one is shown escaped.
std::string Quoted(const std::string& text) { return "\"" + VisibleName(text) + "\""; }

std::string WhatFailed(const TDistFailure& f) {
  switch (f.Step) {
    case TDistStep::Settings:
      return "No se pudieron leer el usuario y la contraseña del servidor de distribución.";
    case TDistStep::MissingSettings:
      return "No se pueden descargar los archivos de distribución: faltan el usuario, la contraseña o la clave de "
             "cifrado del servidor de distribución.";
    case TDistStep::FileList:
    case TDistStep::ListContent:
      return "No se pudo descargar la lista de archivos " + Quoted(f.FileName) + " del servidor de distribución.";
    case TDistStep::Archive:
      return "No se pudo descargar el archivo " + Quoted(f.FileName) + " del servidor de distribución.";
    case TDistStep::Unpack:
      return "No se pudo descomprimir el archivo " + Quoted(f.FileName) + " descargado del servidor de distribución.";
  }
  return "No se pudo completar la descarga.";
}

const char* const kCheckNetwork = "Verifique la conexión a la red de este equipo e intente de nuevo.";
const char* const kTellServerOwner =
    "Intente de nuevo; si se repite, avise al responsable del servidor de distribución.";

// The reason in plain words and what to check, for an answer of the server.
std::vector<std::string> StatusReason(const TDistFailure& f) {
  const std::string code = "(HTTP " + std::to_string(f.Status) + ")";
  if (f.Status == 401 || f.Status == 403 || f.Status == 407)
    return {"El servidor rechazó el usuario o la contraseña " + code + ".",
            "Verifique el usuario y la contraseña del servidor de distribución en el archivo de configuración "
            "del instalador."};
  if (f.Status == 404 || f.Status == 410)
    return {"El servidor no tiene ese archivo " + code + ".",
            "Verifique que la versión " + Quoted(f.VersionFolder) +
                " exista en el servidor de distribución y que la dirección del servidor sea correcta."};
  if (f.Status >= 500)
    return {"El servidor de distribución tuvo un error interno " + code + ".", kTellServerOwner};
  return {"El servidor rechazó la solicitud " + code + ".",
          "Verifique la dirección del servidor y la versión " + Quoted(f.VersionFolder) + "."};
}

// A size as the technician reads it: in whole megabytes from 1 MB on, in
// whole kilobytes below that and in bytes below 1 KB (MiB and KiB, as file
// managers count them), rounded up or down; and the bytes it stands for, so
// that sums of shown figures add up.
struct TShownSize {
  uint64_t Count;
  uint64_t Unit;  // bytes per counted unit
  std::string Text() const {
    const char* unit = Unit > 1024 ? " MB" : Unit > 1 ? " KB" : Count == 1 ? " byte" : " bytes";
    return std::to_string(Count) + unit;
  }
  uint64_t Bytes() const { return Count * Unit; }
};

TShownSize ShownSize(uint64_t bytes, bool roundUp, uint64_t unit = 0) {
  if (unit == 0) unit = bytes >= (1u << 20) ? 1u << 20 : bytes >= 1024 ? 1024 : 1;
  return {bytes / unit + (roundUp && bytes % unit != 0), unit};
}

const char* const kControlCharacterName =
    ", un nombre con caracteres de control (saltos de línea, tabuladores u otros), que ningún nombre de archivo puede "
    "tener.";

// The archive's names, not the disk: which name and why it cannot be made.
std::vector<std::string> BadNameReason(const TUnpackableName& n) {
  const std::string fix = "Avise al responsable del servidor de distribución para que corrija el archivo.";
  const std::string entry = Quoted(n.Entry);
  switch (n.Problem) {
    case EZipEntryName::TProblem::FileAndFolder:
      return {"El archivo contiene " + entry + " como archivo y también como carpeta, y no puede tener ambos.", fix};
    case EZipEntryName::TProblem::ControlCharacter:
      return {"El archivo contiene " + entry + kControlCharacterName, fix};
    case EZipEntryName::TProblem::TooLong:
      break;
  }
  return {"El archivo contiene " + entry + ", un nombre más largo de lo que admite el sistema de archivos de este equipo.",
          fix};
}

std::vector<std::string> Reason(const TDistFailure& f) {
  // The disk, not the archive.
  if (f.Step == TDistStep::Unpack && f.NoSpace) return DiskShortageText("descomprimir", f.FileName, *f.NoSpace);
  if (f.Step == TDistStep::Unpack && f.BadName) return BadNameReason(*f.BadName);
  if (f.Step == TDistStep::ListContent && f.BadName)
    return {"La lista nombra el archivo " + Quoted(f.BadName->Entry) + kControlCharacterName,
            "Avise al responsable del servidor de distribución para que corrija la lista."};
  if (!f.Advice.empty()) return {f.Advice};
  switch (f.Step) {
    case TDistStep::MissingSettings:
      break;
    case TDistStep::Settings:
      return {"Verifique la clave de cifrado y los valores cifrados del usuario y la contraseña "
              "(DistServerUserName, DistServerPassword) en el archivo de configuración del instalador."};
    case TDistStep::ListContent:
      return {"La lista que envió el servidor está dañada o no tiene el formato esperado.", kTellServerOwner};
    case TDistStep::Unpack:
      if (f.Kind == HttpErrorKind::Write) break;  // the disk, not the archive
      return {"El archivo descargado está dañado o no es un archivo ZIP válido.", kTellServerOwner};
    case TDistStep::FileList:
    case TDistStep::Archive:
      break;
  }
  switch (f.Kind) {
    case HttpErrorKind::Status:
      return StatusReason(f);
    case HttpErrorKind::Address:
      return {"La dirección del servidor no es válida: debe empezar con https://.",
              "Verifique la dirección del servidor de distribución en el archivo de configuración del instalador."};
    case HttpErrorKind::Connect:
      return {"No se pudo conectar con el servidor.",
              "Verifique la dirección del servidor, la conexión a la red de este equipo y que el servidor esté "
              "encendido y accesible."};
    case HttpErrorKind::Tls:
      return {"No se pudo establecer una conexión segura (HTTPS) con el servidor.",
              "Verifique que la dirección sea la del servidor de distribución y que éste acepte conexiones "
              "HTTPS."};
    case HttpErrorKind::Certificate:
      return {"El certificado del servidor no es de confianza para este equipo.",
              "Verifique que la dirección sea la del servidor de distribución y que el archivo de autoridades "
              "de certificación de la configuración (DistServerCAFile) sea el correcto."};
    case HttpErrorKind::Timeout:
      return {"El servidor dejó de responder.", kCheckNetwork};
    case HttpErrorKind::Interrupted:
      return {"La descarga se interrumpió antes de terminar.", kCheckNetwork};
    case HttpErrorKind::Write:
      return {"No se pudo guardar el archivo en este equipo.",
              "Verifique que haya espacio libre en el disco y permiso de escritura en la carpeta temporal."};
    case HttpErrorKind::Aborted:
      return {"La descarga se canceló."};
    case HttpErrorKind::TooLarge:
      return {"El servidor envió una respuesta más grande de lo permitido.", kTellServerOwner};
    case HttpErrorKind::Other:
      break;
  }
  return {"El servidor no respondió como se esperaba.",
          "Verifique la dirección del servidor y la conexión a la red de este equipo; el detalle técnico "
          "indica la causa."};
}

}  // namespace

// Where, how much is needed and how much to free (the figures as shown, so
// that they add up for the reader).
std::vector<std::string> DiskShortageText(const std::string& AAction, const std::string& AFileName,
                                          const TDiskShortage& AShortage) {
  const TShownSize needed = ShownSize(AShortage.Needed, true);
  const std::string what = "No hay espacio suficiente en el disco para " + AAction + " " + Quoted(AFileName) + " en " +
                           Quoted(AShortage.Folder) + ": se necesitan " + needed.Text();
  if (!AShortage.Free)
    return {what + " y el disco se llenó antes de terminar.", "Libere espacio en ese disco e intente de nuevo."};
  const TShownSize free = ShownSize(*AShortage.Free, false);
  // What to free is the difference of the figures shown, in the unit of
  // the need.
  const TShownSize missing =
      ShownSize(needed.Bytes() - std::min(free.Bytes(), needed.Bytes()), true, needed.Unit);
  return {what + " y hay " + free.Text() + " libres.",
          "Libere al menos " + missing.Text() + " en ese disco e intente de nuevo."};
}

std::string DistFailureText(const TDistFailure& AFailure) {
  std::vector<std::string> lines{WhatFailed(AFailure)};
  for (std::string& line : Reason(AFailure)) lines.push_back(std::move(line));
  if (!AFailure.Url.empty()) lines.push_back("Dirección: " + AFailure.Url);
  return TUtil::ConcatLn(lines);
}

EDistDownloadError::EDistDownloadError(const TDistFailure& AFailure, std::string ADetails)
    : EExplainedError(DistFailureText(AFailure), std::move(ADetails)), FFailure(AFailure) {}

}  // namespace qen
