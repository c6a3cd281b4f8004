// Writes the small seed corpora of the fuzz targets, built from our own
// sample image and key sequences a user would type.
//
//   make_fuzz_seeds DIR    writes DIR/fuzz_image, DIR/fuzz_editor, DIR/fuzz_loop, DIR/fuzz_set, DIR/fuzz_keys
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "sample_image.hpp"

namespace {

std::string dir;

void put(const char *target, const char *name, const std::string &bytes) {
  const std::string sub = dir + "/" + target;
  if (mkdir(sub.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "make_fuzz_seeds: %s: %s\n", sub.c_str(), std::strerror(errno));
    std::exit(1);
  }
  const std::string path = sub + "/" + name;
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "make_fuzz_seeds: %s: %s\n", path.c_str(), std::strerror(errno));
    std::exit(1);
  }
}

std::string sample_bytes() {
  unsigned char image[sample::image_size];
  sample::fill(image);
  return std::string(reinterpret_cast<char *>(image), sizeof image);
}

void image_seeds(const std::string &s) {
  put("fuzz_image", "sample", s);
  put("fuzz_image", "empty", "");
  put("fuzz_image", "short", s.substr(0, 400));
  std::string endless = s + std::string(2048 - s.size(), '7');
  endless.replace(194, 2048 - 194, std::string(2048 - 194, '7'));
  put("fuzz_image", "endless-number", endless);
  std::string blanks = endless;  // only white space where the third number belongs
  blanks.replace(194, 2048 - 194, "0100,0200," + std::string(2048 - 204, ' '));
  put("fuzz_image", "blanks-to-the-end", blanks);
  std::string damaged = s;
  damaged.replace(194, 14, "12345,-5,1e30]");
  put("fuzz_image", "damaged-tone", damaged);
  std::string exponents = s;  // each sign of an exponent, and a capital E
  exponents.replace(194, 14, "9E+2,1e-1,5e-1");
  put("fuzz_image", "exponents", exponents);
  put("fuzz_image", "too-long", s + std::string(2049 - s.size(), 'x'));
}

// width, column, row, flag, field bytes, keys (0 then a scan code for the
// keys without a character).
void editor_seeds() {
  using namespace std::string_literals;
  put("fuzz_editor", "typing", "\x0a\x05\x03\x00"s + "abc       " + "\0\x47x\0\x52y\0\x53\x08\r"s);
  put("fuzz_editor", "file-name", "\x32\x1b\x06\x01"s + "HALLO.VOC" + std::string(41, ' ') +
                                      "\0\x4f\x08\x08\x08WAV\0\x4b\0\x4d"s);
  put("fuzz_editor", "number", "\x04\x15\x0a\x00"s + "800 " + "\t44\r"s);
}

void loop_seeds(const std::string &s) {
  using namespace std::string_literals;
  const std::string length = "\x08\x07"s;  // 1800, low byte first
  put("fuzz_loop", "every-option",
      length + s + "abcGRUSS.VOC\rd\0\x4f\x08RAW\refF440\rg2000\rh2.5\rij\0\x47X\rkH1\rl2.5\rms"s);
  put("fuzz_loop", "numbers", length + s + "f9e3\rg-5\rh2,5\rl0.05\rL\x1bq"s);
  put("fuzz_loop", "ignored", length + s + "\0\x53\0\x51\0\x41\x03 0Z\x84q"s);
}

// Image, then --set arguments, one a line.
void set_seeds(const std::string &s) {
  using namespace std::string_literals;
  const std::string length = "\x08\x07"s;  // 1800, low byte first
  put("fuzz_set", "every-setting",
      length + s + "modem=plain\nanswer_mode=voice-data\ngreeting_file=GR\xc3\x9c\xc3\x9f.VOC\n"
                   "forward_file=\nbeep=ON\nfreq1=440\nfreq2=2e3\nbeep_duration=2.5\n"
                   "forward_by=key\nforward_cmd=DT**21,S0=1\nhangup_cmd=H\\x07\\\\\n"
                   "forward_delay=1\nfunction_key=shift-f12"s);
  put("fuzz_set", "refused",
      length + s + "freq1=2,5\nfreq1=800Hz\nbeep=maybe\nnosuch=1\nfreq1\nforward_cmd=\xe2\x82\xac\n"
                   "hangup_cmd=a\\qb\nforward_delay=15"s);
  put("fuzz_set", "printed-lines",
      length + s + "modem=plus\nanswer_mode=forward\ngreeting_file=HALLO.VOC\nfreq1=800\n"
                   "forward_delay=1.48\nfunction_key=F2"s);
}

// Steps of the key reader's stream: 0 raw (count, bytes), 1 mouse (form, 3
// numbers, release), 2 reply (kind, count, body, end), 3 overlong CSI
// (count/4 - 16, final), 4 paste (count, body), 5 a gap (ms/2), 6 a gap
// inside (back, ms/2), 7 the edit begins or ends. A body's ASCII character
// is one byte: in a reply its code - 0x20, in a paste its code.
std::string reply_body(const std::string &text) {
  std::string units;
  for (char c : text) units += static_cast<char>(c - 0x20);
  return static_cast<char>(text.size() - 1) + units;
}

std::string paste_body(const std::string &text) { return static_cast<char>(text.size()) + text; }

void key_seeds() {
  using namespace std::string_literals;
  put("fuzz_keys", "typing-and-keys",
      "\x00\x0a" "as\x1b[A\x1bOP\x1bq"s + "\x05\x10\x00\x03\xc3\xa4\x1b\x05\x40"s);
  put("fuzz_keys", "mouse-on-s-and-q", "\x01\x00\x00\x33\x05\x01\x01\x00\x0c\x05\x01\x00\x01s"s);
  put("fuzz_keys", "xtversion-then-s", "\x02\x01"s + reply_body(">|XTerm(390)") + "\x00\x00\x01s"s);
  put("fuzz_keys", "osc11-by-bel-with-a-gap",
      "\x02\x00"s + reply_body("11;rgb:0000/0000/0000") + "\x03\x06\x05\x32"s);
  put("fuzz_keys", "8-bit-osc-and-dcs",
      "\x02\x05\x01"s + reply_body("abcd") + "\x01\x02\x05\x00"s + reply_body("efg") + "\x02"s);
  put("fuzz_keys", "overlong-csi", "\x03\x00"s + std::string(64, '7') + "\x13\x00\x01q"s);
  put("fuzz_keys", "paste-on-the-form", "\x04"s + paste_body("quatsch s\r") + "\x00\x01" "a"s);
  put("fuzz_keys", "paste-in-an-edit", "\x07\x04"s + paste_body("NEU.VOC\rq") + "\x00\x01\r"s);
  put("fuzz_keys", "unterminated-reply", "\x00\x06\x1b]11;rg\x05\xff\x00\x01s"s);
  put("fuzz_keys", "raw-8-bit-and-alt", "\x00\x0c\x9b" "A\x8fS\xc2\x9b" "A\x1b\xc3\xa4\x05\x20"s);
  put("fuzz_keys", "kitty-keys-in-an-edit",
      "\x07\x00\x0a\x1b[27u\x1b[13u\x00\x0b\x1b[97;2u\x1b[9u"s);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
    return 2;
  }
  dir = argv[1];
  const std::string s = sample_bytes();
  image_seeds(s);
  editor_seeds();
  loop_seeds(s);
  set_seeds(s);
  key_seeds();
  return 0;
}
