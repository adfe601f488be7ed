#include "app/ProgramContext.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "monitor/LogFileSystem.h"
#include "monitor/MeasurementRecord.h"
#include "monitor/ProgramState.h"
#include "protocol/ProtocolContext.h"
#include "serial/EnumerationPlatform.h"
#include "serial/SerialPort.h"

namespace vellicor {
namespace {

const ProgramContext* living = nullptr;

// Puts the given parts in place, each in its layer; `before` gets what each replaced. With
// `only` (the parts first given), only those are put back.
void Install(const ProgramParts& parts, ProgramParts& before, const ProgramParts& only) {
    if (only.protocol != nullptr) {
        before.protocol = InstallProtocolContext(parts.protocol);
    }
    if (only.comm != nullptr) {
        before.comm = CSerialPort::SetCommBackend(parts.comm);
    }
    if (only.enumeration != nullptr) {
        before.enumeration = serial::SetEnumerationPlatformForTesting(parts.enumeration);
    }
    if (only.serialBoxes) {
        before.serialBoxes = serial::SetMessageBoxHookForTesting(parts.serialBoxes);
    }
    if (only.logFiles != nullptr) {
        before.logFiles = SetLogFileSystem(parts.logFiles);
    }
    if (only.trendWindow) {
        before.trendWindow = InstallTrendWindowOpener(parts.trendWindow);
    }
    for (MeasurementListener* listener : parts.measurementListeners) {
        AddMeasurementListener(listener);
    }
}

}  // namespace

ProgramContext::ProgramContext(ProgramParts parts) : parts_(std::move(parts)) {
    if (living != nullptr) {
        std::fprintf(stderr, "vellicor: a second program context while the first lives\n");
        std::abort();
    }
    living = this;
    // The listeners already told of the record's rows stay; the rest starts afresh.
    const std::vector<MeasurementListener*> listening = MeasurementRecord.listeners;
    ResetProgramState();
    for (MeasurementListener* listener : listening) {
        AddMeasurementListener(listener);
    }
    Install(parts_, previous_, parts_);
}

ProgramContext::~ProgramContext() {
    // The listeners go with the records.
    ResetProgramState();
    ProgramParts replaced;
    Install(previous_, replaced, parts_);
    living = nullptr;
}

}  // namespace vellicor
