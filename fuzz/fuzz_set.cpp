// Any image and any --set arguments (names and values), and the limits of
// every number with their neighbours. Each argument is judged by the
// reference of the command line (reference_set.hpp): one it refuses is
// refused and changes nothing at all; one it accepts is accepted and sets
// exactly its setting to the value given, and the line --print then writes
// reads back, by the reference's own reading, as that value. Printing and
// setting back every line then changes nothing more; no byte outside the
// block and the text fields changes.
//
// Input: two bytes of image length (0 to 2048), the image, then arguments
// separated by newlines.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz_support.hpp"
#include "image/settings.hpp"
#include "cli/script.hpp"
#include "reference_set.hpp"

namespace {

float &number_variable(Settings &s, const char *name) {
  return std::strcmp(name, "freq1") == 0   ? s.freq1
         : std::strcmp(name, "freq2") == 0 ? s.freq2
                                           : s.dauer;
}

std::int16_t &choice_variable(Settings &s, const char *name) {
  return std::strcmp(name, "modem") == 0         ? s.plus
         : std::strcmp(name, "answer_mode") == 0 ? s.answer_mode
         : std::strcmp(name, "beep") == 0        ? s.beep
         : std::strcmp(name, "forward_by") == 0  ? s.weiter_mode
                                                 : s.fn_key;
}

// What the reference expects of `value` for `n`, applied to `want`.
ref::Verdict expect_choice(const ref::Named &n, const char *value, SettingsState &want) {
  std::int16_t &v = choice_variable(want.values, n.name);
  const int code = n.words ? -1 : ref::fn_key_named(value);
  if (code >= 0) {
    v = static_cast<std::int16_t>(code);
    return ref::Verdict::accepted;
  }
  for (int k = 0; k < n.word_count; ++k)
    if (strcasecmp(value, n.words[k]) == 0) {
      // "plus" keeps any model that already is one
      const bool kept = std::strcmp(n.name, "modem") == 0 && k == 1 && v != 0;
      if (!kept) v = static_cast<std::int16_t>(k);
      return ref::Verdict::accepted;
    }
  long long as_number = 0;
  return ref::integer(value, as_number) && as_number == v ? ref::Verdict::accepted
                                                          : ref::Verdict::refused;
}

ref::Verdict expect_number(const ref::Named &n, const char *value, SettingsState &want) {
  float v = 0;
  if (!ref::whole_number(value, v)) return ref::Verdict::refused;
  float &now = number_variable(want.values, n.name);
  if (v == now) return ref::Verdict::accepted;  // what the file holds
  if (!(v >= n.min && v <= n.max)) return ref::Verdict::refused;
  now = v;
  return ref::Verdict::accepted;
}

// Whole ticks: the nearest to the value; from L's fewest (1 tick, 0.1 s
// cut) to the form's 14 s, at most 254.
ref::Verdict expect_delay(const ref::Named &n, const char *value, SettingsState &want) {
  float v = 0;
  if (!ref::whole_number(value, v)) return ref::Verdict::refused;
  const long long t = ref::nearest_ticks(v);
  if (t == want.values.weiter_ticks) return ref::Verdict::accepted;
  if (!(v <= n.max) || t < 1) return ref::Verdict::refused;
  const long long ticks = t > 254 ? 254 : t;
  want.values.weiter_ticks = static_cast<unsigned char>(ticks);
  want.values.weiter_delay = static_cast<float>(static_cast<double>(ticks) / 18.2);
  want.values.weiter_delay_edited = false;
  return ref::Verdict::accepted;
}

ref::Verdict expect_text(const ref::Named &n, const char *value, SettingsState &want) {
  const ref::TextBytes t = ref::text_bytes(value, n.width);
  if (t.verdict != ref::Verdict::refused) {
    unsigned char *field = want.bin.data() + n.offset;
    std::memset(field, ' ', static_cast<std::size_t>(n.width));
    std::memcpy(field, t.bytes, static_cast<std::size_t>(t.count));
  }
  return t.verdict;
}

ref::Verdict expect(const char *arg, SettingsState &want, const ref::Named *&n) {
  const char *value = nullptr;
  n = ref::named_by(arg, &value);
  if (!n) return ref::Verdict::refused;
  switch (n->kind) {
    case ref::Kind::choice: return expect_choice(*n, value, want);
    case ref::Kind::number: return expect_number(*n, value, want);
    case ref::Kind::delay: return expect_delay(*n, value, want);
    case ref::Kind::text: return expect_text(*n, value, want);
  }
  return ref::Verdict::refused;
}

// A printed text, read by the reference, is the field (trailing blanks
// left out, a file name's 0 as its blank).
void check_printed_text(const ref::Named &n, const char *value) {
  const ref::TextBytes t = ref::text_bytes(value, n.width);
  FUZZ_CHECK(t.verdict != ref::Verdict::refused);
  if (t.verdict == ref::Verdict::not_judged) return;
  unsigned char field[64];
  std::memset(field, ' ', sizeof field);
  std::memcpy(field, t.bytes, static_cast<std::size_t>(t.count));
  const unsigned char *now = voxam_bin.data() + n.offset;
  for (int k = 0; k < n.width; ++k)
    FUZZ_CHECK(field[k] == (k == 0 && n.file_name && now[0] == 0 ? ' ' : now[k]));
}

// The printed line of `n`, read by the reference, is the setting's value.
void check_printed(const ref::Named &n) {
  char line[512] = "";
  for (const Setting &s : all_settings())
    if (std::strcmp(s.name, n.name) == 0) setting_line(s, settings, line, sizeof line);
  const std::size_t name_length = std::strlen(n.name);
  FUZZ_CHECK(std::strncmp(line, n.name, name_length) == 0 && line[name_length] == '=');
  const char *value = line + name_length + 1;
  float v = 0;
  switch (n.kind) {
    case ref::Kind::choice: {
      SettingsState read = settings_state();
      FUZZ_CHECK(expect_choice(n, value, read) == ref::Verdict::accepted);
      FUZZ_CHECK(read == settings_state());
      return;
    }
    case ref::Kind::number:
      FUZZ_CHECK(ref::whole_number(value, v) && v == number_variable(settings, n.name));
      return;
    case ref::Kind::delay:
      FUZZ_CHECK(ref::whole_number(value, v) && ref::nearest_ticks(v) == settings.weiter_ticks);
      return;
    case ref::Kind::text: check_printed_text(n, value); return;
  }
}

// One argument through the program and the reference.
void check_argument(const char *arg) {
  const SettingsState before = settings_state();
  SettingsState want = before;
  const ref::Named *n = nullptr;
  const ref::Verdict verdict = expect(arg, want, n);
  char why[1024];
  why[0] = '\0';
  const bool accepted = apply_setting(settings, arg, why, sizeof why);
  if (!accepted) {
    FUZZ_CHECK(settings_state() == before);
    FUZZ_CHECK(why[0] != '\0');
  }
  if (verdict == ref::Verdict::not_judged) return;
  FUZZ_CHECK(accepted == (verdict == ref::Verdict::accepted));
  if (!accepted) return;
  FUZZ_CHECK(settings_state() == want);
  check_printed(*n);
}

// Every number's limits and their nearest neighbours outside and inside.
void check_limits() {
  for (const ref::Named &n : ref::named) {
    if (n.kind != ref::Kind::number && n.kind != ref::Kind::delay) continue;
    const float probes[] = {n.min,
                            n.max,
                            std::nextafterf(n.min, -1e30f),
                            std::nextafterf(n.max, 1e30f),
                            std::nextafterf(n.min, 1e30f),
                            std::nextafterf(n.max, -1e30f)};
    for (const float v : probes) {
      char arg[64];
      std::snprintf(arg, sizeof arg, "%s=%.9g", n.name, static_cast<double>(v));
      const SettingsState kept = settings_state();
      check_argument(arg);
      restore_settings(kept);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t n = take_image(data, size);
  static unsigned char start[image_max];
  std::memcpy(start, voxam_bin.data(), image_max);

  check_limits();
  static char arg[4096];
  for (std::size_t k = n; k < size;) {
    std::size_t e = k;
    while (e < size && data[e] != '\n') ++e;
    const std::size_t m = e - k < sizeof arg - 1 ? e - k : sizeof arg - 1;
    std::memcpy(arg, data + k, m);
    arg[m] = '\0';
    k = e + 1;
    check_argument(arg);
  }
  FUZZ_CHECK(settings.answer_mode >= 0 && settings.answer_mode <= 3);
  check_limits();

  // Every printed line sets back to what is there.
  const SettingsState kept = settings_state();
  char why[1024];
  for (const Setting &s : all_settings()) {
    char line[512];
    setting_line(s, settings, line, sizeof line);
    FUZZ_CHECK(apply_setting(settings, line, why, sizeof why));
  }
  encode_settings();
  static unsigned char set_back[image_max];
  std::memcpy(set_back, voxam_bin.data(), image_max);
  restore_settings(kept);
  encode_settings();
  FUZZ_CHECK(std::memcmp(set_back, voxam_bin.data(), image_max) == 0);
  for (std::size_t k = 0; k < image_max; ++k)
    if (!in_block(k) && !in_text_field(k)) FUZZ_CHECK(voxam_bin[k] == start[k]);
  check_tone_text();
  return 0;
}
