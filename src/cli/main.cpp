// VADIZOZO: edits the settings that VoxAm keeps inside its own image,
// VOXAM.COM, on one 80 x 25 form, and writes them back on S.
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "cli/command_line.hpp"
#include "console/console.hpp"
#include "terminal/terminal.hpp"
#include "base/exit_codes.hpp"
#include "form/command_loop.hpp"
#include "form/form.hpp"
#include "image/disk_image.hpp"
#include "image/image_file.hpp"
#include "image/save.hpp"
#include "image/settings.hpp"
#include "cli/script.hpp"

namespace {

// What was written to standard output must have arrived there: a full
// disk or a closed pipe is said, never passed over with exit code 0.
int flushed(int code) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return code;
  std::fprintf(stderr, "VADIZOZO: Schreibfehler: %s\n", std::strerror(errno ? errno : EIO));
  return exit_no_image;
}

// What the command line asks for besides the form; -1 for the form itself.
int other_mode(const CommandLine &cl, const char *argv0) {
  switch (cl.mode) {
    case RunMode::help: print_help(stdout); return flushed(exit_ok);
    case RunMode::version: print_version(); return flushed(exit_ok);
    case RunMode::error:
      std::fprintf(stderr, "VADIZOZO: %s\n", cl.error);
      print_short_usage(stderr);
      return exit_no_image;
    case RunMode::print: return flushed(run_print(cl, argv0));
    case RunMode::set: return run_set(cl, argv0);
    default: return -1;
  }
}

}  // namespace

int main(int argc, char **argv) {
  // The system's messages (strerror) in the user's language and in the
  // character set of the user's locale (LC_CTYPE), from the first message
  // on; numbers stay with the decimal point, so LC_NUMERIC stays "C". The
  // form and --print write UTF-8 of their own, whatever the locale.
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  // A file size limit met by the save is a failed write like any other
  // (EFBIG), not the end of the program in the middle of it.
  std::signal(SIGXFSZ, SIG_IGN);
  const CommandLine cl = parse_command_line(argc, argv);
  if (cl.wait_ms >= 0) save_wait_ms = cl.wait_ms;  // the form's save and --set alike
  use_disk(cl.disk, cl.partition);
  const char *argv0 = argc > 0 ? argv[0] : nullptr;
  if (int code = other_mode(cl, argv0); code >= 0) return code;
  locate_image(cl.path, argv0);
  refused_save_hook = print_way_back_of_form;
  closing_note_hook = unstored_edits_note;
  load_image();
  decode_settings();
  keep_start_settings();
  const bool an_image = image_look() == ImageLook::image;
  set_title_notice(edited_path(), an_image ? nullptr : "Keine VoxAm-Datei? ");
  terminal_start();
  draw_form();
  command_loop();
  _setcursortype(shape_normal);
  clrscr();
  terminal_end();
  const int code = end_run(i == key_save);
  terminal_release_signals();
  return code;
}
