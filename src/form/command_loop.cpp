// The option table and the loop that applies it.
#include "form/command_loop.hpp"

#include <cstdio>
#include <cstring>

#include "console/console.hpp"
#include "form/editor.hpp"
#include "form/form.hpp"
#include "image/number_text.hpp"
#include "image/settings.hpp"

inline namespace vz {
std::int16_t i = 0;
char dummy[20] = {};
}  // namespace vz

namespace {

// The number part of an entry may have at most this many characters; ten
// spaces and the terminator fill the rest of dummy.
constexpr int dummy_number_max = 9;

struct NumberEntry {
  float *setting;
  int decimals;  // the edit format is "%.<decimals>f"
  std::int16_t x, y, width;
  float min, max;
  void (*show)();
};

// key  setting       decimals  col row width  min   max    renderer
const NumberEntry number_entries[] = {
    /* F */ {&freq1, 0, 22, 11, 4, 200.0f, 3300.0f, show_freq1},
    /* G */ {&freq2, 0, 22, 12, 4, 200.0f, 3300.0f, show_freq2},
    /* H */ {&dauer, 1, 22, 13, 4, 0.1f, 25.5f, show_dauer},
    /* L */ {&weiter_delay, 2, 60, 18, 5, 0.1f, 14.0f, show_weiter_delay},
};

struct TextEntry {
  char *const *field;
  std::int16_t x, y, maxlen;
};

// key  field         col row maxlen
const TextEntry text_entries[] = {
    /* C */ {&hallo_file, 28, 7, 50},
    /* D */ {&weiter_file, 28, 8, 50},
    /* J */ {&weiter_cmd, 42, 16, 35},
    /* K */ {&hangup_cmd, 45, 17, 32},
};

void flip(std::int16_t &setting, void (*show)()) {
  setting = static_cast<std::int16_t>(1 - setting);
  show();
}

void next_answer_mode() {
  answer_mode = static_cast<std::int16_t>((answer_mode + 1) & 3);
  show_answer_mode();
}

// F1..F10, F11, F12, Shift-F1..Shift-F10, Shift-F11, Shift-F12, F1 again.
void next_fn_key() {
  struct Replacement {
    std::int16_t from, to;
  };
  // Applied in this order, each to what the one before left.
  constexpr Replacement replacements[] = {{69, 133}, {135, 84}, {94, 135}, {137, 59}};
  fn_key = static_cast<std::int16_t>(fn_key + 1);
  for (const Replacement &r : replacements)
    if (fn_key == r.from) fn_key = r.to;
  show_fn_key();
}

void edit_text(const TextEntry &e) { get_string(e.x, e.y, e.maxlen, *e.field); }

void enter_number(const NumberEntry &e) {
  get_number(*e.setting, e.decimals, e.x, e.y, e.width, e.min, e.max, e.show);
}

void option(std::int16_t key) {
  switch (key) {
    case 'A': flip(plus, show_modem); break;
    case 'B': next_answer_mode(); break;
    case 'C': edit_text(text_entries[0]); break;
    case 'D': edit_text(text_entries[1]); break;
    case 'E': flip(beep, show_beep_onoff); break;
    case 'F': enter_number(number_entries[0]); break;
    case 'G': enter_number(number_entries[1]); break;
    case 'H': enter_number(number_entries[2]); break;
    case 'I': flip(weiter_mode, show_weiter_mode); break;
    case 'J': edit_text(text_entries[2]); break;
    case 'K': edit_text(text_entries[3]); break;
    case 'L': enter_number(number_entries[3]); weiter_delay_edited = true; break;
    case 'M': next_fn_key(); break;
    default: break;
  }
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
  std::snprintf(dummy, sizeof dummy, "%s          ", number);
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
    if (i >= 'A' && i <= 'M') option(i);
    if (i == 0) getch();  // the second code of a key without a character
    if (i == key_quit || i == key_save) return;
  }
}
