// Each setting of the image once: its bytes, its kind, the words and
// limits of its values, and how its value reads as text on the command
// line. The form's option table (letters, places, renderers) and the
// command line both read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/pc_keys.hpp"
#include "image/settings.hpp"

// The function keys the simulated key steps through, in their order: F1 to
// F12, then Shift-F1 to Shift-F12, then F1 again. The form's names, the
// loop's step and the command line's words all read it.
inline constexpr std::size_t fn_key_count = 24;
inline constexpr std::size_t fn_key_shifted = 12;  // the first Shift key's place
struct FnKeyCycle {
  std::int16_t code[fn_key_count];
};
inline constexpr FnKeyCycle fn_key_cycle = [] {
  FnKeyCycle c{};
  for (std::size_t k = 0; k < fn_key_shifted; ++k) {
    c.code[k] = static_cast<std::int16_t>(scan::fn[scan::plain_bank][k]);
    c.code[fn_key_shifted + k] = static_cast<std::int16_t>(scan::fn[scan::shift_bank][k]);
  }
  return c;
}();

enum class SettingKind : std::uint8_t { choice, number, text };

// What a setting's value text needs beyond its kind.
enum class SettingRule : std::uint8_t {
  none,
  any_nonzero,  // the last word means every nonzero value; setting it keeps one (the model)
  key_names,    // named by the 24 function keys, by scan code (the simulated key)
  blank_zero,   // a 0 in the first byte is a blank (the file names)
  ticks,        // set and compared as whole timer ticks, shown to 0.01 s (the delay)
  after_at,     // sent after the AT that VoxAm puts in front (the modem commands)
};

// What each kind of setting holds beside its name and bytes.
struct ChoiceValues {
  std::int16_t Settings::*variable;
  std::span<const char *const> words;  // by value
};
struct NumberValues {
  float Settings::*variable;
  float min, max;  // the values it may be given
  const char *unit;
};
struct TextValues {
  char *Settings::*field;  // inside the image
  int width;           // bytes
};

struct Setting {
  const char *name;         // on the command line
  SettingKind kind;
  SettingRule rule;
  std::size_t first, last;  // its bytes in the image
  union {                   // by kind
    ChoiceValues choice;
    NumberValues number;
    TextValues text;
  };
};

inline constexpr const char *modem_words[] = {"plain", "plus"};
inline constexpr const char *answer_words[] = {"greeting", "forward", "voice-data",
                                               "voice-data-fax"};
inline constexpr const char *beep_words[] = {"off", "on"};
inline constexpr const char *forward_words[] = {"key", "exchange"};

enum SettingIndex { s_modem, s_answer_mode, s_greeting_file, s_forward_file, s_beep, s_freq1,
                    s_freq2, s_beep_duration, s_forward_by, s_forward_cmd, s_hangup_cmd,
                    s_forward_delay, s_function_key, setting_count };

namespace setting_rows {
using enum SettingKind;
using enum SettingRule;
using namespace offset;
using S = Settings;

// The answer mode lies in bytes 71 and 318; the tone in 194 to 207.
// name  kind  rule  first  last  {variable, words | variable, min, max, unit | field, width}
inline constexpr Setting rows[setting_count] = {
    {"modem", choice, any_nonzero, modem, modem, {.choice = {&S::plus, modem_words}}},
    {"answer_mode", choice, none, answer_class, answer_select,
     {.choice = {&S::answer_mode, answer_words}}},
    {"greeting_file", text, blank_zero, offset::hallo_file,
     offset::hallo_file + file_name_width - 1, {.text = {&S::hallo_file, file_name_width}}},
    {"forward_file", text, blank_zero, offset::weiter_file,
     offset::weiter_file + file_name_width - 1, {.text = {&S::weiter_file, file_name_width}}},
    {"beep", choice, none, offset::beep, offset::beep, {.choice = {&S::beep, beep_words}}},
    {"freq1", number, none, tone, tone_bracket, {.number = {&S::freq1, 200.0f, 3300.0f, "Hz"}}},
    {"freq2", number, none, tone, tone_bracket, {.number = {&S::freq2, 200.0f, 3300.0f, "Hz"}}},
    {"beep_duration", number, none, tone, tone_bracket, {.number = {&S::dauer, 0.1f, 25.5f, "s"}}},
    {"forward_by", choice, none, weiter_method, weiter_method,
     {.choice = {&S::weiter_mode, forward_words}}},
    {"forward_cmd", text, after_at, offset::weiter_cmd, offset::weiter_cmd + weiter_cmd_width - 1,
     {.text = {&S::weiter_cmd, weiter_cmd_width}}},
    {"hangup_cmd", text, after_at, offset::hangup_cmd, offset::hangup_cmd + hangup_cmd_width - 1,
     {.text = {&S::hangup_cmd, hangup_cmd_width}}},
    {"forward_delay", number, ticks, delay, delay,
     {.number = {&S::weiter_delay, 0.1f, 14.0f, "s"}}},
    {"function_key", choice, key_names, offset::fn_key, offset::fn_key,
     {.choice = {&S::fn_key, {}}}},
};

}  // namespace setting_rows

inline constexpr const auto &setting_table = setting_rows::rows;

inline std::span<const Setting> all_settings() { return setting_table; }
