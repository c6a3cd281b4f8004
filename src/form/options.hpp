// The options A to M in one table: what each one changes, where its value
// stands on the form, how wide it is shown and edited, its limits, its
// renderer, and the name and value words of the command line. The form,
// its renderers and the command loop all read their places from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

enum class OptionKind : std::uint8_t { toggle, cycle, text, number };

struct Option {
  char letter;
  OptionKind kind;
  std::int16_t col, row;        // where the value is shown and edited
  std::int16_t shown, edited;   // widths (K is shown 33 wide, edited 32)
  std::int16_t *flag;           // toggle and cycle: the setting
  void (*step)();               // cycle: moves the setting on and redraws it
  char *const *field;           // text: the field inside voxam_bin
  float *number;                // number: the setting
  std::int16_t decimals;        // number: of the edit and the shown format
  float min, max;               // number: the limits of an entry
  bool *edited_flag;            // set once the option has been edited, or null
  void (*show)();               // the renderer; text fields use show_string
  const char *name;             // on the command line
  std::size_t last_byte;        // its last byte in the image: beyond a short file's end, it
                                // cannot be stored
  std::span<const char *const> words;  // choices: the value words, by value
};

inline constexpr std::size_t option_count = 13;

// Every option, in the order A to M (the order the form draws them in).
std::span<const Option> all_options();

// The option of a letter A to M, or null.
const Option *option_for(char letter);
