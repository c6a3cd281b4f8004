// The fuzz targets' own model of the command loop, written from the option
// rules: what each key does to the settings and the text fields, fed one
// code at a time as getch hands them out, and what the form shows of each
// value afterwards. Its places, limits, formats, texts and the function
// keys' cycle are written here, sharing nothing with the program's tables.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "reference_editor.hpp"
#include "reference_number.hpp"

namespace ref {

// The simulated function key's cycle, in the order M steps through it:
// F1 to F10, F11, F12, Shift-F1 to Shift-F10, Shift-F11, Shift-F12.
constexpr int fn_cycle[24] = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 133, 134,
                              84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 135, 136};

// M: the next key of the cycle; a code outside it (only a damaged file
// holds one) grows by one, with the cycle's four replacements.
inline int next_fn_key(int code) {
  for (int k = 0; k < 24; ++k)
    if (fn_cycle[k] == code) return fn_cycle[(k + 1) % 24];
  int next = code + 1;
  if (next == 69) next = 133;
  if (next == 135) next = 84;
  if (next == 94) next = 135;
  if (next == 137) next = 59;
  return next;
}

struct TextOption {
  char letter;
  int col, row, width, offset, shown;
};
constexpr TextOption text_options[] = {
    {'C', 28, 7, 50, 209, 50}, {'D', 28, 8, 50, 260, 50},
    {'J', 42, 16, 35, 115, 35}, {'K', 45, 17, 32, 153, 33}};

struct NumberOption {
  char letter;
  int col, row, width, decimals;
  float min, max;
};
constexpr NumberOption number_options[] = {
    {'F', 22, 11, 4, 0, 200, 3300}, {'G', 22, 12, 4, 0, 200, 3300},
    {'H', 22, 13, 4, 1, 0.1f, 25.5f}, {'L', 60, 18, 5, 2, 0.1f, 14}};

struct Loop {
  std::int16_t plus, answer_mode, beep, weiter_mode, fn_key;
  float freq1, freq2, dauer, weiter_delay;
  bool delay_edited;
  unsigned char bin[2048];  // the text fields live here
  enum State { waiting, discarding, editing, ended } state;
  const TextOption *text;      // the field being edited, or null
  const NumberOption *number;  // the number being entered, or null
  Editor ed;
  char dummy[20];
  int end_key;
};

inline float &number_of(Loop &l, char letter) {
  return letter == 'F' ? l.freq1 : letter == 'G' ? l.freq2 : letter == 'H' ? l.dauer
                                                                           : l.weiter_delay;
}

// The number in its edit format and ten spaces; one too wide for the entry
// (only a damaged file gives one) is first put at the nearer limit.
inline void begin_number(Loop &l, const NumberOption &o) {
  float &v = number_of(l, o.letter);
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", o.decimals, static_cast<double>(v));
  if (std::strlen(text) > 9) {
    v = v < o.min ? o.min : o.max;
    std::snprintf(text, sizeof text, "%.*f", o.decimals, static_cast<double>(v));
  }
  std::snprintf(l.dummy, sizeof l.dummy, "%.9s          ", text);
  l.number = &o;
  editor_start(l.ed, l.dummy, o.width);
}

inline void end_edit(Loop &l) {
  if (l.text) {
    std::memcpy(l.bin + l.text->offset, l.ed.field, static_cast<std::size_t>(l.text->width));
  } else {
    const NumberOption &o = *l.number;
    float &v = number_of(l, o.letter);
    const Number got = read_number(l.ed.field, static_cast<std::size_t>(o.width));
    if (got.used > 0) v = got.value;
    if (!(v >= o.min)) v = o.min;
    if (v > o.max) v = o.max;
    if (o.letter == 'L') l.delay_edited = true;
  }
  l.text = nullptr;
  l.number = nullptr;
  l.state = Loop::waiting;
}

inline void option(Loop &l, int key) {
  switch (key) {
    case 'A': l.plus = static_cast<std::int16_t>(1 - l.plus); return;
    case 'B': l.answer_mode = static_cast<std::int16_t>((l.answer_mode + 1) & 3); return;
    case 'E': l.beep = static_cast<std::int16_t>(1 - l.beep); return;
    case 'I': l.weiter_mode = static_cast<std::int16_t>(1 - l.weiter_mode); return;
    case 'M': l.fn_key = static_cast<std::int16_t>(next_fn_key(l.fn_key)); return;
    default: break;
  }
  for (const TextOption &o : text_options)
    if (o.letter == key) {
      l.text = &o;
      editor_start(l.ed, reinterpret_cast<const char *>(l.bin) + o.offset, o.width);
      l.state = Loop::editing;
    }
  for (const NumberOption &o : number_options)
    if (o.letter == key) {
      begin_number(l, o);
      l.state = Loop::editing;
    }
}

inline void loop_key(Loop &l, int code) {
  switch (l.state) {
    case Loop::waiting: {
      const int key = code >= 'a' && code <= 'z' ? code - 32 : code;
      option(l, key);
      if (key == 0) l.state = Loop::discarding;
      if (key == 'Q' || key == 'S') {
        l.state = Loop::ended;
        l.end_key = key;
      }
      return;
    }
    case Loop::discarding: l.state = Loop::waiting; return;
    case Loop::editing:
      editor_key(l.ed, code);
      if (l.ed.done) end_edit(l);
      return;
    case Loop::ended: return;
  }
}

// The name the form shows for a function key's code, by its four ranges.
inline void fn_key_name(int code, char *out, std::size_t size) {
  if (code < 69) std::snprintf(out, size, "F%d       ", code - 58);
  else if (code <= 93) std::snprintf(out, size, "Shift-F%d ", code - 83);
  else if (code <= 134) std::snprintf(out, size, "F%d       ", code - 122);
  else std::snprintf(out, size, "Shift-F%d", code - 124);
}

// What each value of the form shows, at its place.
struct Shown {
  int col, row;
  char text[64];
  int width;  // the field's width: a number that needs more is not checked
};

inline int shown_values(const Loop &l, Shown (&out)[9]) {
  static const char *const answer[] = {
      "nur Ansage \"Hallo\", auflegen             ",
      "\"Hallo\", \"Ich leite weiter\", weiterleiten",
      "Unterscheidung Sprache/Daten             ",
      "Unterscheidung Sprache/Daten/Fax         "};
  int n = 0;
  const auto text = [&](int col, int row, const char *t) {
    out[n] = {col, row, {}, static_cast<int>(std::strlen(t))};
    std::snprintf(out[n++].text, sizeof out[0].text, "%s", t);
  };
  const auto number = [&](int col, int row, int width, int decimals, float v) {
    out[n] = {col, row, {}, width};
    std::snprintf(out[n++].text, sizeof out[0].text, "%*.*f", width, decimals,
                  static_cast<double>(v));
  };
  text(17, 3, l.plus != 0 ? "ZyXEL U1496 B/E/S Plus" : "ZyXEL U1496 B/E/S     ");
  text(21, 4, answer[l.answer_mode & 3]);
  text(29, 10, l.beep != 0 ? "An " : "Aus");
  number(22, 11, 4, 0, l.freq1);
  number(22, 12, 4, 0, l.freq2);
  number(22, 13, 4, 1, l.dauer);
  text(42, 15, l.weiter_mode != 0 ? "Nebenstellenanlage             "
                                  : "Simulation einer Funktionstaste");
  number(60, 18, 5, 2, l.weiter_delay);
  out[n] = {42, 19, {}, 0};
  fn_key_name(l.fn_key, out[n].text, sizeof out[n].text);
  out[n].width = static_cast<int>(std::strlen(out[n].text));
  return ++n;
}

}  // namespace ref
