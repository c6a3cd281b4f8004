// The synthetic sample image: 1800 bytes of our own filler with a
// well-formed settings block at its offsets. It is not a resident program.
#pragma once

#include <cstring>

namespace sample {

constexpr int image_size = 1800;

// offset  text (fields are space padded to their width)
struct Piece {
  int off;
  int width;
  const char *text;
};
constexpr Piece pieces[] = {
    {71, 1, "6"},                 // answer class
    {113, 1, "A"},                // forwarding through the branch exchange
    {115, 35, "DT**21"},          // forwarding command
    {153, 32, "H0"},              // hang-up command
    {186, 1, "A"},                // beep after the greeting
    {194, 14, "0800,1200,010]"},  // tone text and its bracket
    {209, 50, "HALLO.VOC"},       // greeting file
    {260, 50, "WEITER.VOC"},      // forwarding announcement
    {318, 1, "q"},                // answer mode 1
};

inline void fill(unsigned char *image) {
  static const char filler[] = "<VADIZOZO Beispielabbild, kein Programm> ";
  for (int k = 0; k < image_size; ++k)
    image[k] = static_cast<unsigned char>(filler[k % (sizeof filler - 1)]);
  for (const Piece &p : pieces) {
    std::memset(image + p.off, ' ', static_cast<std::size_t>(p.width));
    std::memcpy(image + p.off, p.text, std::strlen(p.text));
  }
  image[185] = 0;   // the byte shown after the hang-up command
  image[208] = 0;
  image[324] = 1;   // Plus model
  image[327] = 27;  // 27 ticks, about 1.48 s
  image[1692] = 60; // F2
}

}  // namespace sample
