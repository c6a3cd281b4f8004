// Any 0 to 4096 bytes as VOXAM.COM: read, decode, encode. A file over 2048
// bytes is refused; otherwise encoding touches only the block's offsets and
// the tone text stays within bytes 194 to 207 and is never read past the
// buffer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include <sanitizer/asan_interface.h>

#include "fuzz_support.hpp"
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

// The tone text reads as C's "%f,%f,%f" reads it, white space and all,
// wherever it holds no letter: the grammar leaves out hexadecimal numbers,
// infinity and nan on purpose, and reads "1e" as 1 as strtof does, where
// scanf takes the e and then fails.
void check_tone_as_c_reads_it(const Tone &got) {
  static char text[image_max - offset::tone + 1];
  std::memcpy(text, voxam_bin.data() + offset::tone, sizeof text - 1);
  if (std::strpbrk(text, "xXiInNpPeE")) return;
  float f[3] = {0, 0, 0};
  std::sscanf(text, "%f,%f,%f", &f[0], &f[1], &f[2]);
  FUZZ_CHECK(got == (Tone{f[0], f[1], f[2] / 10}));
}

void write_image(const std::uint8_t *data, std::size_t size) {
  std::FILE *f = std::fopen(filename, "wb");
  FUZZ_CHECK(f != nullptr);
  FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
  FUZZ_CHECK(std::fclose(f) == 0);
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
  const int status = read_image();
  if (size > image_max) {
    FUZZ_CHECK(status == exit_no_image);
    FUZZ_CHECK(len == 0 && voxam_bin[0] == 0xEE);  // nothing taken from it
    return 0;
  }
  FUZZ_CHECK(status == 0);
  FUZZ_CHECK(static_cast<std::size_t>(len) == size);
  FUZZ_CHECK(std::memcmp(voxam_bin.data(), data, size) == 0);
  std::fill(voxam_bin.begin() + len, voxam_bin.end(), 0);  // as at program start

  decode_settings();
  check_tone_as_c_reads_it({settings.freq1, settings.freq2, settings.dauer});
  encode_settings();
  for (std::size_t k = 0; k < size; ++k)
    if (!named(k)) FUZZ_CHECK(voxam_bin[k] == data[k]);
  FUZZ_CHECK(voxam_bin[207] == ']');
  for (std::size_t k = 194; k < 207; ++k)
    FUZZ_CHECK(voxam_bin[k] == ',' || voxam_bin[k] == '-' ||
               (voxam_bin[k] >= '0' && voxam_bin[k] <= '9'));

  // Last: it decodes the image afresh.
  if (size == image_max)
    FUZZ_CHECK(decode_with_behind(data, size, '1') == decode_with_behind(data, size, '9'));
  return 0;
}
