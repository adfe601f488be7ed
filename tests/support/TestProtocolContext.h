#pragma once
// A protocol context for tests of the protocol layer alone: a master pointer and station tables
// that the test sets up, installed while the object lives.

#include "protocol/ProtocolContext.h"
#include "protocol/StationRecords.h"

namespace vellicor::testing {

class TestProtocolContext : public ProtocolContext {
  public:
    TestProtocolContext() { InstallProtocolContext(this); }
    ~TestProtocolContext() override { UninstallProtocolContext(this); }
    TestProtocolContext(const TestProtocolContext&) = delete;
    TestProtocolContext& operator=(const TestProtocolContext&) = delete;

    CModbusMaster* Master() override { return master; }
    StationTableArray& StationTables() override { return stationTables; }

    CModbusMaster* master = nullptr;
    StationTableArray stationTables;
};

}  // namespace vellicor::testing
