// The entry of quenbrel-cli: a Qt application without a window, then one command line.
//
// QCoreApplication, not QGuiApplication: the working bitmap reads and writes BMP files through
// QImage, which needs no platform plugin, so no display (or lack of one) can get in the way and
// no plugin prints its warnings into the tool's output.
#include <QCoreApplication>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"

int main(int argc, char** argv) {
  // Taken before Qt sees them, and Qt sees none: it would act on options such as -platform.
  const std::vector<std::string> args(argv + 1, argv + argc);
  int qt_argc = 1;
  char* qt_argv[] = {argv[0], nullptr};
  const QCoreApplication app(qt_argc, qt_argv);

  return quenbrel::cli::Run(args, std::cout, std::cerr);
}
