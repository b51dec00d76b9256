#include "main.h"

#include <cstdio>
#include <cstdlib>

// Stub: filled in by the command-line work.
const char* const help_message = "";
void error(const std::string& message) {
  std::fprintf(stderr, "plotrast: error: %s\n", message.c_str());
  std::exit(1);
}
int plotrastMain(int, char**) { return 0; }
