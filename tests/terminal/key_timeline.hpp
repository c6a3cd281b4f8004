// The key reader fed as the terminal layer feeds it, on a simulated clock:
// bytes arrive with gaps between them; a read takes what has arrived, into a
// 256-byte buffer while there is room; a key that has begun waits the Esc
// delay, the rest of a terminator inside a reply or a paste the string's
// bound, each counted from the last byte's arrival; with nothing left to
// read inside a reply or a paste, the bound passes and key_reader_pause
// ends it. Shared by the unit tests (each with a fresh reader) and the key
// reader's fuzz target.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>
#include <vector>

#include "terminal/terminal_keys.hpp"

inline constexpr long timeline_esc_delay_ms = 25;

struct arriving_byte {
  unsigned char b;
  long gap_ms;   // until the next byte arrives; the last one's is not read
  bool editing;  // an edit runs when the key that begins here is read
};

struct fed_key {
  std::size_t first, used;  // used 0: the pause ended what the reader was inside of
  int key;
};

struct feed_result {
  std::vector<fed_key> keys;
  const char *fault;  // a broken promise of the reader's, or null
};

// The clock of one feed: when each byte arrives, and how far it has run.
struct timeline_clock {
  std::vector<long> arrives;
  long now;
};

// Waits for the next byte until `limit` ms after the last one read came
// (limit < 0: without end); whether it came.
inline bool timeline_wait(timeline_clock &c, std::size_t fed, long limit) {
  if (fed == c.arrives.size()) return false;
  if (c.arrives[fed] <= c.now) return true;
  const long deadline = c.arrives[fed - 1] + limit;
  if (limit < 0 || c.arrives[fed] <= deadline) {
    c.now = c.arrives[fed];
    return true;
  }
  if (deadline > c.now) c.now = deadline;
  return false;
}

inline feed_result feed_timeline(KeyReader &reader, std::span<const arriving_byte> in) {
  feed_result out{{}, nullptr};
  timeline_clock clock{std::vector<long>(in.size()), 0};
  for (std::size_t k = 1; k < in.size(); ++k)
    clock.arrives[k] = clock.arrives[k - 1] + in[k - 1].gap_ms;
  unsigned char buffer[256];
  std::size_t count = 0, fed = 0, taken = 0;
  bool waited = false;  // the wait for a key's rest is over: nothing more may come
  while (taken < in.size()) {
    for (; fed < in.size() && clock.arrives[fed] <= clock.now && count < sizeof buffer; ++fed) {
      buffer[count++] = in[fed].b;
      waited = false;
    }
    if (count == 0) {
      if (!key_reader_inside(reader)) timeline_wait(clock, fed, -1);
      else if (!timeline_wait(clock, fed, key_pause_ms))
        out.keys.push_back({taken, 0, key_reader_pause(reader)});
      continue;
    }
    const key_read r = decode_key(reader, {buffer, count}, !waited, in[taken].editing);
    if (r.used == 0) {
      if (waited) out.fault = "nothing taken where nothing more may come";
      if (count == sizeof buffer) out.fault = "a wait on a full buffer";
      if (out.fault) return out;
      const long limit = r.wait == key_wait::string_bound ? key_pause_ms : timeline_esc_delay_ms;
      waited = !timeline_wait(clock, fed, limit);
      continue;
    }
    if (r.used > count) {
      out.fault = "more taken than there is";
      return out;
    }
    out.keys.push_back({taken, r.used, r.key});
    std::memmove(buffer, buffer + r.used, count - r.used);
    count -= r.used;
    taken += r.used;
    waited = false;
  }
  if (key_reader_inside(reader)) out.keys.push_back({taken, 0, key_reader_pause(reader)});
  return out;
}

// The same through the terminal's one reader.
inline feed_result feed_timeline(std::span<const arriving_byte> in) {
  return feed_timeline(terminal_key_reader, in);
}
