/*
 * Decides whether a folder or file is the running user's own, answering a Spanish reason or an
 * empty string. OpenOwnFolder opens the folder without following a link and judges the status of
 * that open descriptor with UntrustedFolder, so the folder checked is the very one held open.
 */
#include "wizard/installation/OwnFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/SysUtils.h"

namespace qen {

std::string FileModeText(mode_t AMode) {
  char text[8];
  // Keeps the permission, setuid, setgid and sticky bits and drops the file type: mode 0100644
  // gives "0644".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(AMode & 07777));
  return text;
}

std::string UntrustedFolder(const struct stat& AStat) {
  if (!S_ISDIR(AStat.st_mode)) return "no es una carpeta";
  if (AStat.st_uid != ::geteuid()) return "pertenece a otro usuario (uid " + std::to_string(AStat.st_uid) + ")";
  if ((AStat.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return "otros usuarios pueden escribir en ella (permisos " + FileModeText(AStat.st_mode) + ")";
  return {};
}

std::string UntrustedFile(const struct stat& AStat, nlink_t ANames) {
  if (S_ISLNK(AStat.st_mode)) return "es un enlace simbólico";
  if (S_ISDIR(AStat.st_mode)) return "es una carpeta";
  if (!S_ISREG(AStat.st_mode)) return "no es un archivo común";
  if (AStat.st_uid != ::geteuid()) return "pertenece a otro usuario (uid " + std::to_string(AStat.st_uid) + ")";
  if ((AStat.st_mode & 077) != 0)
    return "otros usuarios pueden leerlo o escribirlo (permisos " + FileModeText(AStat.st_mode) + ")";
  if (AStat.st_nlink != ANames) return "tiene más de un nombre (enlaces duros)";
  return {};
}

int OpenOwnFolder(const std::string& AFolder, std::string& AReason, bool AClose) {
  AReason.clear();
  const int fd = ::open(AFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat st {};
    if (error == ENOENT) return -1;
    // O_NOFOLLOW makes opening a link fail, so lstat tells a link apart from other failures; a
    // missing folder has already returned with an empty reason.
    if (::lstat(AFolder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) AReason = "es un enlace simbólico";
    else if (error == ENOTDIR) AReason = "no es una carpeta";
    else AReason = "no se pudo abrir (" + SystemText(error) + ")";
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    AReason = "no se pudo leer (" + SystemText(errno) + ")";
  } else {
    AReason = UntrustedFolder(st);
    // With AClose, an own folder that others may reach is narrowed instead of refused: 0755
    // becomes 0700, and UntrustedFolder's reason is dropped.
    if (AClose && st.st_uid == ::geteuid() && S_ISDIR(st.st_mode)) {
      AReason.clear();
      if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        AReason = "no se pudo cerrar a los demás usuarios (" + SystemText(errno) + ")";
    }
  }
  if (!AReason.empty()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace qen
