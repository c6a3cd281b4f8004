// Parsing the command line by a table of options, as GNU programs do:
// long and short forms, --opt=value or --opt value, -- ends the options.
#include "cli/command_line.hpp"

#include <cstring>

#include "base/shown_text.hpp"
#include "cli/setting_text.hpp"
#include "image/save.hpp"
#include "image/setting_table.hpp"
#include "version.hpp"

namespace {

struct OptionWord {
  const char *long_name;
  char short_name;  // 0: none
  bool takes_value;
  RunMode mode;
  const char *missing;  // what is said when its value is missing
};

// long       short value mode
constexpr OptionWord option_words[] = {
    {"help", 'h', false, RunMode::help, nullptr},
    {"version", 'V', false, RunMode::version, nullptr},
    {"print", 0, false, RunMode::print, nullptr},
    {"set", 0, true, RunMode::set, "--set braucht NAME=WERT"},
    {"load", 0, true, RunMode::load, "--load braucht LISTE (- fuer die Standardeingabe)"},
    {"force", 0, false, RunMode::form, nullptr},  // a flag, not a mode
    {"wait", 0, true, RunMode::form, "--wait braucht SEKUNDEN"},  // a value of the run
    {"disk", 'i', true, RunMode::form, "--disk braucht ABBILD"},  // a place, not a mode
    {"partition", 0, true, RunMode::form, "--partition braucht N"},
};

const OptionWord *word_for(const char *arg, const char *&value) {
  value = nullptr;
  if (arg[1] != '-') {
    for (const OptionWord &w : option_words)
      if (w.short_name && arg[1] == w.short_name && arg[2] == '\0') return &w;
    return nullptr;
  }
  const char *name = arg + 2;
  const char *eq = std::strchr(name, '=');
  const std::size_t n = eq ? static_cast<std::size_t>(eq - name) : std::strlen(name);
  for (const OptionWord &w : option_words)
    if (std::strlen(w.long_name) == n && std::strncmp(name, w.long_name, n) == 0) {
      if (eq) value = eq + 1;
      return &w;
    }
  return nullptr;
}

bool is_option_word(const char *arg) {
  const char *value = nullptr;
  return arg[0] == '-' && arg[1] != '\0' && std::strcmp(arg, "--") != 0 && word_for(arg, value);
}

void fail(CommandLine &cl, const char *what, const char *arg) {
  char shown[256];
  shown_text(arg, shown);
  std::snprintf(cl.error, sizeof cl.error, "%s%s", what, shown);
  cl.mode = RunMode::error;
}

// The most --wait takes: a day, in milliseconds.
constexpr long long longest_wait_ms = 86400LL * 1000;

// --wait SECONDS: decimal, up to three places after the point (flock -w
// takes fractions too); false where it is not such a number.
bool take_wait(CommandLine &cl, const char *text) {
  long long ms = 0;
  int places = -1;  // digits after the point so far; -1: no point yet
  bool digits = false;
  for (const char *c = text; *c; ++c) {
    if (*c == '.' && places < 0) {
      places = 0;
      continue;
    }
    if (*c < '0' || *c > '9' || places == 3 || ms > longest_wait_ms)
      return fail(cl, "--wait braucht SEKUNDEN, 0 bis 86400: ", text), false;
    ms = ms * 10 + (*c - '0');
    digits = true;
    places += places >= 0;
  }
  for (int p = places < 0 ? 0 : places; p < 3; ++p) ms *= 10;
  if (!digits || ms > longest_wait_ms)
    return fail(cl, "--wait braucht SEKUNDEN, 0 bis 86400: ", text), false;
  cl.wait_ms = static_cast<int>(ms);
  return true;
}

// The highest partition number taken: Linux's limit for an MBR disk.
constexpr int most_partitions = 256;

// --partition N: 1 to 4 a primary partition, 5 and up a logical one.
bool take_partition(CommandLine &cl, const char *text) {
  int n = 0;
  for (const char *c = text; *c; ++c) {
    if (*c < '0' || *c > '9' || n > most_partitions) n = most_partitions + 1;
    else n = n * 10 + (*c - '0');
  }
  if (n < 1 || n > most_partitions)
    return fail(cl, "--partition braucht N, 1 bis 256 (1-4 primaer, ab 5 logisch): ", text), false;
  cl.partition = n;
  return true;
}

// --load LIST: one list for the run.
bool take_load(CommandLine &cl, const char *list) {
  if (cl.load) return fail(cl, "--load nur einmal: ", list), false;
  cl.load = list;
  return true;
}

// --disk IMAGE: one image for the run, and a name.
bool take_disk(CommandLine &cl, const char *image) {
  if (cl.disk) return fail(cl, "--disk nur einmal: ", image), false;
  if (!*image) return fail(cl, "--disk braucht ABBILD, den Namen der Abbild-Datei", ""), false;
  cl.disk = image;
  return true;
}

// One option word; false when the command line is wrong.
bool take_option(CommandLine &cl, int argc, char **argv, int &k, bool &help, bool &version,
                 bool &print) {
  const char *value = nullptr;
  const OptionWord *w = word_for(argv[k], value);
  if (!w) return fail(cl, "unbekannte Option: ", argv[k]), false;
  if (!w->takes_value && value) return fail(cl, "die Option nimmt keinen Wert: ", argv[k]), false;
  if (w->mode == RunMode::help) help = true;
  if (w->mode == RunMode::version) version = true;
  if (w->mode == RunMode::print) print = true;
  if (w->takes_value && !value) {
    if (k + 1 >= argc) return fail(cl, w->missing, ""), false;
    value = argv[++k];
  }
  if (std::strcmp(w->long_name, "wait") == 0) return take_wait(cl, value);
  if (std::strcmp(w->long_name, "disk") == 0) return take_disk(cl, value);
  if (std::strcmp(w->long_name, "partition") == 0) return take_partition(cl, value);
  if (w->mode == RunMode::form) cl.force = true;
  if (w->mode == RunMode::load) return take_load(cl, value);
  if (w->mode != RunMode::set) return true;
  if (cl.set_count == max_sets) {
    char why[48];
    std::snprintf(why, sizeof why, "zu viele --set, hoechstens %d", max_sets);
    return fail(cl, why, ""), false;
  }
  cl.sets[cl.set_count++] = value;
  return true;
}

// The mode the options ask for, once all are read, or the error of a
// combination that cannot be run.
void choose_mode(CommandLine &cl, bool help, bool version, bool print, const char *extra) {
  const bool sets = cl.set_count || cl.load;
  if (help) cl.mode = RunMode::help;
  else if (version) cl.mode = RunMode::version;
  else if (print && cl.set_count) fail(cl, "--print und --set lassen sich nicht verbinden", "");
  else if (cl.load && (print || cl.set_count))
    fail(cl, print ? "--load und --print lassen sich nicht verbinden"
                   : "--load und --set lassen sich nicht verbinden", "");
  else if ((print || sets) && extra) fail(cl, "ueberzaehliges Argument: ", extra);
  else if (sets && !cl.path)
    fail(cl, cl.load ? "--load braucht eine DATEI: ohne sie wird keine Datei geschrieben"
                     : "--set braucht eine DATEI: ohne sie wird keine Datei geschrieben", "");
  else if (cl.partition && !cl.disk) fail(cl, "--partition nur mit --disk ABBILD", "");
  else if (cl.disk && !cl.path)
    fail(cl, "--disk braucht eine DATEI, den Pfad im Abbild (etwa ::/VOXAM/VOXAM.COM)", "");
  else if (print) cl.mode = RunMode::print;
  else if (sets) cl.mode = RunMode::set;
}

}  // namespace

CommandLine parse_command_line(int argc, char **argv) {
  CommandLine cl;
  bool help = false, version = false, print = false, options_done = false;
  int paths = 0;
  const char *extra = nullptr;
  for (int k = 1; k < argc; ++k) {
    const char *a = argv[k];
    if (!options_done && !cl.path && std::strcmp(a, "--") == 0) {
      options_done = true;
    } else if (!options_done && !cl.path && a[0] == '-' && a[1] != '\0') {
      if (!take_option(cl, argc, argv, k, help, version, print)) return cl;
    } else if (paths++ == 0) {
      cl.path = a;
    } else if (!options_done && is_option_word(a)) {
      // an option put after the file would be ignored without a word
      fail(cl, "Optionen stehen vor der DATEI (oder -- vor ihr): ", a);
      return cl;
    } else if (!extra) {
      extra = a;
    }
  }
  choose_mode(cl, help, version, print, extra);
  return cl;  // the form: arguments after the file are ignored, as ever
}

void print_short_usage(std::FILE *to) {
  std::fprintf(to,
      "Aufruf: vadizozo [OPTION]... [--] [DATEI]\n"
      "Bearbeitet die Einstellungen von VoxAm in DATEI auf einem Formular.\n"
      "Ohne DATEI: VOXAM.COM neben dem Programm, sonst im aktuellen Verzeichnis\n"
      "(auch in anderer Gross-/Kleinschreibung, etwa voxam.com).\n"
      "\n"
      "  -h, --help             diese Hilfe zeigen\n"
      "  -V, --version          die Version zeigen\n"
      "      --print            die Einstellungen als NAME=WERT-Zeilen ausgeben\n"
      "      --set NAME=WERT    eine Einstellung in DATEI setzen und speichern\n"
      "                         (mehrfach, hoechstens %d)\n"
      "      --load LISTE       die NAME=WERT-Zeilen aus LISTE (wie --print sie\n"
      "                         schreibt; - fuer die Standardeingabe) setzen und\n"
      "                         speichern; leere Zeilen und #-Zeilen zaehlen nicht\n"
      "      --force            mit --set auch eine Datei aendern, die nicht wie ein\n"
      "                         VoxAm-Abbild aussieht (auch mit --load)\n"
      "      --wait SEKUNDEN    beim Speichern hoechstens so lange auf die Sperre der\n"
      "                         Datei warten (0: gar nicht; ohne --wait %d Sekunden)\n"
      "  -i, --disk ABBILD      DATEI liegt im FAT-Abbild ABBILD (Diskette oder Platte),\n"
      "                         etwa ::/VOXAM/VOXAM.COM; gelesen und geschrieben mit\n"
      "                         mtools (Paket mtools); der Emulator muss angehalten sein\n"
      "      --partition N      mit --disk: die Partition N (1-4 primaer, ab 5 logisch);\n"
      "                         ohne sie die erste FAT-Partition\n"
      "      --print -          VOXAM.COM von der Standardeingabe lesen, etwa aus\n"
      "                         mtype -i disk.img ::VOXAM.COM | vadizozo --print -\n",
      max_sets, lock_wait_ms / 1000);
}

namespace {

// What a setting takes, as --help lists it: its words, the range of its
// numbers, or the length of its text.
void setting_values(const Setting &s, std::FILE *to) {
  switch (s.kind) {
    case SettingKind::choice:
      if (s.rule == SettingRule::key_names) {
        char a[12] = "", b[12] = "", c[12] = "", d[12] = "";  // the two runs of the cycle
        fn_key_word(fn_key_cycle.code[0], a);
        fn_key_word(fn_key_cycle.code[fn_key_shifted - 1], b);
        fn_key_word(fn_key_cycle.code[fn_key_shifted], c);
        fn_key_word(fn_key_cycle.code[fn_key_count - 1], d);
        std::fprintf(to, "%s ... %s, %s ... %s", a, b, c, d);
        return;
      }
      for (std::size_t k = 0; k < s.choice.words.size(); ++k)
        std::fprintf(to, "%s%s", k ? ", " : "", s.choice.words[k]);
      return;
    case SettingKind::number:
      std::fprintf(to, "%g bis %g %s", static_cast<double>(s.number.min),
                   static_cast<double>(s.number.max), s.number.unit);
      return;
    case SettingKind::text:
      std::fprintf(to, "Text, hoechstens %d Bytes%s", s.text.width,
                   s.rule == SettingRule::after_at ? ", ohne AT (VoxAm setzt es davor)" : "");
      return;
  }
}

}  // namespace

void print_help(std::FILE *to) {
  print_short_usage(to);
  std::fputs("\nDie Einstellungen fuer --set NAME=WERT, wie --print sie schreibt:\n", to);
  for (const Setting &s : all_settings()) {
    std::fprintf(to, "  %-15s ", s.name);
    setting_values(s, to);
    std::fputc('\n', to);
  }
}

void print_version() {
  std::printf("vadizozo %s\n"
              "Copyright (C) 2026 die VADIZOZO-Autoren.\n"
              "Lizenz MIT <https://opensource.org/licenses/MIT>: Sie duerfen das Programm\n"
              "aendern und weitergeben. Es gibt keine Garantie, soweit das Gesetz es zulaesst.\n",
              VADIZOZO_VERSION);
}
