#include <csignal>
#include <clocale>
#include <cstring>
#include <iostream>
#include <unistd.h>

#include "cli/cli.h"
#include "cli/standard_output.h"
#include "cli/user_locale.h"

int main(int argc, char** argv) {
  stelvar::GuardStandardDescriptors();
  // A file size limit (ulimit -f) makes a write fail with EFBIG, reported
  // with its "Chyba" line, instead of ending the program half way.
  std::signal(SIGXFSZ, SIG_IGN);
  // The user's locale decides the decimal separator of the numbers shown,
  // and the language of the system's error texts. The C library's own number
  // conversions are put back to "C" so that nothing below reads or writes a
  // file number with the user's separator.
  stelvar::SetLocaleFromEnvironment();
  char separator = '.';
  if (const std::lconv* conventions = std::localeconv();
      conventions != nullptr && conventions->decimal_point != nullptr && std::strlen(conventions->decimal_point) == 1) {
    separator = conventions->decimal_point[0];
  }
  std::setlocale(LC_NUMERIC, "C");
  // Standard output through a buffer that remembers a failed write: exit 0
  // only when the protocol or the JSON arrived.
  stelvar::DescriptorOutput output(STDOUT_FILENO);
  std::streambuf* const previous = std::cout.rdbuf(&output);
  int status = stelvar::RunCli(argc, argv, std::cout, std::cerr, separator);
  status = stelvar::FinishStandardOutput(output, status, std::cerr);
  std::cout.rdbuf(previous);
  return status;
}
