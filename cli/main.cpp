// The entry of quenbrel-cli. The arguments reach the commands as the bytes they are, since file
// names need no decoding, and no application object is made: no command needs one.
//
// On Windows the arguments come as UTF-16 (wmain) and reach the commands as UTF-8, the text of
// every path in the program; the output is UTF-8 too, for the console (SetConsoleOutputCP) as
// for a pipe or a file, with the Linux build's bytes: "\n" ends a line, not "\r\n".
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  ::SetConsoleOutputCP(CP_UTF8);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), size, nullptr, nullptr);
    arg.resize(arg.size() - 1);  // the terminating NUL
    args.push_back(std::move(arg));
  }
  return quenbrel::cli::Run(args, std::cout, std::cerr);
}
#else
int main(int argc, char** argv) {
  return quenbrel::cli::Run({argv + 1, argv + argc}, std::cout, std::cerr);
}
#endif
