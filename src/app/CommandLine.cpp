/*
 * Parses the start arguments into files, flags and one usage error, and prints the help, version
 * or usage text taken from the manual strings.
 */
#include "app/CommandLine.h"

#include <QDir>

#include <cstdio>

#include "manual/Version.h"
#include "manual/vexlune.h"

namespace vx {

TStartCommand ParseStartArguments(const QStringList& arguments) {
  TStartCommand command;
  bool filesOnly = false;
  for (const QString& arg : arguments) {
    // A lone "-" and every argument after "--" count as file names; empty arguments are dropped.
    if (filesOnly || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
      if (!arg.isEmpty()) command.Files << QDir::current().absoluteFilePath(arg);
    } else if (arg == QLatin1String("--")) {
      filesOnly = true;
    } else if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
      command.Help = true;
    } else if (arg == QLatin1String("--version")) {
      command.Version = true;
    } else if (command.Error.isEmpty()) {
      command.Error =
          QStringLiteral("unknown option \"%1\" (a file whose name starts with \"-\" goes after \"--\")").arg(arg);
    }
  }
  return command;
}

bool PrintInformation(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const TStartCommand command = ParseStartArguments(arguments);
  // Help is checked first, so "--version --help" prints only the help.
  if (command.Help) {
    std::fputs(manual::vexlune_help, stdout);
    return true;
  }
  if (command.Version) {
    std::printf("vexlune %s\n", manual::Version);
    return true;
  }
  return false;
}

int ReportUsageError(const QString& error) {
  std::fprintf(stderr, "vexlune: %s\nusage:\n%sTry 'vexlune --help' for the options.\n",
               error.toLocal8Bit().constData(), manual::vexlune_helpSynopsis);
  return 2;
}

}  // namespace vx
