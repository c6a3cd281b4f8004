#include "cli/dos_name.hpp"

#include <cstring>
#include <iterator>

namespace {

// What DOS refuses in a file name besides controls; ':' is the drive's.
constexpr char refused_characters[] = " *?\"<>|+,;=[]:/";

bool refused(unsigned char c) {
  return c < 0x20 || c == 0x7F || std::strchr(refused_characters, c) != nullptr;
}

// One name of the path, [at, at + n): 8.3, or "." and ".." for a
// directory (never the file's own name).
DosNameCheck part_check(const char *text, std::size_t at, std::size_t n, bool last) {
  const char *part = text + at;
  if (!last && ((n == 1 && part[0] == '.') || (n == 2 && part[0] == '.' && part[1] == '.')))
    return {DosNameFault::none, 0, 0, 0};
  std::size_t dot = n;
  for (std::size_t k = 0; k < n; ++k) {
    if (refused(static_cast<unsigned char>(part[k])))
      return {DosNameFault::bad_character, at, n, part[k]};
    if (part[k] != '.') continue;
    if (dot != n) return {DosNameFault::two_dots, at, n, 0};
    dot = k;
  }
  if (dot == 0 || n == 0) return {DosNameFault::empty_part, at, n, 0};
  if (dot > 8) return {DosNameFault::name_too_long, at, n, 0};
  if (dot < n && n - dot - 1 > 3) return {DosNameFault::extension_too_long, at, n, 0};
  return {DosNameFault::none, 0, 0, 0};
}

}  // namespace

DosNameCheck dos_name_check(const char *text, std::size_t n) {
  while (n > 0 && text[n - 1] == ' ') --n;  // the field's padding
  if (n == 0) return {DosNameFault::none, 0, 0, 0};
  std::size_t at = 0;
  if (n >= 2 && text[1] == ':' && ((text[0] | 0x20) >= 'a' && (text[0] | 0x20) <= 'z')) at = 2;
  if (at < n && text[at] == '\\') ++at;  // from the root
  for (;;) {
    std::size_t end = at;
    while (end < n && text[end] != '\\') ++end;
    const DosNameCheck c = part_check(text, at, end - at, end == n);
    if (c.fault != DosNameFault::none) return c;
    if (end == n) return c;
    at = end + 1;
  }
}

// By fault, in the order of DosNameFault.
constexpr const char *fault_texts[] = {
    "",
    "einen Namen mit mehr als 8 Zeichen vor dem Punkt",
    "einen Namen mit mehr als 3 Zeichen nach dem Punkt",
    "einen Namen mit mehr als einem Punkt",
    "einen leeren Namen (vor dem Punkt, zwischen zwei \\ oder am Ende)",
    "ein Zeichen, das DOS in Namen nicht nimmt",
};
static_assert(std::size(fault_texts) == static_cast<std::size_t>(DosNameFault::bad_character) + 1);

const char *dos_name_fault_text(DosNameFault fault) {
  return fault_texts[static_cast<std::size_t>(fault)];
}
