#include <clocale>
#include <cstring>
#include <iostream>

#include "cli/cli.h"

int main(int argc, char** argv) {
  // The user's locale decides the decimal separator of the numbers shown;
  // the C library's own number conversions are put back to "C" so that
  // nothing below reads or writes a file number with the user's separator.
  std::setlocale(LC_ALL, "");
  char separator = '.';
  if (const std::lconv* conventions = std::localeconv();
      conventions != nullptr && conventions->decimal_point != nullptr &&
      std::strlen(conventions->decimal_point) == 1) {
    separator = conventions->decimal_point[0];
  }
  std::setlocale(LC_NUMERIC, "C");
  return stelvar::RunCli(argc, argv, std::cout, std::cerr, separator);
}
