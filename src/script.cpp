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

#include "console/cp437.hpp"
#include "console/shown_text.hpp"
#include "ending_signals.hpp"
#include "exit_codes.hpp"
#include "form/options.hpp"
#include "image/image_file.hpp"
#include "image/number_text.hpp"
#include "image/save.hpp"
#include "image/settings.hpp"

namespace {

// The 24 keys of option M, by scan code.
struct FnKeyName {
  int code;
  const char *name;
};

// code name
constexpr FnKeyName fn_key_names[] = {
    {59, "F1"},        {60, "F2"},        {61, "F3"},        {62, "F4"},
    {63, "F5"},        {64, "F6"},        {65, "F7"},        {66, "F8"},
    {67, "F9"},        {68, "F10"},       {133, "F11"},      {134, "F12"},
    {84, "Shift-F1"},  {85, "Shift-F2"},  {86, "Shift-F3"},  {87, "Shift-F4"},
    {88, "Shift-F5"},  {89, "Shift-F6"},  {90, "Shift-F7"},  {91, "Shift-F8"},
    {92, "Shift-F9"},  {93, "Shift-F10"}, {135, "Shift-F11"}, {136, "Shift-F12"},
};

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

// The UTF-8 form of a character of code page 437 (all below U+10000).
std::size_t put_utf8(char32_t c, char *out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | c >> 6);
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | c >> 12);
  out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (c & 0x3F));
  return 3;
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
      used += put_utf8(cp437_to_unicode(b), out + used);
    }
  }
  out[used] = '\0';
}

const char *fn_key_name(int code) {
  for (const FnKeyName &k : fn_key_names)
    if (k.code == code) return k.name;
  return nullptr;
}

void value_text(const Option &o, char *out, std::size_t size) {
  switch (o.kind) {
    case OptionKind::toggle:
    case OptionKind::cycle: {
      const int v = *o.flag;
      const char *word = o.letter == 'M' ? fn_key_name(v)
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
    for (const FnKeyName &k : fn_key_names) {
      if (strcasecmp(value, k.name) != 0) continue;
      *o.flag = static_cast<std::int16_t>(k.code);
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
  if (!(v >= o.min && v <= o.max)) return refuse(why, o, "liegt nicht zwischen 0.1 und 14 s", value);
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

// A word for a POSIX shell: in single quotes, each ' as '\''.
void quoted(const char *word, char *out, std::size_t size) {
  std::size_t used = 0;
  out[used++] = '\'';
  for (const char *p = word; *p && used + 6 < size; ++p) {
    if (*p == '\'') {
      std::memcpy(out + used, "'\\''", 4);
      used += 4;
    } else {
      out[used++] = *p;
    }
  }
  out[used++] = '\'';
  out[used] = '\0';
}

void print_way_back(std::span<const char *const> sets) {
  char word[1024], name[4 * PATH_MAX];
  std::fputs(" So lassen sich die Aenderungen auf die Datei, wie sie jetzt ist,"
             " anwenden:\n  vadizozo",
             stderr);
  for (const char *s : sets) {
    char shown[1024];
    shown_text(s, shown);
    quoted(shown, word, sizeof word);
    std::fprintf(stderr, " --set %s", word);
  }
  shown_text(edited_path(), name);
  quoted(name, word, sizeof word);
  std::fprintf(stderr, " -- %s\n", word);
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
  print_settings(stdout);
  return std::fflush(stdout) == 0 ? exit_ok : exit_no_image;
}

int run_set(const CommandLine &cl, const char *argv0) {
  if (int status = load(cl, argv0)) return status;
  char why[1024];
  for (int k = 0; k < cl.set_count; ++k) {
    if (!apply_setting(cl.sets[k], why, sizeof why)) {
      std::fprintf(stderr, "VADIZOZO: %s\n Nichts wurde gespeichert.\n", why);
      return exit_no_image;
    }
  }
  encode_settings();
  const std::span<const unsigned char> start = start_bytes();
  if (start.size() == static_cast<std::size_t>(len) &&
      std::memcmp(start.data(), voxam_bin.data(), start.size()) == 0)
    return exit_ok;  // nothing to change: the file and its time stamp stay
  set_command = &cl;
  refused_save_hook = way_back_of_set;
  // Held back while the save runs; one that came meanwhile acts after it.
  sigset_t held, before;
  sigemptyset(&held);
  for (int sig : ending_signals) sigaddset(&held, sig);
  sigprocmask(SIG_BLOCK, &held, &before);
  const bool saved = save_image(false);
  std::fflush(stderr);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return saved ? exit_ok : exit_save_failed;
}

void print_way_back_of_form() {
  static char now[13][512], then[13][512];
  const std::span<const Option> options = all_options();
  for (std::size_t k = 0; k < options.size(); ++k)
    setting_line(options[k].letter, now[k], sizeof now[k]);
  const SettingsState kept = settings_state();
  const std::span<const unsigned char> start = start_bytes();
  voxam_bin.fill(0);
  std::memcpy(voxam_bin.data(), start.data(), start.size());
  decode_settings();
  for (std::size_t k = 0; k < options.size(); ++k)
    setting_line(options[k].letter, then[k], sizeof then[k]);
  restore_settings(kept);
  const char *sets[13];
  std::size_t n = 0;
  for (std::size_t k = 0; k < options.size(); ++k)
    if (std::strcmp(now[k], then[k]) != 0) sets[n++] = now[k];
  if (n > 0) print_way_back({sets, n});
}
