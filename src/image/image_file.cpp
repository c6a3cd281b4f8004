// Reading and writing VOXAM.COM. The file is open only while it is read at
// the start and while it is written on S; nothing keeps it open in between.
#include "image/image_file.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shown_text.hpp"
#include "image/save.hpp"
#include "image/settings.hpp"

inline namespace vz {
void (*refused_save_hook)() = nullptr;
const char *(*closing_note_hook)() = nullptr;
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

// Where the image was looked for, for the message when it cannot be read:
// each name tried with the system's reason, or one of the lookup's own.
struct Tried {
  char path[filename_size];
  int err;
};
constexpr int link_not_taken = -1;  // a link in the current directory
constexpr int not_regular = -2;     // a FIFO, a device or a socket
Tried tried[8];
int tried_count = 0;
bool path_given = false;  // named on the command line, even as ""

void note_tried(const char *path, int err) {
  if (tried_count == static_cast<int>(std::size(tried))) return;
  std::snprintf(tried[tried_count].path, filename_size, "%s", path);
  tried[tried_count++].err = err;
}

const char *tried_reason(int err) {
  switch (err) {
    case link_not_taken: return "symbolischer Verweis, im aktuellen Verzeichnis nicht genommen";
    case not_regular: return "keine regulaere Datei";
    default: return std::strerror(err);
  }
}

int usage_error() {
  for (const char *text : usage_texts) std::fputs(text, stderr);
  return exit_no_image;
}

// Each place tried and why it failed, then the four usage lines.
int open_error(int err) {
  if (filename[0] || path_given) {
    tried_count = 0;
    note_tried(filename, err);
  }
  for (int k = 0; k < tried_count; ++k)
    std::fprintf(stderr, "VADIZOZO: %s: %s\n", tried[k].path[0] ? shown(tried[k].path) : "\"\"",
                 tried_reason(tried[k].err));
  return usage_error();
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

namespace {

bool join(char (&out)[filename_size], const char *dir, const char *name) {
  return std::strlen(dir) + std::strlen(name) < filename_size &&
         std::snprintf(out, filename_size, "%s%s", dir, name) > 0;
}

// 0 where the lookup may take `path`: a regular file, or, except in the
// current directory, a link to one (a link planted there must not steer a
// save to another file). Otherwise why not.
int usable(const char *path, bool current) {
  struct stat st {};
  if (lstat(path, &st) != 0) return errno;
  if (S_ISLNK(st.st_mode)) {
    if (current) return link_not_taken;
    if (stat(path, &st) != 0) return errno;  // a dangling link
  }
  if (S_ISDIR(st.st_mode)) return EISDIR;
  return S_ISREG(st.st_mode) ? 0 : not_regular;
}

// The first name in byte order in `dir` that differs from VOXAM.COM only
// in letter case and may be taken; each one that may not is noted.
bool find_other_case(const char *dir, bool current, char (&out)[filename_size]) {
  DIR *d = opendir(*dir ? dir : ".");
  if (!d) return false;
  char best[256] = {};
  while (const dirent *e = readdir(d)) {
    char path[filename_size];
    if (strcasecmp(e->d_name, image_name) != 0 || std::strcmp(e->d_name, image_name) == 0 ||
        !join(path, dir, e->d_name))
      continue;
    if (const int err = usable(path, current)) note_tried(path, err);
    else if (!best[0] || std::strcmp(e->d_name, best) < 0)
      std::snprintf(best, sizeof best, "%s", e->d_name);
  }
  closedir(d);
  return best[0] && join(out, dir, best);
}

// VOXAM.COM in `dir` (empty, or ending in '/'): the exact name first, else
// another letter case; a name that cannot be taken does not end the search.
bool find_in(const char *dir, bool current, char (&out)[filename_size]) {
  char exact[filename_size];
  if (!join(exact, dir, image_name)) return false;
  const int err = usable(exact, current);
  if (!err) return join(out, dir, image_name);
  note_tried(exact, err);
  return find_other_case(dir, current, out);
}

}  // namespace

void locate_image(const char *arg, const char *argv0) {
  tried_count = 0;
  filename[0] = '\0';
  path_given = arg != nullptr;
  if (arg) {
    if (std::strlen(arg) >= filename_size) refuse_path(arg);
    std::snprintf(filename, filename_size, "%s", arg);
    return;
  }
  char own[PATH_MAX], beside[filename_size];
  own_path(own, sizeof own, argv0);
  if (!image_path_beside(own, beside)) refuse_path(own);
  beside[std::strlen(beside) - (sizeof image_name - 1)] = '\0';  // the directory
  if (find_in(beside, false, filename)) return;
  char here[PATH_MAX], there[PATH_MAX];
  const bool same_place = realpath(".", here) && realpath(*beside ? beside : ".", there) &&
                          std::strcmp(here, there) == 0;
  if (!same_place) find_in("", true, filename);
}

const char *edited_path() {
  static char path[PATH_MAX + filename_size];
  char cwd[PATH_MAX];
  if (filename[0] == '/' || !getcwd(cwd, sizeof cwd))
    std::snprintf(path, sizeof path, "%s", filename);
  else
    std::snprintf(path, sizeof path, "%s/%s", cwd, filename);
  return path;
}

// The image is read completely or not at all: a read error or a file too
// long for the buffer leaves voxam_bin and len as they were. Opened without
// blocking, so a FIFO or a device given as the file cannot hang the start.
int read_image() {
  if (!filename[0] && !path_given) return open_error(0);
  // Under the save's lock (--set) the locked file itself is read.
  const int locked = locked_image_fd();
  int fd = locked >= 0 ? fcntl(locked, F_DUPFD_CLOEXEC, 0)
                       : open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return open_error(errno);
  if (locked >= 0 && lseek(fd, 0, SEEK_SET) != 0) {
    const int err = errno;
    close(fd);
    return read_error("lseek", err);
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    return read_error("fstat", err);
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    return open_error(EISDIR);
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
  else if (int err = record_start(filename, st, bytes, n))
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

void report_save(const SaveOutcome &o) {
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
    case SaveResult::in_use:
      std::fprintf(stderr, "VADIZOZO: %s: Die Datei wird gerade von einem anderen"
                           " VADIZOZO gespeichert (laenger als %d s).\n Sie bleibt, wie sie"
                           " ist; nichts wurde gespeichert.\n", name, lock_wait_ms / 1000);
      break;
    case SaveResult::nowhere:
      std::fprintf(stderr, "VADIZOZO: %s: Die Datei ist nicht mehr da, und ihr Verzeichnis"
                           " liegt nicht mehr auf dem Datentraeger von vorher (ein\n"
                           " abgezogener Stick?). Nichts wurde gespeichert und nichts"
                           " angelegt.\n", name);
      break;
  }
  if (o.stray[0]) {
    std::fprintf(stderr, "VADIZOZO: Die Datei %s blieb zurueck und muss von Hand"
                         " entfernt werden.\n", shown(o.stray));
  }
}

// Where the edits did not reach the file and it is still there to take
// them: the way back is worth showing.
bool edits_not_written(SaveResult r) {
  return r == SaveResult::changed || r == SaveResult::in_use || r == SaveResult::unchanged ||
         r == SaveResult::unknown;
}

bool save_image(bool say_saved) {
  const SaveOutcome o = replace_image(filename, voxam_bin.data(),
                                      static_cast<std::size_t>(len));
  if (o.result != SaveResult::saved) {
    report_save(o);
    if (edits_not_written(o.result) && refused_save_hook) refused_save_hook();
    return false;
  }
  if (say_saved) std::fputs(saved_text, stdout);
  return true;
}

int end_run(bool save) {
  const char *note = "";
  if (save) {
    encode_settings();
    if (!save_image()) return exit_save_failed;
    if (closing_note_hook) note = closing_note_hook();
  }
  std::printf("VoxAm Konfiguration [ %s%s ] abgeschlossen\n\n", shown(edited_path()), note);
  std::fflush(stdout);
  return exit_ok;
}
