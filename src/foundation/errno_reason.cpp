/*
 * Maps an errno value to the German reason the user reads. Codes with the same meaning share one
 * text: ENOSPC with EDQUOT, and EACCES with EPERM.
 */
#include "foundation/errno_reason.h"

#include <cerrno>
#include <cstring>

namespace mrw {

std::string ErrnoReason(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return "Datenträger voll";
    case EFBIG:
      return "Datei zu groß";
    case EACCES:
    case EPERM:
      return "keine Berechtigung";
    case EROFS:
      return "keine Schreibberechtigung (schreibgeschützter Datenträger)";
    case ENOENT:
      return "nicht vorhanden";
    case ENAMETOOLONG:
      return "Name zu lang";
    case ELOOP:
      return "Verknüpfung wird nicht verfolgt";
    case EIO:
      return "Ein-/Ausgabefehler des Datenträgers";
    case ENOTDIR:
      return "kein Ordner";
    case EISDIR:
      return "ein Ordner, keine Datei";
    case ENXIO:  // a FIFO without a reader, a socket or a device under the name
      return "keine gewöhnliche Datei";
    default:
      // Any other code gets strerror's text, in whatever wording and language the C library gives
      // it.
      return std::strerror(error);
  }
}

}  // namespace mrw
