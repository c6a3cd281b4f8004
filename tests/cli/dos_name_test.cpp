// Names DOS can open: 8.3 in every part of a path, in the characters DOS
// takes in names.
#include "cli/dos_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

DosNameFault fault_of(const std::string &name) {
  return dos_name_check(name.data(), name.size()).fault;
}

// What a name of `name_len` letters and, after a dot, `ext_len` (-1: no
// dot) must give.
DosNameFault expected(int name_len, int ext_len) {
  if (name_len == 0) return DosNameFault::empty_part;
  if (name_len > 8) return DosNameFault::name_too_long;
  if (ext_len > 3) return DosNameFault::extension_too_long;
  return DosNameFault::none;
}

}  // namespace

// Every length of name and extension up to past the limits, alone and as
// each part of a path (after a drive, between backslashes, last).
TEST(dos_name, eight_dot_three_in_every_part_of_the_path) {
  for (int name_len = 0; name_len <= 12; ++name_len)
    for (int ext_len = -1; ext_len <= 5; ++ext_len) {
      if (name_len == 0 && ext_len <= 0) continue;  // no part, or the directory "."
      std::string part(static_cast<std::size_t>(name_len), 'N');
      if (ext_len >= 0) part += "." + std::string(static_cast<std::size_t>(ext_len), 'E');
      const DosNameFault want = expected(name_len, ext_len);
      for (const std::string &path : {part, "C:" + part, "C:\\" + part, "\\" + part + "\\A.VOC",
                                      "C:\\VOXAM\\" + part, part + "\\HALLO.VOC"}) {
        const DosNameCheck c = dos_name_check(path.data(), path.size());
        EXPECT_EQ(c.fault, want) << path;
        if (want != DosNameFault::none) {
          EXPECT_EQ(path.substr(c.at, c.length), part) << path;
        }
      }
    }
}

TEST(dos_name, the_rows_people_type) {
  using enum DosNameFault;
  const std::pair<std::string, DosNameFault> cases[] = {
      {"HALLO.VOC", none},
      {"C:\\VOXAM\\HALLO.VOC", none},
      {"BEGRUESSUNG_LANG.VOC", name_too_long},
      {"HALLO.VOICE", extension_too_long},
      {"A B.VOC", bad_character},
      {"", none},
      {"        ", none},      // a blank field: no announcement
      {"HALLO.VOC   ", none},  // the field's padding
      {"hallo.voc", none},     // DOS takes small letters as capitals
      {"..\\HALLO.VOC", none},
      {".\\HALLO.VOC", none},
      {"C:\\VOXAM\\.", empty_part},  // a directory, no file
      {"C:\\VOXAM\\..", two_dots},
      {"A.B.C", two_dots},
      {".VOC", empty_part},
      {"C:\\VOXAM\\", empty_part},
      {"C:\\\\HALLO.VOC", empty_part},
      {"C:", empty_part},
      {"1:HALLO.VOC", bad_character},
      {"C:HALLO.VOC", none},
      {"\x8E"
       "RGER.VOC",
       none},  // code page 437's capital A umlaut
      {"~HALLO_1.V-C", none},
      {"HALLO.V\x7F"
       "C",
       bad_character},
      {"HAL\tLO.VOC", bad_character},
  };
  for (const auto &[name, want] : cases) EXPECT_EQ(fault_of(name), want) << name;
}

// Each character DOS refuses, in the name and in the extension, and a
// neighbour in ASCII that it takes.
TEST(dos_name, the_characters_dos_refuses) {
  for (const char c : std::string(" *?\"<>|+,;=[]:/")) {
    for (const std::string &name :
         {"AB" + std::string(1, c) + ".VOC", "AB.V" + std::string(1, c) + "C"}) {
      const DosNameCheck check = dos_name_check(name.data(), name.size());
      EXPECT_EQ(check.fault, DosNameFault::bad_character) << name;
      EXPECT_EQ(check.refused, c) << name;
    }
  }
  for (const char c : std::string("!#$%&'()-@^_`{}~0123456789"))
    EXPECT_EQ(fault_of("A" + std::string(1, c) + "B.VOC"), DosNameFault::none) << c;
  for (int c = 0; c < 0x20; ++c)
    EXPECT_EQ(fault_of("A" + std::string(1, static_cast<char>(c)) + "B.VOC"),
              DosNameFault::bad_character)
        << c;
}
