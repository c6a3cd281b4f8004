// The settings block of the VoxAm image: the image buffer, the setting
// variables, and the conversions between the two.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t image_max = 2048;

// The program's globals live in an inline namespace: the code names them
// plainly, but their link names cannot meet a library's (curses has a
// beep() of its own, and a shared name would send a call into our data).
inline namespace vz {

// Byte k is byte k of VOXAM.COM; bytes from `len` on are not in the file.
using ImageBytes = std::array<unsigned char, image_max>;
extern ImageBytes voxam_bin;
extern std::int16_t len;

// The thirteen settings, in the order of the form's options A to M. The
// four texts are not copied: they point into the image they were decoded
// from, so editing them edits its bytes.
struct Settings {
  std::int16_t plus;         // modem model: 0 plain, other values Plus
  std::int16_t answer_mode;  // 0 to 3
  char *hallo_file;          // text fields: space padded, no terminator
  char *weiter_file;
  std::int16_t beep;         // 0 off, 1 on
  float freq1, freq2;        // Hz
  float dauer;               // s
  std::int16_t weiter_mode;  // 0 function key, 1 branch exchange
  char *weiter_cmd;
  char *hangup_cmd;
  float weiter_delay;        // s
  std::int16_t fn_key;       // PC scan code of the simulated key
  // Only an edited delay is converted back from seconds; an untouched one
  // keeps the tick count it was read as.
  unsigned char weiter_ticks;
  bool weiter_delay_edited;
  bool operator==(const Settings &) const = default;
};

// The live settings, from decode_settings to encode_settings.
extern Settings settings;
// The settings as the file read at the start gave them; their texts point
// into a copy of the image taken then, so later edits leave them alone.
extern Settings start_settings;

}  // namespace vz

// Offsets and widths of the block, in file order.
namespace offset {
inline constexpr std::size_t answer_class = 71;
inline constexpr std::size_t weiter_method = 113;
inline constexpr std::size_t weiter_cmd = 115;
inline constexpr std::size_t hangup_cmd = 153;
inline constexpr std::size_t beep = 186;
inline constexpr std::size_t tone = 194;
inline constexpr std::size_t tone_bracket = 207;
inline constexpr std::size_t hallo_file = 209;
inline constexpr std::size_t weiter_file = 260;
inline constexpr std::size_t answer_select = 318;
inline constexpr std::size_t modem = 324;
inline constexpr std::size_t delay = 327;
inline constexpr std::size_t fn_key = 1692;
}  // namespace offset

// The answer mode's two bytes as encode writes them, by mode. The selector
// of modes 2 and 3 follows the model instead: model_select.
inline constexpr int select_by_model = -1;
struct AnswerBytes {
  int select;           // byte 318, or select_by_model
  unsigned char klass;  // byte 71
};
inline constexpr AnswerBytes answer_bytes[] = {
    {'s', '6'},              // 0 greeting only
    {'q', '6'},              // 1 greeting, then forward
    {select_by_model, '0'},  // 2 voice or data
    {select_by_model, '6'},  // 3 voice, data or fax
};
inline constexpr unsigned char model_select(std::int16_t plus) { return plus != 0 ? 0 : 1; }

// Decoding: the selector's letters first, whatever byte 71 holds; else
// byte 71's 6 for mode 3 and any other byte for mode 2.
inline constexpr std::int16_t answer_mode_of(unsigned char select, unsigned char klass) {
  if (select == 'q') return 1;
  if (select == 's') return 0;
  return klass == '6' ? 3 : 2;
}

inline constexpr int file_name_width = 50;
inline constexpr int weiter_cmd_width = 35;
inline constexpr int hangup_cmd_width = 32;

// Fills `to` from `bin`; its texts point into `bin` (whose file names get
// a space for a 0 in their first byte). Numbers the tone text does not give
// keep what `to` held.
void decode_settings(Settings &to, ImageBytes &bin);
// Writes `from` into `bin`; texts that lie elsewhere are copied in.
void encode_settings(const Settings &from, ImageBytes &bin);
// The live settings and voxam_bin.
void decode_settings();
void encode_settings();

// Points the four texts of `s` at their fields in `bin`.
void point_texts(Settings &s, ImageBytes &bin);

// Takes the start copy of the live settings, text bytes included.
void keep_start_settings();

// Whether voxam_bin (its first len bytes) looks like a VoxAm image: long
// enough to hold the function key, the last setting, and with a tone text
// of the form 0800,1200,010]. Anything else (a short file, a text, another
// program) is not patched without being asked for.
inline constexpr std::size_t image_min = offset::fn_key + 1;
enum class ImageLook { image, too_short, no_tone_text };
ImageLook image_look(const ImageBytes &bin, std::int16_t length);
ImageLook image_look();  // of voxam_bin and len

inline constexpr double ticks_per_second = 18.2;

// The delay as whole timer ticks: as it will be saved, and set directly
// (the command line sets ticks, which are then saved exactly).
unsigned char delay_ticks_now(const Settings &s);
// Seconds as timer ticks, in binary64 on every machine (not cut or rounded).
double in_ticks(float seconds);
// Whole ticks of a delay edited with L: truncated toward zero, as saved.
unsigned char delay_ticks(float seconds);
// The beep duration in tenths as the tone text holds them, in binary64 on
// every machine (not yet rounded).
double in_tenths(float seconds);
void set_delay_ticks(Settings &s, unsigned char ticks);

// Every setting and the buffer, to be put back after a look at other bytes.
struct SettingsState {
  ImageBytes bin;
  std::int16_t len;
  Settings values;
  bool operator==(const SettingsState &) const = default;
};
SettingsState settings_state();
void restore_settings(const SettingsState &s);

// Every setting back to its start value of 0 and the buffer zero-filled,
// as at program start (the tests and fuzzers start each case from it).
void reset_image_state();
