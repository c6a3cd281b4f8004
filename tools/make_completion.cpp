// Writes the bash completion of vadizozo from the program's own tables: the
// options, the setting names after --set, and each choice's value words
// after name=, so that they cannot drift from what the program takes.
//   make_completion OUT
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console/pc_keys.hpp"
#include "image/setting_table.hpp"
#include "setting_text.hpp"

namespace {

// The words of one setting, space-separated; empty for texts and numbers.
void value_words(const Setting &s, std::FILE *out) {
  if (s.rule == SettingRule::key_names) {
    for (int bank : {scan::plain_bank, scan::shift_bank})
      for (int code : scan::fn[bank]) {
        char name[12];
        if (fn_key_word(code, name)) std::fprintf(out, " %s", name);
      }
    return;
  }
  for (const char *w : s.choice.words) std::fprintf(out, " %s", w);
}

constexpr char body[] = R"(
# The word being completed, from the line itself: bash splits NAME=VALUE
# at the = (COMP_WORDBREAKS), and the value words answer for the part after it.
_vadizozo() {
    local line=${COMP_LINE:0:COMP_POINT}
    local word=${line##*[[:space:]]}
    local before=${line%"$word"}
    before=${before%%+([[:space:]])}
    local prev=${before##*[[:space:]]}
    COMPREPLY=()
    if [[ $prev == --set ]]; then
        if [[ $word == *=* ]]; then
            local name=${word%%=*} value=${word#*=} w
            local words=${_vadizozo_values[$name]-}
            local prefix=$name=
            [[ $COMP_WORDBREAKS == *=* ]] && prefix=
            for w in $words; do
                [[ ${w,,} == "${value,,}"* ]] && COMPREPLY+=("$prefix$w")
            done
        else
            local n
            for n in "${_vadizozo_names[@]}"; do
                [[ $n == "$word"* ]] && COMPREPLY+=("$n=")
            done
            compopt -o nospace 2>/dev/null
        fi
        return
    fi
    if [[ $word == -* ]]; then
        COMPREPLY=($(compgen -W "${_vadizozo_options[*]}" -- "$word"))
        return
    fi
    COMPREPLY=($(compgen -f -- "$word"))
}
complete -o filenames -F _vadizozo vadizozo
)";

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_completion OUT\n");
    return 2;
  }
  std::FILE *out = std::fopen(argv[1], "w");
  if (!out) {
    std::fprintf(stderr, "make_completion: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  std::fputs("# bash completion for vadizozo; made by tools/make_completion from the\n"
             "# program's own tables.\n"
             "shopt -s extglob\n"
             "_vadizozo_options=(--help --version --print --set --force --)\n"
             "_vadizozo_names=(",
             out);
  const char *gap = "";
  for (const Setting &s : all_settings()) {
    std::fprintf(out, "%s%s", gap, s.name);
    gap = " ";
  }
  std::fputs(")\ndeclare -A _vadizozo_values=(\n", out);
  for (const Setting &s : all_settings()) {
    if (s.kind != SettingKind::choice) continue;
    std::fprintf(out, "    [%s]=\"", s.name);
    value_words(s, out);
    std::fputs("\"\n", out);
  }
  std::fputs(")", out);
  std::fputs(body, out);
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "make_completion: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  return 0;
}
