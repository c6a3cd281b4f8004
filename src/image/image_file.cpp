// Reading and writing VOXAM.COM, and the closing line. The file is open
// only while it is read at the start and while it is written on S; nothing
// keeps it open in between. Finding it is image_lookup's.
#include "image/image_file.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/shown_text.hpp"
#include "image/file_ops.hpp"
#include "image/disk_image.hpp"
#include "image/image_lookup.hpp"
#include "image/image_read.hpp"
#include "image/save.hpp"
#include "image/settings.hpp"

inline namespace vz {
void (*refused_save_hook)() = nullptr;
const char *(*closing_note_hook)() = nullptr;
}  // namespace vz

namespace {

constexpr const char *usage_texts[] = {
    "\nVoxAm 1.00 Konfiguration : Fehler beim Einlesen von VoxAm.COM\n\n",
    " Die Datei VOXAM.COM muss sich im gleichen Verzeichnis befinden, wie VADIZOZO.\n",
    " Alternativ kann beim Aufruf von VADIZOZO ein Pfad angegeben werden, z.B.\n\n",
    "  VADIZOZO C:\\MODKIT\\VOXAM.COM  (\"VOXAM.COM\" muss voll ausgeschrieben sein)\n\n",
};

constexpr char saved_text[] = "Aenderungen gespeichert.\n\n";

int usage_error() {
  for (const char *text : usage_texts) std::fputs(text, stderr);
  return exit_no_image;
}

// Each name tried and why it failed, then the four usage lines.
int open_error(int err) {
  report_names_tried(err);
  return usage_error();
}

int read_error(const char *what, int err) {
  std::fprintf(stderr, "VADIZOZO: %s: %s: %s\n", shown(filename), what, std::strerror(err));
  return exit_no_image;
}

int not_at_its_place_error() {
  std::fprintf(stderr, "VADIZOZO: %s: Die Datei wurde beim Lesen an ihrem Ort ersetzt;"
                       " die Datei bleibt unveraendert.\n", shown(filename));
  return exit_no_image;
}

int not_a_file_error() {
  std::fprintf(stderr, "VADIZOZO: %s: keine regulaere Datei (FIFO, Geraet oder Socket);"
                       " die Datei bleibt unveraendert.\n", shown(filename));
  return exit_no_image;
}

// `size` is what the read found: at least that many bytes were there.
int too_long_error(off_t size) {
  std::fprintf(stderr,
               "VADIZOZO: %s: %lld Bytes, hoechstens %zu werden bearbeitet;"
               " die Datei bleibt unveraendert.\n",
               shown(filename), static_cast<long long>(size), image_max);
  return exit_no_image;
}

// The file's type, looked at before a byte is read or the offset moved: a
// directory is no image file, and a FIFO, device or socket is refused.
int refused_type(const struct stat &st) {
  if (S_ISDIR(st.st_mode)) return open_error(EISDIR);
  return S_ISREG(st.st_mode) ? 0 : not_a_file_error();
}

// Reads the regular file at fd whole; a file longer than the buffer is
// refused with the size it had when it was read (it may have grown since
// the look at its type).
int read_whole(int fd, unsigned char (&bytes)[image_max], std::size_t &n) {
  const ReadBytes got = read_from_start(fd, bytes, image_max);
  if (got.err) return read_error("Lesefehler", got.err);
  if (got.more) {
    struct stat now {};
    const off_t seen = static_cast<off_t>(image_max) + 1;
    const bool looked = file_ops.fstat(fd, &now) == 0 && now.st_size > seen;
    return too_long_error(looked ? now.st_size : seen);
  }
  n = got.n;
  return 0;
}

// The image file, open as data only: a device, FIFO or directory at its
// name is only looked at, never opened (its type is then refused). Under
// the save's lock (--set) the locked file itself.
struct ImageFd {
  int fd;
  bool ours;     // opened here: closed after the read
  int look_err;  // its type could not be looked at
};
ImageFd open_image_file() {
  const int locked = locked_image_fd();
  if (locked >= 0) return {locked, false, 0};
  const DataFile f = open_as_data(AT_FDCWD, filename, 0);
  return {f.fd, true, f.look_err};
}

}  // namespace

// The image is read completely or not at all: a read error or a file too
// long for the buffer leaves voxam_bin and len as they were.
int read_image() {
  if (disk_mode()) return read_disk_file();
  if (!filename[0] && !image_path_given()) return open_error(0);
  const ImageFd f = open_image_file();
  if (f.fd < 0) return open_error(errno);
  static unsigned char bytes[image_max];
  std::size_t n = 0;
  struct stat st {};
  int status = 0;
  if (f.look_err) status = read_error("fstat", f.look_err);
  else if (file_ops.fstat(f.fd, &st) != 0) status = read_error("fstat", errno);
  if (!status) status = refused_type(st);
  if (!status) status = read_whole(f.fd, bytes, n);
  if (!status) {
    if (const int err = record_start(filename, st, bytes, n))
      status = err == ESTALE ? not_at_its_place_error() : read_error("realpath", err);
  }
  if (f.ours) file_ops.close(f.fd);
  if (status) return status;
  std::memcpy(voxam_bin.data(), bytes, n);
  len = static_cast<std::int16_t>(n);
  return 0;
}

void load_image() {
  if (int status = read_image()) std::exit(status);
}

bool save_image(bool say_saved) {
  const std::size_t n = static_cast<std::size_t>(len);
  const SaveOutcome o = disk_mode() ? replace_in_disk(voxam_bin.data(), n)
                                    : replace_image(filename, voxam_bin.data(), n);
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
