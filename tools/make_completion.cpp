// Writes the bash completion of vadizozo from the program's own tables: the
// setting names after --set and each choice's value words after name=, so
// that they cannot drift from what the program takes.
//   make_completion OUT
//
// bash-completion sources the file inside a function (its loader), so every
// declaration is global (declare -g), and nothing depends on shell options.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/pc_keys.hpp"
#include "image/setting_table.hpp"
#include "cli/setting_text.hpp"

namespace {

// What the word after an option is completed as.
enum class Follows { nothing, setting, file, number };

struct CompletedOption {
  const char *word;
  Follows follows;
};

// The options as --help names them; a test checks that none is missing.
constexpr CompletedOption completed_options[] = {
    {"--help", Follows::nothing}, {"--version", Follows::nothing},
    {"--print", Follows::nothing}, {"--set", Follows::setting},
    {"--force", Follows::nothing}, {"--load", Follows::file},
    {"--wait", Follows::number},  {"--disk", Follows::file},
    {"--partition", Follows::number}, {"--", Follows::nothing},
};

// The shell code that completes the word after an option of each kind.
constexpr const char *follow_code[] = {
    /* nothing */ nullptr,
    /* setting */ "_vadizozo_setting \"$word\"",
    /* file */ "_vadizozo_files",
    /* number */ ":",
};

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

void write_tables(std::FILE *out) {
  std::fputs("declare -g _vadizozo_options=\"", out);
  const char *gap = "";
  for (const CompletedOption &o : completed_options) {
    std::fprintf(out, "%s%s", gap, o.word);
    gap = " ";
  }
  std::fputs("\"\ndeclare -g _vadizozo_names=\"", out);
  gap = "";
  for (const Setting &s : all_settings()) {
    std::fprintf(out, "%s%s", gap, s.name);
    gap = " ";
  }
  std::fputs("\"\ndeclare -gA _vadizozo_values=(\n", out);
  for (const Setting &s : all_settings()) {
    if (s.kind != SettingKind::choice) continue;
    std::fprintf(out, "    [%s]=\"", s.name);
    value_words(s, out);
    std::fputs("\"\n", out);
  }
  std::fputs(")\n", out);
}

// The same in the option's own word, OPTION=VALUE, as the program takes it.
constexpr const char *joined_code[] = {
    /* nothing */ nullptr,
    /* setting */ "_vadizozo_setting \"${word#*=}\"",
    /* file */ "_vadizozo_files \"${word%%=*}=\"",
    /* number */ ":",
};

// The completion of the word after each option that takes one, or of the
// value in OPTION=VALUE; false when there is no such option. And whether a
// -- ended the options before the word (the value of an option skipped).
void write_after_option(std::FILE *out) {
  std::fputs("_vadizozo_after_option() {\n    case $prev in\n", out);
  for (const CompletedOption &o : completed_options) {
    const char *code = follow_code[static_cast<int>(o.follows)];
    if (code) std::fprintf(out, "    %s) %s ;;\n", o.word, code);
  }
  std::fputs("    *)\n        case $word in\n", out);
  for (const CompletedOption &o : completed_options) {
    const char *code = joined_code[static_cast<int>(o.follows)];
    if (code) std::fprintf(out, "        %s=*) %s ;;\n", o.word, code);
  }
  std::fputs("        *) return 1 ;;\n        esac ;;\n    esac\n    return 0\n}\n", out);
  // The words as the program gets them: a quoted "a -- b" is no --.
  std::fputs("_vadizozo_options_ended() {\n    local -a words\n    local k\n"
             "    _vadizozo_words \"$1\"\n"
             "    for ((k = 1; k < ${#words[@]}; k++)); do\n        case ${words[k]} in\n", out);
  const char *gap = "        ";
  for (const CompletedOption &o : completed_options)
    if (follow_code[static_cast<int>(o.follows)]) {
      std::fprintf(out, "%s%s", gap, o.word);
      gap = "|";
    }
  std::fputs(") ((k++)) ;;\n        --) return 0 ;;\n        esac\n    done\n    return 1\n}\n", out);
}

constexpr char body[] = R"(
# NAME= after --set, or the words of NAME after NAME=. bash splits NAME=VALUE
# at the = (COMP_WORDBREAKS) and then replaces only the part after it.
_vadizozo_setting() {
    local word=$1 w n
    if [[ $word == *=* ]]; then
        local name=${word%%=*} value=${word#*=}
        [[ -n $name ]] || return
        local prefix=$name=
        [[ $COMP_WORDBREAKS == *=* ]] && prefix=
        for w in ${_vadizozo_values[$name]-}; do
            [[ ${w,,} == "${value,,}"* ]] && COMPREPLY+=("$prefix$w")
        done
        return
    fi
    for n in $_vadizozo_names; do
        [[ $n == "$word"* ]] && COMPREPLY+=("$n=")
    done
    compopt -o nospace 2>/dev/null
}

# The words of $1 as the shell would pass them: split at blanks outside
# quotes, without their quotes and backslashes, into the caller's `words`.
_vadizozo_words() {
    local rest=$1 w= c q= any=
    words=()
    while [[ -n $rest ]]; do
        c=${rest:0:1} rest=${rest:1}
        if [[ -z $q && $c == [[:space:]] ]]; then
            [[ -n $any ]] && words+=("$w")
            w= any=
        elif [[ -z $q && ( $c == "'" || $c == '"' ) ]]; then q=$c any=1
        elif [[ -n $q && $c == "$q" ]]; then q=
        elif [[ $c == '\' && $q != "'" ]]; then w+=${rest:0:1} rest=${rest:1} any=1
        else w+=$c any=1
        fi
    done
    [[ -n $any ]] && words+=("$w")
}

# One word as typed (no blank outside quotes), without its quotes and
# backslashes.
_vadizozo_unquote() {
    local -a words
    local IFS=
    _vadizozo_words "$1"
    printf '%s' "${words[*]}"
}

# File names, one word each, blanks and all; readline quotes them. The
# word is put together again where bash split it at an = (COMP_WORDBREAKS),
# and readline is given back only the part after that =; an OPTION= before
# the name ($1) is not part of it.
_vadizozo_files() {
    local line=${COMP_LINE:0:COMP_POINT} i=$COMP_CWORD full= rest typed tail k cut
    while ((i > 0)); do
        [[ $line == *"${COMP_WORDS[i]}$full" ]] || break
        full=${COMP_WORDS[i]}$full
        rest=${line%"$full"}
        [[ -z $rest || $rest == *[[:space:]] ]] && break
        ((i--))
    done
    tail=${COMP_WORDS[COMP_CWORD]-}
    ((i < COMP_CWORD)) || full=$tail
    # readline's word begins after the last of a run of breaks (x==, co:)
    rest=$tail
    while [[ -n $rest && $COMP_WORDBREAKS == *"${rest:0:1}"* ]]; do rest=${rest:1}; done
    [[ -n $rest ]] || tail=
    typed=$(_vadizozo_unquote "$full")
    typed=${typed#"${1-}"}
    tail=$(_vadizozo_unquote "$tail")
    cut=$((${#typed} - ${#tail}))
    ((cut >= 0)) || cut=0
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$typed")
    ((cut > 0)) || return 0
    # readline sees only the part after the =: it would test that part for
    # a directory, and an empty one as ".". One name is quoted here instead.
    if ((${#COMPREPLY[@]} == 1)); then
        local one=${COMPREPLY[0]} mark=
        [[ -d ${one/#\~\//$HOME/} ]] && mark=/
        compopt +o filenames 2>/dev/null
        [[ -n $mark ]] && compopt -o nospace 2>/dev/null
        one=${one:cut}
        [[ -n $one ]] && printf -v one %q "$one"
        COMPREPLY=("$one$mark")
        return 0
    fi
    for k in "${!COMPREPLY[@]}"; do COMPREPLY[k]=${COMPREPLY[k]:cut}; done
}

_vadizozo() {
    local line=${COMP_LINE:0:COMP_POINT}
    local word=${line##*[[:space:]]}
    local before=${line%"$word"}
    before=${before%"${before##*[![:space:]]}"}
    local prev=${before##*[[:space:]]}
    COMPREPLY=()
    if _vadizozo_options_ended "$before"; then
        _vadizozo_files
        return
    fi
    _vadizozo_after_option && return
    if [[ $word == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$_vadizozo_options" -- "$word")
        return
    fi
    _vadizozo_files
}
complete -F _vadizozo vadizozo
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
             "# program's own tables.\n",
             out);
  write_tables(out);
  write_after_option(out);
  std::fputs(body, out);
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "make_completion: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  return 0;
}
