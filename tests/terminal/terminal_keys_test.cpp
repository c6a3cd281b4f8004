// What terminals send, read as PC keys: one key per sequence, never a stray
// Esc or letter, and every byte that is not UTF-8 still a key of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/screen.hpp"
#include "terminal/terminal_keys.hpp"
#include "form/editor.hpp"
#include "terminal/key_timeline.hpp"
#include "base/shown_text.hpp"
#include "base/utf8.hpp"

namespace {

constexpr int none = extended(scan_none);
constexpr int x(int scan) { return extended(scan); }

// Bytes as they arrive: each piece at once, then a gap of `gap_ms` before
// the next one.
struct Piece {
  std::string bytes;
  long gap_ms;
};

std::vector<arriving_byte> arriving(const std::vector<Piece> &pieces, bool editing) {
  std::vector<arriving_byte> in;
  for (const Piece &p : pieces)
    for (std::size_t k = 0; k < p.bytes.size(); ++k)
      in.push_back({static_cast<unsigned char>(p.bytes[k]), k + 1 < p.bytes.size() ? 0 : p.gap_ms,
                    editing});
  return in;
}

// The keys the reader gives for `pieces`, fed as the terminal layer feeds
// it; the bytes that give no key are left out.
std::vector<int> keys_timed(const std::vector<Piece> &pieces, bool editing = true) {
  const std::vector<arriving_byte> in = arriving(pieces, editing);
  KeyReader reader;
  const feed_result fed = feed_timeline(reader, in);
  if (fed.fault) ADD_FAILURE() << fed.fault;
  std::vector<int> keys;
  std::size_t taken = 0;
  for (const fed_key &k : fed.keys) {
    if (k.first != taken) ADD_FAILURE() << "bytes " << taken << " to " << k.first << " not read";
    taken += k.used;
    if (k.key != no_key) keys.push_back(k.key);
  }
  if (taken != in.size()) ADD_FAILURE() << taken << " of " << in.size() << " bytes read";
  return keys;
}

// The keys of `bytes` arriving in one piece.
std::vector<int> keys_of(const std::string &bytes, bool editing = true) {
  return keys_timed({{bytes, 0}}, editing);
}

struct Case {
  const char *what;
  std::string bytes;
  std::vector<int> keys;
};

std::string repeated(char c, std::size_t n) { return std::string(n, c); }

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
    {"private CSI: no key carries a marker", "\x1b[?25h", {}},
    {"a paste in an edit is typed", "\x1b[200~" "ab", {'a', 'b'}},
    {"unknown SS3", "\x1bOz", {none}},
    {"keypad in app mode", "\x1bOq\x1bOM", {'1', 13}},
    {"sequence then letters", "\x1b[D" "xs", {x(75), 'x', 's'}},
    {"cut-off CSI is dropped whole", "\x1b[1;5", {none}},
    {"CSI broken by a control", "\x1b[1;5\r", {none, 13}},
    {"UTF-8 umlaut", "\xc3\xa4", {132}},
    {"UTF-8 sharp s", "\xc3\x9f", {225}},
    {"UTF-8 euro: not in the page", "\xe2\x82\xac" "a", {'a'}},
    {"UTF-8 C1 control: no key", "\xc2\x85" "a", {'a'}},
    {"FF as Latin-1", "\xff" "a", {152, 'a'}},
    {"Latin-1 a-umlaut", "\xe4" "a", {132, 'a'}},
    {"C3 before a letter", "\xc3z", {'z'}},
    {"C1 byte alone", "\x80" "b", {'b'}},
    {"cut-off UTF-8 as Latin-1", "\xe2\x82", {131}},
    {"overlong UTF-8", "\xc0\xaf" "a", {'a'}},
    {"surrogate half as Latin-1", "\xed\xa0\x80" "a", {161, 255, 'a'}},
    {"Esc Space is Alt", "\x1b ", {none}},
    // mouse reports: X10 at the columns of S, Q and A, a wheel turn, 1005
    {"X10 click on S", "\x1b[M" " S%", {}},
    {"X10 click on Q then a letter", "\x1b[M" " Q%" "b", {'b'}},
    {"X10 wheel on A", "\x1b[M" "aA%", {}},
    {"1005 click, column as UTF-8", "\x1b[M" " \xc4\x80!" "c", {'c'}},
    {"SGR click and release on S", "\x1b[<0;12;5M\x1b[<0;12;5m" "c", {'c'}},
    {"urxvt click", "\x1b[32;12;5M" "c", {'c'}},
    // replies nobody asked for: no key at all
    {"XTVERSION", "\x1bP>|XTerm(390)\x1b\\" "z", {'z'}},
    {"OSC 11 ended by BEL", "\x1b]11;rgb:0000/0000/0000\x07" "z", {'z'}},
    {"OSC 10 ended by ST", "\x1b]10;rgb:ffff/ffff/ffff\x1b\\", {}},
    {"OSC 52", "\x1b]52;c;aGFsbG8gd2VsdA==\x07", {}},
    {"DECRQSS", "\x1bP1$r0m\x1b\\", {}},
    {"XTGETTCAP", "\x1bP1+r544e=787465726d\x1b\\", {}},
    {"kitty graphics APC", "\x1b_Gi=31;OK\x1b\\", {}},
    {"PM and SOS", "\x1b^hallo\x1b\\\x1bXsave\x1b\\", {}},
    {"DCS does not end at BEL", "\x1bPa\x07s\x1b\\", {}},
    {"empty string", "\x1b]\x1b\\", {}},
    {"8-bit OSC and ST", "\x9d" "11;rgb:1/2/3" "\x9c" "q", {'q'}},
    {"8-bit OSC and ST in UTF-8", "\xc2\x9d" "0;title" "\xc2\x9c" "q", {'q'}},
    {"8-bit DCS ended by ESC \\", "\x90" "1$r0m\x1b\\", {}},
    {"8-bit APC", "\x9f" "Gi=31;OK" "\x9c" "q", {'q'}},
    {"an unterminated reply ends at the pause", "\x1b]11;rgb:0000/00", {}},
    {"a reply cut by a new sequence", "\x1b]11;rgb\x1b[A", {x(72)}},
    {"a broken character before ST stays bytes", "\x1b]0;\xe5\x9c" "q", {'q'}},
    // reports and focus events: no key at all; F3 with modifiers stays F3
    {"focus out, focus in", "\x1b[O\x1b[I", {}},
    {"cursor position report", "\x1b[12;40R", {}},
    {"cursor position in row 1, column 40", "\x1b[1;40R", {}},
    {"Ctrl-F3", "\x1b[1;5R", {x(96)}},
    {"DA1 and DA2 replies", "\x1b[?62;22c\x1b[>41;390;0c", {}},
    {"mode reports", "\x1b[?2004;1$y\x1b[4;2$y", {}},
    {"window report", "\x1b[8;25;80t", {}},
    {"status report", "\x1b[0n", {}},
    {"kitty's flags", "\x1b[?1u", {}},
    {"modifier keys and graphics reports", "\x1b[>4;2m\x1b[?1;0;256S\x1b[=1c", {}},
    {"a private sequence cut off", "\x1b[?62;2", {}},
    {"Alt-P alone", "\x1bP", {x(25)}},
    {"Alt-] then Esc", "\x1b]\x1b", {x(27), 27}},
    // 8-bit CSI and SS3, raw and in UTF-8
    {"8-bit CSI Up", "\x9b" "A", {x(72)}},
    {"8-bit SS3 F4", "\x8f" "S", {x(62)}},
    {"8-bit CSI in UTF-8", "\xc2\x9b" "A", {x(72)}},
    {"8-bit SS3 in UTF-8", "\xc2\x8f" "S", {x(62)}},
    {"8-bit CSI Del", "\x9b" "3~", {x(83)}},
    {"Esc then 8-bit CSI", "\x1b\x9b" "A", {27, x(72)}},
    // longer than any buffer
    {"CSI of 300 digits", "\x1b[" + repeated('1', 300) + "S", {}},
    {"CSI of 1000 semicolons", "\x1b[" + repeated(';', 1000) + "q", {}},
    {"CSI of 5000 bytes", "\x1b[" + repeated('2', 4998) + "m" "s", {'s'}},
    {"a long CSI broken by a control", "\x1b[" + repeated('1', 100) + "\r", {13}},
    {"an OSC of 5000 bytes", "\x1b]0;" + repeated('S', 4996) + "\x07", {}},
    // Alt with a character that is not ASCII
    {"Alt-ae", "\x1b\xc3\xa4", {none}},
    {"Alt-oe", "\x1b\xc3\xb6", {none}},
    {"Alt-sz", "\x1b\xc3\x9f", {none}},
    {"Alt-section", "\x1b\xc2\xa7", {none}},
    {"Alt-euro", "\x1b\xe2\x82\xac", {none}},
    {"Alt-ae in Latin-1", "\x1b\xe4", {none}},
    // pastes
    {"a paste's controls are dropped", "\x1b[200~a\rb\x1b\x7f\tc\x1b[201~" "d",
     {'a', 'b', 'c', 'd'}},
    {"a paste's non-ASCII is dropped", "\x1b[200~\xc3\xa4x\x1b[201~", {'x'}},
    {"an 8-bit paste bracket", "\x9b" "200~q\x9b" "201~", {'q'}},
    {"the UTF-8 paste end", "\x1b[200~ab\xc2\x9b" "201~c", {'a', 'b', 'c'}},
    {"a character ending in 9B does not end a paste", "\x1b[200~\xc3\x9b" "201~sq\x1b[201~",
     {'2', '0', '1', '~', 's', 'q'}},
    {"a broken character before 9B stays bytes", "\x1b[200~a\xe5\x9b" "201~x", {'a', 'x'}},
    // the kitty keyboard forms
    {"kitty Esc Enter Tab Backspace", "\x1b[27u\x1b[13u\x1b[9u\x1b[127u", {27, 13, 9, 8}},
    {"kitty letters, Shift as capital", "\x1b[97u\x1b[97;2u", {'a', 'A'}},
    {"kitty Shift with the shifted key", "\x1b[49:33;2u\x1b[49;2u", {'!', none}},
    {"kitty Alt-s, Ctrl-c, Ctrl-Alt-c", "\x1b[115;3u\x1b[99;5u\x1b[99;7u", {x(31), 3, none}},
    {"kitty Shift-Tab, Alt-Esc", "\x1b[9;2u\x1b[27;3u", {x(15), none}},
    {"kitty lock bits ignored", "\x1b[97;65u\x1b[13;129u\x1b[1;197D", {'a', 13, x(115)}},
    {"kitty repeat is a key, release none", "\x1b[97;1:2u\x1b[97;1:3u\x1b[1;1:3A\x1b[3;1:3~",
     {'a'}},
    {"kitty lone modifiers and locks", "\x1b[57441u\x1b[57448;2u\x1b[57358u", {}},
    {"kitty umlaut, keypad 0, Super-a", "\x1b[228u\x1b[57399u\x1b[97;9u", {132, '0', none}},
    {"Alt with an umlaut has no code, in both forms", "\x1b[228;3u\x1b[27;3;228~", {none, none}},
    {"kitty text of Shift-1 and of Caps Lock a", "\x1b[49;2;33u\x1b[97;65;65u", {'!', 'A'}},
    {"kitty text of several characters: the key", "\x1b[97;1;97:98:99:100u", {'a'}},
    // xterm's modifyOtherKeys
    {"modifyOtherKeys Esc Enter Backspace", "\x1b[27;1;27~\x1b[27;1;13~\x1b[27;1;127~",
     {27, 13, 8}},
    {"modifyOtherKeys Shift-1, Ctrl-c, Alt-s", "\x1b[27;2;33~\x1b[27;5;99~\x1b[27;3;115~",
     {'!', 3, x(31)}},
    {"modifyOtherKeys Shift-Tab", "\x1b[27;2;9~", {x(15)}},
};

TEST(decode_key, terminal_bytes_as_pc_keys) {
  for (const Case &c : cases) EXPECT_EQ(keys_of(c.bytes), c.keys) << c.what;
}

// On the form a paste gives nothing at all: its q, s and Enter act not.
TEST(decode_key, a_paste_on_the_form_does_nothing) {
  EXPECT_EQ(keys_of("\x1b[200~quatsch\r\x1b[201~" "a", false), std::vector<int>{'a'});
  EXPECT_EQ(keys_of("\x1b[200~hallo welt s q", false), std::vector<int>{});
  EXPECT_EQ(keys_of("\x1b[200~" + repeated('s', 5000) + "\x1b[201~", true).size(), 4096u - 6u)
      << "a paste is cut at its bound, its rest dropped";
}

// The same bytes arriving in two reads give the same keys: the reader is
// told that more input follows for the first piece, and not for the last.
// Every cut point of each input, or of its first 400 bytes.
std::vector<int> keys_in_pieces(const std::string &first, const std::string &last) {
  const std::string pieces[] = {first, last};
  std::vector<int> keys;
  std::string buffer;
  KeyReader reader;
  for (std::size_t p = 0; p < std::size(pieces); ++p) {
    buffer += pieces[p];
    const bool more_follows = p + 1 < std::size(pieces);
    while (!buffer.empty()) {
      const auto *b = reinterpret_cast<const unsigned char *>(buffer.data());
      const key_read r = decode_key(reader, {b, buffer.size()}, more_follows, true);
      if (r.used == 0 && !more_follows) ADD_FAILURE() << "the last piece not taken";
      if (r.used == 0) break;
      if (r.key != no_key) keys.push_back(r.key);
      buffer.erase(0, r.used);
    }
  }
  return keys;
}

TEST(decode_key, a_sequence_over_several_reads_is_one_key) {
  const std::string inputs[] = {"\x1bP>|XTerm(390)\x1b\\z", "\x1b]11;rgb:0/0/0\x07z",
                                "\x1b[M S%z", "\x1b[" + repeated('1', 300) + "Sz",
                                "\x1b[" + repeated('1', 4998) + "Sz",
                                "\x1b[200~ab\x1b[201~z", "\x9d" "0;t\x9cz", "\x1b[[Az",
                                "\x1b]l\xc3\x9c" "bersicht\x1b\\z", "\x1bP\xe5\xb1\x9cq\x9cz",
                                "\x1b[200~\xc3\x9b" "201~s\xc2\x9b" "201~z", "\x1b[27u\x1b[13;1:1uz",
                                "\x1b[<0;12;5M\x1b[12;40Rz", "\x1b\xc3\xa4z"};
  for (const std::string &bytes : inputs) {
    const std::vector<int> whole = keys_of(bytes);
    const std::size_t step = bytes.size() > 400 ? 1 + bytes.size() / 40 : 1;
    for (std::size_t cut = 1; cut < bytes.size(); cut += step)
      EXPECT_EQ(keys_in_pieces(bytes.substr(0, cut), bytes.substr(cut)), whole)
          << "cut at " << cut << " of " << bytes.size();
  }
}

TEST(decode_key, del_is_delete_where_the_terminal_says_so) {
  key_delete_is_del(true);
  EXPECT_EQ(keys_of("\x7f\b"), (std::vector<int>{x(83), 8}));
  key_delete_is_del(false);
  EXPECT_EQ(keys_of("\x7f"), std::vector<int>{8});
}

TEST(decode_key, a_mouse_report_where_the_terminal_names_the_key_is_that_key) {
  key_sequence_add("\x1b[M", x(59));  // cons25 and scoansi: F1
  EXPECT_EQ(keys_of("\x1b[Ma"), (std::vector<int>{x(59), 'a'}));
  key_sequences_clear();
}

// While a key is incomplete and more may come, nothing is taken: a slow
// terminal never splits one key into several.
TEST(decode_key, the_start_of_a_key_waits_for_the_rest) {
  for (const Case &c : cases) {
    const auto *all = reinterpret_cast<const unsigned char *>(c.bytes.data());
    KeyReader whole;
    const std::size_t used = decode_key(whole, {all, c.bytes.size()}, false, true).used;
    const bool one_key = used == c.bytes.size();
    const bool inside = key_reader_inside(whole);  // a reply, a paste: taken as it comes
    if (!one_key || inside || c.bytes.size() > 64) continue;  // longer than a key: taken as it comes
    for (std::size_t n = 1; n < c.bytes.size(); ++n) {
      KeyReader reader;
      EXPECT_EQ(decode_key(reader, {all, n}, true, true).used, 0u)
          << c.what << ", first " << n << " bytes";
    }
  }
}

TEST(decode_key, a_complete_key_does_not_wait) {
  for (const char *bytes : {"a", "\x1b[D", "\x1bOP", "\x1b[[A", "\xc3\xa4", "\x1bs", "\x1b[27u"}) {
    const std::string s = bytes;
    KeyReader reader;
    EXPECT_EQ(
        decode_key(reader, {reinterpret_cast<const unsigned char *>(s.data()), s.size()}, true, true)
            .used,
        s.size())
        << bytes;
  }
}

// A key that has begun waits the Esc delay for its rest; inside a reply or
// a paste, and in a sequence no key begins with, the rest may take the
// string's bound. After the wait the bytes are read as they are.
TEST(decode_key, what_the_rest_of_a_key_may_take) {
  const std::pair<std::string, key_wait> starts[] = {
      {"\x1b", key_wait::esc_delay},          {"\x1b[1;", key_wait::esc_delay},
      {"\xc3", key_wait::esc_delay},          {"\x1b[[", key_wait::esc_delay},
      {"\x1b]", key_wait::esc_delay},         {"\x1b[?62;", key_wait::string_bound},
      {"\x1b[<0;1", key_wait::string_bound},  {"\x1b[M ", key_wait::string_bound},
      {"\x1b]0;a\x1b", key_wait::string_bound}, {"\x1b]0;\xe5\xb1", key_wait::string_bound},
      {"\x1b[200~\x1b[20", key_wait::string_bound}, {"\x1b[200~\xc3", key_wait::string_bound},
  };
  for (const auto &[bytes, wait] : starts) {
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
    std::span<const unsigned char> in{b, bytes.size()};
    KeyReader reader;
    key_read r = decode_key(reader, in, true, true);
    while (r.used > 0 && r.used < in.size()) {  // what comes before the wait
      in = in.subspan(r.used);
      r = decode_key(reader, in, true, true);
    }
    EXPECT_EQ(r.used, 0u) << bytes;
    EXPECT_EQ(r.wait, wait) << bytes;
  }
}

// The timed cases: bytes, the gaps between their pieces, the keys, in an
// edit. The Esc delay is 25 ms, the string's bound 200 ms.
struct TimedCase {
  const char *what;
  std::vector<Piece> pieces;
  std::vector<int> keys;
};

const std::string long_start = "\x1b[" + repeated('1', 62);  // 64 bytes: longer than any key

const TimedCase timed_cases[] = {
    {"ST split by 60 ms", {{"\x1b]0;t\x1b", 60}, {"\\q", 0}}, {'q'}},
    {"ST split by 150 ms", {{"\x1bP1$r0m\x1b", 150}, {"\\q", 0}}, {'q'}},
    {"ST split past the bound", {{"\x1b]0;t\x1b", 250}, {"\\q", 0}}, {'\\', 'q'}},
    {"an ESC at the end of a reply, then a pause", {{"\x1b]11;rgb\x1b", 1000}, {"q", 0}}, {'q'}},
    {"paste end split inside", {{"\x1b[200~ab\x1b[20", 50}, {"1~q", 0}}, {'a', 'b', 'q'}},
    {"paste end split after ESC", {{"\x1b[200~ab\x1b", 150}, {"[201~q", 0}}, {'a', 'b', 'q'}},
    {"a paste's character split", {{"\x1b[200~\xc3", 100}, {"\x9b" "201~q", 0}},
     {'2', '0', '1', '~', 'q'}},
    {"a reply's character split", {{"\x1b]0;\xd0", 100}, {"\x9cq\x07z", 0}}, {'z'}},
    {"Esc, a pause, s", {{"\x1b", 60}, {"s", 0}}, {27, 's'}},
    {"Esc and [ quickly, then A", {{"\x1b[", 10}, {"A", 0}}, {x(72)}},
    {"Linux console F1 split", {{"\x1b[[", 10}, {"A", 0}}, {x(59)}},
    {"a mouse report split", {{"\x1b[M ", 100}, {"S%q", 0}}, {'q'}},
    {"an SGR mouse report split", {{"\x1b[<0;1", 100}, {"2;5Mq", 0}}, {'q'}},
    {"a pause at 64 bytes of a long sequence", {{long_start, 100}, {"Sq", 0}}, {'q'}},
    {"a pause at 63 bytes, within the Esc delay", {{long_start.substr(0, 63), 10}, {"1Sq", 0}},
     {'q'}},
    {"a long sequence cut by a key", {{long_start, 100}, {"\x1b[Aq", 0}}, {x(72), 'q'}},
    {"F3 with a third field is a report", {{"\x1b[1;5;9R", 0}, {"q", 0}}, {'q'}},
};

TEST(decode_key, pauses_inside_a_sequence) {
  for (const TimedCase &c : timed_cases) EXPECT_EQ(keys_timed(c.pieces), c.keys) << c.what;
}

// Replies whose text holds a character with a C1 byte in its UTF-8 form
// (Ü C3 9C, Cyrillic М D0 9C, a CJK character E5 B1 9C): every string kind,
// 7-bit, 8-bit and in UTF-8, with every terminator it has.
TEST(decode_key, a_character_in_a_reply_never_ends_it) {
  const std::string intros[] = {"\x1b]", "\x1bP", "\x1b_", "\x1b^", "\x1bX",
                                "\x9d",   "\x90",  "\x9f",  "\x9e",  "\x98",
                                "\xc2\x9d", "\xc2\x90", "\xc2\x9f", "\xc2\x9e", "\xc2\x98"};
  const std::string characters[] = {"\xc3\x9c", "\xd0\x9c", "\xe5\xb1\x9c", "\xf0\x9f\x9c\x80"};
  for (const std::string &intro : intros) {
    const bool osc = intro.back() == ']' || intro.back() == '\x9d';
    for (const std::string &c : characters)
      for (const std::string end : {"\x1b\\", "\x9c", "\xc2\x9c", osc ? "\x07" : "\x1b\\"})
        for (bool editing : {false, true})
          EXPECT_EQ(keys_of(intro + "l" + c + "bersicht" + end + "q", editing), std::vector<int>{'q'})
              << intro << c << end << editing;
  }
}

// What nobody typed, and what the editor makes of it before the first
// typed key: the field is still cleared by that key.
TEST(decode_key, what_nobody_typed_is_no_first_key_of_an_edit) {
  const std::string before[] = {"\x1b[O\x1b[I", "\x1b[12;40R", "\x1b[?62;22c", "\x1b[>41;390;0c",
                                "\x1b]11;rgb:0/0/0\x07", "\x1b[<0;12;5M", "\x1b[M S%",
                                "\x1b[200~xy\x1b[201~", "\x1b[?2004;1$y", "\x1b[>4;2m",
                                "\x1b[1;65R", "\x1b[1;1R"};
  for (const std::string &b : before) {
    const std::vector<int> keys = keys_of(b + "NEU.VOC\r");
    console_reset();
    console_script(keys);
    char field[12] = "HALLO.VOC  ";
    get_string(28, 7, 11, field);
    EXPECT_EQ(std::string(field, 11), b.find("200~") == std::string::npos ? "NEU.VOC    "
                                                                            : "xyNEU.VOC  ")
        << b;
  }
}

// No key is sent with a private marker: every marker, every final byte,
// with and without parameters and an intermediate, 7-bit and 8-bit CSI,
// gives no key and leaves the letter after it a key of its own.
TEST(decode_key, no_sequence_with_a_private_marker_is_a_key) {
  for (const std::string intro : {"\x1b[", "\x9b", "\xc2\x9b"})
    for (const char marker : {'<', '=', '>', '?'})
      for (const std::string params : {"", "1", "4;2", "1;0;256"})
        for (const std::string between : {"", "$", " "})
          for (int final = 0x40; final <= 0x7E; ++final) {
            const std::string seq = intro + marker + params + between + static_cast<char>(final);
            EXPECT_EQ(keys_of(seq + "q"), std::vector<int>{'q'}) << seq;
          }
}

// The text kitty reports a key typed is the character typed, whatever the
// key's code, Shift and the locks; with Ctrl or Alt the key and its
// modifiers count, as in the legacy forms.
TEST(decode_key, the_text_kitty_reports_is_the_character_typed) {
  for (int c = 0x20; c < 0x7F; ++c)
    for (const int code : {c, int('a'), int('1'), 57400})
      for (const int mods : {1, 2, 65, 66, 129}) {
        const std::string seq = "\x1b[" + std::to_string(code) + ";" + std::to_string(mods) +
                                ";" + std::to_string(c) + "u";
        EXPECT_EQ(keys_of(seq), std::vector<int>{c}) << seq;
      }
  EXPECT_EQ(keys_of("\x1b[97;1;228u"), std::vector<int>{132}) << "a character of code page 437";
  EXPECT_EQ(keys_of("\x1b[99;5;99u\x1b[115;3;115u"), (std::vector<int>{3, x(31)}))
      << "Ctrl-c and Alt-s stay keys";
}

// Kitty's keypad codes are the keys of the main block they stand for: each
// code with each modifier gives what the main block's own form gives.
TEST(decode_key, kitty_keypad_keys_are_the_main_blocks_keys) {
  const std::string main_block[] = {
      "48u", "49u", "50u", "51u", "52u", "53u", "54u", "55u", "56u", "57u",  // KP_0 ... KP_9
      "46u", "47u", "42u", "45u", "43u", "13u", "61u", "44u",                 // . / * - + Enter = ,
      "1;mD", "1;mC", "1;mA", "1;mB", "5;m~", "6;m~", "1;mH", "1;mF", "2;m~", "3;m~", "1;mE"};
  for (std::size_t k = 0; k < std::size(main_block); ++k)
    for (const int mods : {1, 2, 3, 5, 129}) {
      std::string same = main_block[k];
      const std::string m = std::to_string(mods);
      if (same.back() == 'u') same.insert(same.size() - 1, ";" + m);
      else same.replace(same.find('m'), 1, m);
      const std::string kp = "\x1b[" + std::to_string(57399 + k) + ";" + m + "u";
      EXPECT_EQ(keys_of(kp), keys_of("\x1b[" + same)) << kp;
      EXPECT_NE(keys_of(kp), std::vector<int>{}) << kp;
    }
  EXPECT_EQ(keys_of("\x1b[57428u"), std::vector<int>{none}) << "past the keypad";
}

// The keypad in application mode, SS3 and a letter as xterm and the vt220
// send it, 7-bit, 8-bit and in UTF-8: each key its character, Enter 13;
// the letters beside them are keys without a character.
TEST(decode_key, the_application_keypad_gives_its_characters) {
  const std::pair<char, int> keypad[] = {
      {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'}, {'o', '/'}, {'p', '0'},
      {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'}, {'v', '6'}, {'w', '7'},
      {'x', '8'}, {'y', '9'}, {'X', '='}, {'M', 13},
      {'e', none}, {'f', none}, {'g', none}, {'h', none}, {'i', none}, {'z', none},
      {'W', none}, {'Y', none}, {'L', none}, {'N', none}};
  for (const std::string intro : {"\x1bO", "\x8f", "\xc2\x8f"})
    for (const auto &[final, key] : keypad)
      EXPECT_EQ(keys_of(intro + final + "a"), (std::vector<int>{key, 'a'})) << intro << final;
}

// rxvt's Shift with an arrow, CSI and a small letter: the arrow, as every
// Shift-arrow is; the letters beside them are no arrow.
TEST(decode_key, rxvts_shift_arrows_are_the_arrows) {
  const std::pair<char, int> finals[] = {{'a', x(72)}, {'b', x(80)}, {'c', x(77)}, {'d', x(75)},
                                         {'`', none},  {'e', none}};
  for (const std::string intro : {"\x1b[", "\x9b"})
    for (const auto &[final, key] : finals)
      EXPECT_EQ(keys_of(intro + final + "q"), (std::vector<int>{key, 'q'})) << intro << final;
}

// Ctrl with a printable character, in the kitty and the modifyOtherKeys
// form: the control code the legacy form sends, Ctrl-@ and Ctrl-Space as
// the PC's Ctrl-@; a character without one is a key without a character.
int legacy_ctrl(int c) {
  if (c == '@' || c == ' ') return x(3);
  if (c >= 'a' && c <= 'z') return c - 0x60;
  if (c >= 'A' && c <= '_') return c - 0x40;
  return none;
}

TEST(decode_key, ctrl_with_a_character_is_its_control_code_in_both_forms) {
  for (int c = 0x20; c < 0x7F; ++c) {
    const std::string n = std::to_string(c);
    for (const std::string &seq : {"\x1b[" + n + ";5u", "\x1b[" + n + ";69u", "\x1b[27;5;" + n + "~"})
      EXPECT_EQ(keys_of(seq + "q"), (std::vector<int>{legacy_ctrl(c), 'q'})) << seq;
  }
}

// Kitty's modifier and lock keys pressed alone give nothing, with any
// modifiers, pressed, repeated or released: Caps, Scroll and Num Lock
// (57358 to 57360), Shift to ISO_Level5_Shift (57441 to 57454). The codes
// beside them are keys without a character.
TEST(decode_key, kittys_modifier_and_lock_keys_alone_give_nothing) {
  for (int code = 57350; code <= 57460; ++code) {
    if (code >= 57399 && code <= 57427) continue;  // the keypad, a key each
    const bool lone = (code >= 57358 && code <= 57360) || (code >= 57441 && code <= 57454);
    for (const std::string mods : {"", ";1", ";2", ";5:2", ";129"}) {
      const std::string seq = "\x1b[" + std::to_string(code) + mods + "u";
      const std::vector<int> want = lone ? std::vector<int>{'q'} : std::vector<int>{none, 'q'};
      EXPECT_EQ(keys_of(seq + "q"), want) << seq;
    }
  }
}

// A parameter that is no number (a marker byte inside it, a fourth field
// or a fourth number) makes the sequence one key without a character,
// never the key its numbers would name, never a letter.
TEST(decode_key, a_parameter_that_is_no_number_is_a_key_without_a_character) {
  const char *const broken[] = {"97;=5u", "9>7u", "97?u", "97;5;97;1u", "97:1:2:3u", "97;5:1:2u",
                                "1;=5A", "1?;5C", "27;5;9<9~", "27;1;97;1~", "2?~", "15;2=~",
                                "115;3>u", "13;1:?u"};
  for (const std::string intro : {"\x1b[", "\x9b"})
    for (const char *p : broken)
      EXPECT_EQ(keys_of(intro + p + "q"), (std::vector<int>{none, 'q'})) << p;
}

// A paste whose end marker is cut off with nothing more to come: nothing
// waits, and every printable ASCII byte of the cut marker is typed once,
// as any pasted byte is; the rest is dropped.
TEST(decode_key, a_paste_cut_inside_its_end_marker_is_typed_to_its_last_byte) {
  for (const std::string end : {"\x1b[201~", "\x9b" "201~", "\xc2\x9b" "201~"})
    for (std::size_t cut = 1; cut < end.size(); ++cut) {
      const std::string tail = "ab" + end.substr(0, cut);
      const std::string bytes = "\x1b[200~" + tail;
      std::vector<int> want, got;
      for (const char c : tail)
        if (c >= 0x20 && c < 0x7F) want.push_back(c);
      std::span<const unsigned char> in{reinterpret_cast<const unsigned char *>(bytes.data()),
                                        bytes.size()};
      KeyReader reader;
      while (!in.empty()) {
        const key_read r = decode_key(reader, in, false, true);
        if (r.used == 0) {
          ADD_FAILURE() << "waits with nothing more to come: cut " << cut << " of " << end;
          break;
        }
        if (r.key != no_key) got.push_back(r.key);
        in = in.subspan(r.used);
      }
      EXPECT_EQ(got, want) << "cut " << cut << " of " << shown(end.c_str());
    }
}

// Esc and a byte of 0x80 or more: Esc alone before a C1 control (raw 80 to
// 9F, or U+0080 to U+009F in UTF-8), and the control as it is alone; Alt
// with any other character (a Latin-1 byte A0 to FF, NBSP included, or a
// UTF-8 character from U+00A0): one key without a character.
TEST(decode_key, esc_before_a_high_byte_is_alt_unless_a_c1_control_follows) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string after = std::string(1, static_cast<char>(b)) + "q";
    const std::vector<int> alone = keys_of(after);
    std::vector<int> esc_then = {27};
    esc_then.insert(esc_then.end(), alone.begin(), alone.end());
    const std::vector<int> want = b < 0xA0 ? esc_then : std::vector<int>{none, 'q'};
    EXPECT_EQ(keys_of("\x1b" + after), want) << b;
  }
  for (char32_t cp = 0x80; cp < 0x800; ++cp) {
    char u[4] = {};
    const std::string after = std::string(u, utf8_encode(cp, u)) + "q";
    const std::vector<int> alone = keys_of(after);
    std::vector<int> esc_then = {27};
    esc_then.insert(esc_then.end(), alone.begin(), alone.end());
    const std::vector<int> want = cp < 0xA0 ? esc_then : std::vector<int>{none, 'q'};
    EXPECT_EQ(keys_of("\x1b" + after), want) << static_cast<unsigned>(cp);
  }
}

// NBSP in every form a terminal sends it (UTF-8, Latin-1, kitty, kitty's
// text, modifyOtherKeys) is the code page's 255; as an edit's first key it
// clears the field as any character does, and is no character typed.
TEST(decode_key, nbsp_in_every_form_is_255_and_a_first_key_that_clears) {
  for (const std::string nbsp : {"\xc2\xa0", "\xa0", "\x1b[160u", "\x1b[97;1;160u",
                                 "\x1b[27;1;160~", "\x1b[160;65u"}) {
    const std::vector<int> keys = keys_of(nbsp + "Z\r");
    EXPECT_EQ(keys, (std::vector<int>{255, 'Z', 13})) << shown(nbsp.c_str());
    console_reset();
    console_script(keys);
    char field[12] = "HALLO.VOC  ";
    get_string(28, 7, 11, field);
    EXPECT_EQ(std::string(field, 11), "Z          ") << shown(nbsp.c_str());
  }
}

// The cursor keys and the editing block with every xterm modifier, in the
// CSI, SS3 and tilde forms: the PC's codes, from the enhanced keyboard's
// table (plain, Ctrl, Alt; Shift is the key itself; Ctrl with Alt and any
// modifier beyond Shift, Alt and Ctrl has none).
TEST(decode_key, the_cursor_keys_with_modifiers_are_the_pcs_codes) {
  struct Nav {
    const char *csi;  // the form with a modifier: "1;mA" or "5;m~"
    int plain, ctrl, alt;
  };
  const Nav keys[] = {{"1;mA", 72, 141, 152}, {"1;mB", 80, 145, 160}, {"1;mC", 77, 116, 157},
                      {"1;mD", 75, 115, 155}, {"1;mH", 71, 119, 151}, {"1;mF", 79, 117, 159},
                      {"5;m~", 73, 132, 153}, {"6;m~", 81, 118, 161}, {"2;m~", 82, 146, 162},
                      {"3;m~", 83, 147, 163}, {"1;m~", 71, 119, 151}, {"4;m~", 79, 117, 159},
                      {"7;m~", 71, 119, 151}, {"8;m~", 79, 117, 159}};
  for (const Nav &k : keys)
    for (int m = 1; m <= 16; ++m) {
      const int bits = m - 1;
      const bool ctrl = bits & 4, alt = bits & 2;
      const int want = bits > 7 || (ctrl && alt) ? none : x(ctrl ? k.ctrl : alt ? k.alt : k.plain);
      std::string seq = "\x1b[" + std::string(k.csi);
      seq.replace(seq.find('m'), 1, std::to_string(m));
      EXPECT_EQ(keys_of(seq + "q"), (std::vector<int>{want, 'q'})) << seq;
      if (seq.back() != '~' && m <= 9) {  // old terminals: SS3, the modifier digit before the final
        const std::string ss3 = "\x1bO" + std::to_string(m) + seq.back();
        EXPECT_EQ(keys_of(ss3 + "q"), (std::vector<int>{want, 'q'})) << ss3;
      }
    }
  // a parameter left out is 1: CSI ~ is Home, CSI ; 5 A Ctrl-Up
  EXPECT_EQ(keys_of("\x1b[~\x1b[;5A\x1b[;3~"), (std::vector<int>{x(71), x(141), x(151)}));
  // a third field is no legacy key
  EXPECT_EQ(keys_of("\x1b[1;5;1A\x1b[3;1;1~q"), (std::vector<int>{none, none, 'q'}));
}

// Alt with a letter is the letter's PC code, a capital as its small
// letter; Shift with a small letter in the kitty form is its capital.
TEST(decode_key, alt_and_shift_with_every_letter) {
  const char qwerty[] = "qwertyuiop" "asdfghjkl" "zxcvbnm";
  const int codes[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                       33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
  for (std::size_t k = 0; k < std::size(codes); ++k) {
    const char c = qwerty[k];
    const char capital = static_cast<char>(c - 32);
    for (const std::string &alt : {std::string("\x1b") + c, std::string("\x1b") + capital,
                                  "\x1b[" + std::to_string(int(c)) + ";3u",
                                  "\x1b[27;3;" + std::to_string(int(c)) + "~"})
      EXPECT_EQ(keys_of(alt), std::vector<int>{x(codes[k])}) << alt;
    EXPECT_EQ(keys_of("\x1b[" + std::to_string(int(c)) + ";2u"), std::vector<int>{capital}) << c;
  }
}

// Kitty's event types: 1 pressed and 2 repeated are the key, 3 released
// nothing, any other a key without a character; so are Super, Hyper and
// Meta, in every form.
TEST(decode_key, kitty_events_and_modifiers_the_pc_lacks) {
  for (int event = 1; event <= 6; ++event) {
    const std::string seq = "\x1b[97;1:" + std::to_string(event) + "u";
    const std::vector<int> want = event <= 2   ? std::vector<int>{'a', 'q'}
                                  : event == 3 ? std::vector<int>{'q'}
                                               : std::vector<int>{none, 'q'};
    EXPECT_EQ(keys_of(seq + "q"), want) << seq;
  }
  for (const int m : {9, 17, 33, 10, 13, 41}) {  // Super, Hyper, Meta, and with Shift or Ctrl
    const std::string n = std::to_string(m);
    for (const std::string &seq : {"\x1b[97;" + n + "u", "\x1b[27;" + n + ";97~", "\x1b[1;" + n + "A",
                                  "\x1b[3;" + n + "~", "\x1bO" + n.substr(0, 1) + "P"}) {
      if (seq[1] == 'O' && m > 9) continue;  // one digit only in the SS3 form
      EXPECT_EQ(keys_of(seq + "q"), (std::vector<int>{none, 'q'})) << seq;
    }
  }
}

// The text kitty reports counts only where it is one printable character:
// a control, DEL, a C1 control or several characters leave the key's code.
TEST(decode_key, kittys_text_that_is_no_character_leaves_the_key) {
  std::vector<int> texts;
  for (int c = 0; c < 0x20; ++c) texts.push_back(c);
  for (int c = 0x7F; c < 0xA0; ++c) texts.push_back(c);
  for (const int t : texts) {
    const std::string seq = "\x1b[49;1;" + std::to_string(t) + "u";
    EXPECT_EQ(keys_of(seq), std::vector<int>{'1'}) << seq;
  }
  EXPECT_EQ(keys_of("\x1b[49;1;65:66u"), std::vector<int>{'1'}) << "two characters";
}

// A paste in an edit types each printable ASCII byte exactly once, in
// order, space and tilde included, whatever else is in it.
TEST(decode_key, a_paste_types_every_printable_byte_once) {
  std::string all;
  std::vector<int> want;
  for (int c = 0x20; c < 0x7F; ++c) {
    all += static_cast<char>(c);
    want.push_back(c);
  }
  EXPECT_EQ(keys_of("\x1b[200~" + all + "\x1b[201~"), want);
  EXPECT_EQ(keys_of("\x1b[201~q"), std::vector<int>{'q'}) << "a stray end is no key";
}

// A cursor position report is F3 only where it is xterm's F3 with
// modifiers, row 1 and columns 2 to 8; every other position, of any size of
// screen, is no key, also as the first key of an edit.
TEST(decode_key, a_cursor_report_is_f3_only_in_xterms_forms) {
  for (int row = 1; row <= 40; ++row)
    for (int col = 1; col <= 300; ++col) {
      const std::string seq = "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "R";
      const bool f3 = row == 1 && col >= 2 && col <= 8;
      EXPECT_EQ(keys_of(seq + "q").size(), f3 ? 2u : 1u) << seq;
    }
}

TEST(decode_key, the_terminal_descriptions_strings_come_first) {
  key_sequence_add("\x1b[1~", x(83));  // a description that calls it Del
  key_sequence_add("\x1b[G", x(76));   // and one of its own
  EXPECT_EQ(keys_of("\x1b[1~\x1b[G\x1b[4~"), (std::vector<int>{x(83), x(76), x(79)}));
  key_sequence_add("\x1b#5", x(63));  // no grammar knows it: only the description
  const unsigned char start[] = {0x1b, '#'};
  KeyReader reader;
  EXPECT_EQ(decode_key(reader, {start, 2}, true, true).used, 0u)
      << "the start of a described key waits";
  EXPECT_EQ(keys_of("\x1b#5"), std::vector<int>{x(63)});
  key_sequences_clear();
  EXPECT_EQ(keys_of("\x1b[1~"), std::vector<int>{x(71)});
}

// Where one registered sequence begins another, the longer one is the key
// when it is all there, whichever was registered first.
TEST(decode_key, the_longest_registered_sequence_wins) {
  for (bool short_first : {true, false}) {
    if (short_first) key_sequence_add("\x1b#a", x(59));
    key_sequence_add("\x1b#ab", x(60));
    if (!short_first) key_sequence_add("\x1b#a", x(59));
    EXPECT_EQ(keys_of("\x1b#ab"), std::vector<int>{x(60)}) << short_first;
    EXPECT_EQ(keys_of("\x1b#a"), std::vector<int>{x(59)}) << short_first;
    key_sequences_clear();
  }
}

// A description whose key string is Esc alone must not take Esc away.
TEST(register_key_caps, a_bare_esc_is_never_a_key_string) {
  register_key_caps([](const char *name) -> const char * {
    return std::strcmp(name, "kcbt") == 0 ? "\x1b" : nullptr;
  }, false);
  EXPECT_EQ(keys_of("\x1b"), std::vector<int>{27});
  EXPECT_EQ(keys_of("\x1b[A"), std::vector<int>{x(72)});
  key_sequences_clear();
}

// Each key string of a terminal description, read as its PC key: every
// capability the reader registers gets a sequence of its own here, which
// no grammar knows, so only the registration can give its key.
const std::pair<const char *, int> described[] = {
    {"khome", x(71)},  {"kcuu1", x(72)},  {"kpp", x(73)},    {"kcub1", x(75)},
    {"kb2", x(76)},    {"kcuf1", x(77)},  {"kend", x(79)},   {"kcud1", x(80)},
    {"knp", x(81)},    {"kich1", x(82)},  {"kdch1", x(83)},  {"kcbt", x(15)},
    {"ka1", x(71)},    {"ka3", x(73)},    {"kc1", x(79)},    {"kc3", x(81)},
    {"kent", 13},      {"kbs", 8},        {"kLFT5", x(115)}, {"kRIT5", x(116)},
    {"kEND5", x(117)}, {"kNXT5", x(118)}, {"kHOM5", x(119)}, {"kPRV5", x(132)},
    {"kUP5", x(141)},  {"kDN5", x(145)},  {"kLFT", x(75)},   {"kRIT", x(77)},
    {"kHOM", x(71)},   {"kEND", x(79)},   {"kri", x(72)},    {"kind", x(80)},
    {"kf1", x(59)},    {"kf10", x(68)},   {"kf11", x(133)},  {"kf12", x(134)},
    {"kf13", x(84)},   {"kf22", x(93)},   {"kf23", x(135)},  {"kf24", x(136)},
    {"kf25", x(94)},   {"kf34", x(103)},  {"kf35", x(137)},  {"kf36", x(138)},
    {"kf37", none},    {"kf48", none},
};

// "\x1b#" and two letters by the capability's place in the list above.
const char *described_cap(const char *name) {
  static char bytes[std::size(described)][5];
  for (std::size_t k = 0; k < std::size(described); ++k) {
    if (std::strcmp(described[k].first, name) != 0) continue;
    std::snprintf(bytes[k], sizeof bytes[k], "\x1b#%c%c", 'a' + static_cast<int>(k / 26),
                  'a' + static_cast<int>(k % 26));
    return bytes[k];
  }
  return nullptr;
}

TEST(register_key_caps, every_capability_is_its_pc_key) {
  register_key_caps(described_cap, false);
  for (const auto &[name, pc] : described)
    EXPECT_EQ(keys_of(described_cap(name)), std::vector<int>{pc}) << name;
  key_sequences_clear();
}

TEST(register_key_caps, del_is_delete_only_where_it_is_not_the_erase_character) {
  struct Terminal {
    const char *kdch1, *kbs;
    bool erase_is_del;
    int del_key;
  };
  const Terminal terminals[] = {
      {"\x7f", "\b", false, x(83)},    // sun, cons25
      {"\x7f", "\b", true, 8},         // ... where stty erase is ^?
      {"\x1b[3~", "\x7f", false, 8},  // xterm
      {"\x7f", "\x7f", false, 8},
  };
  static const Terminal *now = nullptr;
  for (const Terminal &t : terminals) {
    now = &t;
    register_key_caps(
        [](const char *name) -> const char * {
          return std::strcmp(name, "kdch1") == 0 ? now->kdch1
                 : std::strcmp(name, "kbs") == 0 ? now->kbs
                                                 : nullptr;
        },
        t.erase_is_del);
    EXPECT_EQ(keys_of("\x7f"), std::vector<int>{t.del_key}) << t.kdch1 << " " << t.erase_is_del;
  }
  key_sequences_clear();
}

}  // namespace

namespace {

// Only a string that begins with ESC and has a byte after it is a key
// string: letters, controls and text a broken description names keep
// their own meaning.
TEST(register_key_caps, only_a_sequence_that_begins_with_esc_is_registered) {
  register_key_caps([](const char *name) -> const char * {
    return std::strcmp(name, "khome") == 0 ? "sq" : std::strcmp(name, "kend") == 0 ? "\r\n"
         : std::strcmp(name, "kf1") == 0   ? "\x9b" "A" : nullptr;
  }, false);
  EXPECT_EQ(keys_of("sq\r\n\x9b" "A"), (std::vector<int>{'s', 'q', 13, 10, x(72)}));
  key_sequences_clear();
}

// More key strings than the table holds: the first ones are kept, the
// rest left to the grammar, nothing written past the table.
TEST(register_key_caps, a_full_table_keeps_its_first_strings) {
  std::vector<std::string> strings;
  for (int k = 0; k < 400; ++k) strings.push_back("\x1b[" + std::to_string(900 + k) + "Y");
  for (const std::string &s : strings) key_sequence_add(s.c_str(), x(59));
  EXPECT_EQ(keys_of(strings[0]), std::vector<int>{x(59)});
  EXPECT_EQ(keys_of(strings[399]), std::vector<int>{none});
  key_sequences_clear();
  EXPECT_EQ(keys_of(strings[0]), std::vector<int>{none}) << "cleared";
}

// Clearing the strings also forgets that DEL is Delete.
TEST(register_key_caps, clearing_forgets_del_as_delete) {
  key_delete_is_del(true);
  key_sequences_clear();
  EXPECT_EQ(keys_of("\x7f"), std::vector<int>{8});
}

}  // namespace
