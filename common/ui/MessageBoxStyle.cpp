#include "common/ui/MessageBoxStyle.h"

namespace qen {

namespace {

MessageBoxButtonSpec Button(int id) {
  switch (id) {
    case IDOK: return {id, "Aceptar"};
    case IDCANCEL: return {id, "Cancelar"};
    case IDABORT: return {id, "Anular"};
    case IDRETRY: return {id, "Reintentar"};
    case IDIGNORE: return {id, "Omitir"};
    case IDYES: return {id, "Sí"};
    case IDNO: return {id, "No"};
    case IDTRYAGAIN: return {id, "Volver a intentarlo"};
    case IDCONTINUE: return {id, "Continuar"};
    default: return {id, ""};
  }
}

}  // namespace

MessageBoxLayout DecodeMessageBoxStyle(int flags) {
  MessageBoxLayout layout;
  std::vector<int> ids;
  switch (flags & 0xF) {
    case MB_OKCANCEL: ids = {IDOK, IDCANCEL}; break;
    case MB_ABORTRETRYIGNORE: ids = {IDABORT, IDRETRY, IDIGNORE}; break;
    case MB_YESNOCANCEL: ids = {IDYES, IDNO, IDCANCEL}; break;
    case MB_YESNO: ids = {IDYES, IDNO}; break;
    case MB_RETRYCANCEL: ids = {IDRETRY, IDCANCEL}; break;
    case MB_CANCELTRYCONTINUE: ids = {IDCANCEL, IDTRYAGAIN, IDCONTINUE}; break;
    default: ids = {IDOK}; break;
  }
  for (int id : ids) layout.buttons.push_back(Button(id));

  switch (flags & 0xF0) {
    case MB_ICONERROR: layout.icon = MessageBoxIcon::Error; break;
    case MB_ICONQUESTION: layout.icon = MessageBoxIcon::Question; break;
    case MB_ICONWARNING: layout.icon = MessageBoxIcon::Warning; break;
    case MB_ICONINFORMATION: layout.icon = MessageBoxIcon::Information; break;
    default: layout.icon = MessageBoxIcon::None; break;
  }

  const size_t defaultIndex = static_cast<size_t>((flags & 0xF00) >> 8);
  layout.defaultId = ids[defaultIndex < ids.size() ? defaultIndex : 0];

  for (int id : ids)
    if (id == IDCANCEL) layout.escapeId = IDCANCEL;
  if (ids.size() == 1 && ids[0] == IDOK) layout.escapeId = IDOK;
  return layout;
}

std::string MessageBoxButtonName(int id) {
  switch (id) {
    case IDOK: return "IDOK";
    case IDCANCEL: return "IDCANCEL";
    case IDABORT: return "IDABORT";
    case IDRETRY: return "IDRETRY";
    case IDIGNORE: return "IDIGNORE";
    case IDYES: return "IDYES";
    case IDNO: return "IDNO";
    case IDTRYAGAIN: return "IDTRYAGAIN";
    case IDCONTINUE: return "IDCONTINUE";
    default: return "ID" + std::to_string(id);
  }
}

}  // namespace qen
