// Code page 437 glyphs, the 32 control-code pictures and 127 included.
#include "base/cp437.hpp"

namespace {

constexpr char32_t low_glyphs[] =
    U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";

constexpr char32_t high_glyphs[] =
    U"ÇüéâäàåçêëèïîìÄÅ"
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    U"áíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩"
    U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

// The extra one is the literal's terminating zero. A glyph dropped or added would shift every
// later byte's character, so the count is checked at compile time.
static_assert(sizeof low_glyphs / sizeof low_glyphs[0] == 32 + 1);
static_assert(sizeof high_glyphs / sizeof high_glyphs[0] == 128 + 1);

}  // namespace

char32_t cp437_to_unicode(unsigned char b) {
  if (b < 32) return low_glyphs[b];
  if (b == 127) return U'⌂';
  if (b < 128) return b;
  return high_glyphs[b - 128];
}

int cp437_from_unicode(char32_t c) {
  // Low codes map to themselves, so the low pictures have no way back: byte 1 shows ☺, but ☺ gives
  // -1.
  if (c < 128) return static_cast<int>(c);
  for (int b = 128; b < 256; ++b)
    if (high_glyphs[b - 128] == c) return b;
  return -1;
}
