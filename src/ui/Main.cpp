// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QStringList>

#include <string>

#include "ActivityFilter.h"
#include "Program.h"
#include "SignalQuit.h"
#include "frame/MainFrame.h"

namespace {

// The program's command line as one text: "[directory] [settings file]".
std::string CommandLine(const QStringList& arguments) {
  // Leaving out the first argument drops the program's own name, so a start without arguments
  // gives an empty text.
  QByteArray line = arguments.mid(1).join(' ').toLocal8Bit();
  return std::string(line.constData(), static_cast<std::size_t>(line.size()));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationVersion(QStringLiteral(TESSEL_VERSION));
  tessel::ui::Program program;
  if (!program.Start(CommandLine(QApplication::arguments()))) return 1;
  // The frame and the application object are asked for only once Start has succeeded.
  tessel::ui::SignalQuit quitOnSignal(program.Frame());
  tessel::ui::ActivityFilter activity(program.App());
  // Installed on the application object, the filter sees events before their receivers do,
  // whichever window they go to.
  application.installEventFilter(&activity);
  int status = QApplication::exec();
  // Taken off before Stop, so no event is reported during the shutdown.
  application.removeEventFilter(&activity);
  program.Stop();
  return status;
}
