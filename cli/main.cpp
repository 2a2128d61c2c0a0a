// The entry of quenbrel-cli: a Qt application without a window, then one command line.
#include <QGuiApplication>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"

int main(int argc, char** argv) {
  // Taken before Qt sees them: QGuiApplication removes the arguments it recognises.
  const std::vector<std::string> args(argv + 1, argv + argc);

  // Nothing is ever shown, so a missing display must not matter.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform == nullptr || *platform == '\0') setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qt_argc = 1;
  char* qt_argv[] = {argv[0], nullptr};
  const QGuiApplication app(qt_argc, qt_argv);

  return quenbrel::cli::Run(args, std::cout, std::cerr);
}
