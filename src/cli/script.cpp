// --print and --set: the two ways to the settings without the form, from
// finding the file to the exit code, with the same limits and the same
// safe save as S.
#include "cli/script.hpp"

#include <climits>
#include <cstdio>
#include <cstring>
#include <span>

#include "cli/dos_name.hpp"
#include "base/exit_codes.hpp"
#include "image/disk_image.hpp"
#include "image/image_file.hpp"
#include "image/save.hpp"
#include "image/settings.hpp"
#include "cli/load_lines.hpp"
#include "cli/setting_text.hpp"
#include "base/shown_text.hpp"

namespace {

// The NAME=VALUE words this run applies: the command line's --set words,
// or the lines of the --load file with their line numbers.
struct SetWords {
  std::span<const char *const> sets;
  std::span<const int> lines;  // their lines in the --load file
  const char *load;            // the --load file as named, or null
};
SetWords set_words;

void way_back_of_set() { print_way_back(set_words.sets); }

int load(const CommandLine &cl, const char *argv0) {
  locate_image(cl.path, argv0);
  if (int status = read_image()) return status;
  decode_settings();
  keep_start_settings();
  return 0;
}

// ---------------------------------------------------------------- odd files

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

void warn_not_an_image(const char *why) {
  char names[512];
  setting_names(settings_past_the_end(len), names, sizeof names);
  std::fprintf(stderr, "VADIZOZO: %s: keine VoxAm-Datei? %s%s%s\n", shown(filename), why,
               names[0] ? "; nicht in der Datei, da sie vorher endet: " : "", names);
}

// The settings the words set that the file, with every one of them set,
// would not read back as set.
SettingSet refused_stores(std::span<const char *const> sets) {
  const SettingSet lost = settings_a_save_loses(settings, voxam_bin, len);
  SettingSet refused{};
  for (const char *set : sets) {
    const std::size_t k = row_of(*setting_set_by(set));  // applied, so it names one
    refused[k] = lost[k];
  }
  return refused;
}

// The settings of `sets` that the file would not read back as set:
// refused by name.
bool all_stored(std::span<const char *const> sets, char *why, std::size_t size) {
  char names[512];
  setting_names(refused_stores(sets), names, sizeof names);
  if (!names[0]) return true;
  std::snprintf(why, size,
                "%s: die Datei endet nach %d Bytes; dort gespeichert, gaebe sie"
                " nicht diesen Wert zurueck.",
                names, len);
  return false;
}

}  // namespace

int run_print(const CommandLine &cl, const char *argv0) {
  // "-": the image from a pipe (mtype's output), the one file read that
  // is not regular; for --set and the form "-" stays a file's name.
  const bool piped = !cl.disk && cl.path && std::strcmp(cl.path, "-") == 0;
  if (piped) locate_image(cl.path, argv0);
  if (int status = piped ? read_piped_image() : load(cl, argv0)) return status;
  if (piped) decode_settings();
  char why[128];
  if (not_an_image_reason(why, sizeof why)) warn_not_an_image(why);
  print_settings(stdout);
  return exit_ok;  // a write error on standard output is main's to report
}

namespace {

// A refused word, with its line where it comes from a --load list (the
// last word of a setting the file cannot store, where that refuses it),
// else as the --set it is.
int refused(std::size_t k, const char *why) {
  if (set_words.load) report_refused_line(set_words.load, set_words.lines[k], why);
  else std::fprintf(stderr, "VADIZOZO: --set %s\n Nichts wurde gespeichert.\n", why);
  return exit_no_image;
}

// A text setting's field without its padding, as it may be shown.
void shown_field(const Setting &o, const char *field, char (&out)[256]) {
  char value[64];
  int n = o.text.width;
  while (n > 0 && field[n - 1] == ' ') --n;
  std::snprintf(value, sizeof value, "%.*s", n, field);
  shown_text(value, out);
}

// A modem command given with the AT that VoxAm puts in front itself
// (ATATDT... to the modem), unless the file already holds it: a dump
// still loads into the image it came from. A blank first is no AT.
bool at_given_twice(const Setting &o, char *why, std::size_t size) {
  if (o.rule != SettingRule::after_at) return false;
  const char *now = settings.*o.text.field;
  const auto width = static_cast<std::size_t>(o.text.width);
  if ((now[0] | 0x20) != 'a' || (now[1] | 0x20) != 't') return false;
  if (std::memcmp(now, start_settings.*o.text.field, width) == 0) return false;
  char shown_value[256];
  shown_field(o, now, shown_value);
  std::snprintf(why, size, "%s: \"%s\" beginnt mit AT; das Formular setzt AT schon davor"
                           " (wie VoxAm): ohne AT angeben", o.name, shown_value);
  return true;
}

// A file name DOS cannot open is stored, as VoxAm may be meant for such a
// DOS, but said: VoxAm would find no file by it.
void warn_dos_name(const Setting &o) {
  if (o.rule != SettingRule::blank_zero) return;
  const char *name = settings.*o.text.field;
  const DosNameCheck c = dos_name_check(name, static_cast<std::size_t>(o.text.width));
  if (c.fault == DosNameFault::none) return;
  char shown_whole[256], refused[16] = "";
  shown_field(o, name, shown_whole);
  if (c.fault == DosNameFault::bad_character) {
    const char one[2] = {c.refused, '\0'};
    char shown_one[8];
    shown_text(one, shown_one);
    std::snprintf(refused, sizeof refused, " (\"%s\")", shown_one);
  }
  std::fprintf(stderr, "VADIZOZO: Warnung: %s: DOS oeffnet diese Datei nicht, \"%s\" hat %s%s;"
                       " gespeichert wird sie dennoch.\n", o.name, shown_whole,
               dos_name_fault_text(c.fault), refused);
}

// The last word that sets a setting the file cannot store.
std::size_t last_refused_store() {
  const SettingSet refused = refused_stores(set_words.sets);
  std::size_t last = 0;
  for (std::size_t k = 0; k < set_words.sets.size(); ++k)
    if (refused[row_of(*setting_set_by(set_words.sets[k]))]) last = k;
  return last;
}

bool named_by_words(std::size_t row) {
  for (const char *set : set_words.sets)
    if (row_of(*setting_set_by(set)) == row) return true;
  return false;
}

// Applies every word of the run to the live settings in order; on the
// first refused one, or on values the file cannot store, says why and
// gives its exit code, else 0.
int apply_all() {
  char why[1024];
  for (std::size_t k = 0; k < set_words.sets.size(); ++k) {
    if (!apply_setting(settings, set_words.sets[k], why, sizeof why)) return refused(k, why);
    if (at_given_twice(*setting_set_by(set_words.sets[k]), why, sizeof why)) return refused(k, why);
  }
  if (!all_stored(set_words.sets, why, sizeof why)) return refused(last_refused_store(), why);
  for (std::size_t k = 0; k < setting_count; ++k)
    if (named_by_words(k)) warn_dos_name(setting_table[k]);
  return 0;
}

// The whole run under the save's lock: the file read, the settings set
// and the save are one step among other instances.
int set_locked(const CommandLine &cl) {
  if (int status = read_image()) return status;
  decode_settings();
  keep_start_settings();
  char why[128];
  if (!cl.force && not_an_image_reason(why, sizeof why)) {
    std::fprintf(stderr, "VADIZOZO: %s: keine VoxAm-Datei: %s.\n Nichts wurde gespeichert;"
                         " mit --force wird sie dennoch geaendert.\n", shown(filename), why);
    return exit_no_image;
  }
  if (int status = apply_all()) return status;
  encode_settings();
  const std::span<const unsigned char> start = start_bytes();
  if (start.size() == static_cast<std::size_t>(len) &&
      std::memcmp(start.data(), voxam_bin.data(), start.size()) == 0)
    return exit_ok;  // nothing to change: the file and its time stamp stay
  refused_save_hook = way_back_of_set;
  return save_image(false) ? exit_ok : exit_save_failed;
}

// The words of the run: the --load file's lines, read before the image is
// locked, or the command line's --set words. 0, or the exit code.
int take_set_words(const CommandLine &cl) {
  set_words = {{cl.sets, static_cast<std::size_t>(cl.set_count)}, {}, nullptr};
  if (!cl.load) return 0;
  const LoadedLines loaded = read_load_lines(cl.load);
  if (loaded.result != LoadRead::read) {
    report_load_failure(cl.load, loaded);
    return exit_no_image;
  }
  set_words = {loaded.sets, loaded.line_numbers, cl.load};
  return 0;
}

}  // namespace

int run_set(const CommandLine &cl, const char *argv0) {
  if (int status = take_set_words(cl)) return status;
  locate_image(cl.path, argv0);
  const ImageLock lock = disk_mode() ? lock_disk() : lock_image(filename);
  if (lock.busy) {
    SaveOutcome busy{};
    busy.result = SaveResult::in_use;
    busy.holder = lock.holder;
    report_save(busy);
    release_image_lock();
    return exit_save_failed;
  }
  const int status = set_locked(cl);
  std::fflush(stderr);
  release_disk();
  release_image_lock();  // a signal held meanwhile acts now
  return status;
}

const char *unstored_edits_note() {
  static char note[512];
  char names[448];
  setting_names(settings_a_save_loses(settings, voxam_bin, len), names, sizeof names);
  std::snprintf(note, sizeof note, "%s%s",
                names[0] ? "; nicht gespeichert, da die Datei vorher endet: " : "", names);
  return note;
}
