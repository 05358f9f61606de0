// The process entry: everything happens in the shell's start function.
#include "shell/startup.hpp"

int main() { return zelvon::shell::run(); }
