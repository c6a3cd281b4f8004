// Code page 437, the character set of the screen data, and Unicode.
#pragma once

// The character that shows byte b; byte 0 shows as a blank.
char32_t cp437_to_unicode(unsigned char b);

// The byte for a typed character, or -1 where code page 437 has none.
int cp437_from_unicode(char32_t c);
