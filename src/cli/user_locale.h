#pragma once
// The user's locale for stelvar-cli, taken from the environment at every
// start: cheaply where the environment names one locale for everything.

namespace stelvar {

// What setlocale(LC_ALL, "") gives, as far as anything stelvar-cli writes
// depends on it: the decimal separator (LC_NUMERIC) and the language and
// characters of the system's error texts (LC_MESSAGES, LC_CTYPE). Where the
// environment sets only LANG and LC_ALL, only those three categories are
// read, and none for a C locale (C, POSIX, C.UTF-8), which writes as the
// program's own "C" does; under C.UTF-8 every category is a file of its own.
// Any other variable (LANGUAGE, another LC_*) takes the whole setlocale,
// whose rules for them (one bad category leaves all at "C") stay its own.
void SetLocaleFromEnvironment();

}  // namespace stelvar
