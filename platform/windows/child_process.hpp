#pragma once
// Hidden child processes: the program found on the search path, its arguments quoted by
// the standard command-line rules, no console window.
#include <string>
#include <string_view>
#include <vector>

#include "zelvon/platform/system.hpp"

namespace zelvon::windows_desktop {

// One argument as CommandLineToArgvW and the C runtime read it back.
std::wstring quote_argument(std::wstring_view arg);

// `wait`: capture standard output and error and wait for the end; otherwise start it with
// nothing inherited and close its handles at once (the output is then empty).
platform::Result<platform::ChildOutput> run_child(std::string_view program, const std::vector<std::string>& args,
                                                  bool wait);

}  // namespace zelvon::windows_desktop
