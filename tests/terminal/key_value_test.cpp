// The one table from key values to PC codes, against the PC keyboard's
// codes written out here: every key without a character, with every set
// of Shift, Alt and Ctrl.
#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>

#include "terminal/key_value.hpp"

namespace {

constexpr int x(int scan) { return 0x100 | scan; }  // a key without a character
constexpr int no = x(255);                          // one the PC has no code for

struct Expected {
  key_symbol symbol;
  // by modifiers: none, Shift, Alt, Shift+Alt, Ctrl, Shift+Ctrl, Alt+Ctrl, all three
  int codes[8];
};

// symbol             -     S       A       SA      C       SC      AC  SAC
const Expected expected[] = {
    {key_symbol::home, {x(71), x(71), x(151), x(151), x(119), x(119), no, no}},
    {key_symbol::up, {x(72), x(72), x(152), x(152), x(141), x(141), no, no}},
    {key_symbol::pgup, {x(73), x(73), x(153), x(153), x(132), x(132), no, no}},
    {key_symbol::left, {x(75), x(75), x(155), x(155), x(115), x(115), no, no}},
    {key_symbol::center, {x(76), x(76), no, no, x(143), x(143), no, no}},
    {key_symbol::right, {x(77), x(77), x(157), x(157), x(116), x(116), no, no}},
    {key_symbol::end, {x(79), x(79), x(159), x(159), x(117), x(117), no, no}},
    {key_symbol::down, {x(80), x(80), x(160), x(160), x(145), x(145), no, no}},
    {key_symbol::pgdn, {x(81), x(81), x(161), x(161), x(118), x(118), no, no}},
    {key_symbol::ins, {x(82), x(82), x(162), x(162), x(146), x(146), no, no}},
    {key_symbol::del, {x(83), x(83), x(163), x(163), x(147), x(147), no, no}},
    {key_symbol::f1, {x(59), x(84), x(104), x(104), x(94), x(94), no, no}},
    {key_symbol::f2, {x(60), x(85), x(105), x(105), x(95), x(95), no, no}},
    {key_symbol::f3, {x(61), x(86), x(106), x(106), x(96), x(96), no, no}},
    {key_symbol::f4, {x(62), x(87), x(107), x(107), x(97), x(97), no, no}},
    {key_symbol::f5, {x(63), x(88), x(108), x(108), x(98), x(98), no, no}},
    {key_symbol::f6, {x(64), x(89), x(109), x(109), x(99), x(99), no, no}},
    {key_symbol::f7, {x(65), x(90), x(110), x(110), x(100), x(100), no, no}},
    {key_symbol::f8, {x(66), x(91), x(111), x(111), x(101), x(101), no, no}},
    {key_symbol::f9, {x(67), x(92), x(112), x(112), x(102), x(102), no, no}},
    {key_symbol::f10, {x(68), x(93), x(113), x(113), x(103), x(103), no, no}},
    {key_symbol::f11, {x(133), x(135), x(139), x(139), x(137), x(137), no, no}},
    {key_symbol::f12, {x(134), x(136), x(140), x(140), x(138), x(138), no, no}},
    {key_symbol::esc, {27, 27, no, no, 27, 27, no, no}},
    {key_symbol::enter, {13, 13, no, no, 13, 13, no, no}},
    {key_symbol::tab, {9, x(15), no, no, 9, x(15), no, no}},
    {key_symbol::backspace, {8, 8, no, no, 8, 8, no, no}},
    {key_symbol::unknown, {no, no, no, no, no, no, no, no}},
};

TEST(pc_key, every_key_symbol_with_every_modifier_is_the_pcs_code) {
  bool seen[static_cast<std::size_t>(key_symbol::count)] = {};
  for (const Expected &e : expected) {
    seen[static_cast<std::size_t>(e.symbol)] = true;
    for (int mods = 0; mods < 8; ++mods)
      EXPECT_EQ(pc_key(named(e.symbol, mods)), e.codes[mods])
          << "symbol " << static_cast<int>(e.symbol) << ", modifiers " << mods;
  }
  for (std::size_t s = 0; s < std::size(seen); ++s)
    EXPECT_TRUE(seen[s]) << "symbol " << s << " has no expected codes";
}

TEST(pc_key, what_nobody_typed_has_no_code) { EXPECT_EQ(pc_key(not_typed), -1); }

}  // namespace
