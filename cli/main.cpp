// The entry of quenbrel-cli. The arguments reach the commands as the bytes they are, since file
// names need no decoding, and no application object is made: no command needs one.
#include <iostream>

#include "cli/cli.h"

int main(int argc, char** argv) {
  return quenbrel::cli::Run({argv + 1, argv + argc}, std::cout, std::cerr);
}
