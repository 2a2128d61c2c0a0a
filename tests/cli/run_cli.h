// Running the built quenbrel-cli as its users do, with no display and no Qt platform in its
// environment.
#pragma once

#include <QString>
#include <string>
#include <vector>

namespace quenbrel::test {

struct Outcome {
  int exit = -1;
  std::string out;
  std::string err;
};

// Runs the program in folder; its standard output goes to stdout_file when one is named. A run
// that does not end normally within a minute is a test failure.
Outcome RunCli(const std::vector<std::string>& args, const std::string& folder,
               const QString& stdout_file = QString());

}  // namespace quenbrel::test
