// What terminals send, read as PC keys: one key per sequence, never a stray
// Esc or letter, and every byte that is not UTF-8 still a key of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen.hpp"
#include "console/shown_text.hpp"
#include "console/terminal_keys.hpp"

namespace {

// The key expected for a sequence that is recognised and taken whole but has no PC code, such as
// Ctrl-Alt-Right. It differs from -1, which keys_of leaves out: this one stays in the list, so a
// row shows that one key was read and nothing leaked out of it.
constexpr int none = extended(scan_none);
// Shorthand for a key without a character, given by its scan code: "\x1b[A" is expected as x(72).
constexpr int x(int scan) { return extended(scan); }

// Every key in `bytes`, read as the terminal layer reads them once nothing
// more is coming; keys without a code (-1) are left out.
std::vector<int> keys_of(const std::string &bytes) {
  std::vector<int> keys;
  std::span<const unsigned char> in(reinterpret_cast<const unsigned char *>(bytes.data()),
                                    bytes.size());
  while (!in.empty()) {
    int key = 0;
    // The false says that no more bytes will come, so a lone Esc is taken as 27 at once instead of
    // waiting for the rest of a sequence.
    std::size_t used = decode_key(in, false, key);
    // A count of 0 would loop forever on the same bytes, and one above the size would make subspan
    // undefined, so either ends the row as a failure.
    if (used == 0 || used > in.size()) {
      ADD_FAILURE() << "took " << used << " of " << in.size();
      break;
    }
    // Bytes may be used up without giving a key: the three bytes of the euro sign followed by "a"
    // leave only 'a' in the list.
    if (key >= 0) keys.push_back(key);
    in = in.subspan(used);
  }
  return keys;
}

struct Case {
  const char *what;
  // A std::string, since a row may hold a NUL byte, which a plain C string would take as its end.
  std::string bytes;
  std::vector<int> keys;
};

// Where the character after a hex escape is itself a hex digit, the literal is split, as in "\x1b"
// "a"; written as one it would be read as the single escape \x1ba. The waiting test below walks
// these rows too, so a new row is also checked there for each of its prefixes if it is a single
// key.
const Case cases[] = {
    // what                          bytes                 keys
    {"letter", "a", {'a'}},
    {"Enter, Tab, Ctrl-C", "\r\t\x03", {13, 9, 3}},
    {"DEL is Backspace", "\x7f", {8}},
    {"NUL is Ctrl-@", std::string(1, '\0'), {x(3)}},
    {"lone Esc", "\x1b", {27}},
    {"Esc Esc", "\x1b\x1b", {27, 27}},
    {"Esc Enter", "\x1b\r", {27, 13}},
    {"Esc Backspace", "\x1b\x7f", {27, 8}},
    {"Esc Tab", "\x1b\t", {27, 9}},
    {"Alt-a", "\x1b" "a", {x(30)}},
    {"Alt-S capital", "\x1bS", {x(31)}},
    {"Alt-q", "\x1bq", {x(16)}},
    {"Alt-x", "\x1bx", {x(45)}},
    {"Alt-]", "\x1b]", {x(27)}},
    {"Alt-1", "\x1b" "1", {x(120)}},
    {"Alt-! has no PC code", "\x1b!", {none}},
    {"Alt-[ alone", "\x1b[", {x(26)}},
    {"Alt-O alone", "\x1bO", {x(24)}},
    {"xterm Home End", "\x1b[H\x1b[F", {x(71), x(79)}},
    {"app-mode Home End", "\x1bOH\x1bOF", {x(71), x(79)}},
    {"vt Home End", "\x1b[1~\x1b[4~", {x(71), x(79)}},
    {"rxvt Home End", "\x1b[7~\x1b[8~", {x(71), x(79)}},
    {"Ins Del PgUp PgDn", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {x(82), x(83), x(73), x(81)}},
    {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {x(72), x(80), x(77), x(75)}},
    {"app-mode arrows", "\x1bOA\x1bOD", {x(72), x(75)}},
    {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {x(59), x(60), x(61), x(62)}},
    {"F1-F4 vt", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {x(59), x(60), x(61), x(62)}},
    {"F5 F10 F11 F12", "\x1b[15~\x1b[21~\x1b[23~\x1b[24~", {x(63), x(68), x(133), x(134)}},
    {"Linux console F1-F5", "\x1b[[A\x1b[[B\x1b[[E", {x(59), x(60), x(63)}},
    {"Shift-F1 Shift-F12", "\x1b[1;2P\x1b[24;2~", {x(84), x(136)}},
    {"Ctrl-F1 Ctrl-F10", "\x1b[1;5P\x1b[21;5~", {x(94), x(103)}},
    {"Alt-F1 Alt-F10", "\x1b[1;3P\x1b[21;3~", {x(104), x(113)}},
    {"Ctrl-Left Right", "\x1b[1;5D\x1b[1;5C", {x(115), x(116)}},
    {"Ctrl-Home End", "\x1b[1;5H\x1b[1;5F", {x(119), x(117)}},
    {"Ctrl-PgUp PgDn", "\x1b[5;5~\x1b[6;5~", {x(132), x(118)}},
    {"Shift-arrows are arrows", "\x1b[1;2C\x1b[1;2D\x1b[a", {x(77), x(75), x(72)}},
    {"rxvt Ctrl-arrows", "\x1bOc\x1bOd", {x(116), x(115)}},
    {"Ctrl-Alt-Right: no code", "\x1b[1;7C", {none}},
    {"Shift-Tab", "\x1b[Z", {x(15)}},
    {"unknown CSI ~", "\x1b[99~", {none}},
    {"unknown CSI final", "\x1b[1;9X", {none}},
    {"private CSI", "\x1b[?25h", {none}},
    {"bracketed paste mark", "\x1b[200~" "ab", {none, 'a', 'b'}},
    {"unknown SS3", "\x1bOz", {none}},
    {"keypad in app mode", "\x1bOq\x1bOM", {'1', 13}},
    {"sequence then letters", "\x1b[D" "xs", {x(75), 'x', 's'}},
    {"cut-off CSI is dropped whole", "\x1b[1;5", {none}},
    {"CSI broken by a control", "\x1b[1;5\r", {none, 13}},
    {"UTF-8 umlaut", "\xc3\xa4", {132}},
    {"UTF-8 sharp s", "\xc3\x9f", {225}},
    {"UTF-8 euro: not in the page", "\xe2\x82\xac" "a", {'a'}},
    {"UTF-8 C1 control: no key", "\xc2\x9b" "a", {'a'}},
    {"FF as Latin-1", "\xff" "a", {152, 'a'}},
    {"Latin-1 a-umlaut", "\xe4" "a", {132, 'a'}},
    {"C3 before a letter", "\xc3z", {'z'}},
    {"C1 byte alone", "\x80" "b", {'b'}},
    {"cut-off UTF-8 as Latin-1", "\xe2\x82", {131}},
    {"overlong UTF-8", "\xc0\xaf" "a", {'a'}},
    {"surrogate half as Latin-1", "\xed\xa0\x80" "a", {161, 255, 'a'}},
};

TEST(decode_key, terminal_bytes_as_pc_keys) {
  for (const Case &c : cases) EXPECT_EQ(keys_of(c.bytes), c.keys) << c.what;
}

// While a key is incomplete and more may come, nothing is taken: a slow
// terminal never splits one key into several.
TEST(decode_key, the_start_of_a_key_waits_for_the_rest) {
  for (const Case &c : cases) {
    const auto *all = reinterpret_cast<const unsigned char *>(c.bytes.data());
    int key = 0;
    // Only rows that one call takes whole are of use here. "Esc Esc" gives two keys, so its first
    // byte is rightly a key by itself and the row is skipped.
    if (decode_key({all, c.bytes.size()}, false, key) != c.bytes.size()) continue;  // several keys
    // Each proper prefix is tried: for Shift-Tab, "\x1b[Z", these are Esc and Esc [, and both must
    // return 0. One-byte rows have none.
    for (std::size_t n = 1; n < c.bytes.size(); ++n) {
      int key = 0;
      std::span<const unsigned char> part(
          reinterpret_cast<const unsigned char *>(c.bytes.data()), n);
      EXPECT_EQ(decode_key(part, true, key), 0u) << c.what << ", first " << n << " bytes";
    }
  }
}

// The counterpart of the test above: with more input still possible, a sequence that is already
// complete must be taken whole at once, or the key would hang until the next one is typed.
TEST(decode_key, a_complete_key_does_not_wait) {
  for (const char *bytes : {"a", "\x1b[D", "\x1bOP", "\x1b[[A", "\xc3\xa4", "\x1bs"}) {
    int key = 0;
    const std::string s = bytes;
    EXPECT_EQ(decode_key({reinterpret_cast<const unsigned char *>(s.data()), s.size()},
                         true, key),
              s.size())
        << bytes;
  }
}

TEST(decode_key, the_terminal_descriptions_strings_come_first) {
  // This sequence is already known as Home, x(71), so the result shows that an added string wins
  // over the built-in meaning.
  key_sequence_add("\x1b[1~", x(83));  // a description that calls it Del
  key_sequence_add("\x1b[G", x(76));   // and one of its own
  // The third sequence was not added and must still give End, x(79): added strings supplement the
  // built-in ones.
  EXPECT_EQ(keys_of("\x1b[1~\x1b[G\x1b[4~"), (std::vector<int>{x(83), x(76), x(79)}));
  // Added strings outlast a call to decode_key, so they are cleared here; otherwise later tests in
  // the same process would read "\x1b[1~" as Del.
  key_sequences_clear();
  EXPECT_EQ(keys_of("\x1b[1~"), std::vector<int>{x(71)});
}

TEST(shown_text, controls_and_bytes_not_utf8_are_escaped) {
  // ASCII controls become three octal digits, so Esc (0x1b) gives \033. Bytes that are not UTF-8
  // become \x and two hex digits, one escape per byte, while a C1 control encoded as two bytes, c2
  // 9b, gives the single escape \x9b. Valid UTF-8 and a plain backslash pass unchanged.
  const std::pair<const char *, const char *> cases[] = {
      {"VOXAM.COM", "VOXAM.COM"},
      {"/media/usb/M\xc3\xbcller/VOXAM.COM", "/media/usb/M\xc3\xbcller/VOXAM.COM"},
      {"a\x1b]0;owned\x07z", "a\\033]0;owned\\007z"},
      {"line\nbreak\r", "line\\012break\\015"},
      {"del\x7f", "del\\177"},
      {"c1\xc2\x9b" "31m", "c1\\x9b31m"},
      {"raw\x9b", "raw\\x9b"},
      {"latin1 \xe4", "latin1 \\xe4"},
      {"cut \xe2\x82", "cut \\xe2\\x82"},
      {"C:\\MODKIT", "C:\\MODKIT"},
  };
  for (auto [in, want] : cases) {
    char out[128];
    shown_text(in, out);
    EXPECT_STREQ(out, want) << in;
  }
}

TEST(shown_text, a_cut_never_splits_an_escape) {
  char out[8];  // room for 7 characters
  // Five letters leave room for two characters, but \033 needs four, so the escape is dropped
  // whole instead of ending the text in "\0".
  shown_text("abcde\x1b", out);
  EXPECT_STREQ(out, "abcde");
  // A null text gives an empty string. The buffer still holds "abcde" from the call before, so
  // this also checks that it is overwritten.
  shown_text(nullptr, out);
  EXPECT_STREQ(out, "");
}

}  // namespace
