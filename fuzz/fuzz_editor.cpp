// Any field of width 1 to 50 and any key stream through the line editor:
// whenever a key is awaited, the field's bytes and the cursor are what the
// editor's reference (reference_editor.hpp) makes of the keys so far, and
// the screen row shows the field; the edit ends on the key where the
// reference ends, with its bytes; no byte beyond the field changes, and Esc
// gives back the bytes of entry.
//
// Input: width, column, row, a flag, the field's bytes, then the keys.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console/console.hpp"
#include "form/editor.hpp"
#include "fuzz_support.hpp"
#include "reference_editor.hpp"

namespace {

struct Field {
  int x, y, w;
  const char *bytes;
} field;

// The keys handed out so far, and the reference fed with them.
struct Keys {
  const int *codes;
  std::size_t count, read;
  ref::Editor model;
} keys_in;

// The script's code at m, and past its end Esc and Q in turn, as it answers.
int code_at(std::size_t m) {
  return m < keys_in.count ? keys_in.codes[m] : (m - keys_in.count) % 2 == 0 ? 27 : 'Q';
}

// The reference takes the key read last; the editor waits for the next.
void check_model() {
  if (keys_in.read > 0) ref::editor_key(keys_in.model, code_at(keys_in.read - 1));
  ++keys_in.read;
  FUZZ_CHECK(!keys_in.model.done);
  FUZZ_CHECK(std::memcmp(field.bytes, keys_in.model.field, static_cast<std::size_t>(field.w)) == 0);
  FUZZ_CHECK(screen.x == field.x + keys_in.model.pos);
}

void check_field_shown() {
  check_model();
  FUZZ_CHECK(screen.y == field.y);
  FUZZ_CHECK(screen.x >= field.x && screen.x <= field.x + field.w - 1);
  FUZZ_CHECK(screen.shape == shape_block);
  for (int k = 0; k < field.w; ++k)
    FUZZ_CHECK(screen.cells[field.y - 1][field.x - 1 + k].ch ==
               static_cast<unsigned char>(field.bytes[k]));
}

// The four bytes that move the cursor when shown cannot be checked on screen.
char shown_byte(std::uint8_t b) {
  return static_cast<char>(b == 7 || b == 8 || b == 10 || b == 13 ? b + 100 : b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 4) return 0;
  const int w = 1 + data[0] % 50;
  const int x = 1 + data[1] % (81 - w);
  int y = 1 + data[2] % 25;
  if (y == 25 && x + w - 1 == 80) y = 24;  // that cell would scroll the screen
  const bool esc_run = data[3] & 1;  // no Enter or Esc before the final Esc
  data += 4;
  size -= 4;

  char buf[64];
  std::memset(buf, 'G', sizeof buf);
  for (int k = 0; k < w && size > 0; ++k, ++data, --size) buf[k] = shown_byte(*data);
  char before[64];
  std::memcpy(before, buf, sizeof buf);

  static int keys[4096 + 2];
  std::size_t n = 0;
  for (std::size_t k = 0; k < size && n < 4096; ++k) {
    int code = data[k];
    if (esc_run && (code == 13 || code == 27)) code = 'x';
    keys[n++] = code;
  }
  keys[n++] = 27;
  keys[n++] = 27;  // the second code of a trailing extended key

  console_reset();
  console_script(std::span<const int>(keys, n), check_field_shown);
  field = {x, y, w, buf};
  keys_in = {keys, n, 0, {}};
  ref::editor_start(keys_in.model, buf, w);
  get_string(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
             static_cast<std::int16_t>(w), buf);
  ref::editor_key(keys_in.model, code_at(keys_in.read - 1));
  FUZZ_CHECK(keys_in.model.done);
  FUZZ_CHECK(std::memcmp(buf, keys_in.model.field, static_cast<std::size_t>(w)) == 0);
  FUZZ_CHECK(std::memcmp(buf + w, before + w, sizeof buf - static_cast<std::size_t>(w)) == 0);
  FUZZ_CHECK(screen.shape == shape_hidden);
  for (int k = 0; k < w; ++k)
    FUZZ_CHECK(screen.cells[y - 1][x - 1 + k].ch == static_cast<unsigned char>(buf[k]));
  if (esc_run) FUZZ_CHECK(std::memcmp(buf, before, sizeof buf) == 0);
  return 0;
}
