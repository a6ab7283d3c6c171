// vuvaravozid.exe MAC ADDRESS PASSWORD: leaves tmp/ADDRESS.name.txt.
#include <string>
#include <vector>

#include "companion/companion.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return vantrel::companion::run_companion(args);
}
