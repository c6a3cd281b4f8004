// The line editor. Each key changes the field first and then redraws only
// what changed; whenever a key is awaited the screen shows the field and the
// cursor stands at column x + pos.
#include "form/editor.hpp"

#include <cstring>

#include "console/console.hpp"
#include "base/pc_keys.hpp"
#include "form/renderers.hpp"

namespace {

enum Mode : std::int16_t { mode_first = 0, mode_insert = 1, mode_overwrite = 2 };

enum Key : std::int16_t {
  key_extended = 0,
  key_backspace = 8,
  key_enter = 13,
  key_esc = 27,
};

// Second codes of the keys without a character code that edit.
constexpr int scan_home = scan::nav[scan::home].plain, scan_left = scan::nav[scan::left].plain,
              scan_right = scan::nav[scan::right].plain, scan_end = scan::nav[scan::end].plain,
              scan_ins = scan::nav[scan::ins].plain, scan_del = scan::nav[scan::del].plain;

struct Field {
  std::int16_t x, y, w;
  char *str;
  std::int16_t pos;
  std::int16_t mod;
};

void place(const Field &f) { gotoxy(f.x + f.pos, f.y); }

void redraw_from(const Field &f, int a) {
  show_string(static_cast<std::int16_t>(f.x + a), f.y,
              static_cast<std::int16_t>(f.w - a), f.str + a);
}

// Just after the last non-space byte; the last position itself when the
// last byte is text, 0 when the field holds only spaces.
std::int16_t end_position(const Field &f) {
  std::int16_t e = static_cast<std::int16_t>(f.w - 1);
  while (f.str[e] == ' ' && e > 0) --e;
  if (f.str[e] != ' ' && e < f.w - 1) ++e;
  return e;
}

void type_char(Field &f, char c) {
  const int p = f.pos;
  if (f.mod == mode_insert && p < f.w - 1) {
    std::memmove(f.str + p + 1, f.str + p, static_cast<std::size_t>(f.w - 1 - p));
    redraw_from(f, p + 1);
    place(f);
  }
  f.str[p] = c;
  putch(c);
  if (p < f.w - 1) ++f.pos;
  place(f);
}

// Removes the byte at position p; the last byte becomes a space.
void remove_at(Field &f, int p) {
  std::memmove(f.str + p, f.str + p + 1, static_cast<std::size_t>(f.w - 1 - p));
  f.str[f.w - 1] = ' ';
  redraw_from(f, p);
  place(f);
}

void backspace(Field &f) {
  --f.pos;
  remove_at(f, f.pos);
}

void move_to(Field &f, int p) {
  f.pos = static_cast<std::int16_t>(p);
  place(f);
}

void extended_key(Field &f, int scan) {
  switch (scan) {
    case scan_home: move_to(f, 0); break;
    case scan_end: move_to(f, end_position(f)); break;
    case scan_left: move_to(f, f.pos > 0 ? f.pos - 1 : f.pos); break;
    case scan_right: move_to(f, f.pos < f.w - 1 ? f.pos + 1 : f.pos); break;
    case scan_ins: f.mod = static_cast<std::int16_t>(3 - f.mod); break;
    case scan_del: remove_at(f, f.pos); break;
    default: break;
  }
}

// A first key that is not an editing key starts a new value.
void clear_field(Field &f) {
  std::memset(f.str, ' ', static_cast<std::size_t>(f.w));
  redraw_from(f, 0);
  move_to(f, 0);
}

}  // namespace

void get_string(std::int16_t x, std::int16_t y, std::int16_t maxlen, char *str) {
  Field f{x, y, maxlen, str, 0, mode_first};
  char safe[editor_max_width];
  std::memcpy(safe, str, static_cast<std::size_t>(maxlen));
  redraw_from(f, 0);
  move_to(f, end_position(f));
  _setcursortype(shape_block);

  std::int16_t key = static_cast<std::int16_t>(getch());
  if (key != key_extended && key != key_backspace && key != key_esc &&
      key != key_enter)
    clear_field(f);

  while (key != key_enter) {
    if (f.mod == mode_first)
      f.mod = mode_insert;
    else
      key = static_cast<std::int16_t>(getch());

    if (key >= 32 && key <= 126) {
      type_char(f, static_cast<char>(key));
    } else if (key == key_backspace && f.pos > 0) {
      backspace(f);
    } else if (key == key_esc) {
      std::memcpy(str, safe, static_cast<std::size_t>(maxlen));
      redraw_from(f, 0);
      key = key_enter;
    } else if (key == key_extended) {
      key = static_cast<std::int16_t>(getch());
      extended_key(f, key);
    }
  }
  _setcursortype(shape_hidden);
}
