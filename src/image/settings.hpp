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
extern std::array<unsigned char, image_max> voxam_bin;
extern std::int16_t len;

extern std::int16_t plus;         // modem model: 0 plain, other values Plus
extern std::int16_t answer_mode;  // 0 to 3
extern std::int16_t beep;         // 0 off, 1 on
extern std::int16_t weiter_mode;  // 0 function key, 1 branch exchange
extern std::int16_t fn_key;       // PC scan code of the simulated key
extern float freq1, freq2;        // Hz
extern float dauer;               // s
extern float weiter_delay;        // s

// Set by the delay option: only an edited delay is converted back from
// seconds; an untouched one keeps the tick count it was read as.
extern bool weiter_delay_edited;

// Text fields inside voxam_bin, space padded, no terminator.
extern char *hallo_file, *weiter_file, *weiter_cmd, *hangup_cmd;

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

inline constexpr int file_name_width = 50;
inline constexpr int weiter_cmd_width = 35;
inline constexpr int hangup_cmd_width = 32;

void decode_settings();
void encode_settings();

// Whether voxam_bin (its first len bytes) looks like a VoxAm image: long
// enough to hold the function key, the last setting, and with a tone text
// of the form 0800,1200,010]. Anything else (a short file, a text, another
// program) is not patched without being asked for.
inline constexpr std::size_t image_min = offset::fn_key + 1;
enum class ImageLook { image, too_short, no_tone_text };
ImageLook image_look();

inline constexpr double ticks_per_second = 18.2;

// The delay as whole timer ticks: as it will be saved, and set directly
// (the command line sets ticks, which are then saved exactly).
unsigned char delay_ticks_now();
// Seconds as timer ticks, in binary64 on every machine (not cut or rounded).
double in_ticks(float seconds);
// The beep duration in tenths as the tone text holds them, in binary64 on
// every machine (not yet rounded).
double in_tenths(float seconds);
void set_delay_ticks(unsigned char ticks);

// Every setting and the buffer, to be put back after a look at other bytes.
struct SettingsState {
  std::array<unsigned char, image_max> bin;
  std::int16_t len, plus, answer_mode, beep, weiter_mode, fn_key;
  float freq1, freq2, dauer, weiter_delay;
  bool weiter_delay_edited;
  unsigned char weiter_ticks;
  bool operator==(const SettingsState &) const = default;
};
SettingsState settings_state();
void restore_settings(const SettingsState &s);

// Every setting back to its start value of 0 and the buffer zero-filled,
// as at program start (the tests and fuzzers start each case from it).
void reset_image_state();
