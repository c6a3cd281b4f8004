// The command loop: one key at a time, each option letter acting on its
// setting and redrawing its value, until S or Q.
#pragma once

#include <cstdint>

#include "form/option_steps.hpp"

inline namespace vz {  // link names apart from the libraries' (settings.hpp)
extern std::int16_t i;  // the key just read; after the loop 81 (Q) or 83 (S)
extern char dummy[20];  // scratch text of every number entry
}  // namespace vz

inline constexpr std::int16_t key_quit = 'Q';
inline constexpr std::int16_t key_save = 'S';

void command_loop();


// Number entry for one float setting: its text in the edit format
// "%.<decimals>f" is edited in the field, read back by the number grammar, forced into
// [min, max] and redrawn with `show`.
void get_number(float &setting, int decimals, std::int16_t x, std::int16_t y,
                std::int16_t width, float min, float max, void (*show)());
