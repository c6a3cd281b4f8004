// The console operations on the screen data, with the writing rules of the
// PC text console: wrap after column 80, scroll below row 25, and the four
// control bytes 7, 8, 10 and 13.
#include "console/console.hpp"

#include <cstdarg>
#include <cstdio>

inline namespace vz {
Screen screen;
}  // namespace vz

namespace {

std::span<const int> script;
std::size_t script_next = 0;
bool script_ran_out = false;

int scripted_key() {
  if (script_next < script.size()) return script[script_next++];
  script_ran_out = true;
  return (script_next++ - script.size()) % 2 == 0 ? 27 : 'Q';
}

// Until something is attached, keys come from the (empty) script, which
// ends any edit and the loop rather than leaving getch without a source.
NextKeyFn key_source = scripted_key;
PresentFn presenter = nullptr;
int pending_code = -1;  // second code of an extended key

constexpr Cell blank_cell(unsigned char high) { return Cell{' ', high}; }

void line_feed() {
  if (screen.y < screen_rows) {
    ++screen.y;
    return;
  }
  for (int r = 0; r + 1 < screen_rows; ++r) screen.cells[r] = screen.cells[r + 1];
  screen.cells[screen_rows - 1].fill(blank_cell(screen.high));
}

}  // namespace

void gotoxy(int x, int y) {
  if (x < 1 || x > screen_cols || y < 1 || y > screen_rows) return;
  screen.x = x;
  screen.y = y;
}

void putch(int c) {
  const auto b = static_cast<unsigned char>(c);
  switch (b) {
    case 7: ++screen.bells; return;
    case 8: if (screen.x > 1) --screen.x; return;
    case 10: line_feed(); return;
    case 13: screen.x = 1; return;
    default: break;
  }
  screen.cells[screen.y - 1][screen.x - 1] = Cell{b, screen.high};
  ++screen.cell_writes;
  if (++screen.x > screen_cols) {
    screen.x = 1;
    line_feed();
  }
}

void cputs(const char *text) {
  while (*text) putch(*text++);
}

void cprintf(const char *format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  cputs(text);
}

void clrscr() {
  for (auto &row : screen.cells) row.fill(blank_cell(screen.high));
  screen.x = 1;
  screen.y = 1;
}

void lowvideo() { screen.high = intensity_low; }
void highvideo() { screen.high = intensity_high; }

void _setcursortype(int shape) {
  if (shape >= shape_hidden && shape <= shape_normal) screen.shape = shape;
}

int getch() {
  if (pending_code >= 0) {
    int code = pending_code;
    pending_code = -1;
    return code;
  }
  if (presenter) presenter();
  int key = key_source();
  if (key >= 0x100) {
    pending_code = key & 0xFF;
    return 0;
  }
  return key & 0xFF;
}

void console_attach(NextKeyFn next_key, PresentFn present) {
  key_source = next_key ? next_key : scripted_key;
  presenter = present;
  pending_code = -1;
}

void console_reset() {
  screen.high = intensity_low;
  clrscr();
  screen.shape = shape_normal;
  screen.bells = 0;
  screen.cell_writes = 0;
  pending_code = -1;
}

void console_script(std::span<const int> keys, PresentFn present) {
  script = keys;
  script_next = 0;
  script_ran_out = false;
  console_attach(scripted_key, present);
}

bool console_script_exhausted() { return script_ran_out; }
