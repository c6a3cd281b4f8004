// The key reader over any byte stream, fed as the terminal layer feeds it
// (a 256-byte buffer, the Esc delay and the string's bound on a simulated
// clock, gaps anywhere, on the form and in an edit): it never reads outside
// its input, takes every byte exactly once, never waits for more once
// nothing more may come nor on a full buffer; the bytes of a key from the
// reference's table of what terminals send (reference_keys.hpp) give
// exactly that key; no byte of a mouse report, a terminal's report or
// reply, an overlong sequence or a paste gives a key, but for a paste's
// printable ASCII in an edit, each byte of which is typed as itself once.
//
// Input: a list of steps, each a code byte and its operands:
//   0 raw bytes         (count, bytes)           anything at all
//   1 mouse report      (form, 3 bytes)          X10/1005, SGR or urxvt;
//     or report         (form >= 0xC0, operands) a private-marker CSI, a
//                       cursor position, focus, a window or status report
//   2 reply             (kind, count, body, end) body: any characters
//                       (below 0x80 one byte each, else four)
//   3 overlong CSI      (count, final)
//   4 paste             (count, body)            body: any characters
//   5 a gap             (ms / 2)                 after the last byte
//   6 a gap inside      (back, ms / 2)           after an earlier byte
//   7 the edit          begins, or ends
//   8 a key             (row, row)               a row of the table, by a
//                                                code byte of 0xF0 and up
// Body characters are ASCII, UTF-8 characters (those with C1 bytes in their
// continuation among them) and bytes that are not UTF-8, never the step's
// terminator. Before each protected step the input pauses past the string's
// bound, so that nothing raw before it merges with it. Inside a protected
// step a gap is at most the wait its reader has there: the Esc delay until
// it is known for what it is, the string's bound after that.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "../tests/terminal/key_timeline.hpp"
#include "console/screen.hpp"
#include "terminal/terminal_keys.hpp"
#include "fuzz_support.hpp"
#include "base/utf8.hpp"
#include "reference_keys.hpp"

namespace {

enum class Guard : std::uint8_t { raw, never, pasted, key };

// A key from the table: where its bytes are in the stream, and its key.
struct KeyStep {
  std::size_t first, n;
  int key;
};

struct Stream {
  std::vector<arriving_byte> bytes;
  std::vector<KeyStep> keys;
  std::vector<Guard> guard;
  std::vector<long> longest_gap;   // after this byte, inside its step
  std::vector<long> shortest_gap;  // after this byte: past the bound before a protected step
  bool editing = false;
};

struct Reader {
  const std::uint8_t *data;
  std::size_t size, at = 0;
  std::uint8_t next() { return at < size ? data[at++] : 0; }
  bool done() const { return at >= size; }
};

constexpr long unbounded = 1L << 30;

// A byte of a protected step; `known`: the reader knows, once it has this
// byte, that it is inside something nobody typed.
void put(Stream &s, std::uint8_t b, Guard g, bool known) {
  s.bytes.push_back({b, 0, s.editing});
  s.guard.push_back(g);
  s.shortest_gap.push_back(0);
  s.longest_gap.push_back(g == Guard::raw ? unbounded
                          : known         ? key_pause_ms
                                          : timeline_esc_delay_ms);
}

void put_all(Stream &s, std::initializer_list<std::uint8_t> bytes, bool known) {
  for (std::uint8_t b : bytes) put(s, b, Guard::never, known);
}

void end_step(Stream &s) {
  if (!s.longest_gap.empty()) s.longest_gap.back() = unbounded;
}

void gap(Stream &s, std::size_t back, long ms) {
  if (back >= s.bytes.size()) return;
  const std::size_t k = s.bytes.size() - 1 - back;
  const long at_most = ms < s.longest_gap[k] ? ms : s.longest_gap[k];
  s.bytes[k].gap_ms = at_most > s.shortest_gap[k] ? at_most : s.shortest_gap[k];
}

// A number 0..9999 as digits.
void put_number(Stream &s, unsigned n, bool known) {
  char text[8];
  const int len = std::snprintf(text, sizeof text, "%u", n % 10000);
  for (int k = 0; k < len; ++k) put(s, static_cast<std::uint8_t>(text[k]), Guard::never, known);
}

void put_utf8(Stream &s, char32_t c) {
  char out[4];
  std::size_t n = 4;
  if (c < 0x10000) {
    n = utf8_encode(c, out);
  } else {  // four bytes: F0..F4 and three continuation bytes
    out[0] = static_cast<char>(0xF0 | c >> 18);
    for (int k = 1; k < 4; ++k) out[k] = static_cast<char>(0x80 | ((c >> (18 - 6 * k)) & 0x3F));
  }
  for (std::size_t k = 0; k < n; ++k) put(s, static_cast<std::uint8_t>(out[k]), Guard::never, true);
}

// One character of a body: ASCII (in a paste controls too, its printable
// ones typed in an edit), a UTF-8 character above U+009F, or bytes that are
// not UTF-8: a lead byte before a letter, a continuation byte alone.
void body_character(Stream &s, Reader &in, bool paste) {
  const auto ascii = [&](std::uint8_t c) {
    if (c == 0x1B) c = '?';
    const bool typed = paste && s.editing && c >= 0x20 && c < 0x7F;
    put(s, c, typed ? Guard::pasted : Guard::never, true);
  };
  const std::uint8_t u = in.next();
  if (u < 0x80) return ascii(static_cast<std::uint8_t>(paste ? u : 0x20 + u % 0x5F));
  unsigned v = 0;
  for (int k = 0; k < 3; ++k) v = v << 8 | in.next();
  if (u < 0xA0) return put_utf8(s, 0xA0 + v % (0x800 - 0xA0));
  if (u < 0xC0) {
    const char32_t c = 0x800 + v % (0x10000 - 0x800 - 0x800);
    return put_utf8(s, c < 0xD800 ? c : c + 0x800);  // no surrogates
  }
  if (u < 0xE0) return put_utf8(s, 0x10000 + v % (0x110000 - 0x10000));
  if (u < 0xF0) {
    put(s, static_cast<std::uint8_t>(0xC2 + v % 0x33), Guard::never, true);
    return ascii(static_cast<std::uint8_t>('a' + v % 26));
  }
  put(s, static_cast<std::uint8_t>(0xA0 + v % 0x20), Guard::never, true);
}

void mouse(Stream &s, Reader &in, std::uint8_t form) {
  if (form == 0) {
    put_all(s, {0x1B, '['}, false);
    put(s, 'M', Guard::never, true);
    for (int k = 0; k < 3; ++k) put(s, static_cast<std::uint8_t>(0x20 | in.next()), Guard::never, true);
    return;
  }
  put_all(s, {0x1B, '['}, false);
  if (form == 1) put(s, '<', Guard::never, true);
  for (int k = 0; k < 3; ++k) {
    put_number(s, in.next(), form == 1);
    if (k < 2) put(s, ';', Guard::never, form == 1);
  }
  put(s, form == 1 && in.next() % 2 ? 'm' : 'M', Guard::never, form == 1);
}

// What a terminal reports in CSI form: a sequence with a private marker
// and any final byte (known for what it is from its marker on), a cursor
// position F3 never has (row 1 only at columns 1 and 9 up), focus, and
// window and status reports.
void report(Stream &s, Reader &in, std::uint8_t form) {
  put_all(s, {0x1B, '['}, false);
  switch (form % 4) {
    case 0:
      put(s, static_cast<std::uint8_t>('<' + in.next() % 4), Guard::never, true);
      for (int n = in.next() % 4; n > 0; --n) {
        put_number(s, in.next(), true);
        put(s, ';', Guard::never, true);
      }
      if (in.next() % 2) put(s, static_cast<std::uint8_t>(0x20 + in.next() % 0x10), Guard::never, true);
      put(s, static_cast<std::uint8_t>(0x40 + in.next() % 0x3F), Guard::never, true);
      return;
    case 1: {
      const unsigned row = 1u + in.next(), col = 1u + in.next();
      put_number(s, row, false);
      put(s, ';', Guard::never, false);
      put_number(s, row == 1 && col >= 2 && col <= 8 ? col + 7 : col, false);
      put(s, 'R', Guard::never, true);
      return;
    }
    case 2: put(s, in.next() % 2 ? 'I' : 'O', Guard::never, true); return;
    default:
      for (int n = in.next() % 3; n > 0; --n) {
        put_number(s, in.next(), false);
        put(s, ';', Guard::never, false);
      }
      put_number(s, in.next(), false);
      put(s, in.next() % 2 ? 't' : 'n', Guard::never, true);
  }
}

void reply(Stream &s, Reader &in) {
  switch (const std::uint8_t kind = in.next() % 8) {
    case 0: case 1: case 2: case 3: case 4:
      put_all(s, {0x1B, static_cast<std::uint8_t>("]P_^X"[kind])}, false);
      break;
    case 5: put(s, in.next() % 2 ? 0x9D : 0x90, Guard::never, true); break;
    case 6: put(s, 0x9F, Guard::never, true); break;
    default: put(s, 0xC2, Guard::never, false); put(s, 0x9D, Guard::never, true); break;
  }
  const bool osc = s.bytes.back().b == ']' || s.bytes.back().b == 0x9D;
  for (int n = 1 + in.next() % 100; n > 0; --n) body_character(s, in, false);
  switch (in.next() % (osc ? 4 : 3)) {
    case 0: put_all(s, {0x1B, '\\'}, true); break;
    case 1: put(s, 0x9C, Guard::never, true); break;
    case 2: put_all(s, {0xC2, 0x9C}, true); break;
    default: put(s, 0x07, Guard::never, true); break;
  }
}

// Known for what it is once 64 of its bytes are there.
void overlong(Stream &s, Reader &in) {
  const std::size_t start = s.bytes.size();
  put_all(s, {0x1B, '['}, false);
  for (int n = 64 + in.next() * 4; n > 0; --n)
    put(s, 0x30 | (in.next() & 0x0F), Guard::never, s.bytes.size() + 1 - start >= 64);
  put(s, static_cast<std::uint8_t>(0x40 + in.next() % 0x3F), Guard::never, true);
}

void paste(Stream &s, Reader &in) {
  put_all(s, {0x1B, '[', '2', '0', '0'}, false);
  put(s, '~', Guard::never, true);
  for (int n = in.next() % 64; n > 0; --n) body_character(s, in, true);
  put_all(s, {0x1B, '[', '2', '0', '1', '~'}, true);
}

// A key alone: a pause past the string's bound before it and after it, and
// its bytes within the Esc delay of each other.
void key(Stream &s, Reader &in) {
  const ref::KeyTable &table = ref::key_table();
  const unsigned high = in.next();
  const ref::KeyBytes &row = table.rows[(high << 8 | in.next()) % table.count];
  s.keys.push_back({s.bytes.size(), row.n, row.key});
  for (std::size_t k = 0; k < row.n; ++k) put(s, row.b[k], Guard::key, false);
  end_step(s);
  s.bytes.back().gap_ms = s.shortest_gap.back() = 1000;
}

void step(Stream &s, Reader &in) {
  const std::uint8_t byte = in.next();
  const std::uint8_t code = byte >= 0xF0 ? 8 : byte % 8;
  if (code >= 1 && code <= 4 && !s.bytes.empty())
    s.bytes.back().gap_ms = s.shortest_gap.back() = 1000;
  if (code == 8) {
    if (!s.bytes.empty()) s.bytes.back().gap_ms = s.shortest_gap.back() = 1000;
    return key(s, in);
  }
  switch (code) {
    case 0:
      for (int n = in.next() % 16; n > 0; --n) put(s, in.next(), Guard::raw, false);
      return;
    case 1: {
      const std::uint8_t form = in.next();
      if (form < 0xC0) mouse(s, in, form % 3);
      else report(s, in, form);
      break;
    }
    case 2: reply(s, in); break;
    case 3: overlong(s, in); break;
    case 4: paste(s, in); break;
    case 5: gap(s, 0, in.next() * 2L); return;
    case 6: {
      const std::size_t back = in.next() % 32;
      gap(s, back, in.next() * 2L);
      return;
    }
    default: s.editing = !s.editing; return;
  }
  end_step(s);
}

// Every key of the table as its row says; every pasted byte in an edit
// typed once, as itself.
void check_expected(const Stream &s, const feed_result &fed) {
  std::vector<const fed_key *> from(s.bytes.size() + 1, nullptr);  // the key read from byte k
  for (const fed_key &k : fed.keys)
    if (k.used > 0 && k.first < from.size()) from[k.first] = &k;
  for (const KeyStep &step : s.keys) {
    const fed_key *k = from[step.first];
    FUZZ_CHECK(k != nullptr && k->used == step.n);
    FUZZ_CHECK(k->key == step.key);
  }
  for (std::size_t b = 0; b < s.bytes.size(); ++b)
    if (s.guard[b] == Guard::pasted) {
      const fed_key *k = from[b];
      FUZZ_CHECK(k != nullptr && k->used == 1 && k->key == s.bytes[b].b);
    }
}

// Every key against what its bytes are.
void check(const Stream &s, const feed_result &fed) {
  FUZZ_CHECK(fed.fault == nullptr);
  check_expected(s, fed);
  std::size_t taken = 0;
  for (const fed_key &k : fed.keys) {
    FUZZ_CHECK(k.first == taken);  // every byte once, in order
    taken += k.used;
    if (k.key == no_key) continue;
    FUZZ_CHECK(k.used > 0);  // a pause ends only what nobody typed
    for (std::size_t b = k.first; b < k.first + k.used; ++b) {
      FUZZ_CHECK(s.guard[b] != Guard::never);  // a key from no one
      if (s.guard[b] == Guard::pasted)
        FUZZ_CHECK(k.used == 1 && s.bytes[b].editing && k.key == s.bytes[b].b);
    }
  }
  FUZZ_CHECK(taken == s.bytes.size());
  FUZZ_CHECK(!key_reader_inside());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Reader in{data, size};
  Stream s;
  for (int steps = 0; !in.done() && steps < 200; ++steps) step(s, in);
  key_sequences_clear();
  key_reader_pause();  // each run from a fresh reader
  check(s, feed_timeline(s.bytes));
  return 0;
}
