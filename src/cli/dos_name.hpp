// Whether DOS can open a file by a name as VoxAm is given it: a path of
// 8.3 names (a drive and backslashes allowed), in the characters DOS takes.
#pragma once

#include <cstddef>

enum class DosNameFault {
  none,
  name_too_long,       // more than 8 characters before the dot
  extension_too_long,  // more than 3 after it
  two_dots,            // a second dot in one name
  empty_part,          // nothing between two backslashes, before a dot, or at the end
  bad_character,       // one DOS refuses in names (a blank, * ? " < > | + , ; = [ ] :)
};

struct DosNameCheck {
  DosNameFault fault;
  std::size_t at, length;  // the faulty name of the path
  char refused;            // for bad_character: the first such
};

// The first fault of text[0, n), or none. The blank name (no file) has none.
DosNameCheck dos_name_check(const char *text, std::size_t n);

// The fault in German, for "... hat ...": "einen Namen mit mehr als 8 Zeichen ...".
const char *dos_name_fault_text(DosNameFault fault);
