#pragma once
// The application object: owner of the station tables and of the Modbus master.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/StationRecords.h"
#include "platform/WinApp.h"

class CModbusMaster;

// Station tables with checked element access: an index outside raises std::invalid_argument.
class StationTableArray {
  public:
    KVRSysConnectionInfo& operator[](std::size_t index) { return tables_[Checked(index)]; }
    const KVRSysConnectionInfo& operator[](std::size_t index) const {
        return tables_[Checked(index)];
    }
    std::size_t size() const { return tables_.size(); }
    bool empty() const { return tables_.empty(); }
    void clear() { tables_.clear(); }
    KVRSysConnectionInfo& emplace_back() { return tables_.emplace_back(); }
    auto begin() { return tables_.begin(); }
    auto end() { return tables_.end(); }
    auto begin() const { return tables_.begin(); }
    auto end() const { return tables_.end(); }

  private:
    std::size_t Checked(std::size_t index) const {
        if (index >= tables_.size()) {
            throw std::invalid_argument("station table index out of range");
        }
        return index;
    }
    std::vector<KVRSysConnectionInfo> tables_;
};

class CVellicorApp : public CWinApp {
  public:
    CVellicorApp();
    ~CVellicorApp() override;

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
};

// The number n of a port name "COMn" read as _wtoi reads it, or 256 when the text does not
// begin with "COM".
int ParseComPortNumber(const std::u16string& text);

// The current application as a CVellicorApp, or null.
CVellicorApp* GetVellicorApp();
