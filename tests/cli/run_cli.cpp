/*
 * Starts the built program named by QUENBREL_CLI as a child process with the given arguments and
 * working folder. Its environment is the system one minus the display and Qt platform variables.
 * It collects the exit code, stdout and stderr. A run that crashes or outlasts 60000 ms adds a
 * gtest failure and returns the default Outcome: exit -1 and empty text. With stdout_file set, out
 * stays empty.
 */
#include "tests/cli/run_cli.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

namespace quenbrel::test {

Outcome RunCli(const std::vector<std::string>& args, const std::string& folder,
               const QString& stdout_file) {
  QProcess process;
  process.setProgram(QStringLiteral(QUENBREL_CLI));
  QStringList arguments;
  for (const std::string& arg : args) arguments << QString::fromStdString(arg);
  process.setArguments(arguments);
  process.setWorkingDirectory(QString::fromStdString(folder));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(name);
  process.setProcessEnvironment(env);
  if (!stdout_file.isEmpty()) process.setStandardOutputFile(stdout_file);
  process.start();
  Outcome outcome;
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
    ADD_FAILURE() << "quenbrel-cli did not finish normally: "
                  << process.errorString().toStdString();
    return outcome;
  }
  outcome.exit = process.exitCode();
  outcome.out = process.readAllStandardOutput().toStdString();
  outcome.err = process.readAllStandardError().toStdString();
  return outcome;
}

}  // namespace quenbrel::test
