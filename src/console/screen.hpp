// The console's screen as data, and what sits behind it: a real terminal,
// or a script of keys in the tests, attached with console_attach. This is
// all the terminal side sees of the console.
#pragma once

#include <array>
#include <cstdint>
#include <span>

inline constexpr int screen_cols = 80;
inline constexpr int screen_rows = 25;

enum Intensity : unsigned char { intensity_low = 0, intensity_high = 1 };
enum CursorShape : int { shape_hidden = 0, shape_block = 1, shape_normal = 2 };

struct Cell {
  unsigned char ch;    // code page 437 byte; 0 shows as a blank
  unsigned char high;  // Intensity
  bool operator==(const Cell &) const = default;
};

struct Screen {
  std::array<std::array<Cell, screen_cols>, screen_rows> cells;
  int x, y;            // cursor, 1-based, column first
  int shape;           // CursorShape
  unsigned char high;  // intensity of later output
  unsigned bells;      // count of byte 7 written so far
  unsigned long cell_writes;  // cells written so far, for measuring redraws
};

inline namespace vz {  // link names apart from the libraries' (settings.hpp)
extern Screen screen;
}  // namespace vz

// A key as a source delivers it: a character code 0 to 255, or a key without
// one as extended(scan code), which getch hands out as 0 and then the code.
constexpr int extended(int scan) { return 0x100 | scan; }

// Called before getch waits: the terminal shows the screen there.
using PresentFn = void (*)();
// Waits for and returns the next key.
using NextKeyFn = int (*)();

void console_attach(NextKeyFn next_key, PresentFn present);

// A blank screen, low intensity, normal cursor at 1,1, no pending code.
void console_reset();
