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

[[noreturn]] void refuse_path(const char *path) {
  std::fprintf(stderr,
               "VADIZOZO: Pfad zu lang (%zu Zeichen, hoechstens %zu): %s\n",
               std::strlen(path), filename_size - 1, path);
  std::exit(exit_no_image);
}

int usage_error() {
  for (const char *text : usage_texts) std::fputs(text, stderr);
  return exit_no_image;
}

int read_error(const char *what, int err) {
  std::fprintf(stderr, "VADIZOZO: %s: %s: %s\n", filename, what, std::strerror(err));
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

int too_long_error(const struct stat &st) {
  if (S_ISREG(st.st_mode))
    std::fprintf(stderr,
                 "VADIZOZO: %s: %lld Bytes, hoechstens %zu werden bearbeitet;"
                 " die Datei bleibt unveraendert.\n",
                 filename, static_cast<long long>(st.st_size), image_max);
  else
    std::fprintf(stderr,
                 "VADIZOZO: %s: mehr als %zu Bytes; die Datei bleibt"
                 " unveraendert.\n",
                 filename, image_max);
  return exit_no_image;
}

int write_all(int fd, const unsigned char *data, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = pwrite(fd, data + done, n - done, static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return errno;
    if (w == 0) return EIO;
    done += static_cast<std::size_t>(w);
  }
  return 0;
}

int fsync_dir(const char *dir) {
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = fsync(fd) != 0 ? errno : 0;
  close(fd);
  return err;
}

// Failures of the rename path that only mean it cannot be used here (no
// room for a new file in the directory, the owner cannot be given back);
// the file is then overwritten in place instead.
bool rename_impossible(int err) { return err == EACCES || err == EPERM; }

// A new file beside the old one, filled, made the user's and flushed, then
// renamed over it: the old contents stay whole until the rename.
int replace_by_rename(const char *target, const struct stat &st,
                      const unsigned char *data, std::size_t n) {
  char dir[PATH_MAX];
  char temp[PATH_MAX + 16];
  const char *slash = std::strrchr(target, '/');
  std::size_t dir_len = slash ? static_cast<std::size_t>(slash - target) : 0;
  std::snprintf(dir, sizeof dir, "%.*s", static_cast<int>(dir_len), target);
  if (dir_len == 0) std::snprintf(dir, sizeof dir, "/");
  int w = std::snprintf(temp, sizeof temp, "%s/.%s.XXXXXX",
                        dir_len ? dir : "", slash ? slash + 1 : target);
  if (w < 0 || static_cast<std::size_t>(w) >= sizeof temp) return ENAMETOOLONG;

  int fd = mkstemp(temp);
  if (fd < 0) return errno;
  int err = write_all(fd, data, n);
  struct stat ts {};
  if (!err && fstat(fd, &ts) != 0) err = errno;
  if (!err && (ts.st_uid != st.st_uid || ts.st_gid != st.st_gid) &&
      fchown(fd, st.st_uid, st.st_gid) != 0)
    err = errno;
  if (!err && fchmod(fd, st.st_mode & 07777) != 0) err = errno;
  if (!err && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && !err) err = errno;
  if (!err && rename(temp, target) != 0) err = errno;
  if (err) {
    unlink(temp);
    return err;
  }
  return fsync_dir(dir);
}

// Used where a rename would change the file's identity (several hard links)
// or cannot be done. Not truncated first; the old bytes are read before they
// are overwritten, so a write that fails half way can be undone.
int overwrite_in_place(const char *target, const struct stat &st,
                       const unsigned char *data, std::size_t n) {
  int fd = open(target, O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = open(target, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  unsigned char old[image_max];
  ssize_t old_n = st.st_size <= static_cast<off_t>(image_max)
                      ? pread(fd, old, sizeof old, 0)
                      : -1;
  int err = write_all(fd, data, n);
  if (err && old_n >= 0) {
    write_all(fd, old, static_cast<std::size_t>(old_n));
    fsync(fd);
  }
  if (!err && st.st_size != static_cast<off_t>(n) &&
      ftruncate(fd, static_cast<off_t>(n)) != 0)
    err = errno;
  if (!err && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && !err) err = errno;
  return err;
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
// long for the buffer leaves voxam_bin and len as they were.
int read_image() {
  voxam = std::fopen(filename, "rb");
  if (!voxam) return usage_error();
  static unsigned char bytes[image_max];
  struct stat st {};
  int status = 0;
  std::size_t n = 0;
  if (fstat(fileno(voxam), &st) != 0) {
    status = read_error("fstat", errno);
  } else if (S_ISDIR(st.st_mode)) {
    status = usage_error();
  } else {
    errno = 0;
    n = std::fread(bytes, 1, image_max, voxam);
    if (std::ferror(voxam))
      status = read_error("Lesefehler", errno ? errno : EIO);
    else if (n == image_max && std::fgetc(voxam) != EOF)
      status = too_long_error(st);
  }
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

int replace_file(const char *path, const unsigned char *data, std::size_t n) {
  char target[PATH_MAX];
  if (!realpath(path, target)) return errno;
  struct stat st {};
  if (stat(target, &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (access(target, W_OK) != 0) return errno;
  if (st.st_nlink == 1) {
    int err = replace_by_rename(target, st, data, n);
    if (!rename_impossible(err)) return err;
  }
  return overwrite_in_place(target, st, data, n);
}

bool save_image() {
  int err = replace_file(filename, voxam_bin.data(),
                         static_cast<std::size_t>(len));
  if (err) {
    std::fprintf(stderr,
                 "VADIZOZO: %s: Speichern fehlgeschlagen: %s\n"
                 " Die Datei ist unveraendert.\n",
                 filename, std::strerror(err));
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
