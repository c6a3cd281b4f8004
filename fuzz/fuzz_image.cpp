// Any 0 to 4096 bytes as VOXAM.COM: read, decode, encode, decode. A file
// over 2048 bytes is refused; otherwise every setting decodes, the tone text
// as C reads it, and every byte encodes as the reference of the block
// (reference_image.hpp) says; encoding touches only the block's offsets,
// the tone text stays within bytes 194 to 207 and is never read past the
// buffer; decoding the encoded image gives the settings back.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <sanitizer/asan_interface.h>

#include "fuzz_support.hpp"
#include "reference_image.hpp"
#include "image/image_file.hpp"
#include "image/settings.hpp"

namespace {

bool named(std::size_t k) {
  switch (k) {
    case 71: case 113: case 186: case 209: case 260: case 318: case 324: case 327: case 1692:
      return true;
    default:
      return k >= 194 && k <= 207;
  }
}

struct Tone {
  float f1, f2, d;
  bool operator==(const Tone &o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

// The sanitizer cannot see what sscanf reads inside the C library: decode
// with two different digits in the red zone behind the buffer, which a
// reading past the end would take into the last number.
Tone decode_with_behind(const std::uint8_t *data, std::size_t size, unsigned char b) {
  auto *behind = reinterpret_cast<volatile unsigned char *>(
      reinterpret_cast<std::uintptr_t>(voxam_bin.data()) + image_max);
  reset_image_state();
  std::memcpy(voxam_bin.data(), data, size);
  len = static_cast<std::int16_t>(size);
  __asan_unpoison_memory_region(const_cast<unsigned char *>(behind), 1);
  *behind = b;
  decode_settings();
  *behind = 0;
  __asan_poison_memory_region(const_cast<unsigned char *>(behind), 1);
  return {settings.freq1, settings.freq2, settings.dauer};
}

// The program's settings, in the reference's terms.
ref::Values values_of(const Settings &s) {
  return {s.plus, s.answer_mode, s.beep, s.weiter_mode, s.fn_key,
          s.freq1, s.freq2, s.dauer, s.weiter_ticks};
}

void check_values(const ref::Values &got, const ref::Values &want) {
  FUZZ_CHECK(got.plus == want.plus);
  FUZZ_CHECK(got.answer_mode == want.answer_mode);
  FUZZ_CHECK(got.beep == want.beep);
  FUZZ_CHECK(got.weiter_mode == want.weiter_mode);
  FUZZ_CHECK(got.fn_key == want.fn_key);
  FUZZ_CHECK(ref::same(got.freq1, want.freq1));
  FUZZ_CHECK(ref::same(got.freq2, want.freq2));
  FUZZ_CHECK(ref::same(got.dauer, want.dauer));
  FUZZ_CHECK(got.ticks == want.ticks);
}

// Decoded as the reference decodes the same bytes, the delay's seconds
// included.
void check_decoded(const unsigned char *bytes) {
  static unsigned char bin[ref::image_bytes];
  std::memcpy(bin, bytes, sizeof bin);
  const ref::Values want = ref::decode(bin);
  check_values(values_of(settings), want);
  FUZZ_CHECK(ref::same(settings.weiter_delay, static_cast<float>(want.ticks / 18.2)));
  FUZZ_CHECK(std::memcmp(voxam_bin.data(), bin, sizeof bin) == 0);
}

// Encoded byte for byte as the reference encodes the decoded values.
void check_encoded(const unsigned char *decoded) {
  static unsigned char bin[ref::image_bytes];
  std::memcpy(bin, decoded, sizeof bin);
  ref::encode(values_of(settings), bin);
  for (std::size_t k = 0; k < sizeof bin; ++k) FUZZ_CHECK(voxam_bin[k] == bin[k]);
}

// Decode, encode, decode: every setting comes back, the tone's numbers as
// their fields hold them (whole hertz, tenths of a second); encoding again
// changes no byte.
void check_round_trip(const ref::Values &first) {
  static unsigned char encoded[ref::image_bytes];
  std::memcpy(encoded, voxam_bin.data(), sizeof encoded);
  settings = {};
  decode_settings();
  const ref::Values again = values_of(settings);
  ref::Values want = first;
  const auto kept = [](float v, double limit) { return std::isfinite(v) && v >= 0 && v <= limit; };
  if (kept(first.freq1, 9999.4)) want.freq1 = static_cast<float>(std::nearbyint(first.freq1));
  else want.freq1 = again.freq1;
  if (kept(first.freq2, 9999.4)) want.freq2 = static_cast<float>(std::nearbyint(first.freq2));
  else want.freq2 = again.freq2;
  if (kept(first.dauer, 99.9)) {
    const double tenths = std::nearbyint(static_cast<double>(first.dauer) * 10);
    want.dauer = static_cast<float>(static_cast<float>(tenths) / 10);
  } else {
    want.dauer = again.dauer;
  }
  check_values(again, want);
  encode_settings();
  FUZZ_CHECK(std::memcmp(voxam_bin.data(), encoded, sizeof encoded) == 0);
}

void write_image(const std::uint8_t *data, std::size_t size) {
  std::FILE *f = std::fopen(filename, "wb");
  FUZZ_CHECK(f != nullptr);
  FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
  FUZZ_CHECK(std::fclose(f) == 0);
}

// The refusal of a long file goes to standard error, where it is expected
// and would fill the log; a broken invariant's message must still reach it.
int read_quietly() {
  static const int quiet = open("/dev/null", O_WRONLY);
  static const int kept = dup(2);
  std::fflush(stderr);
  dup2(quiet, 2);
  const int status = read_image();
  std::fflush(stderr);
  dup2(kept, 2);
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::snprintf(filename, filename_size, "/dev/shm/vadizozo-fuzz-%d.com", getpid());
  if (access("/dev/shm", W_OK) != 0)
    std::snprintf(filename, filename_size, "/tmp/vadizozo-fuzz-%d.com", getpid());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 4096) return -1;
  reset_image_state();
  voxam_bin.fill(0xEE);
  write_image(data, size);
  const int status = size > image_max ? read_quietly() : read_image();
  if (size > image_max) {
    FUZZ_CHECK(status == exit_no_image);
    FUZZ_CHECK(len == 0 && voxam_bin[0] == 0xEE);  // nothing taken from it
    return 0;
  }
  FUZZ_CHECK(status == 0);
  FUZZ_CHECK(static_cast<std::size_t>(len) == size);
  FUZZ_CHECK(std::memcmp(voxam_bin.data(), data, size) == 0);
  std::fill(voxam_bin.begin() + len, voxam_bin.end(), 0);  // as at program start

  static unsigned char read[image_max], decoded[image_max];
  std::memcpy(read, voxam_bin.data(), image_max);
  decode_settings();
  check_decoded(read);
  std::memcpy(decoded, voxam_bin.data(), image_max);
  const ref::Values first = values_of(settings);
  encode_settings();
  check_encoded(decoded);
  for (std::size_t k = 0; k < size; ++k)
    if (!named(k)) FUZZ_CHECK(voxam_bin[k] == data[k]);
  FUZZ_CHECK(voxam_bin[207] == ']');
  for (std::size_t k = 194; k < 207; ++k)
    FUZZ_CHECK(voxam_bin[k] == ',' || voxam_bin[k] == '-' ||
               (voxam_bin[k] >= '0' && voxam_bin[k] <= '9'));
  check_round_trip(first);

  // Last: it decodes the image afresh.
  if (size == image_max)
    FUZZ_CHECK(decode_with_behind(data, size, '1') == decode_with_behind(data, size, '9'));
  return 0;
}
