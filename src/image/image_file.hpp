// The image file: reading VOXAM.COM at the start, writing it back on S
// without ever damaging it, and the closing messages.
#pragma once

#include <cstddef>
#include <cstdio>

#include "base/exit_codes.hpp"
#include "image/image_lookup.hpp"  // filename, and where the file is found
#include "image/save.hpp"
#include "image/save_messages.hpp"



// Reads the image into voxam_bin and sets len. A file that cannot be
// opened (or was not found, or is a directory) gives one line per place
// tried with the reason, then the usage text; a file longer than the buffer
// or one that is not a regular file is refused with a message; both on
// standard error: read_image returns the exit code, load_image ends the
// program with it. A refused file is never opened for writing.
int read_image();
void load_image();

// Writes the first len bytes of voxam_bin over the file that was read
// (never over another one put at its place since) and says so on standard
// output. On failure: a message on standard error that tells where the
// file stands, false.
bool save_image(bool say_saved = true);


inline namespace vz {
// Called after a save that did not write the edits while the file is still
// there to take them (changed since the start, in use, failed), to show on
// standard error how the edits can be applied anew; or null.
extern void (*refused_save_hook)();
// Text that follows the file's name in the closing line after S (the
// edits that could not be stored); or null.
extern const char *(*closing_note_hook)();
}  // namespace vz

// The ending after the loop: on S encode and save, then the closing line.
// Returns the exit code.
int end_run(bool save);
