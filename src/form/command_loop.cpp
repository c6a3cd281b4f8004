// The command loop: each key read, folded to upper case, and applied as its
// row of the option table (options.cpp) says.
#include "form/command_loop.hpp"

#include <array>
#include <cstdio>
#include <cstring>

#include "console/console.hpp"
#include "form/editor.hpp"
#include "form/form.hpp"
#include "form/options.hpp"
#include "image/number_text.hpp"
#include "image/setting_table.hpp"
#include "image/settings.hpp"

inline namespace vz {
std::int16_t i = 0;
char dummy[20] = {};
}  // namespace vz

namespace {

// The number part of an entry may have at most this many characters; ten
// spaces and the terminator fill the rest of dummy.
constexpr int dummy_number_max = 9;

void flip(std::int16_t &setting, void (*show)()) {
  setting = static_cast<std::int16_t>(1 - setting);
  show();
}

}  // namespace

void next_answer_mode() {
  settings.answer_mode = static_cast<std::int16_t>((settings.answer_mode + 1) & 3);
  show_answer_mode();
}

namespace {

struct Replacement {
  std::int16_t from, to;
};

// Wherever the cycle leaves the scan codes' order, the code after a key
// becomes the cycle's next key, tried in the cycle's order, each on what
// the one before left: past F10 to F11, past F12 to Shift-F1, past
// Shift-F10 to Shift-F11 (before that one can fall back to Shift-F1), past
// Shift-F12 to F1.
constexpr std::size_t replacement_count = 4;
constexpr std::array<Replacement, replacement_count> fn_key_replacements = [] {
  std::array<Replacement, replacement_count> r{};
  std::size_t n = 0;
  for (std::size_t k = 0; k < fn_key_count; ++k) {
    const std::int16_t next = fn_key_cycle.code[(k + 1) % fn_key_count];
    const auto after = static_cast<std::int16_t>(fn_key_cycle.code[k] + 1);
    if (after != next) r[n++] = {after, next};
  }
  return r;
}();

// One step from each key of the cycle lands on the next one.
constexpr bool steps_through_cycle() {
  for (std::size_t k = 0; k < fn_key_count; ++k) {
    auto code = static_cast<std::int16_t>(fn_key_cycle.code[k] + 1);
    for (const Replacement &r : fn_key_replacements)
      if (code == r.from) code = r.to;
    if (code != fn_key_cycle.code[(k + 1) % fn_key_count]) return false;
  }
  return true;
}
static_assert(steps_through_cycle());

}  // namespace

void next_fn_key() {
  std::int16_t &fn_key = settings.fn_key;
  fn_key = static_cast<std::int16_t>(fn_key + 1);
  for (const Replacement &r : fn_key_replacements)
    if (fn_key == r.from) fn_key = r.to;
  show_fn_key();
}

namespace {

// An option letter's action, as its row of the option table says.
void option(std::int16_t key) {
  const Option *o = option_for(static_cast<char>(key));
  if (!o) return;
  switch (o->kind) {
    case OptionKind::toggle: flip(settings.*o->setting->choice.variable, o->show); break;
    case OptionKind::cycle: o->step(); break;
    case OptionKind::text:
      get_string(o->col, o->row, o->edited, settings.*o->setting->text.field);
      break;
    case OptionKind::number: {
      const NumberValues &n = o->setting->number;
      get_number(settings.*n.variable, o->decimals, o->col, o->row, o->edited, n.min, n.max,
                 o->show);
      break;
    }
  }
  if (o->edited_flag) settings.*o->edited_flag = true;
}

// The edit text of a value: its number in the format and ten spaces. A
// value whose number would not fit dummy (only a damaged image holds one)
// is forced into the limits first, as the entry would force it afterwards.
void format_entry(float &setting, int decimals, float min, float max) {
  char number[64];
  std::snprintf(number, sizeof number, "%.*f", decimals, static_cast<double>(setting));
  if (std::strlen(number) > dummy_number_max) {
    setting = setting < min ? min : max;
    std::snprintf(number, sizeof number, "%.*f", decimals, static_cast<double>(setting));
  }
  // the length is bounded just above; the precision says so to the compiler
  std::snprintf(dummy, sizeof dummy, "%.*s          ", dummy_number_max, number);
}

}  // namespace

void get_number(float &setting, int decimals, std::int16_t x, std::int16_t y,
                std::int16_t width, float min, float max, void (*show)()) {
  format_entry(setting, decimals, min, max);
  get_string(x, y, width, dummy);
  dummy[width] = '\0';
  read_number({dummy, std::strlen(dummy)}, setting);
  if (!(setting >= min)) setting = min;
  if (setting > max) setting = max;
  show();
}

void command_loop() {
  for (;;) {
    i = static_cast<std::int16_t>(getch());
    if (i >= 'a' && i <= 'z') i = static_cast<std::int16_t>(i - 32);
    option(i);  // a key that is no option's letter finds no row and does nothing
    if (i == 0) getch();  // the second code of a key without a character
    if (i == key_quit || i == key_save) return;
  }
}
