// The configuration form: the frame, the labels and one renderer per value.
#pragma once

#include <cstdint>

// Clears the screen, draws the whole form with every current value, leaves
// the intensity high and the cursor hidden.
void draw_form();

// The title's notice: the file being edited, in code page 437, shortened
// at the left to its 47 characters. Until it is set (and after null), the
// title says what the program does. A warning (ASCII, at most 20
// characters: a file that does not look like an image) goes first, and
// the path is shortened to the rest.
void set_title_notice(const char *path, const char *warning = nullptr);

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
