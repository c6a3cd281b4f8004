// The fuzz targets' own model of the settings block: each setting's bytes
// and encoding written out here from the layout, sharing no table or offset
// constant with the program, for decode and for encode.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "reference_number.hpp"

namespace ref {

constexpr std::size_t image_bytes = 2048;

struct Values {
  int plus, answer_mode, beep, weiter_mode, fn_key;
  float freq1, freq2, dauer;
  int ticks;  // the delay byte as read
};

// "%f,%f,%f" from byte 194 to the end of the buffer; a number not read,
// and all after it, stays 0.
inline void read_tone(const unsigned char *bin, Values &v) {
  const char *text = reinterpret_cast<const char *>(bin) + 194;
  std::size_t left = image_bytes - 194;
  float *const out[] = {&v.freq1, &v.freq2, &v.dauer};
  for (int n = 0; n < 3; ++n) {
    const Number got = read_number(text, left);
    if (got.used == 0) return;
    *out[n] = got.value;
    text += got.used;
    left -= got.used;
    if (n == 2 || left == 0 || *text != ',') return;
    ++text;
    --left;
  }
}

// Decodes `bin` (2048 bytes), giving the file names' first 0 a space.
inline Values decode(unsigned char *bin) {
  if (bin[209] == 0) bin[209] = ' ';
  if (bin[260] == 0) bin[260] = ' ';
  Values v{};
  v.plus = bin[324];
  v.beep = bin[186] != 0;
  v.weiter_mode = bin[113] != 0;
  v.fn_key = bin[1692];
  v.answer_mode = bin[318] == 'q' ? 1 : bin[318] == 's' ? 0 : bin[71] == '6' ? 3 : 2;
  read_tone(bin, v);
  v.dauer = v.dauer / 10;
  v.ticks = bin[327];
  return v;
}

// One number of the tone text: "%0*.0f", or where that does not fit its
// width the nearest that does: nines for a large or infinite value, zeros
// for a negative or NaN one.
inline void tone_number(double x, int width, unsigned char *out) {
  char text[64];
  const int n = std::snprintf(text, sizeof text, "%0*.0f", width, x);
  if (n != width || !std::isfinite(x)) {
    const bool low = std::isnan(x) || x < 0;
    for (int k = 0; k < width; ++k) out[k] = low ? '0' : '9';
    return;
  }
  std::memcpy(out, text, static_cast<std::size_t>(width));
}

inline bool blank_name(const unsigned char *field) {
  for (int k = 0; k < 50; ++k)
    if (field[k] != ' ') return false;
  return true;
}

// What encode leaves in `bin` (2048 bytes) for `v`, the delay unedited.
inline void encode(const Values &v, unsigned char *bin) {
  if (blank_name(bin + 209)) bin[209] = 0;
  if (blank_name(bin + 260)) bin[260] = 0;
  bin[324] = static_cast<unsigned char>(v.plus & 0xFF);
  bin[318] = v.plus != 0 ? 0 : 1;
  bin[186] = static_cast<unsigned char>((v.beep * 65) & 0xFF);
  bin[113] = static_cast<unsigned char>((v.weiter_mode * 65) & 0xFF);
  bin[327] = static_cast<unsigned char>(v.ticks);
  bin[1692] = static_cast<unsigned char>(v.fn_key & 0xFF);
  tone_number(v.freq1, 4, bin + 194);
  bin[198] = ',';
  tone_number(v.freq2, 4, bin + 199);
  bin[203] = ',';
  tone_number(static_cast<double>(v.dauer) * 10, 3, bin + 204);
  bin[207] = ']';
  switch (v.answer_mode) {
    case 0:
      bin[318] = 's';
      bin[71] = '6';
      break;
    case 1:
      bin[318] = 'q';
      bin[71] = '6';
      break;
    case 2: bin[71] = '0'; break;
    case 3: bin[71] = '6'; break;
    default: break;
  }
}

}  // namespace ref
