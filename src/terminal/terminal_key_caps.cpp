// The terminal description's key strings, as the key reader reads them
// first; the usual sequences of other terminals are known to its grammar
// anyway.
#include "terminal/terminal_key_caps.hpp"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/pc_keys.hpp"
#include "terminal/key_value.hpp"

namespace {

struct Registered {
  // Not null-terminated: a sequence may fill all 16 bytes, so `n` alone says where it ends.
  unsigned char bytes[16];
  std::size_t n;
  int pc;
};

// Filled in the order of registration, which decides between equal sequences; the 32 names of
// key_caps and kf1 to kf48 need at most 80 places.
Registered registered[160];
std::size_t registered_count = 0;
bool del_is_delete = false;  // the terminal sends DEL for Delete

struct KeyCap {
  const char *name;
  key_value key;
};

using K = key_symbol;
constexpr key_value key(K k) { return named(k); }
constexpr key_value ctrl(K k) { return named(k, mod_ctrl); }
constexpr key_value shift(K k) { return named(k, mod_shift); }

// terminfo   key
constexpr KeyCap key_caps[] = {
    {"khome", key(K::home)},  {"kcuu1", key(K::up)},      {"kpp", key(K::pgup)},
    {"kcub1", key(K::left)},  {"kb2", key(K::center)},    {"kcuf1", key(K::right)},
    {"kend", key(K::end)},    {"kcud1", key(K::down)},    {"knp", key(K::pgdn)},
    {"kich1", key(K::ins)},   {"kdch1", key(K::del)},     {"kcbt", shift(K::tab)},
    {"ka1", key(K::home)},    {"ka3", key(K::pgup)},      {"kc1", key(K::end)},
    {"kc3", key(K::pgdn)},    {"kent", key(K::enter)},    {"kbs", key(K::backspace)},
    {"kLFT5", ctrl(K::left)}, {"kRIT5", ctrl(K::right)},  {"kEND5", ctrl(K::end)},
    {"kNXT5", ctrl(K::pgdn)}, {"kHOM5", ctrl(K::home)},   {"kPRV5", ctrl(K::pgup)},
    {"kUP5", ctrl(K::up)},    {"kDN5", ctrl(K::down)},    {"kLFT", key(K::left)},
    {"kRIT", key(K::right)},  {"kHOM", key(K::home)},     {"kEND", key(K::end)},
    {"kri", key(K::up)},      {"kind", key(K::down)},
};

}  // namespace

void key_sequence_add(const char *sequence, int pc) {
  const std::size_t n = std::strlen(sequence);
  // Single bytes are left out, so a kdch1 or kbs of one byte never lands here; DEL as Delete is
  // kept in del_is_delete instead. What is too long, does not begin with Esc or finds the table
  // full is dropped silently.
  if (n < 2 || n > sizeof registered[0].bytes || sequence[0] != '\x1b' ||
      registered_count == std::size(registered))
    return;
  Registered &r = registered[registered_count++];
  std::memcpy(r.bytes, sequence, n);
  r.n = n;
  r.pc = pc;
}

void key_sequences_clear() {
  registered_count = 0;
  del_is_delete = false;
}

void key_delete_is_del(bool yes) { del_is_delete = yes; }
bool key_del_is_delete() { return del_is_delete; }

// The longest registered sequence that `in` begins with; of equal ones the first registered wins,
// so key_caps goes before the kf names. Independently, longer_may_follow tells that `in` is the
// beginning of a longer one: with Esc [ 1 and Esc [ 1 ~ registered, the input Esc [ 1 gives length
// 3 and longer_may_follow.
registered_key registered_key_at(std::span<const unsigned char> in) {
  registered_key found{0, no_key, false};
  for (std::size_t k = 0; k < registered_count; ++k) {
    const Registered &r = registered[k];
    // Comparing only the shorter length keeps memcmp inside `in` and lets a partly arrived
    // sequence match.
    const std::size_t common = r.n < in.size() ? r.n : in.size();
    if (std::memcmp(r.bytes, in.data(), common) != 0) continue;
    if (r.n > in.size()) found.longer_may_follow = true;
    else if (r.n > found.length) found = {r.n, r.pc, found.longer_may_follow};
  }
  return found;
}

int function_cap_key(int n) {
  // kf1..kf48 in the usual layout: plain, Shift, Ctrl, then Ctrl+Shift (no code)
  constexpr int dozens[] = {0, mod_shift, mod_ctrl};
  const int dozen = (n - 1) / 12;
  // n = 0 also gives dozen 0, as the division truncates towards zero, hence its own test. kf13 is
  // Shift-F1, kf36 Ctrl-F12; kf37 to kf48 are still registered, with the code of an unknown key.
  if (n < 1 || dozen >= static_cast<int>(std::size(dozens))) return pc_key(named(K::unknown));
  return pc_key(function_key((n - 1) % 12 + 1, dozens[dozen]));
}

// Starts from an empty table, so it can be called again; names for which `cap` gives null are
// skipped.
void register_key_caps(const char *(*cap)(const char *name), bool erase_is_del) {
  key_sequences_clear();
  for (const KeyCap &k : key_caps)
    if (const char *bytes = cap(k.name)) key_sequence_add(bytes, pc_key(k.key));
  for (int n = 1; n <= 48; ++n) {
    char name[8];
    std::snprintf(name, sizeof name, "kf%d", n);
    if (const char *bytes = cap(name)) key_sequence_add(bytes, function_cap_key(n));
  }
  // sun, cons25: Delete sends DEL, Backspace ^H; unless DEL erases here
  const char *del_key = cap("kdch1"), *bs = cap("kbs");
  key_delete_is_del(del_key && bs && std::strcmp(del_key, "\x7f") == 0 &&
                    std::strcmp(bs, "\x7f") != 0 && !erase_is_del);
}
