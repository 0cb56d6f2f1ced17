#include "cli/user_locale.h"

#include <clocale>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace stelvar {

namespace {

bool IsSet(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// True when the environment names the locale by LC_ALL or LANG alone.
bool OneLocaleForAll() {
  if (IsSet("LANGUAGE")) return false;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    if (!variable.starts_with("LC_") || variable.starts_with("LC_ALL=")) continue;
    if (variable.find('=') + 1 < variable.size()) return false;  // set and not empty
  }
  return true;
}

bool NamesCLocale(std::string_view name) { return name == "C" || name == "POSIX" || name.starts_with("C."); }

}  // namespace

void SetLocaleFromEnvironment() {
  if (!OneLocaleForAll()) {
    std::setlocale(LC_ALL, "");
    return;
  }
  const char* name = IsSet("LC_ALL") ? std::getenv("LC_ALL") : IsSet("LANG") ? std::getenv("LANG") : "C";
  if (NamesCLocale(name)) return;
  // One name for the three: all of them are read, or, for a name that is no
  // locale, none, as with LC_ALL.
  for (const int category : {LC_CTYPE, LC_MESSAGES, LC_NUMERIC}) std::setlocale(category, "");
}

}  // namespace stelvar
