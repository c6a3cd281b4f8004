// Finding VOXAM.COM: the path given, or the file beside the program, else
// in the current directory, each also in another letter case; and what was
// tried, for the message when nothing can be read.
#include "image/image_lookup.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/exit_codes.hpp"
#include "base/shown_text.hpp"

inline namespace vz {
char filename[filename_size] = {};
const char *(*place_in_disk_image)() = nullptr;
}  // namespace vz

namespace {

constexpr char image_name[] = "VOXAM.COM";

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
  if (place_in_disk_image) return place_in_disk_image();
  if (filename[0] == '/' || !getcwd(cwd, sizeof cwd))
    std::snprintf(path, sizeof path, "%s", filename);
  else
    std::snprintf(path, sizeof path, "%s/%s", cwd, filename);
  return path;
}

bool image_path_given() { return path_given; }

void report_names_tried(int err) {
  if (filename[0] || path_given) {
    tried_count = 0;
    note_tried(filename, err);
  }
  for (int k = 0; k < tried_count; ++k)
    std::fprintf(stderr, "VADIZOZO: %s: %s\n", tried[k].path[0] ? shown(tried[k].path) : "\"\"",
                 tried_reason(tried[k].err));
}
