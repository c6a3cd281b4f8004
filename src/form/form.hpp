// The configuration form: the frame, the labels and one renderer per value.
#pragma once

#include <cstdint>

#include "form/renderers.hpp"

// Clears the screen, draws the whole form with every current value, leaves
// the intensity high and the cursor hidden.
void draw_form();

// The title's notice: the file being edited, in code page 437, shortened
// at the left to its 47 characters. Until it is set (and after null), the
// title says what the program does. A warning (ASCII, at most 20
// characters: a file that does not look like an image) goes first, and
// the path is shortened to the rest.
void set_title_notice(const char *path, const char *warning = nullptr);
