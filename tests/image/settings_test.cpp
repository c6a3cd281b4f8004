// The settings block: decode and encode, byte by byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include "image/settings.hpp"
#include "support.hpp"

// GCC names AddressSanitizer by a macro, clang by a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define VADIZOZO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VADIZOZO_ASAN 1
#endif
#endif

#if defined(VADIZOZO_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace {

std::string bytes_at(std::size_t off, std::size_t n) {
  return std::string(reinterpret_cast<const char *>(voxam_bin.data() + off), n);
}

// ---------------------------------------------------------------- decode

TEST(decode_settings, reads_every_setting_of_a_well_formed_block) {
  load(make_image({.tone = "0200,3300,015]"}));
  EXPECT_EQ(settings.freq1, 200.0f);
  EXPECT_EQ(settings.freq2, 3300.0f);
  EXPECT_EQ(settings.dauer, 1.5f);
  EXPECT_EQ(settings.plus, 1);
  EXPECT_EQ(settings.beep, 1);
  EXPECT_EQ(settings.weiter_mode, 1);
  EXPECT_EQ(settings.fn_key, 60);
  EXPECT_EQ(settings.answer_mode, 1);
  EXPECT_EQ(settings.weiter_delay, static_cast<float>(27 / 18.2));
  EXPECT_EQ(settings.hallo_file, reinterpret_cast<char *>(voxam_bin.data() + 209));
  EXPECT_EQ(settings.weiter_file, reinterpret_cast<char *>(voxam_bin.data() + 260));
  EXPECT_EQ(settings.weiter_cmd, reinterpret_cast<char *>(voxam_bin.data() + 115));
  EXPECT_EQ(settings.hangup_cmd, reinterpret_cast<char *>(voxam_bin.data() + 153));
}

struct AnswerCase {
  unsigned char select, klass;
  int mode;
};

TEST(decode_settings, answer_mode_from_selector_then_class) {
  const AnswerCase cases[] = {
      {'q', '6', 1}, {'q', '0', 1}, {'s', '6', 0}, {'s', '0', 0},
      {0, '6', 3},   {1, '6', 3},   {0, '0', 2},   {1, 'x', 2},
  };
  for (const AnswerCase &c : cases) {
    load(make_image({.answer_class = c.klass, .select = c.select}));
    EXPECT_EQ(settings.answer_mode, c.mode) << "selector " << int(c.select) << " class " << c.klass;
  }
}

TEST(decode_settings, flags_and_bytes_as_read) {
  load(make_image({.method = 7, .beep = 0, .modem = 2, .fn_key = 255}));
  EXPECT_EQ(settings.weiter_mode, 1);
  EXPECT_EQ(settings.beep, 0);
  EXPECT_EQ(settings.plus, 2);  // not reduced to 0 or 1
  EXPECT_EQ(settings.fn_key, 255);
}

// The beep and the forwarding method: any nonzero byte is on, saved as 65.
TEST(decode_settings, every_flag_byte_nonzero_is_on) {
  for (int b = 0; b < 256; ++b) {
    const auto v = static_cast<unsigned char>(b);
    load(make_image({.method = v, .beep = v}));
    EXPECT_EQ(settings.beep, b != 0) << "beep byte " << b;
    EXPECT_EQ(settings.weiter_mode, b != 0) << "method byte " << b;
    encode_settings();
    EXPECT_EQ(voxam_bin[offset::beep], b != 0 ? 65 : 0) << "beep byte " << b;
    EXPECT_EQ(voxam_bin[offset::weiter_method], b != 0 ? 65 : 0) << "method byte " << b;
  }
}

TEST(decode_settings, zero_first_byte_of_a_file_name_becomes_a_space) {
  Bytes b = make_image({});
  b[209] = 0;
  b[260] = 0;
  b[115] = 0;  // the commands are left alone
  load(b);
  EXPECT_EQ(voxam_bin[209], ' ');
  EXPECT_EQ(voxam_bin[260], ' ');
  EXPECT_EQ(voxam_bin[115], 0);
}

// The tone text read by the number grammar: each of the first two numbers
// followed at once by its comma, and reading ends at the first byte that
// does not fit, the numbers not read left as they were.
TEST(decode_settings, tone_text_by_the_grammar) {
  struct ToneCase {
    const char *tone;
    float f1, f2, d;
  };
  const ToneCase cases[] = {
      {"0800,1200,010]", 800, 1200, 1.0f},
      {"0200,3300,015]", 200, 3300, 1.5f},
      {" 800, 1200,\n10]", 800, 1200, 1.0f},
      {" 800, 1200 , 10]", 800, 1200, 0},  // the comma must follow its number
      {"1e3,2.5e2,-5]", 1000, 250, -0.5f},
      {"0800,1200.5e1,3]", 800, 12005, 0.3f},
      {"-005,+100,1e1]", -5, 100, 1.0f},
      {"0800,1200,255", 800, 1200, 25.5f},  // a missing bracket goes unnoticed
      {"x800,1200,010]", 0, 0, 0},
      {"0x10,0800,010]", 0, 0, 0},  // 0 read, then x: the rest is not read
      {"inf,nan,010]", 0, 0, 0},
      {"0800;1200,010]", 800, 0, 0},
      {",,010]", 0, 0, 0},  // a number not read ends the reading
      {",,,", 0, 0, 0},
      {"0800,,010]", 800, 0, 0},
      {"0800 1200 010]", 800, 0, 0},
  };
  for (const ToneCase &c : cases) {
    load(make_image({.tone = c.tone}));
    EXPECT_EQ(settings.freq1, c.f1) << c.tone;
    EXPECT_EQ(settings.freq2, c.f2) << c.tone;
    EXPECT_EQ(settings.dauer, c.d) << c.tone;
  }
}

// The tone text with one byte more before any of its three numbers reads
// as C's "%f,%f,%f" reads it.
TEST(decode_settings, every_byte_before_each_tone_number_as_c_reads_it) {
  const std::string tone = "0800,1200,010]";
  for (std::size_t at : {0u, 5u, 10u})
    for (int b = 1; b < 256; ++b) {  // a 0 ends the text for both alike
      std::string text = tone;
      text.insert(at, 1, static_cast<char>(b));
      float f[3] = {0, 0, 0};
      std::sscanf(text.c_str(), "%f,%f,%f", &f[0], &f[1], &f[2]);
      load(make_image({.tone = text.c_str()}));
      const std::string what = "byte " + std::to_string(b) + " at " + std::to_string(at);
      EXPECT_EQ(settings.freq1, f[0]) << what;
      EXPECT_EQ(settings.freq2, f[1]) << what;
      EXPECT_FLOAT_EQ(settings.dauer, f[2] / 10) << what;
    }
}

// A full image whose tail is one endless number, or only white space after
// the third number: reading must stop at the buffer's end (the sanitizer
// would report a read past voxam_bin).
TEST(decode_settings, tone_text_of_a_damaged_full_image_stays_in_the_buffer) {
  Bytes b = make_image({.size = image_max});
  std::fill(b.begin() + 194, b.end(), '7');
  load(b);
  EXPECT_TRUE(std::isinf(settings.freq1));

  b = make_image({.size = image_max, .tone = "0100,0200,030]"});
  std::fill(b.begin() + 208, b.end(), ' ');
  load(b);
  EXPECT_EQ(settings.dauer, 3.0f);
}

// A digit is put into the red zone just behind the buffer, where the
// sanitizer would not stop a read that skipped its check: a reading that
// ran past the end would take it as the third number.
TEST(decode_settings, tone_text_is_never_read_past_the_buffer) {
#if defined(VADIZOZO_ASAN)
  Bytes b = make_image({.size = image_max, .tone = "0100,0200,"});
  std::fill(b.begin() + 204, b.end(), ' ');
  fresh_state();
  put_image(b);
  // An address the compiler cannot see as past the array's end.
  auto *behind = reinterpret_cast<volatile unsigned char *>(
      reinterpret_cast<std::uintptr_t>(voxam_bin.data()) + image_max);
  __asan_unpoison_memory_region(const_cast<unsigned char *>(behind), 1);
  *behind = '7';
  decode_settings();
  *behind = 0;
  __asan_poison_memory_region(const_cast<unsigned char *>(behind), 1);
  EXPECT_EQ(settings.freq2, 200.0f);
  EXPECT_EQ(settings.dauer, 0.0f);
#else
  GTEST_SKIP() << "needs AddressSanitizer's red zone behind the buffer";
#endif
}

TEST(decode_settings, empty_file_decodes_as_zeros) {
  load(Bytes{});
  EXPECT_EQ(voxam_bin[209], ' ');
  EXPECT_EQ(voxam_bin[260], ' ');
  for (std::size_t k = 210; k < 259; ++k) EXPECT_EQ(voxam_bin[k], 0);
  EXPECT_EQ(settings.answer_mode, 2);
  EXPECT_EQ(settings.plus, 0);
  EXPECT_EQ(settings.beep, 0);
  EXPECT_EQ(settings.weiter_mode, 0);
  EXPECT_EQ(settings.fn_key, 0);
  EXPECT_EQ(settings.freq1, 0.0f);
  EXPECT_EQ(settings.dauer, 0.0f);
  EXPECT_EQ(settings.weiter_delay, 0.0f);
}

TEST(decode_settings, short_file_reads_missing_bytes_as_zero) {
  load(make_image({.size = 400}));
  EXPECT_EQ(settings.fn_key, 0);
  EXPECT_EQ(settings.plus, 1);
  EXPECT_EQ(len, 400);
}

// ---------------------------------------------------------------- encode

TEST(encode_settings, tone_text_from_the_numbers) {
  struct Case {
    float f1, f2, d;
    const char *text;
  };
  const Case cases[] = {
      {200, 3300, 1.5f, "0200,3300,015]"},
      {200, 200, 0.1f, "0200,0200,001]"},
      {3300, 3300, 25.5f, "3300,3300,255]"},
      {1000, 999.5f, 1.25f, "1000,1000,012]"},  // halves go to the even side
      {200.5f, 201.5f, 0.75f, "0200,0202,008]"},
      // Values only a damaged image gives: never past the bracket.
      {12345, -5, 100, "9999,-005,999]"},
      {-12345, NAN, INFINITY, "0000,0000,999]"},
  };
  for (const Case &c : cases) {
    load(make_image({}));
    const std::string after = bytes_at(208, 60);
    settings.freq1 = c.f1;
    settings.freq2 = c.f2;
    settings.dauer = c.d;
    encode_settings();
    EXPECT_EQ(bytes_at(194, 14), c.text);
    EXPECT_EQ(bytes_at(208, 60), after) << c.text;
  }
}

TEST(encode_settings, unedited_delay_keeps_its_tick_count) {
  for (int t = 0; t < 256; ++t) {
    load(make_image({.delay = static_cast<unsigned char>(t)}));
    encode_settings();
    EXPECT_EQ(voxam_bin[327], t);
  }
}

TEST(encode_settings, edited_delay_is_truncated_ticks) {
  const std::pair<float, int> cases[] = {{0.1f, 1}, {1.0f, 18}, {2.5f, 45}, {14.0f, 254}};
  for (auto [seconds, ticks] : cases) {
    load(make_image({}));
    settings.weiter_delay = seconds;
    settings.weiter_delay_edited = true;
    encode_settings();
    EXPECT_EQ(voxam_bin[327], ticks) << seconds;
  }
}

TEST(encode_settings, answer_mode_and_model_bytes) {
  struct Case {
    int mode, plus;
    unsigned char select, klass;
  };
  const Case cases[] = {
      {0, 0, 's', '6'}, {1, 0, 'q', '6'}, {2, 0, 1, '0'}, {2, 1, 0, '0'},
      {3, 0, 1, '6'},   {3, 5, 0, '6'},   {1, 1, 'q', '6'},
  };
  for (const Case &c : cases) {
    load(make_image({.answer_class = 'x', .select = 'x'}));
    settings.answer_mode = static_cast<std::int16_t>(c.mode);
    settings.plus = static_cast<std::int16_t>(c.plus);
    encode_settings();
    EXPECT_EQ(voxam_bin[318], c.select) << "mode " << c.mode << " plus " << c.plus;
    EXPECT_EQ(voxam_bin[71], c.klass) << "mode " << c.mode << " plus " << c.plus;
    EXPECT_EQ(voxam_bin[324], c.plus);
  }
}

TEST(encode_settings, flags_as_65_or_0_and_low_bytes) {
  load(make_image({}));
  settings.beep = 1;
  settings.weiter_mode = 0;
  settings.fn_key = 0x1234;
  settings.plus = 2;  // a model byte of 2 is written back as 2
  encode_settings();
  EXPECT_EQ(voxam_bin[186], 65);
  EXPECT_EQ(voxam_bin[113], 0);
  EXPECT_EQ(voxam_bin[1692], 0x34);
  EXPECT_EQ(voxam_bin[324], 2);
}

TEST(encode_settings, blank_file_name_gets_a_zero_first_byte) {
  load(make_image({.hallo = "", .weiter = ""}));
  voxam_bin[258] = 'x';  // one non-space byte at the end keeps the field
  encode_settings();
  EXPECT_EQ(voxam_bin[209], ' ');
  EXPECT_EQ(voxam_bin[260], 0);
  EXPECT_EQ(bytes_at(261, 49), std::string(49, ' '));

  // Read again, the blank name shows blank and saves the same.
  const Bytes saved = image_bytes();
  load(saved);
  EXPECT_EQ(voxam_bin[260], ' ');
  encode_settings();
  EXPECT_EQ(image_bytes(), saved);
}

// A file name is blank, and saved with 0 in its first byte, only where
// all of its 50 bytes are spaces: one other byte anywhere keeps it.
TEST(encode_settings, a_name_with_one_byte_anywhere_is_not_blank) {
  for (const std::size_t field : {offset::hallo_file, offset::weiter_file})
    for (std::size_t k = 0; k < file_name_width; ++k) {
      load(make_image({.hallo = "", .weiter = ""}));
      voxam_bin[field + k] = 'x';
      encode_settings();
      EXPECT_EQ(voxam_bin[field], k == 0 ? 'x' : ' ') << field << " " << k;
      EXPECT_EQ(voxam_bin[field + k], 'x') << field << " " << k;
    }
}

TEST(encode_settings, commands_are_never_trimmed_or_terminated) {
  load(make_image({.weiter_cmd = "", .hangup_cmd = ""}));
  encode_settings();
  EXPECT_EQ(bytes_at(115, 35), std::string(35, ' '));
  EXPECT_EQ(bytes_at(153, 32), std::string(32, ' '));
  EXPECT_EQ(voxam_bin[185], '#');
}

TEST(encode_settings, empty_image_writes_nothing_that_is_saved) {
  load(Bytes{});
  encode_settings();
  EXPECT_EQ(len, 0);
}

// Decode followed by encode changes no byte that the block does not name.
TEST(settings_block, round_trip_touches_only_its_offsets) {
  std::set<std::size_t> named = {71, 113, 186, 209, 260, 318, 324, 327, 1692};
  for (std::size_t k = 194; k <= 207; ++k) named.insert(k);
  std::mt19937 rng(20261222);
  for (int round = 0; round < 3000; ++round) {
    Bytes b(static_cast<std::size_t>(rng() % (image_max + 1)));
    for (auto &x : b) x = static_cast<unsigned char>(rng());
    if (round % 2 && b.size() > 208) {  // half of them with a readable tone text
      char tone[16];
      std::snprintf(tone, sizeof tone, "%04u,%04u,%03u]", unsigned(rng() % 10000),
                    unsigned(rng() % 10000), unsigned(rng() % 1000));
      std::memcpy(b.data() + 194, tone, 14);
    }
    load(b);
    encode_settings();
    ASSERT_EQ(len, static_cast<std::int16_t>(b.size()));
    for (std::size_t k = 0; k < b.size(); ++k) {
      if (!named.count(k)) {
        ASSERT_EQ(voxam_bin[k], b[k]) << "round " << round << " byte " << k;
      }
    }
    if (round % 2 && b.size() > 208) {  // a readable tone text comes back as it was
      ASSERT_EQ(0, std::memcmp(voxam_bin.data() + 194, b.data() + 194, 14));
    }
  }
}

}  // namespace
