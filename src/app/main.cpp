// Start-up of the desktop program: the application titled "Quorvan", its
// windows created hidden behind the main window, then the event loop. Without
// a display it ends before Qt starts, with a line saying what to do instead;
// --version is answered before either, so it needs no display.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "app/application.h"
#include "app/display_check.h"
#include "app/quorvan.h"
#include "app/windows.h"

int main(int argc, char* argv[]) {
  // A file size limit (ulimit -f) makes a save fail with its message instead
  // of ending the program with the window's work in it.
  std::signal(SIGXFSZ, SIG_IGN);
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--version") {
      std::printf("stelvar %s\n", STELVAR_VERSION);
      return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
    }
  }
#ifdef __unix__
  const std::span<const char* const> arguments(argv + (argc > 0 ? 1 : 0), argc > 0 ? argc - 1 : 0);
  if (!stelvar::DisplayAvailable([](const char* name) { return std::getenv(name); }, arguments)) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(stelvar::kNoDisplayMessage.size()),
                 stelvar::kNoDisplayMessage.data());
    return 1;
  }
#endif
  stelvar::StelvarApplication application(argc, argv);
  stelvar::StelvarWindows windows;
  windows.Quorvan().show();
  return stelvar::StelvarApplication::exec();
}
