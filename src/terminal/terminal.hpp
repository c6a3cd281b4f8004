// The real terminal behind the console, through ncursesw.
#pragma once

// Takes over the controlling terminal (/dev/tty, whatever the standard
// streams are) and attaches it to the console. No controlling terminal, one
// under 80 x 25, or one that cannot be driven: message on standard error,
// exit code 3, nothing drawn.
void terminal_start();

// Gives the terminal back: normal mode, cursor visible, main screen, which
// is left blank with the cursor at its top left for the closing lines.
// Safe to call any number of times; also runs at exit. Run in the
// background, it leaves the terminal as the shell that has it set it.
void terminal_end();

// After the save: the signals held since the start act now. One that came
// during the save ends the program by itself, the terminal given back.
void terminal_release_signals();
