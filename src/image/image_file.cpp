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

#include "console/shown_text.hpp"
#include "image/save.hpp"
#include "image/settings.hpp"

inline namespace vz {
void (*refused_save_hook)() = nullptr;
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
// each place with the system's reason (or "link": a link not taken).
struct Tried {
  char path[filename_size];
  int err;
};
constexpr int link_not_taken = -1;
Tried tried[2];
int tried_count = 0;

void note_tried(const char *path, int err) {
  if (tried_count == static_cast<int>(std::size(tried))) return;
  std::snprintf(tried[tried_count].path, filename_size, "%s", path);
  tried[tried_count++].err = err;
}

int usage_error() {
  for (const char *text : usage_texts) std::fputs(text, stderr);
  return exit_no_image;
}

// Each place tried and why it failed, then the four usage lines.
int open_error(int err) {
  if (filename[0]) {
    tried_count = 0;
    note_tried(filename, err);
  }
  for (int k = 0; k < tried_count; ++k) {
    const int e = tried[k].err;
    std::fprintf(stderr, "VADIZOZO: %s: %s\n", shown(tried[k].path),
                 e == link_not_taken ? "symbolischer Verweis, im aktuellen Verzeichnis"
                                       " nicht genommen"
                                     : std::strerror(e));
  }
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

// VOXAM.COM in `dir` (empty, or ending in '/'): the exact name first, else
// the first name in byte order that differs from it only in letter case.
// In the current directory a symbolic link is not taken: a link planted
// there must not steer a save to another file.
bool join(char (&out)[filename_size], const char *dir, const char *name) {
  return std::strlen(dir) + std::strlen(name) < filename_size &&
         std::snprintf(out, filename_size, "%s%s", dir, name) > 0;
}

bool find_in(const char *dir, bool current, char (&out)[filename_size]) {
  char exact[filename_size];
  if (!join(exact, dir, image_name)) return false;
  struct stat st {};
  int err = lstat(exact, &st) == 0 ? 0 : errno;
  if (!err && current && S_ISLNK(st.st_mode)) err = link_not_taken;
  char best[256] = {};
  if (err && (!current || err != link_not_taken)) {
    if (DIR *d = opendir(*dir ? dir : ".")) {
      while (const dirent *e = readdir(d)) {
        char path[filename_size];
        if (strcasecmp(e->d_name, image_name) != 0 || std::strcmp(e->d_name, image_name) == 0 ||
            !join(path, dir, e->d_name) ||
            (current && (lstat(path, &st) != 0 || S_ISLNK(st.st_mode))))
          continue;
        if (!best[0] || std::strcmp(e->d_name, best) < 0)
          std::snprintf(best, sizeof best, "%s", e->d_name);
      }
      closedir(d);
    }
  }
  if ((!err || best[0]) && join(out, dir, err ? best : image_name)) return true;
  note_tried(exact, err);
  return false;
}

}  // namespace

void locate_image(const char *arg, const char *argv0) {
  tried_count = 0;
  filename[0] = '\0';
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
  if (!filename[0]) return open_error(0);
  int fd = open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return open_error(errno);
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

bool save_image(bool say_saved) {
  const SaveOutcome o = replace_image(filename, voxam_bin.data(),
                                      static_cast<std::size_t>(len));
  if (o.result != SaveResult::saved) {
    report(o);
    if (o.result == SaveResult::changed && refused_save_hook) refused_save_hook();
    return false;
  }
  if (say_saved) std::fputs(saved_text, stdout);
  return true;
}

int end_run(bool save) {
  if (save) {
    encode_settings();
    if (!save_image()) return exit_save_failed;
  }
  std::printf("VoxAm Konfiguration [ %s ] abgeschlossen\n\n", shown(edited_path()));
  std::fflush(stdout);
  return exit_ok;
}
