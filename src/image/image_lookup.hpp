// Finding VOXAM.COM: the path given on the command line, or the file beside
// the program, else in the current directory.
#pragma once

#include <cstddef>

inline constexpr std::size_t filename_size = 256;  // 255 characters + 0

inline namespace vz {  // link names apart from the libraries' (settings.hpp)
// The image path, set once at the start and used for every open.
extern char filename[filename_size];
}  // namespace vz

// The image path for a program at `own_path`: its directory (up to the last
// '/' or '\\') followed by VOXAM.COM. False, and `out` left empty, when the
// result would not fit `filename`; a cut path could name another file.
bool image_path_beside(const char *own_path, char (&out)[filename_size]);

// Sets `filename` to `arg`, or, without one, to VOXAM.COM in the program's
// own directory or else in the current one, each also in another letter
// case (voxam.com). Where none is found, `filename` stays empty and the
// places tried are kept for the message. A path that does not fit is
// refused: message, exit code 1.
void locate_image(const char *arg, const char *argv0);

// `filename` as an absolute path (links not resolved), for showing which
// file is edited; inside a disk image, IMAGE::PATH.
const char *edited_path();

inline namespace vz {
// The place of the file inside a disk image (IMAGE::PATH), set where one
// is in use; null for a plain file.
extern const char *(*place_in_disk_image)();
}  // namespace vz

// Whether a path was named on the command line (even an empty one).
bool image_path_given();

// On standard error, each name the lookup tried with its reason; a path
// named on the command line (or found) with `err`.
void report_names_tried(int err);
