// --print and --set. Names and value words come from the option table;
// numbers are read by the form's grammar, but here a number must be the
// whole value: a script must not get a silent guess.
#include "script.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <strings.h>
#include <unistd.h>

#include "console/cp437.hpp"
#include "console/pc_keys.hpp"
#include "shown_text.hpp"
#include "utf8.hpp"
#include "ending_signals.hpp"
#include "exit_codes.hpp"
#include "form/options.hpp"
#include "image/image_file.hpp"
#include "image/number_text.hpp"
#include "image/save.hpp"
#include "image/settings.hpp"

namespace {

// The 24 keys of option M: F1..F12 and Shift-F1..Shift-F12, by their scan
// codes; `name` gets the key's word, or the code is not one of them.
bool fn_key_word(int code, char (&name)[12]) {
  constexpr scan::FnBank banks[] = {scan::plain_bank, scan::shift_bank};
  for (scan::FnBank bank : banks)
    for (int k = 0; k < 12; ++k)
      if (scan::fn[bank][k] == code) {
        std::snprintf(name, sizeof name, "%sF%d", bank == scan::shift_bank ? "Shift-" : "", k + 1);
        return true;
      }
  return false;
}

// The scan code of a key word (any letter case), or -1.
int fn_key_code(const char *word) {
  constexpr scan::FnBank banks[] = {scan::plain_bank, scan::shift_bank};
  char name[12];
  for (scan::FnBank bank : banks)
    for (int k = 0; k < 12; ++k)
      if (fn_key_word(scan::fn[bank][k], name) && strcasecmp(word, name) == 0)
        return scan::fn[bank][k];
  return -1;
}

// ---------------------------------------------------------------- printing

// The shortest text that reads back as the same float, in fixed or in
// exponent form ("3.4028235e+38"), whichever is shorter: the fewest significant digits that
// read back, found with "%.*e". Infinity, which the grammar has no word
// for, as a number that reads back as infinity. (libc alone: the C++
// library's to_chars for floats would bring its whole shared library.)
void number_text(float v, char *out, std::size_t size) {
  if (std::isinf(v)) {
    std::snprintf(out, size, "%s", v > 0 ? "1e39" : "-1e39");
    return;
  }
  char sci[32];
  int digits = 1;
  for (; digits < 9; ++digits) {
    std::snprintf(sci, sizeof sci, "%.*e", digits - 1, static_cast<double>(v));
    float back = 0;
    if (read_number({sci, std::strlen(sci)}, back) && back == v) break;
  }
  std::snprintf(sci, sizeof sci, "%.*e", digits - 1, static_cast<double>(v));
  const int exponent = std::atoi(std::strchr(sci, 'e') + 1);
  const int decimals = digits - 1 - exponent > 0 ? digits - 1 - exponent : 0;
  char fixed[64];
  std::snprintf(fixed, sizeof fixed, "%.*f", decimals, static_cast<double>(v));
  std::snprintf(out, size, "%s", std::strlen(fixed) <= std::strlen(sci) ? fixed : sci);
}

// Bytes 0-31, 127, 255 and the backslash as \xHH and \\, every other byte
// as its code page 437 glyph in UTF-8; the spaces at the end are left out.
void field_text(const char *text, int width, bool file_name, char *out, std::size_t size) {
  char field[64];
  std::memcpy(field, text, static_cast<std::size_t>(width));
  if (file_name && field[0] == 0) field[0] = ' ';  // a blank name as saved: 0, then spaces
  int n = width;
  while (n > 0 && field[n - 1] == ' ') --n;
  std::size_t used = 0;
  for (int k = 0; k < n && used + 8 < size; ++k) {
    const auto b = static_cast<unsigned char>(field[k]);
    if (b == '\\') {
      used += static_cast<std::size_t>(std::snprintf(out + used, size - used, "\\\\"));
    } else if (b < 32 || b == 127 || b == 255) {
      used += static_cast<std::size_t>(std::snprintf(out + used, size - used, "\\x%02X", b));
    } else {
      used += utf8_encode(cp437_to_unicode(b), out + used);
    }
  }
  out[used] = '\0';
}


void value_text(const Option &o, char *out, std::size_t size) {
  switch (o.kind) {
    case OptionKind::toggle:
    case OptionKind::cycle: {
      const int v = *o.flag;
      char key_name[12];
      const char *word = o.letter == 'M' ? (fn_key_word(v, key_name) ? key_name : nullptr)
                         : v >= 0 && static_cast<std::size_t>(v) < o.words.size() ? o.words[v]
                                                                                  : nullptr;
      // a value the form cannot give (a damaged file): its number
      if (word) std::snprintf(out, size, "%s", word);
      else std::snprintf(out, size, "%d", v);
      return;
    }
    case OptionKind::text:
      field_text(*o.field, o.edited, o.field == &hallo_file || o.field == &weiter_file, out, size);
      return;
    case OptionKind::number:
      if (o.edited_flag)  // the delay: as the form shows it
        std::snprintf(out, size, "%.2f", delay_ticks_now() / ticks_per_second);
      else
        number_text(*o.number, out, size);
      return;
  }
}

// ---------------------------------------------------------------- setting

struct Why {
  char *text;
  std::size_t size;
};

bool refuse(Why why, const Option &o, const char *what, const char *value) {
  char shown[256];
  shown_text(value, shown);
  std::snprintf(why.text, why.size, "--set %s: \"%s\" %s", o.name, shown, what);
  return false;
}

// A whole decimal integer.
bool integer_value(const char *text, int &v) {
  const char *end = text + std::strlen(text);
  auto r = std::from_chars(text, end, v);
  return r.ec == std::errc() && r.ptr == end && end != text;
}

bool set_choice(const Option &o, const char *value, Why why) {
  int v = 0;
  if (o.letter == 'M') {
    if (const int code = fn_key_code(value); code >= 0) {
      *o.flag = static_cast<std::int16_t>(code);
      return true;
    }
  } else {
    for (std::size_t k = 0; k < o.words.size(); ++k) {
      if (strcasecmp(value, o.words[k]) != 0) continue;
      // "plus" for a model byte that already means Plus keeps it as it is
      if (!(o.letter == 'A' && k == 1 && *o.flag != 0)) *o.flag = static_cast<std::int16_t>(k);
      return true;
    }
  }
  if (integer_value(value, v) && v == *o.flag) return true;  // what the file holds
  return refuse(why, o,
                o.letter == 'M' ? "ist keine der Tasten F1 bis F12, Shift-F1 bis Shift-F12"
                                : "ist keiner der erlaubten Werte (siehe --help, man vadizozo)",
                value);
}

// The number of a value that must be one number and nothing else.
bool whole_number(const char *value, float &v) {
  const std::size_t n = std::strlen(value);
  std::size_t used = read_number({value, n}, v);
  if (used == 0) return false;
  while (used < n && (value[used] == ' ' || value[used] == '\t')) ++used;
  return used == n;
}

// Nearest tick, at most 254 (the form's 14 s): a printed delay sets back to
// its exact ticks.
bool set_delay(const Option &o, const char *value, float v, Why why) {
  const double x = static_cast<double>(v) * ticks_per_second;
  const int t = x >= 0 && x < 1000 ? static_cast<int>(x + 0.5) : -1;  // the nearest tick
  if (t == delay_ticks_now()) return true;
  if (!(v >= o.min && v <= o.max)) {
    char limits[64];
    std::snprintf(limits, sizeof limits, "liegt nicht zwischen %g und %g s",
                  static_cast<double>(o.min), static_cast<double>(o.max));
    return refuse(why, o, limits, value);
  }
  set_delay_ticks(static_cast<unsigned char>(t > 254 ? 254 : t));  // t >= 2 here
  return true;
}

bool set_number(const Option &o, const char *value, Why why) {
  float v = 0;
  if (!whole_number(value, v)) return refuse(why, o, "ist keine Zahl", value);
  if (o.edited_flag) return set_delay(o, value, v, why);
  if (v == *o.number) return true;
  if (!(v >= o.min && v <= o.max)) {
    char limits[64];
    std::snprintf(limits, sizeof limits, "liegt nicht zwischen %g und %g", static_cast<double>(o.min),
                  static_cast<double>(o.max));
    return refuse(why, o, limits, value);
  }
  *o.number = v;
  return true;
}

// A text in UTF-8 with \xHH and \\ escapes, as code page 437 bytes.
bool set_text(const Option &o, const char *value, Why why) {
  unsigned char bytes[64];
  std::size_t n = 0;
  const auto *s = reinterpret_cast<const unsigned char *>(value);
  const std::size_t len = std::strlen(value);
  for (std::size_t k = 0; k < len;) {
    int b = -1;
    if (s[k] == '\\') {
      unsigned hex = 0;
      if (k + 1 < len && s[k + 1] == '\\') b = '\\', k += 2;
      else if (k + 3 < len + 0 && s[k + 1] == 'x' &&
               std::from_chars(value + k + 2, value + k + 4, hex, 16).ptr == value + k + 4)
        b = static_cast<int>(hex), k += 4;
      else return refuse(why, o, "hat ein \\ ohne \\\\ oder \\xHH danach", value);
    } else if (s[k] < 32 || s[k] == 127) {
      return refuse(why, o, "hat ein Steuerzeichen (als \\xHH schreiben)", value);
    } else if (s[k] < 128) {
      b = s[k++];
    } else {
      char32_t c = 0;
      const std::size_t m = utf8_decode(s + k, len - k, c);
      b = m ? cp437_from_unicode(c) : -1;
      if (b < 0) return refuse(why, o, "hat ein Zeichen, das Codepage 437 nicht hat", value);
      k += m;
    }
    if (n == static_cast<std::size_t>(o.edited)) {
      char what[64];
      std::snprintf(what, sizeof what, "ist laenger als %d Bytes", o.edited);
      return refuse(why, o, what, value);
    }
    bytes[n++] = static_cast<unsigned char>(b);
  }
  char *field = *o.field;
  std::memset(field, ' ', static_cast<std::size_t>(o.edited));
  std::memcpy(field, bytes, n);
  return true;
}

const Option *option_named(const char *name, std::size_t n) {
  for (const Option &o : all_options())
    if (std::strlen(o.name) == n && std::strncmp(o.name, name, n) == 0) return &o;
  return nullptr;
}

// ---------------------------------------------------------------- the way back

// A word that bash, zsh and ksh read back as exactly these bytes: in
// single quotes where every byte is printable ASCII or valid UTF-8 that
// is no control, else as $'...' with \xHH for every other byte. Written
// whole, however long.
void put_shell_word(const char *word, std::FILE *to) {
  const auto *s = reinterpret_cast<const unsigned char *>(word);
  const std::size_t n = std::strlen(word);
  bool plain = true;
  for (std::size_t k = 0; k < n && plain;) {
    char32_t c = 0;
    const std::size_t used = utf8_decode(s + k, n - k, c);
    plain = used > 0 && c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0);
    k += used;
  }
  if (plain) {
    std::fputc('\'', to);
    for (const char *p = word; *p; ++p)
      if (*p == '\'') std::fputs("'\\''", to);
      else std::fputc(*p, to);
    std::fputc('\'', to);
    return;
  }
  std::fputs("$'", to);
  for (std::size_t k = 0; k < n; ++k) {
    if (s[k] == '\'' || s[k] == '\\') std::fprintf(to, "\\%c", s[k]);
    else if (s[k] >= 0x20 && s[k] < 0x7F) std::fputc(s[k], to);
    else std::fprintf(to, "\\x%02x", s[k]);
  }
  std::fputc('\'', to);
}

// Where the file's full path is longer than the program takes, the
// command goes to the directory it was started in and names the file as
// it was named then.
void print_way_back(std::span<const char *const> sets) {
  std::fputs(" So lassen sich die Aenderungen auf die Datei, wie sie jetzt ist,"
             " anwenden:\n  ",
             stderr);
  const char *path = edited_path();
  char cwd[PATH_MAX];
  if (std::strlen(path) >= filename_size && getcwd(cwd, sizeof cwd)) {
    std::fputs("cd -- ", stderr);
    put_shell_word(cwd, stderr);
    std::fputs(" && ", stderr);
    path = filename;
  }
  std::fputs("vadizozo", stderr);
  for (const char *s : sets) {
    std::fputs(" --set ", stderr);
    put_shell_word(s, stderr);
  }
  std::fputs(" -- ", stderr);
  put_shell_word(path, stderr);
  std::fputc('\n', stderr);
}

// The --set arguments of this run's command line, for the way back.
const CommandLine *set_command = nullptr;

void way_back_of_set() {
  print_way_back({set_command->sets, static_cast<std::size_t>(set_command->set_count)});
}

int load(const CommandLine &cl, const char *argv0) {
  locate_image(cl.path, argv0);
  if (int status = read_image()) return status;
  decode_settings();
  return 0;
}

// ---------------------------------------------------------------- odd files

// A name from outside as it may be written to standard error.
const char *shown(const char *name) {
  static char text[4 * PATH_MAX];
  shown_text(name, text);
  return text;
}

bool past_end(const Option &o) { return o.last_byte >= static_cast<std::size_t>(len); }

// Why the file read is not taken for an image, or null.
const char *not_an_image_reason(char *text, std::size_t size) {
  switch (image_look()) {
    case ImageLook::image: return nullptr;
    case ImageLook::too_short:
      std::snprintf(text, size, "nur %d Bytes, ein Abbild hat mindestens %zu", len, image_min);
      return text;
    case ImageLook::no_tone_text:
      std::snprintf(text, size, "kein Tontext der Form 0800,1200,010] ab Byte %zu",
                    offset::tone);
      return text;
  }
  return nullptr;
}

// The names of the settings that lie beyond the end of a short file, as
// "a, b, c"; empty when there are none.
void names_past_end(char *out, std::size_t size) {
  std::size_t used = 0;
  out[0] = '\0';
  for (const Option &o : all_options())
    if (past_end(o) && used < size)
      used += static_cast<std::size_t>(
          std::snprintf(out + used, size - used, "%s%s", used ? ", " : "", o.name));
}

void warn_not_an_image(const char *why) {
  char names[512];
  names_past_end(names, sizeof names);
  std::fprintf(stderr, "VADIZOZO: %s: keine VoxAm-Datei? %s%s%s\n", shown(filename), why,
               names[0] ? "; nicht in der Datei, da sie vorher endet: " : "", names);
}

// A --set of a setting beyond the end of the file: refused unless it
// leaves the setting as the file decodes it.
bool stored_or_unchanged(const Option &o, const char *before, char *why, std::size_t size) {
  char after[512];
  setting_line(o.letter, after, sizeof after);
  if (!past_end(o) || std::strcmp(before, after) == 0) return true;
  std::snprintf(why, size,
                "--set %s: die Datei endet nach %d Bytes, vor dieser Einstellung (Byte %zu);"
                " sie kann dort nicht gespeichert werden.",
                o.name, len, o.last_byte);
  return false;
}

// The settings as their lines: now, and as the start read them.
void lines_now_and_then(char (&now)[option_count][512], char (&then)[option_count][512]) {
  const std::span<const Option> options = all_options();
  for (std::size_t k = 0; k < options.size(); ++k)
    setting_line(options[k].letter, now[k], sizeof now[k]);
  const SettingsState kept = settings_state();
  const std::span<const unsigned char> start = start_bytes();
  voxam_bin.fill(0);
  std::memcpy(voxam_bin.data(), start.data(), start.size());
  len = static_cast<std::int16_t>(start.size());
  decode_settings();
  for (std::size_t k = 0; k < options.size(); ++k)
    setting_line(options[k].letter, then[k], sizeof then[k]);
  restore_settings(kept);
}

}  // namespace

void setting_line(char letter, char *out, std::size_t size) {
  const Option &o = *option_for(letter);
  const int n = std::snprintf(out, size, "%s=", o.name);
  value_text(o, out + n, size - static_cast<std::size_t>(n));
}

void print_settings(std::FILE *to) {
  char line[512];
  for (const Option &o : all_options()) {
    setting_line(o.letter, line, sizeof line);
    std::fprintf(to, "%s\n", line);
  }
}

bool apply_setting(const char *arg, char *why_text, std::size_t size) {
  const Why why{why_text, size};
  const char *eq = std::strchr(arg, '=');
  char shown[256];
  shown_text(arg, shown);
  const Option *o = eq ? option_named(arg, static_cast<std::size_t>(eq - arg)) : nullptr;
  if (!o) {
    std::snprintf(why_text, size, "--set %s: %s", shown,
                  eq ? "unbekannte Einstellung" : "kein NAME=WERT");
    return false;
  }
  const char *value = eq + 1;
  switch (o->kind) {
    case OptionKind::toggle:
    case OptionKind::cycle: return set_choice(*o, value, why);
    case OptionKind::number: return set_number(*o, value, why);
    case OptionKind::text: return set_text(*o, value, why);
  }
  return false;
}

int run_print(const CommandLine &cl, const char *argv0) {
  if (int status = load(cl, argv0)) return status;
  char why[128];
  if (not_an_image_reason(why, sizeof why)) warn_not_an_image(why);
  print_settings(stdout);
  return exit_ok;  // a write error on standard output is main's to report
}

namespace {

// Applies every --set of the command line; on the first refused one, says
// why and gives its exit code, else 0.
int apply_all(const CommandLine &cl) {
  char why[1024], before[512];
  for (int k = 0; k < cl.set_count; ++k) {
    const char *eq = std::strchr(cl.sets[k], '=');
    const Option *o = eq ? option_named(cl.sets[k], static_cast<std::size_t>(eq - cl.sets[k]))
                         : nullptr;
    if (o) setting_line(o->letter, before, sizeof before);
    if (!apply_setting(cl.sets[k], why, sizeof why) ||
        !stored_or_unchanged(*o, before, why, sizeof why)) {
      std::fprintf(stderr, "VADIZOZO: %s\n Nichts wurde gespeichert.\n", why);
      return exit_no_image;
    }
  }
  return 0;
}

// The whole run under the save's lock: the file read, the settings set
// and the save are one step among other instances.
int set_locked(const CommandLine &cl) {
  if (int status = read_image()) return status;
  decode_settings();
  char why[128];
  if (!cl.force && not_an_image_reason(why, sizeof why)) {
    std::fprintf(stderr, "VADIZOZO: %s: keine VoxAm-Datei: %s.\n Nichts wurde gespeichert;"
                         " mit --force wird sie dennoch geaendert.\n", shown(filename), why);
    return exit_no_image;
  }
  if (int status = apply_all(cl)) return status;
  encode_settings();
  const std::span<const unsigned char> start = start_bytes();
  if (start.size() == static_cast<std::size_t>(len) &&
      std::memcmp(start.data(), voxam_bin.data(), start.size()) == 0)
    return exit_ok;  // nothing to change: the file and its time stamp stay
  set_command = &cl;
  refused_save_hook = way_back_of_set;
  return save_image(false) ? exit_ok : exit_save_failed;
}

}  // namespace

int run_set(const CommandLine &cl, const char *argv0) {
  locate_image(cl.path, argv0);
  if (!lock_image(filename)) {
    SaveOutcome busy{};
    busy.result = SaveResult::in_use;
    report_save(busy);
    release_image_lock();
    return exit_save_failed;
  }
  const int status = set_locked(cl);
  std::fflush(stderr);
  release_image_lock();  // a signal held meanwhile acts now
  return status;
}

void print_way_back_of_form() {
  static char now[option_count][512], then[option_count][512];
  lines_now_and_then(now, then);
  const char *sets[option_count];
  std::size_t n = 0;
  for (std::size_t k = 0; k < option_count; ++k)
    if (std::strcmp(now[k], then[k]) != 0) sets[n++] = now[k];
  if (n > 0) print_way_back({sets, n});
}

const char *unstored_edits_note() {
  static char now[option_count][512], then[option_count][512], note[512];
  lines_now_and_then(now, then);
  const std::span<const Option> options = all_options();
  std::size_t used = 0;
  note[0] = '\0';
  for (std::size_t k = 0; k < options.size(); ++k) {
    if (!past_end(options[k]) || std::strcmp(now[k], then[k]) == 0 || used >= sizeof note)
      continue;
    used += static_cast<std::size_t>(std::snprintf(
        note + used, sizeof note - used, "%s%s",
        used ? ", " : "; nicht gespeichert, da die Datei vorher endet: ", options[k].name));
  }
  return note;
}
