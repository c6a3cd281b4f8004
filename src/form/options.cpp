// The option table. Each position, width and limit is written here once.
#include "form/options.hpp"

#include "form/command_loop.hpp"
#include "form/form.hpp"
#include "image/settings.hpp"

namespace {

constexpr const char *modem_words[] = {"plain", "plus"};
constexpr const char *answer_words[] = {"greeting", "forward", "voice-data", "voice-data-fax"};
constexpr const char *beep_words[] = {"off", "on"};
constexpr const char *forward_words[] = {"key", "exchange"};

using K = OptionKind;

// letter kind  col row shown edited  flag  step  field  number  decimals min max
//        edited-flag  renderer  name  last byte in the image  words
constexpr Option option_table[] = {
    {'A', K::toggle, 17, 3, 22, 0, &plus, nullptr, nullptr, nullptr, 0, 0, 0,
     nullptr, show_modem, "modem", offset::modem, modem_words},
    {'B', K::cycle, 21, 4, 41, 0, &answer_mode, next_answer_mode, nullptr, nullptr, 0, 0, 0,
     nullptr, show_answer_mode, "answer_mode", offset::answer_select, answer_words},
    {'C', K::text, 28, 7, file_name_width, file_name_width, nullptr, nullptr, &hallo_file, nullptr, 0, 0, 0,
     nullptr, nullptr, "greeting_file", offset::hallo_file + file_name_width - 1, {}},
    {'D', K::text, 28, 8, file_name_width, file_name_width, nullptr, nullptr, &weiter_file, nullptr, 0, 0, 0,
     nullptr, nullptr, "forward_file", offset::weiter_file + file_name_width - 1, {}},
    {'E', K::toggle, 29, 10, 3, 0, &beep, nullptr, nullptr, nullptr, 0, 0, 0,
     nullptr, show_beep_onoff, "beep", offset::beep, beep_words},
    {'F', K::number, 22, 11, 4, 4, nullptr, nullptr, nullptr, &freq1, 0, 200.0f, 3300.0f,
     nullptr, show_freq1, "freq1", offset::tone_bracket, {}},
    {'G', K::number, 22, 12, 4, 4, nullptr, nullptr, nullptr, &freq2, 0, 200.0f, 3300.0f,
     nullptr, show_freq2, "freq2", offset::tone_bracket, {}},
    {'H', K::number, 22, 13, 4, 4, nullptr, nullptr, nullptr, &dauer, 1, 0.1f, 25.5f,
     nullptr, show_dauer, "beep_duration", offset::tone_bracket, {}},
    {'I', K::toggle, 42, 15, 31, 0, &weiter_mode, nullptr, nullptr, nullptr, 0, 0, 0,
     nullptr, show_weiter_mode, "forward_by", offset::weiter_method, forward_words},
    {'J', K::text, 42, 16, weiter_cmd_width, weiter_cmd_width, nullptr, nullptr, &weiter_cmd, nullptr, 0, 0, 0,
     nullptr, nullptr, "forward_cmd", offset::weiter_cmd + weiter_cmd_width - 1, {}},
    {'K', K::text, 45, 17, hangup_cmd_width + 1, hangup_cmd_width,  // byte 185 shown only
     nullptr, nullptr, &hangup_cmd, nullptr, 0, 0, 0,
     nullptr, nullptr, "hangup_cmd", offset::hangup_cmd + hangup_cmd_width - 1, {}},
    {'L', K::number, 60, 18, 5, 5, nullptr, nullptr, nullptr, &weiter_delay, 2, 0.1f, 14.0f,
     &weiter_delay_edited, show_weiter_delay, "forward_delay", offset::delay, {}},
    {'M', K::cycle, 42, 19, 10, 0, &fn_key, next_fn_key, nullptr, nullptr, 0, 0, 0,
     nullptr, show_fn_key, "function_key", offset::fn_key, {}},
};

// Each letter once, A to M in order: the loop finds a row by its letter.
constexpr bool letters_in_order() {
  for (std::size_t k = 0; k < std::size(option_table); ++k)
    if (option_table[k].letter != static_cast<char>('A' + k)) return false;
  return std::size(option_table) == option_count;
}
static_assert(letters_in_order());

}  // namespace

std::span<const Option> all_options() { return option_table; }

const Option *option_for(char letter) {
  for (const Option &o : option_table)
    if (o.letter == letter) return &o;
  return nullptr;
}
