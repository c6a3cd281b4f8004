// The settings as text on the command line, both ways: each value as
// --print writes it, and a NAME=VALUE of --set read back into the
// settings. Names, words and limits come from the settings table; numbers
// are read by the form's grammar, but here a number must be the whole
// value: a script must not get a silent guess.
#include "cli/setting_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "base/cp437.hpp"
#include "base/pc_keys.hpp"
#include "image/number_text.hpp"
#include "image/save.hpp"
#include "image/settings.hpp"
#include "base/shown_text.hpp"
#include "base/utf8.hpp"

bool fn_key_word(int code, char (&name)[12]) {
  for (std::size_t k = 0; k < fn_key_count; ++k)
    if (fn_key_cycle.code[k] == code) {
      const bool shifted = k >= fn_key_shifted;
      std::snprintf(name, sizeof name, "%sF%zu", shifted ? "Shift-" : "",
                    (shifted ? k - fn_key_shifted : k) + 1);
      return true;
    }
  return false;
}

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal but for the case of ASCII letters, whatever the locale's own
// letters are (a Turkish capital I is no i here).
bool same_but_case(const char *a, const char *b) {
  for (; *a && ascii_lower(*a) == ascii_lower(*b); ++a, ++b) {}
  return *a == '\0' && *b == '\0';
}

// The scan code of a key word (any letter case), or -1.
int fn_key_code(const char *word) {
  char name[12];
  for (const std::int16_t code : fn_key_cycle.code)
    if (fn_key_word(code, name) && same_but_case(word, name)) return code;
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

// Bytes 0-31, 127, 255, a blank first and the backslash as \xHH and as
// two backslashes (--load leaves out blanks around a value), every other byte as its code
// page 437 glyph in UTF-8; the spaces at the end are left out.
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
    } else if (b < 32 || b == 127 || b == 255 || (k == 0 && b == ' ')) {
      used += static_cast<std::size_t>(std::snprintf(out + used, size - used, "\\x%02X", b));
    } else {
      used += utf8_encode(cp437_to_unicode(b), out + used);
    }
  }
  out[used] = '\0';
}


void value_text(const Setting &s, const Settings &from, char *out, std::size_t size) {
  switch (s.kind) {
    case SettingKind::choice: {
      const int v = from.*s.choice.variable;
      char key_name[12];
      const std::span<const char *const> words = s.choice.words;
      const char *word = s.rule == SettingRule::key_names
                             ? (fn_key_word(v, key_name) ? key_name : nullptr)
                         : v >= 0 && static_cast<std::size_t>(v) < words.size() ? words[v]
                                                                                : nullptr;
      // a value the form cannot give (a damaged file): its number
      if (word) std::snprintf(out, size, "%s", word);
      else std::snprintf(out, size, "%d", v);
      return;
    }
    case SettingKind::text:
      field_text(from.*s.text.field, s.text.width, s.rule == SettingRule::blank_zero, out, size);
      return;
    case SettingKind::number:
      if (s.rule == SettingRule::ticks)  // as the form shows it
        std::snprintf(out, size, "%.2f", delay_ticks_now(from) / ticks_per_second);
      else
        number_text(from.*s.number.variable, out, size);
      return;
  }
}

// ---------------------------------------------------------------- setting

// Where a refusal is said, and the settings it sets.
struct Why {
  char *text;
  std::size_t size;
  Settings &to;
};

bool refuse(Why why, const Setting &o, const char *what, const char *value) {
  char shown[256];
  shown_text(value, shown);
  std::snprintf(why.text, why.size, "%s: \"%s\" %s", o.name, shown, what);
  return false;
}

// A whole decimal integer.
bool integer_value(const char *text, int &v) {
  const char *end = text + std::strlen(text);
  auto r = std::from_chars(text, end, v);
  return r.ec == std::errc() && r.ptr == end && end != text;
}

bool set_choice(const Setting &o, const char *value, Why why) {
  int v = 0;
  const bool keys = o.rule == SettingRule::key_names;
  if (keys) {
    if (const int code = fn_key_code(value); code >= 0) {
      why.to.*o.choice.variable = static_cast<std::int16_t>(code);
      return true;
    }
  }
  for (std::size_t k = 0; k < o.choice.words.size(); ++k) {
    if (!same_but_case(value, o.choice.words[k])) continue;
    // the last word for a value that already means it (any nonzero model) keeps it
    std::int16_t &variable = why.to.*o.choice.variable;
    const bool kept = o.rule == SettingRule::any_nonzero && k + 1 == o.choice.words.size() &&
                      variable != 0;
    if (!kept) variable = static_cast<std::int16_t>(k);
    return true;
  }
  // what the file holds
  if (integer_value(value, v) && v == why.to.*o.choice.variable) return true;
  return refuse(why, o,
                keys ? "ist keine der Tasten F1 bis F12, Shift-F1 bis Shift-F12"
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
bool set_delay(const Setting &o, const char *value, float v, Why why) {
  const double x = in_ticks(v);
  const int t = x >= 0 && x < 1000 ? static_cast<int>(x + 0.5) : -1;  // the nearest tick
  if (t == delay_ticks_now(why.to)) return true;
  // In ticks at the lower end: L's 0.1 s stores 1 tick, which prints as
  // 0.05, and what --print wrote must load into any image.
  if (!(v <= o.number.max) || t < delay_ticks(o.number.min)) {
    char limits[64];
    std::snprintf(limits, sizeof limits, "liegt nicht zwischen %g und %g s",
                  static_cast<double>(o.number.min), static_cast<double>(o.number.max));
    return refuse(why, o, limits, value);
  }
  set_delay_ticks(why.to, static_cast<unsigned char>(t > 254 ? 254 : t));  // t >= 1 here
  return true;
}

bool set_number(const Setting &o, const char *value, Why why) {
  float v = 0;
  if (!whole_number(value, v)) return refuse(why, o, "ist keine Zahl", value);
  if (o.rule == SettingRule::ticks) return set_delay(o, value, v, why);
  float &variable = why.to.*o.number.variable;
  if (v == variable) return true;
  if (!(v >= o.number.min && v <= o.number.max)) {
    char limits[64];
    std::snprintf(limits, sizeof limits, "liegt nicht zwischen %g und %g",
                  static_cast<double>(o.number.min), static_cast<double>(o.number.max));
    return refuse(why, o, limits, value);
  }
  variable = v;
  return true;
}

// A text in UTF-8 with \xHH and \\ escapes, as code page 437 bytes.
bool set_text(const Setting &o, const char *value, Why why) {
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
    if (n == static_cast<std::size_t>(o.text.width)) {
      char what[64];
      std::snprintf(what, sizeof what, "ist laenger als %d Bytes", o.text.width);
      return refuse(why, o, what, value);
    }
    bytes[n++] = static_cast<unsigned char>(b);
  }
  char *field = why.to.*o.text.field;
  std::memset(field, ' ', static_cast<std::size_t>(o.text.width));
  std::memcpy(field, bytes, n);
  return true;
}

}  // namespace

namespace {

// The most letters a name may lack, have too many or have other than a
// setting's for the setting to be named as the one meant.
constexpr int near_miss_max = 2;
constexpr std::size_t name_max = 32;  // longer: no setting is that near

// Letters to change, add or remove between a[0, n) and b, any case alike
// (Levenshtein's distance, one row at a time).
int edit_distance(const char *a, std::size_t n, const char *b) {
  const std::size_t m = std::min(std::strlen(b), name_max);
  int row[name_max + 1];
  for (std::size_t j = 0; j <= m; ++j) row[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= n; ++i) {
    int diagonal = row[0];
    row[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= m; ++j) {
      const int above = row[j];
      const int changed = diagonal + (ascii_lower(a[i - 1]) != ascii_lower(b[j - 1]));
      row[j] = std::min({changed, above + 1, row[j - 1] + 1});
      diagonal = above;
    }
  }
  return row[m];
}

}  // namespace

const Setting *setting_meant(const char *name, std::size_t n) {
  const Setting *nearest = nullptr;
  int least = near_miss_max + 1;
  if (n > name_max) return nullptr;
  for (const Setting &o : all_settings())
    if (const int d = edit_distance(name, n, o.name); d < least) least = d, nearest = &o;
  return nearest;
}

const Setting *setting_named(const char *name, std::size_t n) {
  for (const Setting &o : all_settings())
    if (std::strlen(o.name) == n && std::strncmp(o.name, name, n) == 0) return &o;
  return nullptr;
}

void setting_line(const Setting &s, const Settings &from, char *out, std::size_t size) {
  const int n = std::snprintf(out, size, "%s=", s.name);
  value_text(s, from, out + n, size - static_cast<std::size_t>(n));
}

void print_settings(std::FILE *to) {
  char line[512];
  for (const Setting &s : all_settings()) {
    setting_line(s, settings, line, sizeof line);
    std::fprintf(to, "%s\n", line);
  }
}

const Setting *setting_set_by(const char *assignment) {
  const char *eq = std::strchr(assignment, '=');
  return eq ? setting_named(assignment, static_cast<std::size_t>(eq - assignment)) : nullptr;
}

bool apply_setting(Settings &to, const char *arg, char *why_text, std::size_t size) {
  const Why why{why_text, size, to};
  const char *eq = std::strchr(arg, '=');
  char shown[256];
  shown_text(arg, shown);
  const Setting *o = setting_set_by(arg);
  if (!o) {
    const Setting *meant = eq ? setting_meant(arg, static_cast<std::size_t>(eq - arg)) : nullptr;
    std::snprintf(why_text, size, "%s: %s%s%s", shown,
                  eq ? "unbekannte Einstellung" : "kein NAME=WERT",
                  meant ? "; gemeint ist wohl " : "", meant ? meant->name : "");
    return false;
  }
  const char *value = eq + 1;
  switch (o->kind) {
    case SettingKind::choice: return set_choice(*o, value, why);
    case SettingKind::number: return set_number(*o, value, why);
    case SettingKind::text: return set_text(*o, value, why);
  }
  return false;
}

void setting_lines(const Settings &from, SettingLines &lines) {
  for (std::size_t k = 0; k < setting_count; ++k)
    setting_line(setting_table[k], from, lines[k], sizeof lines[k]);
}

SettingSet edited_settings() {
  static SettingLines now, then;
  setting_lines(settings, now);
  setting_lines(start_settings, then);
  SettingSet edited{};
  for (std::size_t k = 0; k < setting_count; ++k) edited[k] = std::strcmp(now[k], then[k]) != 0;
  return edited;
}

// The image `values` encode to over `image` is read back twice, cut to
// the file's length and whole, each in a copy of its own; a setting whose
// two readings differ is not in the file as the form holds it.
SettingSet settings_past_the_end(std::int16_t length) {
  SettingSet past{};
  for (const Setting &o : all_settings()) past[row_of(o)] = o.last >= static_cast<std::size_t>(length);
  return past;
}

SettingSet settings_a_save_loses(const Settings &values, const ImageBytes &image,
                                 std::int16_t length) {
  static ImageBytes whole, cut;
  whole = image;
  encode_settings(values, whole);
  cut.fill(0);
  const std::size_t kept = length > 0 ? static_cast<std::size_t>(length) : 0;
  std::memcpy(cut.data(), whole.data(), kept < image_max ? kept : image_max);
  Settings from_whole{}, from_cut{};
  decode_settings(from_whole, whole);
  decode_settings(from_cut, cut);
  static SettingLines lines_whole, lines_cut;
  setting_lines(from_whole, lines_whole);
  setting_lines(from_cut, lines_cut);
  SettingSet lost{};
  for (std::size_t k = 0; k < setting_count; ++k)
    lost[k] = std::strcmp(lines_whole[k], lines_cut[k]) != 0;
  return lost;
}

void setting_names(const SettingSet &which, char *out, std::size_t size) {
  std::size_t used = 0;
  out[0] = '\0';
  for (std::size_t k = 0; k < setting_count && used < size; ++k)
    if (which[k])
      used += static_cast<std::size_t>(std::snprintf(out + used, size - used, "%s%s",
                                                     used ? ", " : "", setting_table[k].name));
}
