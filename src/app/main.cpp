// Start-up of the desktop program: the application titled "Quorvan", its
// windows created hidden behind the main window, then the event loop.

#include "app/application.h"
#include "app/quorvan.h"
#include "app/windows.h"

int main(int argc, char* argv[]) {
  stelvar::StelvarApplication application(argc, argv);
  stelvar::StelvarWindows windows;
  windows.Quorvan().show();
  return stelvar::StelvarApplication::exec();
}
