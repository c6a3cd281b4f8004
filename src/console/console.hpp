// The text console: an 80 x 25 screen of code page 437 cells held as data,
// and the nine operations through which the form, the editor and the loop
// reach screen and keyboard.
#pragma once

#include "console/screen.hpp"

void gotoxy(int x, int y);
void cputs(const char *text);
void cprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void putch(int c);
void clrscr();
void lowvideo();
void highvideo();
void _setcursortype(int shape);
int getch();

// Keys from a fixed list, with `present` called before each is handed out.
// Once the list is used up the source answers Esc and Q in turn, which ends
// any edit and then the loop, and says so here.
void console_script(std::span<const int> keys, PresentFn present = nullptr);
bool console_script_exhausted();
