/*
 * Hands the command line to plotrastMain and returns its exit status.
 */
#include "cli/main.h"

int main(int argc, char** argv) {
  return plotrastMain(argc, argv);
}
