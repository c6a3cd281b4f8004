// The file inside a FAT disk image. The MBR is read here; the FAT file
// system is mtools', which runs as a child process with an argument vector
// and an environment of our own (a configuration written into a memfd as
// MTOOLSRC, HOME where no ~/.mtoolsrc can be), so nothing of the user's
// mtools setup changes what is read or written.
#include "image/disk_image.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/deadline.hpp"
#include "base/ending_signals.hpp"
#include "base/exit_codes.hpp"
#include "image/image_lookup.hpp"
#include "image/settings.hpp"
#include "base/shown_text.hpp"

namespace {

// ---------------------------------------------------------------- the table

std::uint32_t le32(const unsigned char *p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

unsigned le16(const unsigned char *p) { return p[0] | p[1] << 8; }

constexpr unsigned char fat_types[] = {0x01, 0x04, 0x06, 0x0B, 0x0C, 0x0E,
                                       0x11, 0x14, 0x16, 0x1B, 0x1C, 0x1E, 0xEF};  // EF: EFI, FAT
constexpr unsigned char extended_types[] = {0x05, 0x0F, 0x85};
constexpr unsigned char gpt_type = 0xEE;
constexpr std::size_t table_at = 446, entry_size = 16;
constexpr int most_logical = 128;  // a longer chain is taken to loop

bool one_of(unsigned char type, const unsigned char *types, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k)
    if (types[k] == type) return true;
  return false;
}

bool extended_type(unsigned char type) {
  return one_of(type, extended_types, sizeof extended_types);
}

bool power_of_two(unsigned v) { return v && (v & (v - 1)) == 0; }

// A FAT boot sector: a jump, then a BPB of a sector size, a cluster size,
// reserved sectors and one or two FATs as mkfs.fat writes them. An MBR's
// first bytes are boot code (or zeros) and fail it.
bool fat_boot_sector(const unsigned char *s) {
  const unsigned bytes = le16(s + 11);
  return (s[0] == 0xEB || s[0] == 0xE9) && bytes >= 512 && bytes <= 4096 &&
         power_of_two(bytes) && power_of_two(s[13]) && le16(s + 14) >= 1 &&
         (s[16] == 1 || s[16] == 2);
}

bool has_signature(const unsigned char *s) { return s[510] == 0x55 && s[511] == 0xAA; }

struct Entry {
  unsigned char type;
  std::uint32_t start, sectors;
};

Entry entry_of(const unsigned char *sector, int k) {
  const unsigned char *e = sector + table_at + entry_size * static_cast<std::size_t>(k);
  return {e[4], le32(e + 8), le32(e + 12)};
}

bool in_use(const Entry &e) { return e.type != 0 && e.sectors != 0; }

// The walk's state: the partition looked for and what was found of it.
struct Walk {
  int wanted;
  PartitionFound found;
  bool done;
};

// One partition seen, numbered as Linux numbers it, at `lba`.
void seen(Walk &w, int number, const Entry &e, std::uint64_t lba) {
  if (w.done) return;
  const bool fat = fat_partition_type(e.type);
  if (w.wanted == number || (w.wanted == 0 && fat)) {
    w.found.result = fat ? PartitionFind::found : PartitionFind::not_fat;
    w.found.offset = lba * disk_sector;
    w.found.number = number;
    w.found.type = e.type;
    w.found.sectors = e.sectors;
    w.done = true;
  }
}

// The logical partitions: each EBR holds one data entry (its start counted
// from the EBR) and a link to the next EBR (counted from the extended
// partition's start). A link back to an EBR already read ends the chain.
void walk_chain(Walk &w, SectorReader read, void *context, std::uint64_t base) {
  static unsigned char sector[disk_sector];
  std::uint64_t visited[most_logical];
  std::uint64_t ebr = base;
  int number = 5;
  for (int k = 0; k < most_logical && !w.done; ++k) {
    for (int v = 0; v < k; ++v)
      if (visited[v] == ebr) return void(w.found.chain_cut = true);
    visited[k] = ebr;
    if (!read(context, ebr, sector) || !has_signature(sector)) {
      if (k == 0) w.found.result = PartitionFind::unreadable, w.done = true;
      return;
    }
    std::uint64_t next = 0;
    for (int e = 0; e < 4; ++e) {
      const Entry en = entry_of(sector, e);
      if (!in_use(en)) continue;
      if (!extended_type(en.type)) seen(w, number++, en, ebr + en.start);
      else if (!next) next = base + en.start;
    }
    if (!next) return;
    ebr = next;
  }
  if (!w.done) w.found.chain_cut = true;
}

// The table of sector 0: primaries 1 to 4 by their slot, then the chain of
// the first extended partition.
void walk_table(Walk &w, const unsigned char *mbr, SectorReader read, void *context) {
  std::uint64_t extended = 0;
  for (int k = 0; k < 4; ++k) {
    const Entry e = entry_of(mbr, k);
    if (!in_use(e)) continue;
    if (e.type == gpt_type && !w.done) {
      w.found.result = PartitionFind::gpt;
      w.done = true;
    }
    if (extended_type(e.type) && !extended) extended = e.start;
    seen(w, k + 1, e, e.start);  // an extended one too: Linux numbers it
  }
  if (extended && !w.done) walk_chain(w, read, context, extended);
}

// The size a FAT boot sector gives its file system, in 512-byte sectors:
// the 16-bit count at 19, or where it is 0 the 32-bit one at 32, in units
// of the BPB's own sector size.
std::uint64_t fat_size_in_sectors(const unsigned char *s) {
  const std::uint64_t count = le16(s + 19) ? le16(s + 19) : le32(s + 32);
  return count * (le16(s + 11) / disk_sector);
}

// A found partition whose boot sector (where one can be read) claims more
// than the partition: overruns.
void check_size(PartitionFound &p, SectorReader read, void *context) {
  static unsigned char boot[disk_sector];
  if (p.result != PartitionFind::found || !read(context, p.offset / disk_sector, boot) ||
      !fat_boot_sector(boot))
    return;
  p.fat_sectors = fat_size_in_sectors(boot);
  if (p.fat_sectors > p.sectors) p.result = PartitionFind::overruns;
}

}  // namespace

bool fat_partition_type(unsigned char type) { return one_of(type, fat_types, sizeof fat_types); }

PartitionFound find_partition(SectorReader read, void *context, int wanted) {
  static unsigned char mbr[disk_sector];
  Walk w{wanted, {}, false};
  if (!read(context, 0, mbr)) return {PartitionFind::unreadable, 0, 0, 0, false, 0, 0};
  if (fat_boot_sector(mbr))
    return {wanted ? PartitionFind::no_table : PartitionFind::whole_disk, 0, 0, 0, false, 0, 0};
  if (!has_signature(mbr)) return {PartitionFind::no_table, 0, 0, 0, false, 0, 0};
  walk_table(w, mbr, read, context);
  if (!w.done) w.found.result = wanted ? PartitionFind::no_such_partition
                                       : PartitionFind::no_fat_partition;
  check_size(w.found, read, context);
  return w.found;
}

// ---------------------------------------------------------------- mtools

namespace {

struct Disk {
  const char *image = nullptr;  // as named on the command line; null: a plain file
  int partition = 0;            // --partition N; 0: the first FAT partition
  std::uint64_t offset = 0;     // of the file system, found at the start
  struct stat st {};            // the image as the start found it
  int held = -1;                // lock_disk's descriptor, locked until release_disk
  sigset_t mask_before;         // the signal mask lock_disk found
  char absolute[2 * PATH_MAX + 2];  // the image's name as an absolute path (links kept)
  char place[sizeof absolute + filename_size + 2];
  char entry[filename_size + 2];  // the save's name for the file: its directory entry's own
};
Disk disk;

// mtools' own settings, each at the value mtools has without any
// configuration: the system's /etc/mtools.conf is read before this, the
// user's ~/.mtoolsrc not at all (HOME below).
constexpr char mtools_config[] =
    "MTOOLS_SKIP_CHECK=0\n"
    "MTOOLS_FAT_COMPATIBILITY=0\n"
    "MTOOLS_LOWER_CASE=0\n"
    "MTOOLS_NO_VFAT=0\n"
    "MTOOLS_DOTTED_DIR=0\n"
    "MTOOLS_NAME_NUMERIC_TAIL=1\n"
    "MTOOLS_LOCK_TIMEOUT=0\n";

// The child's descriptors: the image at 3, the configuration at 4; its
// standard input and error are memfds or /dev/null, and the output we
// read comes through a pipe that is read as it is written, so that
// nothing waits on a full pipe.
constexpr int child_image_fd = 3, child_config_fd = 4;

// What one mtools run gave.
enum class ToolRun { ran, failed, missing, no_start };
struct Ran {
  ToolRun result;
  int status;  // failed: the exit code, or 128 + the signal
  int err;     // missing, no_start: the reason
};

// A memfd holding `n` bytes, its offset back at 0; -1 on failure.
int memfd_with(const char *name, const void *bytes, std::size_t n) {
  const int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (n && write(fd, bytes, n) != static_cast<ssize_t>(n)) {
    close(fd);
    return -1;
  }
  lseek(fd, 0, SEEK_SET);
  return fd;
}

// The child's signals as a new program has them: none held back, the
// ending ones (and SIGXFSZ, SIGPIPE, which we ignore) at their default.
// A session of its own, without a terminal: a Ctrl-C there cannot end a
// write half done, and no question of mtools can wait on /dev/tty; our
// own ending signals are held while it writes.
void child_attributes(posix_spawnattr_t &attr) {
  posix_spawnattr_init(&attr);
  sigset_t none, defaults = ending_signal_set();
  sigemptyset(&none);
  sigaddset(&defaults, SIGXFSZ);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                      POSIX_SPAWN_SETSID);
}

// The child's environment: our configuration, a HOME that holds no
// ~/.mtoolsrc, the C locale; the time zone is kept for the file's date.
void child_environment(const char *(&env)[5], char (&tz)[256]) {
  static char config[32];
  std::snprintf(config, sizeof config, "MTOOLSRC=/dev/fd/%d", child_config_fd);
  int k = 0;
  env[k++] = config;
  env[k++] = "HOME=/dev/null";
  env[k++] = "LC_ALL=C";
  const char *zone = std::getenv("TZ");
  if (zone && std::snprintf(tz, sizeof tz, "TZ=%s", zone) < static_cast<int>(sizeof tz))
    env[k++] = tz;
  env[k] = nullptr;
}

Ran wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return {ToolRun::no_start, 0, errno};
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {ToolRun::ran, 0, 0};
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return {ToolRun::missing, 0, ENOENT};
  return {ToolRun::failed, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), 0};
}

// Starts argv[0] from PATH with the image at 3, the configuration at 4
// and standard input, output and error at `in`, `out`, `err`: ran, with
// `pid` to be waited for. Every source descriptor is first moved above the
// child's five, so that no dup2 overwrites one not yet placed.
Ran start_tool(const char *const *argv, int image, int config, int in, int out, int err,
               pid_t &pid) {
  static_assert(child_image_fd == 3 && child_config_fd == 4, "the order of from[]");
  const int from[5] = {in, out, err, image, config};
  int high[5] = {-1, -1, -1, -1, -1};
  posix_spawn_file_actions_t acts;
  posix_spawn_file_actions_init(&acts);
  bool ok = true;
  for (int k = 0; k < 5 && ok; ++k)
    ok = (high[k] = fcntl(from[k], F_DUPFD_CLOEXEC, 10)) >= 0 &&
         posix_spawn_file_actions_adddup2(&acts, high[k], k) == 0;
  posix_spawnattr_t attr;
  child_attributes(attr);
  const char *env[5];
  char tz[256];
  child_environment(env, tz);
  pid = -1;
  const int spawned = ok ? posix_spawnp(&pid, argv[0], &acts, &attr, const_cast<char *const *>(argv),
                                        const_cast<char *const *>(env))
                         : errno;
  posix_spawn_file_actions_destroy(&acts);
  posix_spawnattr_destroy(&attr);
  for (int fd : high)
    if (fd >= 0) close(fd);
  if (spawned == ENOENT) return {ToolRun::missing, 0, ENOENT};
  if (spawned) return {ToolRun::no_start, 0, spawned};
  return {ToolRun::ran, 0, 0};
}

// start_tool, then its end.
Ran run_tool(const char *const *argv, int image, int config, int in, int out, int err) {
  pid_t pid = -1;
  const Ran r = start_tool(argv, image, config, in, out, err, pid);
  return r.result == ToolRun::ran ? wait_for(pid) : r;
}

// "/dev/fd/3" with "@@OFFSET" for a partition: mtools' own name for an
// image and where its file system starts.
void image_word(char (&word)[48]) {
  if (disk.offset)
    std::snprintf(word, sizeof word, "/dev/fd/%d@@%llu", child_image_fd,
                  static_cast<unsigned long long>(disk.offset));
  else
    std::snprintf(word, sizeof word, "/dev/fd/%d", child_image_fd);
}

// The file's name as mtools takes it: "::" and the path, whether or not
// the path was given with its "::".
// Once the save has found the entry's own name (entry_name), that one.
void inner_word(char (&word)[filename_size + 2]) {
  const char *path = std::strncmp(filename, "::", 2) == 0 ? filename + 2 : filename;
  if (disk.entry[0]) std::snprintf(word, sizeof word, "%s", disk.entry);
  else std::snprintf(word, sizeof word, "::%s", path);
}

}  // namespace

namespace {

// The configuration, written once; -1 where no memfd can be made.
int config_fd() {
  static int fd = -2;
  if (fd == -2) fd = memfd_with("vadizozo-mtoolsrc", mtools_config, sizeof mtools_config - 1);
  return fd;
}

// What mtools wrote on its standard error, each line escaped and
// indented, after our own line.
void print_tool_words(int err_fd) {
  static char said[2048];
  const ssize_t got = pread(err_fd, said, sizeof said - 1, 0);
  said[got > 0 ? got : 0] = '\0';
  for (char *line = said, *end; *line; line = end) {
    end = line + std::strcspn(line, "\n");
    const bool more = *end == '\n';
    *end = '\0';
    if (*line) std::fprintf(stderr, "  mtools: %s\n", shown(line));
    end += more;
  }
}

// "VADIZOZO: IMAGE: what" (one shown() at a time: its buffer is shared).
void say_place(const char *what) {
  std::fprintf(stderr, "VADIZOZO: %s: ", shown(disk.image));
  std::fprintf(stderr, "%s: %s", shown(filename), what);
}

// Says why a tool did not do its part: mtools missing, not started, or
// its exit code and its words.
void report_tool(const char *tool, const Ran &r, int err_fd) {
  if (r.result == ToolRun::missing)
    std::fprintf(stderr, "VADIZOZO: %s nicht gefunden: mtools ist nicht installiert"
                         " (Debian-Paket mtools: apt-get install mtools).\n", tool);
  else if (r.result == ToolRun::no_start)
    std::fprintf(stderr, "VADIZOZO: %s: nicht gestartet: %s\n", tool, std::strerror(r.err));
  else {
    say_place(tool);
    std::fprintf(stderr, " endete mit %d:\n", r.status);
  }
  if (r.result == ToolRun::failed) print_tool_words(err_fd);
}

// The file read out of the image by mtype.
struct Fetched {
  Ran ran;
  bool too_long;  // ran, but longer than `size`
  std::size_t n;
};

// Reads `fd` to its end into `out`, or to one byte past `size` (too_long);
// -1 on a read error.
ssize_t read_bounded(int fd, unsigned char *out, std::size_t size, bool &too_long) {
  std::size_t n = 0;
  unsigned char past;
  too_long = false;
  for (;;) {
    const ssize_t got = n < size ? read(fd, out + n, size - n) : read(fd, &past, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got < 0 ? -1 : static_cast<ssize_t>(n);
    if (n == size) return too_long = true, static_cast<ssize_t>(n);
    n += static_cast<std::size_t>(got);
  }
}

// A tool's standard output through a pipe, read as it comes and no
// further than one byte past `size`: the tool is ended there, so however
// large the file inside is, no more than `size` bytes of it are ever held.
// Its error goes to a memfd, read once it has ended; `quiet`: not said.
Fetched run_reading(const char *const *argv, int image_fd, unsigned char *out,
                    std::size_t size, bool quiet) {
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int err = memfd_create("vadizozo-mtools-err", MFD_CLOEXEC);
  int to[2] = {-1, -1};
  Fetched f{{ToolRun::no_start, 0, errno}, false, 0};
  pid_t pid = -1;
  if (in >= 0 && err >= 0 && config_fd() >= 0 && pipe2(to, O_CLOEXEC) == 0)
    f.ran = start_tool(argv, image_fd, config_fd(), in, to[1], err, pid);
  else f.ran.err = errno;
  if (to[1] >= 0) close(to[1]);  // our copy: the pipe ends when the tool's does
  if (f.ran.result == ToolRun::ran) {
    const ssize_t got = read_bounded(to[0], out, size, f.too_long);
    if (f.too_long) kill(pid, SIGKILL);  // our own child, still to be waited for
    const Ran ended = wait_for(pid);
    f.ran = f.too_long ? f.ran : got < 0 ? Ran{ToolRun::no_start, 0, EIO} : ended;
    f.n = got > 0 ? static_cast<std::size_t>(got) : 0;
  }
  if (f.ran.result != ToolRun::ran && !quiet) report_tool(argv[0], f.ran, err);
  for (int fd : {in, to[0], err})
    if (fd >= 0) close(fd);
  return f;
}

// The file's bytes, by mtype.
Fetched fetch(int image_fd, unsigned char *out, std::size_t size, bool quiet) {
  char img[48], inner[filename_size + 2];
  image_word(img);
  inner_word(inner);
  const char *argv[] = {"mtype", "-i", img, inner, nullptr};
  return run_reading(argv, image_fd, out, size, quiet);
}

// What `mdir -a -b` says of the path inside: a file, listed as its own
// path and nothing else; a directory (or a pattern) lists what is in it,
// each as a longer path; where mdir fails, mtype's read says why.
enum class InnerKind { one_file, not_one_file, unknown };

// The path as mdir lists a file: "::", then "/" and each part, with empty
// and "." parts left out and ".." taking the part before it away.
void listed_form(const char *path, char (&out)[filename_size + 3]) {
  std::size_t n = 2, part_start[filename_size];
  int parts = 0;
  std::memcpy(out, "::", 2);
  for (const char *c = path[0] == ':' && path[1] == ':' ? path + 2 : path; *c;) {
    const std::size_t len = std::strcspn(c, "/");
    if (len == 2 && c[0] == '.' && c[1] == '.') n = parts ? part_start[--parts] : 2;
    else if (len && !(len == 1 && c[0] == '.') && n + 1 + len < sizeof out) {
      part_start[parts++] = n;
      out[n++] = '/';
      std::memcpy(out + n, c, len);
      n += len;
    }
    c += len + (c[len] == '/');
  }
  if (n == 2) out[n++] = '/';
  out[n] = '\0';
}

InnerKind inner_kind(int image_fd) {
  char img[48], inner[filename_size + 2], as_listed[filename_size + 3];
  image_word(img);
  inner_word(inner);
  listed_form(filename, as_listed);
  const char *argv[] = {"mdir", "-a", "-b", "-i", img, inner, nullptr};
  static unsigned char listed[filename_size + 4];
  const Fetched f = run_reading(argv, image_fd, listed, sizeof listed, true);
  if (f.ran.result != ToolRun::ran) return InnerKind::unknown;
  const std::size_t n = std::strlen(as_listed);
  const bool itself = !f.too_long && f.n == n + 1 && std::memcmp(listed, as_listed, n) == 0 &&
                      listed[n] == '\n';
  return itself ? InnerKind::one_file : InnerKind::not_one_file;
}

// The DOS attributes of the file's entry, as mattrib lists them before
// the name ("  A  SHR     ::/PATH"); known: mattrib said them.
struct DosAttributes {
  bool known, read_only, hidden, system;
};

DosAttributes attributes_of(int image_fd) {
  char img[48], inner[filename_size + 2];
  image_word(img);
  inner_word(inner);
  const char *argv[] = {"mattrib", "-i", img, inner, nullptr};
  static unsigned char said[filename_size + 32];
  const Fetched f = run_reading(argv, image_fd, said, sizeof said - 1, false);
  DosAttributes a{};
  if (f.ran.result != ToolRun::ran || f.too_long) return a;
  said[f.n] = '\0';
  const char *text = reinterpret_cast<const char *>(said);
  const char *name = std::strstr(text, "::");
  if (!name) return a;
  a.known = true;
  for (const char *c = text; c < name; ++c) {
    a.read_only = a.read_only || *c == 'R';
    a.hidden = a.hidden || *c == 'H';
    a.system = a.system || *c == 'S';
  }
  return a;
}

// The entry's line of `mdir -a PATH`: the line after the blank one that
// follows "Directory for"; null where there is none.
char *entry_line(char *listing) {
  char *header = std::strstr(listing, "Directory for ");
  char *line = header ? std::strstr(header, "\n\n") : nullptr;
  if (!line) return nullptr;
  line += 2;
  line[std::strcspn(line, "\n")] = '\0';
  return line;
}

// `argv`'s output, whole, as text in `out`; false where it fails or is
// longer.
bool listing_of(const char *const *argv, int image_fd, char *out, std::size_t size) {
  const Fetched f = run_reading(argv, image_fd, reinterpret_cast<unsigned char *>(out),
                                size - 1, true);
  if (f.ran.result != ToolRun::ran || f.too_long) return false;
  out[f.n] = '\0';
  return true;
}

// Of the names `mdir -a -b DIR` lists, the one the entry's line ends with
// after two blanks (its long name; the longest, as one long name may end
// in another), else the one equal to the path's last part but for case (a
// short name, in the case DOS keeps it); null: none.
const char *name_in(char *names, const char *line, const char *last) {
  const char *best = nullptr, *same = nullptr;
  std::size_t best_n = 0, line_n = std::strlen(line);
  for (char *at = names, *end; *at; at = end) {
    end = at + std::strcspn(at, "\n");
    if (*end) *end++ = '\0';
    const char *name = std::strrchr(at, '/');
    if (!name || !*++name) continue;  // a directory's line ends in "/"
    const std::size_t n = std::strlen(name);
    if (n + 2 <= line_n && std::strcmp(line + line_n - n, name) == 0 &&
        std::strncmp(line + line_n - n - 2, "  ", 2) == 0 && n > best_n)
      best = name, best_n = n;
    if (strcasecmp(name, last) == 0) same = name;
  }
  return best ? best : same;
}

// The file's name as its directory entry has it, for the save: mcopy -o
// makes the entry anew under the name it is given, so a file named by
// its short name or in another case would lose its long name. Left as
// given where mtools does not list the entry so.
void entry_name(int image_fd) {
  static char names[16384], listing[1024];
  char img[48], inner[filename_size + 2], path[filename_size + 3];
  image_word(img);
  inner_word(inner);
  listed_form(filename, path);
  char *slash = std::strrchr(path, '/');
  const char *last = slash + 1;
  char dir[sizeof path];
  std::snprintf(dir, sizeof dir, "%.*s", static_cast<int>(slash - path + (slash == path + 2)),
                path);
  const char *list_dir[] = {"mdir", "-a", "-b", "-i", img, dir, nullptr};
  const char *list_file[] = {"mdir", "-a", "-i", img, inner, nullptr};
  if (!listing_of(list_file, image_fd, listing, sizeof listing) ||
      !listing_of(list_dir, image_fd, names, sizeof names))
    return;
  const char *line = entry_line(listing);
  const char *name = line ? name_in(names, line, last) : nullptr;
  const std::size_t dir_n = std::strlen(dir), sep = slash == path + 2 ? 0 : 1;
  if (!name || dir_n + sep + std::strlen(name) >= sizeof disk.entry) return;
  std::memcpy(disk.entry, dir, dir_n);
  disk.entry[dir_n] = '/';
  std::memcpy(disk.entry + dir_n + sep, name, std::strlen(name) + 1);
}

// mcopy makes the entry anew: the hidden and system flags it had are set
// again (read-only ones are never written). False where mattrib failed.
bool restore_attributes(int image_fd, const DosAttributes &a) {
  if (!a.hidden && !a.system) return true;
  char img[48], inner[filename_size + 2];
  image_word(img);
  inner_word(inner);
  const char *argv[7] = {"mattrib", "-i", img};
  int k = 3;
  if (a.hidden) argv[k++] = "+h";
  if (a.system) argv[k++] = "+s";
  argv[k++] = inner;
  argv[k] = nullptr;
  const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int err = memfd_create("vadizozo-mtools-err", MFD_CLOEXEC);
  Ran r{ToolRun::no_start, 0, errno};
  if (in >= 0 && out >= 0 && err >= 0 && config_fd() >= 0)
    r = run_tool(argv, image_fd, config_fd(), in, out, err);
  if (r.result != ToolRun::ran) report_tool("mattrib", r, err);
  for (int fd : {in, out, err})
    if (fd >= 0) close(fd);
  return r.result == ToolRun::ran;
}

// mcopy -o writes standard input over the file, in place.
Ran store(int image_fd, const unsigned char *data, std::size_t n) {
  char img[48], inner[filename_size + 2];
  image_word(img);
  inner_word(inner);
  const char *argv[] = {"mcopy", "-o", "-i", img, "-", inner, nullptr};
  const int in = memfd_with("vadizozo-new-bytes", data, n);
  const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int err = memfd_create("vadizozo-mtools-err", MFD_CLOEXEC);
  Ran r{ToolRun::no_start, 0, errno};
  if (in >= 0 && out >= 0 && err >= 0 && config_fd() >= 0)
    r = run_tool(argv, image_fd, config_fd(), in, out, err);
  if (r.result != ToolRun::ran) report_tool("mcopy", r, err);
  for (int fd : {in, out, err})
    if (fd >= 0) close(fd);
  return r;
}

// ---------------------------------------------------------------- the image

enum class Opened { file, failed, device, directory, other };

// IMAGE opened as the file it is: never a terminal made ours, never a
// wait on a FIFO; only a regular file is taken.
int open_image(int flags, struct stat &st, Opened &how) {
  const int fd = open(disk.image, flags | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  how = Opened::failed;
  if (fd < 0) return -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    how = Opened::file;
    return fd;
  }
  const int err = errno;
  how = S_ISBLK(st.st_mode) || S_ISCHR(st.st_mode) ? Opened::device
        : S_ISDIR(st.st_mode)                       ? Opened::directory
                                                    : Opened::other;
  close(fd);
  errno = err;
  return -1;
}

int report_open(Opened how, int err) {
  const char *name = shown(disk.image);
  if (how == Opened::device)
    std::fprintf(stderr, "VADIZOZO: %s: ein Geraet, kein Abbild. Eine Karte oder Platte bitte"
                         " einhaengen (mount) und\n VOXAM.COM darauf als DATEI angeben, ohne"
                         " --disk; nichts wurde geaendert.\n", name);
  else if (how == Opened::directory)
    std::fprintf(stderr, "VADIZOZO: %s: ein Verzeichnis, kein Abbild.\n", name);
  else if (how == Opened::other)
    std::fprintf(stderr, "VADIZOZO: %s: keine regulaere Datei (FIFO oder Socket), kein"
                         " Abbild.\n", name);
  else
    std::fprintf(stderr, "VADIZOZO: %s: %s\n", name, std::strerror(err));
  return exit_no_image;
}

bool read_sector(void *context, std::uint64_t lba, unsigned char *out) {
  const int fd = *static_cast<const int *>(context);
  return pread(fd, out, disk_sector, static_cast<off_t>(lba * disk_sector)) ==
         static_cast<ssize_t>(disk_sector);
}

}  // namespace

namespace {

void report_no_table(const char *name) {
  if (disk.partition)
    std::fprintf(stderr, "VADIZOZO: %s: keine Partitionstabelle (ein FAT-Dateisystem ohne"
                         " Partitionen, etwa eine Diskette): ohne --partition angeben.\n", name);
  else
    std::fprintf(stderr, "VADIZOZO: %s: weder ein FAT-Dateisystem noch eine"
                         " MBR-Partitionstabelle am Anfang.\n", name);
}

// Why no file system was found where one was looked for.
int report_partition(const PartitionFound &p) {
  const char *name = shown(disk.image);
  switch (p.result) {
    case PartitionFind::whole_disk:
    case PartitionFind::found: return 0;
    case PartitionFind::no_table: report_no_table(name); break;
    case PartitionFind::no_fat_partition:
      std::fprintf(stderr, "VADIZOZO: %s: keine FAT-Partition in der Partitionstabelle.\n", name);
      break;
    case PartitionFind::no_such_partition:
      std::fprintf(stderr, "VADIZOZO: %s: keine Partition %d (1 bis 4 primaer, ab 5 logisch).\n",
                   name, disk.partition);
      break;
    case PartitionFind::not_fat:
      std::fprintf(stderr, "VADIZOZO: %s: Partition %d hat den Typ 0x%02X, kein FAT.\n", name,
                   p.number, p.type);
      break;
    case PartitionFind::gpt:
      std::fprintf(stderr, "VADIZOZO: %s: eine GPT-Partitionstabelle; gelesen wird nur eine"
                           " MBR-Tabelle.\n", name);
      break;
    case PartitionFind::unreadable:
      std::fprintf(stderr, "VADIZOZO: %s: die Partitionstabelle ist nicht lesbar.\n", name);
      break;
    case PartitionFind::overruns:
      std::fprintf(stderr, "VADIZOZO: %s: das FAT-Dateisystem in Partition %d ist groesser als"
                           " die Partition\n (%llu Sektoren statt %llu); mtools schriebe ueber"
                           " ihr Ende hinaus. Nichts wurde geaendert.\n", name, p.number,
                   static_cast<unsigned long long>(p.fat_sectors),
                   static_cast<unsigned long long>(p.sectors));
      break;
  }
  if (p.chain_cut)
    std::fputs(" Die Kette der logischen Partitionen endet in einer Schleife.\n", stderr);
  return exit_no_image;
}

int too_long_in_disk() {
  say_place("mehr als ");
  std::fprintf(stderr, "%zu Bytes; die Datei bleibt unveraendert.\n", image_max);
  return exit_no_image;
}

// mtools' pattern characters: a path with one may name several files,
// and mcopy would make a file of its own beside them.
constexpr char pattern_characters[] = "*?[]";

int report_pattern() {
  say_place("");
  std::fprintf(stderr, "ein Muster fuer mtools (\"%s\"),\n das mehrere Dateien treffen"
                       " kann; bitte den Pfad der einen Datei ohne diese Zeichen\n angeben."
                       " Nichts wurde gelesen oder geaendert.\n", pattern_characters);
  return exit_no_image;
}

int report_not_one_file() {
  say_place("");
  std::fputs("keine einzelne Datei im Abbild (ein Verzeichnis?);\n bitte den Pfad"
             " von VOXAM.COM darin angeben. Nichts wurde geaendert.\n", stderr);
  return exit_no_image;
}

int report_too_short(const struct stat &st) {
  std::fprintf(stderr, "VADIZOZO: %s: %lld Bytes, kuerzer als ein Sektor (%zu Bytes): kein"
                       " Abbild.\n", shown(disk.image), static_cast<long long>(st.st_size),
               disk_sector);
  return exit_no_image;
}

// The file's bytes through the checked, open image.
int read_through(int fd, const struct stat &st) {
  if (st.st_size < static_cast<off_t>(disk_sector)) return report_too_short(st);
  const PartitionFound p = find_partition(read_sector, const_cast<int *>(&fd), disk.partition);
  if (int status = report_partition(p)) return status;
  disk.offset = p.offset;
  if (inner_kind(fd) == InnerKind::not_one_file) return report_not_one_file();
  static unsigned char bytes[image_max];
  const Fetched f = fetch(fd, bytes, image_max, false);
  if (f.ran.result != ToolRun::ran) return exit_no_image;
  if (f.too_long) return too_long_in_disk();
  if (int err = record_start(disk.image, st, bytes, f.n)) {
    std::fprintf(stderr, "VADIZOZO: %s: %s\n", shown(disk.image), std::strerror(err));
    return exit_no_image;
  }
  disk.st = st;
  std::memcpy(voxam_bin.data(), bytes, f.n);
  len = static_cast<std::int16_t>(f.n);
  return 0;
}

}  // namespace

void use_disk(const char *image, int partition) {
  disk.image = image;
  disk.partition = partition;
  place_in_disk_image = image ? disk_place : nullptr;
  if (!image) return;
  char cwd[PATH_MAX];
  const bool whole = image[0] == '/' || !getcwd(cwd, sizeof cwd) ||
                     std::strlen(image) >= PATH_MAX;  // a cut name would be another file
  if (whole) std::snprintf(disk.absolute, sizeof disk.absolute, "%s", image);
  else std::snprintf(disk.absolute, sizeof disk.absolute, "%s/%s", cwd, image);
}

bool disk_mode() { return disk.image != nullptr; }

int read_disk_file() {
  if (filename[std::strcspn(filename, pattern_characters)]) return report_pattern();
  struct stat st {};
  Opened how{};
  const int fd = open_image(O_RDONLY, st, how);
  if (fd < 0) return report_open(how, errno);
  const int status = read_through(fd, st);
  close(fd);
  return status;
}

const char *disk_place() {
  const char *inner = std::strncmp(filename, "::", 2) == 0 ? filename + 2 : filename;
  std::snprintf(disk.place, sizeof disk.place, "%s::%s", disk.absolute, inner);
  return disk.place;
}

int disk_words(const char *(&words)[4]) {
  static char number[16];
  int n = 0;
  words[n++] = "--disk";
  words[n++] = disk.absolute;
  if (disk.partition) {
    std::snprintf(number, sizeof number, "%d", disk.partition);
    words[n++] = "--partition";
    words[n++] = number;
  }
  return n;
}

bool read_disk_file_now(unsigned char *out, std::size_t size, std::size_t &n) {
  struct stat st {};
  Opened how{};
  const int fd = open_image(O_RDONLY, st, how);
  if (fd < 0) return false;
  const Fetched f = fetch(fd, out, size, true);
  close(fd);
  n = f.n;
  return f.ran.result == ToolRun::ran && !f.too_long;
}

namespace {

// Another program's lock on any byte of the image, as an emulator (QEMU)
// takes it on the images it runs: open-file-description locks, and POSIX
// record locks, which the same query shows.
bool held_by_another(int fd) {
  struct flock lk {};
  lk.l_type = F_WRLCK;
  lk.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_GETLK, &lk) == 0 && lk.l_type != F_UNLCK;
}

// Our flock, taken now; where the file system has no locks, as taken.
bool flock_taken(int fd) {
  return flock(fd, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR);
}

// Whether the wait that ends at `end` is over.
bool past(const timespec &end) { return time_left(end, monotonic_now()).over; }

void wait_a_step() {
  const struct timespec step {0, 20 * 1000000L};
  nanosleep(&step, nullptr);
}

enum class LockWait { locked, by_flock, by_other };

// Our flock on the image and no other program's lock on it, waited for
// up to save_wait_ms in steps of 20 ms; `ours`: the flock is held already.
LockWait lock_within(int fd, bool ours) {
  const timespec end = deadline_after(monotonic_now(), save_wait_ms);
  for (;;) {
    ours = ours || flock_taken(fd);
    if (ours && !held_by_another(fd)) return LockWait::locked;
    if (past(end)) return ours ? LockWait::by_other : LockWait::by_flock;
    wait_a_step();
  }
}

SaveOutcome in_use(int fd, bool of_ours) {
  SaveOutcome o = save_outcome(SaveResult::in_use, 0);
  if (of_ours) o.holder = lock_holder_of(fd);
  else
    std::fprintf(stderr, "VADIZOZO: %s: Ein anderes Programm haelt das Abbild gesperrt (ein"
                         " Emulator wie QEMU,\n der es gerade benutzt?); erst das Programm"
                         " beenden.\n", shown(disk.image));
  return o;
}

bool same_bytes(const unsigned char *a, std::size_t an, const unsigned char *b, std::size_t bn) {
  return an == bn && std::memcmp(a, b, an) == 0;
}

// A file that DOS keeps read-only is not written over unasked.
SaveOutcome refuse_read_only() {
  say_place("");
  std::fputs("im Abbild schreibgeschuetzt (DOS-Attribut R); mattrib -r nimmt es weg.\n",
             stderr);
  return save_outcome(SaveResult::unchanged, EACCES);
}

// A write that failed or did not arrive, told by what the file holds now:
// the bytes of the start (unchanged), the new ones (written, unconfirmed),
// or neither (unknown).
SaveOutcome after_failure(bool read_back, const unsigned char *now, std::size_t n, bool is_new) {
  const std::span<const unsigned char> start = start_bytes();
  if (read_back && same_bytes(now, n, start.data(), start.size()))
    return save_outcome(SaveResult::unchanged, EIO);
  return save_outcome(is_new ? SaveResult::unconfirmed : SaveResult::unknown, EIO);
}

// Under the lock: the file still as the start read it, then the write,
// then what the image holds now.
SaveOutcome store_checked(int fd, const unsigned char *data, std::size_t n) {
  static unsigned char now[image_max];
  const std::span<const unsigned char> start = start_bytes();
  const Fetched f = fetch(fd, now, image_max, false);
  if (f.ran.result == ToolRun::missing || f.ran.result == ToolRun::no_start)
    return save_outcome(SaveResult::unchanged, f.ran.err);
  if (f.ran.result != ToolRun::ran || f.too_long ||
      !same_bytes(now, f.n, start.data(), start.size()))
    return save_outcome(SaveResult::changed, 0);
  if (inner_kind(fd) == InnerKind::not_one_file) return save_outcome(SaveResult::changed, 0);
  const DosAttributes a = attributes_of(fd);
  if (!a.known) return save_outcome(SaveResult::unchanged, EIO);
  if (a.read_only) return refuse_read_only();
  entry_name(fd);
  const Ran r = store(fd, data, n);
  if (r.result == ToolRun::missing || r.result == ToolRun::no_start)
    return save_outcome(SaveResult::unchanged, r.err);
  const Fetched back = fetch(fd, now, image_max, false);
  const bool read_back = back.ran.result == ToolRun::ran && !back.too_long;
  const bool is_new = read_back && same_bytes(now, back.n, data, n);
  if (r.result != ToolRun::ran || !is_new) return after_failure(read_back, now, back.n, is_new);
  if (!restore_attributes(fd, a)) return save_outcome(SaveResult::unconfirmed, EIO);
  if (fsync(fd) != 0) return save_outcome(SaveResult::unconfirmed, errno);
  return save_outcome(SaveResult::saved, 0);
}

// The image opened for the save, or the one lock_disk holds; -1 with
// the outcome where it is not the image that was read.
int open_for_save(SaveOutcome &o) {
  struct stat st {};
  Opened how{};
  const int fd = disk.held >= 0 ? disk.held : open_image(O_RDWR, st, how);
  if (fd < 0 && how == Opened::failed && errno != ENOENT) {
    o = save_outcome(SaveResult::unchanged, errno);
    return -1;
  }
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_dev != disk.st.st_dev ||
      st.st_ino != disk.st.st_ino) {
    if (fd >= 0 && fd != disk.held) close(fd);
    o = save_outcome(SaveResult::changed, 0);
    return -1;
  }
  return fd;
}

SaveOutcome replace_open(const unsigned char *data, std::size_t n) {
  SaveOutcome o{};
  const int fd = open_for_save(o);
  if (fd < 0) return o;
  const LockWait w = lock_within(fd, fd == disk.held);
  if (w == LockWait::by_flock) o = in_use(fd, true);
  else if (w == LockWait::by_other) o = in_use(fd, false);
  else o = store_checked(fd, data, n);
  if (fd != disk.held) close(fd);  // the flock ends with it
  return o;
}

}  // namespace

ImageLock lock_disk() {
  struct stat st {};
  Opened how{};
  const int fd = open_image(O_RDWR, st, how);
  if (fd < 0) return {false, {}};  // the read says why
  const timespec end = deadline_after(monotonic_now(), save_wait_ms);
  bool taken = false;
  while (!(taken = flock_taken(fd)) && !past(end)) wait_a_step();
  if (!taken) {
    const ImageLock busy{true, lock_holder_of(fd)};
    close(fd);
    return busy;
  }
  // From here to the end of the save's report the ending signals wait,
  // as under a plain file's lock.
  const sigset_t ending = ending_signal_set();
  sigprocmask(SIG_BLOCK, &ending, &disk.mask_before);
  disk.held = fd;
  return {false, {}};
}

void release_disk() {
  if (disk.held < 0) return;
  close(disk.held);
  disk.held = -1;
  sigprocmask(SIG_SETMASK, &disk.mask_before, nullptr);  // a signal held meanwhile acts now
}

SaveOutcome replace_in_disk(const unsigned char *data, std::size_t n) {
  sigset_t before;
  const sigset_t ending = ending_signal_set();
  sigprocmask(SIG_BLOCK, &ending, &before);
  const SaveOutcome o = replace_open(data, n);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return o;
}

// ---------------------------------------------------------------- a pipe

namespace {

// Standard input to its end, or one byte past `size`; -1 on a read error.
ssize_t read_input(unsigned char *to, std::size_t size) {
  std::size_t n = 0;
  while (n < size) {
    const ssize_t got = read(STDIN_FILENO, to + n, size - n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    n += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(n);
}

}  // namespace

int read_piped_image() {
  static unsigned char bytes[image_max + 1];
  const ssize_t n = read_input(bytes, sizeof bytes);
  if (n < 0) {
    std::fprintf(stderr, "VADIZOZO: -: Lesefehler: %s\n", std::strerror(errno));
    return exit_no_image;
  }
  if (static_cast<std::size_t>(n) > image_max) {
    std::fprintf(stderr, "VADIZOZO: -: mehr als %zu Bytes auf der Standardeingabe.\n",
                 image_max);
    return exit_no_image;
  }
  std::memcpy(voxam_bin.data(), bytes, static_cast<std::size_t>(n));
  len = static_cast<std::int16_t>(n);
  return 0;
}
