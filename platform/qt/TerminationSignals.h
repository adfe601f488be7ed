#pragma once
// SIGTERM, SIGINT and SIGHUP end the program as if its window were closed: the handler only
// writes to a pipe that every Qt loop watches, and the loop then runs the reaction.

#include <functional>

class QObject;

namespace platform::qt {

// Installs the handlers; `react` runs on the UI thread, once per signal, while `context` lives.
// False when the pipe or a handler could not be set up (the signals then keep their default).
bool WatchTerminationSignals(QObject* context, const std::function<void()>& react);

}  // namespace platform::qt
