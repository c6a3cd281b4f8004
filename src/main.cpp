// VADIZOZO: edits the settings that VoxAm keeps inside its own image,
// VOXAM.COM, on one 80 x 25 form, and writes them back on S.
#include "console/console.hpp"
#include "console/terminal.hpp"
#include "form/command_loop.hpp"
#include "form/form.hpp"
#include "image/image_file.hpp"
#include "image/settings.hpp"

#include <csignal>

int main(int argc, char **argv) {
  // A file size limit met by the save is a failed write like any other
  // (EFBIG), not the end of the program in the middle of it.
  std::signal(SIGXFSZ, SIG_IGN);
  locate_image(argc, argv);
  load_image();
  decode_settings();
  terminal_start();
  draw_form();
  command_loop();
  _setcursortype(shape_normal);
  clrscr();
  terminal_end();
  return end_run(i == key_save);
}
