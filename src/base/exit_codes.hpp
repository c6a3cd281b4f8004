// The program's exit codes, shared by the image file and the terminal.
#pragma once

inline constexpr int exit_ok = 0;
inline constexpr int exit_no_image = 1;     // not found, not readable, or refused
inline constexpr int exit_save_failed = 2;  // the save failed or was refused
inline constexpr int exit_no_terminal = 3;  // no terminal the form can be shown on
