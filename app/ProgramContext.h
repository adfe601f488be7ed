#pragma once
// What the program's layers are given instead of finding it for themselves: the application
// object as the protocol layer's context, the serial devices, the port enumeration and the
// serial layer's boxes, the record files' file system, the trend item of the system menu and
// the listeners of the measurement record. The program builds one at start-up (app/main.cpp);
// a test builds one per case with what it needs. A part left empty stays as it is in its layer:
// the machine's own (no master, the system's ports and boxes, the machine's files, no trend
// item), or the stand-in a test of that layer has put there itself (serial/testing/).
//
// While the context lives, every layer uses its parts; it puts the program-wide records of the
// monitoring at their start values when it is built (the measurement record's listeners
// registered before stay) and again when it goes (every listener with them), and gives each
// layer back what the context replaced. One context lives at a time: building a second one
// while the first lives is a programming error and ends the program. The window backend is not
// a part: it is installed by what runs the window loop (the backend's entry point, a headless
// Session). Window thread only.

#include <vector>

#include "app/TrendMenu.h"
#include "serial/SerialMessageBox.h"

class LogFileSystem;
class MeasurementListener;
class ProtocolContext;

namespace serial {
class CommBackend;
class EnumerationPlatform;
}  // namespace serial

namespace vellicor {

struct ProgramParts {
    // The master and the station tables: the application object.
    ProtocolContext* protocol = nullptr;
    // Makes the devices and events of the ports opened.
    serial::CommBackend* comm = nullptr;
    serial::EnumerationPlatform* enumeration = nullptr;
    // Receives the serial layer's boxes instead of the window backend.
    serial::MessageBoxHook serialBoxes{};
    LogFileSystem* logFiles = nullptr;
    // Opens the trend window; empty: the system menu has no trend item.
    TrendWindowOpener trendWindow{};
    // Told of every row of the measurement record, in this order.
    std::vector<MeasurementListener*> measurementListeners{};
};

class ProgramContext {
  public:
    explicit ProgramContext(ProgramParts parts = {});
    ~ProgramContext();
    ProgramContext(const ProgramContext&) = delete;
    ProgramContext& operator=(const ProgramContext&) = delete;

    const ProgramParts& Parts() const { return parts_; }

  private:
    ProgramParts parts_;
    ProgramParts previous_;
};

}  // namespace vellicor
