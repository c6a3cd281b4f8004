// The fuzz targets' own model of the line editor, written from its rules:
// what each key code does to the field's bytes, the cursor and the mode,
// fed one code at a time as getch hands them out (an extended key as 0 and
// then its scan code). No table or constant of the program's is used.
#pragma once

#include <cstring>

namespace ref {

struct Editor {
  int w;
  char field[64];
  char safe[64];
  int pos;
  int mod;         // 0 before the first key, 1 insert, 2 overwrite
  bool scan_next;  // the code after a 0
  bool done;
};

inline int end_position(const Editor &e) {
  int p = e.w - 1;
  while (e.field[p] == ' ' && p > 0) --p;
  if (e.field[p] != ' ' && p < e.w - 1) ++p;
  return p;
}

inline void editor_start(Editor &e, const char *bytes, int w) {
  e = {};
  e.w = w;
  std::memcpy(e.field, bytes, static_cast<std::size_t>(w));
  std::memcpy(e.safe, bytes, static_cast<std::size_t>(w));
  e.pos = end_position(e);
}

// Removes the byte at p: the rest moves left, the last becomes a space.
inline void remove_at(Editor &e, int p) {
  for (int k = p; k < e.w - 1; ++k) e.field[k] = e.field[k + 1];
  e.field[e.w - 1] = ' ';
}

inline void type(Editor &e, char c) {
  if (e.mod == 1 && e.pos < e.w - 1)
    for (int k = e.w - 1; k > e.pos; --k) e.field[k] = e.field[k - 1];
  e.field[e.pos] = c;
  if (e.pos < e.w - 1) ++e.pos;
}

inline void scan_key(Editor &e, int scan) {
  switch (scan) {
    case 71: e.pos = 0; break;                            // Home
    case 79: e.pos = end_position(e); break;              // End
    case 75: if (e.pos > 0) --e.pos; break;               // Left
    case 77: if (e.pos < e.w - 1) ++e.pos; break;         // Right
    case 82: e.mod = 3 - e.mod; break;                    // Ins
    case 83: remove_at(e, e.pos); break;                  // Del
    default: break;
  }
}

inline void editor_key(Editor &e, int code) {
  if (e.done) return;
  if (e.scan_next) {  // the loop then tests the second code as it tests a key: 13 ends it
    e.scan_next = false;
    scan_key(e, code);
    e.done = code == 13;
    return;
  }
  if (e.mod == 0) {
    if (code != 0 && code != 8 && code != 27 && code != 13) {
      std::memset(e.field, ' ', static_cast<std::size_t>(e.w));
      e.pos = 0;
    }
    if (code == 13) {
      e.done = true;
      return;
    }
    e.mod = 1;
  }
  if (code >= 32 && code <= 126) {
    type(e, static_cast<char>(code));
  } else if (code == 8 && e.pos > 0) {
    --e.pos;
    remove_at(e, e.pos);
  } else if (code == 27) {
    std::memcpy(e.field, e.safe, static_cast<std::size_t>(e.w));
    e.done = true;
  } else if (code == 0) {
    e.scan_next = true;
  } else if (code == 13) {
    e.done = true;
  }
}

}  // namespace ref
