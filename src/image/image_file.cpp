// Reading and writing VOXAM.COM. The file is open only while it is read at
// the start and while it is written on S; nothing keeps it open in between.
#include "image/image_file.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/shown_text.hpp"
#include "image/save.hpp"
#include "image/settings.hpp"

inline namespace vz {
char filename[filename_size] = {};
std::FILE *voxam = nullptr;
}  // namespace vz

namespace {

constexpr char image_name[] = "VOXAM.COM";

constexpr const char *usage_texts[] = {
    "\nVoxAm 1.00 Konfiguration : Fehler beim Einlesen von VoxAm.COM\n\n",
    " Die Datei VOXAM.COM muss sich im gleichen Verzeichnis befinden, wie VADIZOZO.\n",
    " Alternativ kann beim Aufruf von VADIZOZO ein Pfad angegeben werden, z.B.\n\n",
    "  VADIZOZO C:\\MODKIT\\VOXAM.COM  (\"VOXAM.COM\" muss voll ausgeschrieben sein)\n\n",
};

constexpr char saved_text[] = "Aenderungen gespeichert.\n\n";
constexpr char closing_notice[] = "VADIZOZO fuer Linux-Terminals";

// A name from outside as it may be shown: controls escaped (shown_text).
const char *shown(const char *name) {
  static char text[4 * PATH_MAX];
  shown_text(name, text);
  return text;
}

[[noreturn]] void refuse_path(const char *path) {
  std::fprintf(stderr,
               "VADIZOZO: Pfad zu lang (%zu Zeichen, hoechstens %zu): %s\n",
               std::strlen(path), filename_size - 1, shown(path));
  std::exit(exit_no_image);
}

int usage_error() {
  for (const char *text : usage_texts) std::fputs(text, stderr);
  return exit_no_image;
}

int read_error(const char *what, int err) {
  std::fprintf(stderr, "VADIZOZO: %s: %s: %s\n", shown(filename), what, std::strerror(err));
  return exit_no_image;
}

// The program's own path: the system knows it even when argv[0] is a bare
// name found through PATH.
void own_path(char *out, std::size_t size, const char *argv0) {
  ssize_t n = readlink("/proc/self/exe", out, size - 1);
  if (n > 0 && static_cast<std::size_t>(n) < size - 1) {
    out[n] = '\0';
    return;
  }
  std::snprintf(out, size, "%s", argv0 ? argv0 : "");
}

int not_a_file_error() {
  std::fprintf(stderr, "VADIZOZO: %s: keine regulaere Datei (FIFO, Geraet oder Socket);"
                       " die Datei bleibt unveraendert.\n", shown(filename));
  return exit_no_image;
}

int too_long_error(const struct stat &st) {
  if (S_ISREG(st.st_mode))
    std::fprintf(stderr,
                 "VADIZOZO: %s: %lld Bytes, hoechstens %zu werden bearbeitet;"
                 " die Datei bleibt unveraendert.\n",
                 shown(filename), static_cast<long long>(st.st_size), image_max);
  else
    std::fprintf(stderr,
                 "VADIZOZO: %s: mehr als %zu Bytes; die Datei bleibt"
                 " unveraendert.\n",
                 shown(filename), image_max);
  return exit_no_image;
}

}  // namespace

bool image_path_beside(const char *own, char (&out)[filename_size]) {
  std::size_t dir_len = std::strlen(own);
  while (dir_len > 0 && own[dir_len - 1] != '/' && own[dir_len - 1] != '\\')
    --dir_len;
  out[0] = '\0';
  if (dir_len + sizeof image_name > filename_size) return false;
  std::memcpy(out, own, dir_len);
  std::memcpy(out + dir_len, image_name, sizeof image_name);
  return true;
}

void locate_image(int argc, char **argv) {
  if (argc > 1) {
    if (std::strlen(argv[1]) >= filename_size) refuse_path(argv[1]);
    std::snprintf(filename, filename_size, "%s", argv[1]);
    return;
  }
  char own[PATH_MAX];
  own_path(own, sizeof own, argc > 0 ? argv[0] : nullptr);
  if (!image_path_beside(own, filename)) refuse_path(own);
}

// The image is read completely or not at all: a read error or a file too
// long for the buffer leaves voxam_bin and len as they were. Opened without
// blocking, so a FIFO or a device given as the file cannot hang the start.
int read_image() {
  int fd = open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return usage_error();
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    return read_error("fstat", err);
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    return usage_error();
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return not_a_file_error();
  }
  voxam = fdopen(fd, "rb");
  if (!voxam) {
    int err = errno;
    close(fd);
    return read_error("fdopen", err);
  }
  static unsigned char bytes[image_max];
  int status = 0;
  errno = 0;
  std::size_t n = std::fread(bytes, 1, image_max, voxam);
  if (std::ferror(voxam))
    status = read_error("Lesefehler", errno ? errno : EIO);
  else if (n == image_max && std::fgetc(voxam) != EOF)
    status = too_long_error(st);
  else if (int err = record_start(filename, fileno(voxam), bytes, n))
    status = read_error("realpath", err);
  std::fclose(voxam);
  voxam = nullptr;
  if (status) return status;
  std::memcpy(voxam_bin.data(), bytes, n);
  len = static_cast<std::int16_t>(n);
  return 0;
}

void load_image() {
  if (int status = read_image()) std::exit(status);
}

// The three truths a failed save can tell, and the refusal.
void report(const SaveOutcome &o) {
  const char *name = shown(filename);
  const char *why = std::strerror(o.err);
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
  }
  if (o.stray[0]) {
    std::fprintf(stderr, "VADIZOZO: Die Datei %s blieb zurueck und muss von Hand"
                         " entfernt werden.\n", shown(o.stray));
  }
}

bool save_image() {
  const SaveOutcome o = replace_image(filename, voxam_bin.data(),
                                      static_cast<std::size_t>(len));
  if (o.result != SaveResult::saved) {
    report(o);
    return false;
  }
  std::fputs(saved_text, stdout);
  return true;
}

int end_run(bool save) {
  if (save) {
    encode_settings();
    if (!save_image()) return exit_save_failed;
  }
  std::printf("VoxAm Konfiguration [ %s ] abgeschlossen\n\n", closing_notice);
  std::fflush(stdout);
  return exit_ok;
}
