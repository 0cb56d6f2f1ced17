#pragma once
// The program's own shared libraries (the pictures', the reference
// systems'), opened only by the runs that need them, so that every other run
// starts like a small C++ program.

#include <string>
#include <vector>

namespace stelvar {

// Where a library of the program's own is looked for, given the program's
// own file (its real path, links resolved): beside it (the build folder),
// then in the folder the install puts it in, relative to the installed
// program. Never the current folder, PATH or the environment: the program
// loads code from its own installation only.
std::vector<std::string> PrivateLibraryPlaces(const std::string& program, const std::string& file);

// The library `file` opened from its places, kept for the process (null
// with the reason in `error`: the places tried, or the loader's own words).
void* OpenPrivateLibrary(const std::string& file, std::string& error);

}  // namespace stelvar
