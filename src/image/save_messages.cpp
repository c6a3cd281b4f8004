/*
 * Turns the outcome of a save into German messages on standard error. The result picks one
 * message; a lock conflict goes on to a helper that words it by what is known of the holder. A
 * leftover temporary file is reported separately, after that message, whatever the result was. A
 * second, silent function sorts the same results by whether the edits still need a way into the
 * file.
 */
#include "image/save_messages.hpp"

#include <cstdio>
#include <cstring>

#include "base/shown_text.hpp"
#include "image/disk_image.hpp"
#include "image/image_lookup.hpp"

namespace {

// Who held the lock, as far as the system shows it; another VADIZOZO only
// where the holder is one. On FUSE it may be the directory's lock, which
// a save of another file there holds: the file itself is then not locked.
void report_in_use(const char *name, const LockHolder &h) {
  // This is the configured bound, not a measured time; dividing by 1000.0 keeps fractions, so 5000
  // prints as 5 and 1500 as 1.5.
  const double waited = save_wait_ms / 1000.0;
  const char *what = h.of_directory ? "Das Verzeichnis der Datei" : "Die Datei";
  // The narrowest case must come first: the next test would also match a directory lock and
  // wrongly say that the file itself is being saved. A pid of 0 means no known holder and falls
  // through to the last branch.
  if (h.pid && h.ours && h.of_directory)
    std::fprintf(stderr, "VADIZOZO: %s: Ein anderer VADIZOZO speichert gerade im Verzeichnis"
                         " der Datei (PID %d, gewartet: %g s).\n", name, h.pid, waited);
  else if (h.pid && h.ours)
    std::fprintf(stderr, "VADIZOZO: %s: Die Datei wird gerade von einem anderen VADIZOZO"
                         " gespeichert (PID %d, gewartet: %g s).\n", name, h.pid, waited);
  else if (h.pid) {
    char comm[4 * sizeof h.comm];
    shown_text(h.comm, comm);  // a command name is anyone's to choose
    std::fprintf(stderr, "VADIZOZO: %s: %s ist gesperrt von PID %d (%s), gewartet: %g s.\n",
                 name, what, h.pid, comm, waited);
  }
  else
    std::fprintf(stderr, "VADIZOZO: %s: %s ist gesperrt, gewartet: %g s.\n", name, what, waited);
  std::fputs(" Die Datei bleibt, wie sie ist; nichts wurde gespeichert (--wait SEKUNDEN wartet"
             " laenger).\n", stderr);
}

}  // namespace

void report_save(const SaveOutcome &o) {
  const char *name = shown(disk_mode() ? disk_place() : filename);  // IMAGE::PATH inside one
  // Used only for unchanged, unconfirmed and unknown; in the other messages the result is itself
  // the reason.
  const char *why = std::strerror(o.err);
  // There is no default, so a compiler that checks enum switches can point out a new SaveResult
  // without a message here.
  switch (o.result) {
    case SaveResult::saved: break;
    case SaveResult::unchanged:
      std::fprintf(stderr, "VADIZOZO: %s: Speichern fehlgeschlagen: %s\n"
                           " Die Datei ist unveraendert.\n", name, why);
      break;
    case SaveResult::unconfirmed:
      std::fprintf(stderr, "VADIZOZO: %s: Speichern nicht bestaetigt: %s\n"
                           " Die neuen Daten stehen in der Datei, sind aber vielleicht"
                           " noch nicht auf dem Datentraeger.\n", name, why);
      break;
    case SaveResult::unknown:
      std::fprintf(stderr, "VADIZOZO: %s: Speichern fehlgeschlagen: %s\n"
                           " Der Zustand der Datei ist unbekannt (alte Daten, neue oder"
                           " ein Gemisch); bitte pruefen.\n", name, why);
      break;
    case SaveResult::changed:
      std::fprintf(stderr, "VADIZOZO: %s: Die Datei wurde seit dem Start veraendert"
                           " (Inhalt, Art oder Ort).\n Sie bleibt, wie sie ist; nichts"
                           " wurde gespeichert.\n", name);
      break;
    case SaveResult::in_use: report_in_use(name, o.holder); break;
    case SaveResult::nowhere:
      std::fprintf(stderr, "VADIZOZO: %s: Die Datei ist nicht mehr da, und ihr Verzeichnis"
                           " liegt nicht mehr auf dem Datentraeger von vorher (ein\n"
                           " abgezogener Stick?). Nichts wurde gespeichert und nichts"
                           " angelegt.\n", name);
      break;
  }
  // Stands outside the switch because even a successful save, otherwise silent, can leave a stray
  // file; an empty string means there is none.
  if (o.stray[0]) {
    std::fprintf(stderr, "VADIZOZO: Die Datei %s blieb zurueck und muss von Hand"
                         " entfernt werden.\n", shown(o.stray));
  }
}

// Unknown counts as not written, since old bytes or a mix may be in the file. Unconfirmed does
// not, as the new bytes are in place, nor does nowhere, where no file is left to take the edits.
bool edits_not_written(SaveResult r) {
  return r == SaveResult::changed || r == SaveResult::in_use || r == SaveResult::unchanged ||
         r == SaveResult::unknown;
}

