// The form's renderers, one per value, and the text writer they and the
// editor share; the option table names them, so they are declared apart
// from the form that defines them (form.cpp).
#pragma once

#include <cstdint>

// Each writes its one value at its place, in the intensity in force, and
// leaves the cursor just behind it.
void show_modem();
void show_answer_mode();
void show_beep_onoff();
void show_freq1();
void show_freq2();
void show_dauer();
void show_weiter_mode();
void show_weiter_delay();
void show_fn_key();

// Writes exactly len bytes of str from column x of row y, zero bytes and
// control bytes included; with len 0 or less only places the cursor.
void show_string(std::int16_t x, std::int16_t y, std::int16_t len, const char *str);
