#pragma once
// The application object: owner of the station tables and of the Modbus master.

#include <cstdint>
#include <string>

#include "app/OperatorSettings.h"
#include "platform/WinApp.h"
#include "protocol/ProtocolContext.h"
#include "protocol/StationRecords.h"

// The protocol layer's context (put in place by the program's context, app/ProgramContext.h):
// the transmitter requests and the line state reach its station tables and its master.
class CVellicorApp : public CWinApp, public ProtocolContext {
  public:
    CModbusMaster* Master() override { return master; }
    StationTableArray& StationTables() override { return stationTables; }

    // Creates the master and the station tables, then runs the main window until it closes.
    // Always FALSE: the program ends when it returns.
    BOOL InitInstance() override;

    // Fills the station tables and the master's port table from the enumerated serial ports.
    // Errors of the enumeration reach the caller with their message text.
    void BuildStationTables();
    // 0 when the port behind table `index` is open and monitored, 1 otherwise.
    int OpenPortByIndex(std::uint8_t index);
    // 0 when the port's monitoring has been suspended, 1 otherwise.
    int ClosePortByIndex(std::uint8_t index);

    StationTableArray stationTables;
    // Created by InitInstance and never destroyed: port threads may still use their records
    // while the process ends.
    CModbusMaster* master = nullptr;

    // The operator's choices the main window starts with: those of the command line, else the
    // remembered ones of `settings`, which keeps what the operator chooses (the program gives it
    // the user's settings file; left empty, as in tests, nothing is remembered).
    vellicor::OperatorChoices commandLineChoices;
    vellicor::OperatorSettingsFile settings;
};

// The number n of a port name "COMn" read as _wtoi reads it, or 256 when the text does not
// begin with "COM".
int ParseComPortNumber(const std::u16string& text);

// The current application as a CVellicorApp, or null.
CVellicorApp* GetVellicorApp();
