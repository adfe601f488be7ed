/*
 * Assigns a fresh value to each monitoring record; measurement listeners and rows still waiting
 * for the file are dropped, not carried over.
 */
#include "monitor/ProgramState.h"

#include "monitor/AddressChange.h"
#include "monitor/CommLog.h"
#include "monitor/EngineState.h"
#include "monitor/MeasurementRecord.h"
#include "protocol/LineState.h"

void ResetProgramState() {
    LineState = LINE_IDLE;
    Engine = EngineState{};
    AddrChange = AddressChangeState{};
    CommLogRecord = CommLogState{};
    MeasurementRecord = MeasurementRecordState{};
}
