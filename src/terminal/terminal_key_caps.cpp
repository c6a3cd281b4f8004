// The terminal description's key strings, as the key reader reads them
// first; the usual sequences of other terminals are known to its grammar
// anyway.
#include "terminal/terminal_key_caps.hpp"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/pc_keys.hpp"
#include "console/screen.hpp"

namespace {

struct Registered {
  unsigned char bytes[16];
  std::size_t n;
  int pc;
};

Registered registered[160];
std::size_t registered_count = 0;
bool del_is_delete = false;  // the terminal sends DEL for Delete

struct KeyCap {
  const char *name;
  int pc;
};

using enum scan::Nav;
constexpr int x_nav(scan::Nav k) { return extended(scan::nav[k].plain); }
constexpr int x_ctrl(scan::Nav k) { return extended(scan::nav[k].ctrl); }

// terminfo   PC key
constexpr KeyCap key_caps[] = {
    {"khome", x_nav(home)},   {"kcuu1", x_nav(up)},      {"kpp", x_nav(pgup)},
    {"kcub1", x_nav(left)},   {"kb2", x_nav(center)},    {"kcuf1", x_nav(right)},
    {"kend", x_nav(end)},     {"kcud1", x_nav(down)},    {"knp", x_nav(pgdn)},
    {"kich1", x_nav(ins)},    {"kdch1", x_nav(del)},     {"kcbt", extended(scan::shift_tab)},
    {"ka1", x_nav(home)},     {"ka3", x_nav(pgup)},      {"kc1", x_nav(end)},
    {"kc3", x_nav(pgdn)},     {"kent", 13},              {"kbs", 8},
    {"kLFT5", x_ctrl(left)},  {"kRIT5", x_ctrl(right)},  {"kEND5", x_ctrl(end)},
    {"kNXT5", x_ctrl(pgdn)},  {"kHOM5", x_ctrl(home)},   {"kPRV5", x_ctrl(pgup)},
    {"kUP5", x_ctrl(up)},     {"kDN5", x_ctrl(down)},    {"kLFT", x_nav(left)},
    {"kRIT", x_nav(right)},   {"kHOM", x_nav(home)},     {"kEND", x_nav(end)},
    {"kri", x_nav(up)},       {"kind", x_nav(down)},
};

}  // namespace

void key_sequence_add(const char *sequence, int pc) {
  const std::size_t n = std::strlen(sequence);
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

registered_key registered_key_at(std::span<const unsigned char> in) {
  registered_key found{0, no_key, false};
  for (std::size_t k = 0; k < registered_count; ++k) {
    const Registered &r = registered[k];
    const std::size_t common = r.n < in.size() ? r.n : in.size();
    if (std::memcmp(r.bytes, in.data(), common) != 0) continue;
    if (r.n > in.size()) found.longer_may_follow = true;
    else if (r.n > found.length) found = {r.n, r.pc, found.longer_may_follow};
  }
  return found;
}

int function_cap_key(int n) {
  // kf1..kf48 in the usual layout: plain, Shift, Ctrl, then Ctrl+Shift (no code)
  constexpr int banks[] = {scan::plain_bank, scan::shift_bank, scan::ctrl_bank};
  const int bank = (n - 1) / 12;
  if (n < 1 || bank >= static_cast<int>(std::size(banks))) return extended(scan_none);
  return extended(scan::fn[banks[bank]][(n - 1) % 12]);
}

void register_key_caps(const char *(*cap)(const char *name), bool erase_is_del) {
  key_sequences_clear();
  for (const KeyCap &k : key_caps)
    if (const char *bytes = cap(k.name)) key_sequence_add(bytes, k.pc);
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
