// The options A to M of the form: for each, the setting it changes (its
// row of the settings table, which holds its bytes, words and limits), how
// the form changes it, where its value stands, how wide it is shown and
// edited, and its renderer. The form, its renderers and the command loop
// read their places from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/setting_table.hpp"

enum class OptionKind : std::uint8_t { toggle, cycle, text, number };

struct Option {
  char letter;
  OptionKind kind;
  const Setting *setting;
  std::int16_t col, row;        // where the value is shown and edited
  std::int16_t shown, edited;   // widths (K is shown 33 wide, edited 32)
  std::int16_t decimals;        // number: of the edit and the shown format
  void (*step)();               // cycle: moves the setting on and redraws it
  bool Settings::*edited_flag;  // set once the option has been edited, or null
  void (*show)();               // the renderer; text fields use show_string
};

inline constexpr std::size_t option_count = setting_count;  // one option a setting

// Every option, in the order A to M (the order the form draws them in).
std::span<const Option> all_options();

// The option of a letter A to M, or null.
const Option *option_for(char letter);
