// The key reader over any byte stream, cut into reads at any points, with
// the Esc delay or the longer pause passing at any cut, the way the
// terminal layer feeds it (a 256-byte buffer, refilled as keys are taken):
// it never reads outside its input, takes every byte exactly once, never
// waits for more once the input has paused, and no byte of a mouse report,
// a terminal's reply, an overlong sequence or a paste ever comes out as a
// key with a character on the form.
//
// Input: a list of steps, each a code byte and its operands:
//   0 raw bytes         (count, bytes)   anything at all
//   1 mouse report      (3 bytes)        ESC [ M b x y
//   2 reply             (kind, count, body, end)
//   3 overlong CSI      (count, final)
//   4 paste             (count, body)
//   5 a cut             the bytes so far arrive as one read
//   6 the Esc delay     a cut after which the reader is told nothing more comes
//   7 the long pause    a cut after which the reader's pause ends what it is in
// Before each protected step the input pauses, so that a partial key of the
// raw bytes before it cannot merge with it (that is the split-sequence
// limit, not a fault).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/screen.hpp"
#include "console/terminal_keys.hpp"
#include "fuzz_support.hpp"

namespace {

enum class Cut : std::uint8_t { none, read, esc_delay, long_pause };

struct Stream {
  std::vector<std::uint8_t> bytes;
  std::vector<bool> guarded;  // inside a step whose bytes must never type
  std::vector<Cut> cut_after; // what happens after byte k
};

struct Reader {
  const std::uint8_t *data;
  std::size_t size, at = 0;
  std::uint8_t next() { return at < size ? data[at++] : 0; }
  bool done() const { return at >= size; }
};

void put(Stream &s, std::uint8_t b, bool guarded) {
  s.bytes.push_back(b);
  s.guarded.push_back(guarded);
  s.cut_after.push_back(Cut::none);
}

void cut(Stream &s, Cut c) {
  if (!s.cut_after.empty() && c > s.cut_after.back()) s.cut_after.back() = c;
}

// A printable body byte that cannot end or break what it is in.
std::uint8_t body(std::uint8_t b) { return static_cast<std::uint8_t>(0x20 + b % 0x5F); }

void reply(Stream &s, Reader &in) {
  constexpr std::uint8_t intros[][2] = {{0x1B, ']'}, {0x1B, 'P'}, {0x1B, '_'}, {0x1B, '^'},
                                        {0x1B, 'X'}, {0x9D, 0},   {0x90, 0},   {0xC2, 0x9D}};
  const auto &intro = intros[in.next() % 8];
  put(s, intro[0], true);
  if (intro[1]) put(s, intro[1], true);
  const int n = 1 + in.next() % 100;
  for (int k = 0; k < n; ++k) put(s, body(in.next()), true);
  const bool osc = intro[1] == ']' || intro[0] == 0x9D || intro[1] == 0x9D;
  switch (in.next() % (osc ? 3 : 2)) {
    case 0: put(s, 0x1B, true); put(s, '\\', true); break;
    case 1: put(s, 0x9C, true); break;
    default: put(s, 0x07, true); break;
  }
}

void step(Stream &s, Reader &in) {
  const std::uint8_t code = in.next() % 8;
  if (code >= 1 && code <= 4) cut(s, Cut::esc_delay);
  switch (code) {
    case 0: for (int n = in.next() % 16; n > 0; --n) put(s, in.next(), false); break;
    case 1:
      for (char b : {'\x1b', '[', 'M'}) put(s, static_cast<std::uint8_t>(b), true);
      for (int k = 0; k < 3; ++k) put(s, static_cast<std::uint8_t>(0x20 | in.next()), true);
      break;
    case 2: reply(s, in); break;
    case 3: {
      put(s, 0x1B, true);
      put(s, '[', true);
      for (int n = 64 + in.next() * 4; n > 0; --n) put(s, 0x30 | (in.next() & 0x0F), true);
      put(s, static_cast<std::uint8_t>(0x40 + in.next() % 0x3F), true);
      break;
    }
    case 4: {
      for (char b : {'\x1b', '[', '2', '0', '0', '~'}) put(s, static_cast<std::uint8_t>(b), true);
      for (int n = in.next() % 64; n > 0; --n) put(s, body(in.next()), true);
      for (char b : {'\x1b', '[', '2', '0', '1', '~'}) put(s, static_cast<std::uint8_t>(b), true);
      break;
    }
    default: cut(s, static_cast<Cut>(code - 4)); break;
  }
}

// Feeds the stream as the terminal layer does; checks every key.
void feed(const Stream &s) {
  std::uint8_t buffer[256];
  std::size_t count = 0, fed = 0, taken = 0;
  bool waited = false;
  while (taken < s.bytes.size()) {
    // a read: up to the next cut, while there is room
    while (fed < s.bytes.size() && count < sizeof buffer) {
      buffer[count++] = s.bytes[fed];
      waited = false;
      if (s.cut_after[fed++] != Cut::none) break;
    }
    const Cut at = fed > 0 ? s.cut_after[fed - 1] : Cut::none;
    const bool input_over = fed == s.bytes.size();
    for (;;) {
      int key = -1;
      const std::size_t used = count ? decode_key({buffer, count}, !waited, key, false) : 0;
      if (used == 0) {
        FUZZ_CHECK(!(waited && count > 0));  // told nothing more comes, it must take
        FUZZ_CHECK(count < sizeof buffer);   // it never waits on a full buffer
        if (count > 0 && (at >= Cut::esc_delay || input_over)) {
          waited = true;  // the Esc delay passes
          continue;
        }
        break;
      }
      FUZZ_CHECK(used <= count);
      bool any_guarded = false;
      for (std::size_t k = taken; k < taken + used; ++k) any_guarded |= s.guarded[k];
      FUZZ_CHECK(!(key >= 0 && key < 0x100 && any_guarded));  // a character from no one
      for (std::size_t k = used; k < count; ++k) buffer[k - used] = buffer[k];
      count -= used;
      taken += used;
    }
    if (count == 0 && key_reader_inside() && (at == Cut::long_pause || input_over)) {
      const int key = key_reader_pause();
      FUZZ_CHECK(!(key >= 0 && key < 0x100));
    }
  }
  FUZZ_CHECK(taken == s.bytes.size());
  if (key_reader_inside()) key_reader_pause();
  FUZZ_CHECK(!key_reader_inside());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Reader in{data, size};
  Stream s;
  for (int steps = 0; !in.done() && steps < 200; ++steps) step(s, in);
  key_sequences_clear();
  key_reader_pause();  // each run from a fresh reader
  feed(s);
  return 0;
}
