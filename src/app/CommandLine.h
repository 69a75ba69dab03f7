// The program's command line: the files to add at start, --help and
// --version (texts made from the manual page at build time).
#pragma once

#include <QString>
#include <QStringList>

namespace vx {

struct TStartCommand {
  bool Help = false;
  bool Version = false;
  QStringList Files;  // absolute, in the order given; not checked for existence
  QString Error;      // a usage error, for a person to read
};

// Reads the arguments after the program name. "--" ends the options; any
// other argument that starts with "-" and is not ours is an error (the
// window system's own options are taken out by QApplication before this
// sees them). Relative file names are made absolute from the current folder
// so that they keep their meaning in another process.
TStartCommand ParseStartArguments(const QStringList& arguments);

// Handles --help and --version, which need no window system: prints the
// text and returns true (the program then ends with 0). Any other command
// line returns false.
bool PrintInformation(int argc, char** argv);

// The usage error on stderr; the exit code 2.
int ReportUsageError(const QString& error);

}  // namespace vx
