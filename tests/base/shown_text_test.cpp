// Names as they may be shown: controls and bytes that are no UTF-8 as
// escapes, never cut inside one.
#include <gtest/gtest.h>

#include <utility>

#include "base/shown_text.hpp"

namespace {

TEST(shown_text, controls_and_bytes_not_utf8_are_escaped) {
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
  shown_text("abcde\x1b", out);
  EXPECT_STREQ(out, "abcde");
  shown_text(nullptr, out);
  EXPECT_STREQ(out, "");
}

}  // namespace
