// The option table: each place and width on the form written here once;
// the settings' bytes, words and limits are in the settings table.
#include "form/options.hpp"

#include "form/option_steps.hpp"
#include "form/renderers.hpp"
#include "image/settings.hpp"

namespace {

using K = OptionKind;
constexpr const Setting *s(SettingIndex k) { return &setting_table[k]; }

// letter kind  setting  col row shown edited decimals  step  edited-flag  renderer
constexpr Option option_table[] = {
    {'A', K::toggle, s(s_modem), 17, 3, 22, 0, 0, nullptr, nullptr, show_modem},
    {'B', K::cycle, s(s_answer_mode), 21, 4, 41, 0, 0, next_answer_mode, nullptr,
     show_answer_mode},
    {'C', K::text, s(s_greeting_file), 28, 7, file_name_width, file_name_width, 0, nullptr,
     nullptr, nullptr},
    {'D', K::text, s(s_forward_file), 28, 8, file_name_width, file_name_width, 0, nullptr,
     nullptr, nullptr},
    {'E', K::toggle, s(s_beep), 29, 10, 3, 0, 0, nullptr, nullptr, show_beep_onoff},
    {'F', K::number, s(s_freq1), 22, 11, 4, 4, 0, nullptr, nullptr, show_freq1},
    {'G', K::number, s(s_freq2), 22, 12, 4, 4, 0, nullptr, nullptr, show_freq2},
    {'H', K::number, s(s_beep_duration), 22, 13, 4, 4, 1, nullptr, nullptr, show_dauer},
    {'I', K::toggle, s(s_forward_by), 42, 15, 31, 0, 0, nullptr, nullptr, show_weiter_mode},
    {'J', K::text, s(s_forward_cmd), 42, 16, weiter_cmd_width, weiter_cmd_width, 0, nullptr,
     nullptr, nullptr},
    {'K', K::text, s(s_hangup_cmd), 45, 17, hangup_cmd_width + 1,  // byte 185 shown only
     hangup_cmd_width, 0, nullptr, nullptr, nullptr},
    {'L', K::number, s(s_forward_delay), 60, 18, 5, 5, 2, nullptr, &Settings::weiter_delay_edited,
     show_weiter_delay},
    {'M', K::cycle, s(s_function_key), 42, 19, 10, 0, 0, next_fn_key, nullptr, show_fn_key},
};

// Each letter once, A to M in order, each setting once in its order: the
// loop finds a row by its letter, the command line by its setting.
constexpr bool letters_in_order() {
  for (std::size_t k = 0; k < std::size(option_table); ++k)
    if (option_table[k].letter != static_cast<char>('A' + k) ||
        option_table[k].setting != &setting_table[k])
      return false;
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
