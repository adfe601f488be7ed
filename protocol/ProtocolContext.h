#pragma once
// What the protocol layer works on but does not own: the program's one master and the station
// tables. The program's context (app/ProgramContext.h) installs the application object at
// start-up; tests of the protocol layer install a small context of their own. Window thread
// only.

#include "protocol/StationRecords.h"

class CModbusMaster;

class ProtocolContext {
  public:
    virtual ~ProtocolContext() = default;
    // Null while the program has no master: every request is then refused.
    virtual CModbusMaster* Master() = 0;
    virtual StationTableArray& StationTables() = 0;
};

// The installed context, or null.
ProtocolContext* CurrentProtocolContext();
// Installs (or, with null, removes) the program-wide context; returns the one installed before.
ProtocolContext* InstallProtocolContext(ProtocolContext* context);
// Removes the context only if it is still the installed one.
void UninstallProtocolContext(ProtocolContext* context);

// The installed context's master, or null.
CModbusMaster* CurrentMaster();
