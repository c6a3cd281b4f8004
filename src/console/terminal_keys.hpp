// How what a terminal sends, as curses reports it, becomes PC key codes.
#pragma once

// A curses key code as extended(scan code) or a character code; -1 for a
// key the PC keyboard has no code for.
int pc_key(int curses_key);

// A typed character as its code page 437 code; Backspace's DEL is 8; -1
// where the page has no such character.
int pc_char(unsigned int c);
