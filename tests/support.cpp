// Helpers shared by the tests.
#include "support.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "base/cp437.hpp"
#include "cli/setting_text.hpp"
#include "image/image_file.hpp"
#include "image/settings.hpp"

namespace {

// Blanks the whole field first, so a short text ends in spaces; a text longer than `width` is cut,
// and no terminator is written.
void put_field(Bytes &b, std::size_t off, std::size_t width, const char *text) {
  std::memset(b.data() + off, ' ', width);
  std::memcpy(b.data() + off, text, std::min(width, std::strlen(text)));
}

// The next code point of a UTF-8 text.
char32_t next_utf8(const unsigned char *&s) {
  char32_t c = *s++;
  if (c < 0x80) return c;
  // The lead byte tells how many bytes follow, and the mask keeps its payload bits: for E2 95 90,
  // `more` is 2 and 0xE2 & 0x0F gives 2, then the two loop steps give 0x95 and 0x2550.
  // Continuation bytes are not checked, so the text must be well-formed UTF-8.
  int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
  c &= 0x3F >> more;
  while (more--) c = (c << 6) | (*s++ & 0x3F);
  return c;
}

}  // namespace

Bytes make_image(const ImageParts &parts) {
  // Built at 1693 bytes or more even for a smaller `parts.size`, so that the settings can be
  // written in full; the resize at the end then cuts the image short.
  Bytes b(std::max<std::size_t>(parts.size, 1693));
  for (std::size_t k = 0; k < b.size(); ++k) b[k] = static_cast<unsigned char>(0x90 + k % 7);
  put_field(b, offset::weiter_cmd, 35, parts.weiter_cmd);
  put_field(b, offset::hangup_cmd, 32, parts.hangup_cmd);
  b[185] = parts.byte185;
  // Unlike the padded fields, the tone takes just its own length: ",,," sets three bytes and
  // leaves the filler behind them.
  std::memcpy(b.data() + offset::tone, parts.tone, std::strlen(parts.tone));
  put_field(b, offset::hallo_file, 50, parts.hallo);
  put_field(b, offset::weiter_file, 50, parts.weiter);
  b[offset::answer_class] = parts.answer_class;
  b[offset::weiter_method] = parts.method;
  b[offset::beep] = parts.beep;
  b[offset::answer_select] = parts.select;
  b[offset::modem] = parts.modem;
  b[offset::delay] = parts.delay;
  b[offset::fn_key] = parts.fn_key;
  b.resize(parts.size);
  return b;
}

void put_image(const Bytes &bytes) {
  if (bytes.size() > image_max) throw std::invalid_argument("image too large");
  // Clears what an earlier, longer image left beyond the new `len`.
  voxam_bin.fill(0);
  std::copy(bytes.begin(), bytes.end(), voxam_bin.begin());
  len = static_cast<std::int16_t>(bytes.size());
}

Bytes image_bytes() {
  return Bytes(voxam_bin.begin(), voxam_bin.begin() + len);
}

void fresh_state() {
  reset_image_state();
  console_reset();
}

void load(const Bytes &image) {
  fresh_state();
  put_image(image);
  decode_settings();
}

void load_file(const std::string &path) {
  fresh_state();
  std::snprintf(filename, filename_size, "%s", path.c_str());
  load_image();
  decode_settings();
  // Comes after decoding, as the copy has to hold the settings of this file.
  keep_start_settings();
}

std::string printed_text() {
  char *text = nullptr;
  std::size_t size = 0;
  std::FILE *out = open_memstream(&text, &size);
  if (!out) throw std::runtime_error("open_memstream failed");
  print_settings(out);
  // `text` and `size` are sure to be up to date only once the stream is flushed or closed, so the
  // string is built after this; the buffer is then ours to free.
  std::fclose(out);
  std::string s(text, size);
  std::free(text);
  return s;
}

std::vector<std::string> printed() {
  const std::string text = printed_text();
  std::vector<std::string> lines;
  // Only text ended by a newline counts as a line: "a\n\nb" gives "a" and "", and the "b" is
  // dropped.
  for (std::size_t from = 0, to; (to = text.find('\n', from)) != std::string::npos; from = to + 1)
    lines.push_back(text.substr(from, to - from));
  return lines;
}

CommandLine set_command_line(const char *path, std::initializer_list<const char *> sets) {
  CommandLine cl;
  cl.mode = RunMode::set;
  cl.path = path;
  for (const char *set : sets) cl.sets[cl.set_count++] = set;
  return cl;
}

CommandLine set_command_line(const char *path, const std::vector<std::string> &sets) {
  // The empty braces pick the initializer_list overload, so this does not call itself.
  CommandLine cl = set_command_line(path, {});
  for (const std::string &set : sets) cl.sets[cl.set_count++] = set.c_str();
  return cl;
}

CommandLine parsed(std::initializer_list<const char *> words) {
  static std::string storage[8];
  static char *argv[8];
  // One of the 8 slots goes to the program name, which leaves room for 7 words.
  if (words.size() >= std::size(storage)) throw std::invalid_argument("too many words");
  int argc = 0;
  storage[argc++] = "vadizozo";
  for (const char *w : words) storage[argc++] = w;
  // Pointers are taken once all strings are stored, since assigning to a string can move its
  // characters.
  for (int k = 0; k < argc; ++k) argv[k] = storage[k].data();
  return parse_command_line(argc, argv);
}

std::string row_text(int row) {
  std::string s;
  for (const Cell &c : screen.cells[static_cast<std::size_t>(row - 1)])
    s += static_cast<char>(c.ch == 0 ? ' ' : c.ch);
  return s;
}

std::string row_high(int row) {
  std::string s;
  for (const Cell &c : screen.cells[static_cast<std::size_t>(row - 1)])
    s += c.high ? '1' : '0';
  return s;
}

std::string cp(const char *utf8) {
  std::string out;
  const auto *s = reinterpret_cast<const unsigned char *>(utf8);
  while (*s) {
    int b = cp437_from_unicode(next_utf8(s));
    if (b < 0) throw std::invalid_argument("not in code page 437");
    out += static_cast<char>(b);
  }
  return out;
}

TempDir::TempDir(const char *under) {
  std::string templ = std::string(under) + "/vadizozo-test-XXXXXX";
  // mkdtemp replaces the X's in place, so `templ` holds the real name afterwards.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed in " + std::string(under));
  path = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  std::filesystem::remove_all(path, ec);
}

void write_file(const std::string &path, const Bytes &bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char *>(bytes.data()),
          static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

Bytes read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  // The empty braces are the end-of-stream iterator; an empty file gives empty Bytes, not an
  // error.
  return Bytes(std::istreambuf_iterator<char>(f), {});
}
