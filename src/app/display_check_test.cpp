/*
 * Runs the display check over a table of environments and arguments, with a map standing for the
 * environment so that the machine's own variables cannot change the result.
 */
#include "app/display_check.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace stelvar {
namespace {

TEST(DisplayAvailable, Table) {
  // Unset and empty variables have rows of their own, and a bare "platform" without dashes must
  // not count as the option.
  const struct {
    std::map<std::string, std::string> environment;
    std::vector<const char*> arguments;
    bool available;
  } cases[] = {
      {{}, {}, false},
      {{{"HOME", "/home/user"}, {"TERM", "xterm"}}, {}, false},
      {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}, {}, false},
      {{}, {"-style", "fusion", "platform"}, false},
      {{{"DISPLAY", ":0"}}, {}, true},
      {{{"DISPLAY", "localhost:10.0"}}, {}, true},
      {{{"WAYLAND_DISPLAY", "wayland-0"}}, {}, true},
      {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "wayland-0"}}, {}, true},
      {{{"QT_QPA_PLATFORM", "offscreen"}}, {}, true},
      {{}, {"-platform", "offscreen"}, true},
      {{}, {"--platform", "vnc"}, true},
  };
  for (const auto& c : cases) {
    // A missing name gives nullptr and an empty value gives "", so both forms of unset reach the
    // check. The pointer stays valid because c refers to the table row itself.
    const auto lookup = [&](const char* name) -> const char* {
      const auto found = c.environment.find(name);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    };
    // The rows have no names, so a failure prints the row's variables and arguments to tell which
    // one it was.
    std::string listed;
    for (const auto& [name, value] : c.environment) listed += name + "='" + value + "' ";
    for (const char* argument : c.arguments) listed += std::string(argument) + " ";
    EXPECT_EQ(DisplayAvailable(lookup, c.arguments), c.available) << listed;
  }
}

}  // namespace
}  // namespace stelvar
