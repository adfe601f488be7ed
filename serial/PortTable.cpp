/*
 * Keeps a record per COM port and takes its port through opening, suspension and resumption.
 * StartPort finds or appends the record, opens the port, and then resumes the thread it has or
 * starts one; StopPort only closes that thread's gate. The record's suspendedByStopPort flag ties
 * the two together: StopPort adds at most one suspension, and StartPort gives it back.
 */
#include "serial/PortTable.h"

namespace {

// Takes back StopPort's suspension, if it holds one; a running thread is not affected.
void ResumeMonitoring(KVRSERIAL_PORT_INFO& record) {
    if (record.suspendedByStopPort != 0) {
        record.port.ResumeThread();
        record.suspendedByStopPort = 0;
    }
}

}  // namespace

KVRSERIAL_PORT_INFO* KVRPortTable::FindRecord(std::uint8_t portNumber) {
    for (KVRSERIAL_PORT_INFO& record : records_) {
        if (record.portNumber == portNumber) {
            return &record;
        }
    }
    return nullptr;
}

// Does not look for an existing record; FindRecord would only ever return the first of two.
int KVRPortTable::AppendPortRecord(std::uint8_t portNumber) {
    records_.emplace_back(portNumber);
    return static_cast<int>(records_.size()) - 1;
}

KVRSERIAL_PORT_INFO& KVRPortTable::PortRecordAt(int index) {
    if (index < 0) {
        throw std::invalid_argument("port table index out of range");
    }
    return (*this)[static_cast<std::size_t>(index)];
}

int KVRPortTable::StartPort(CWnd* owner, std::uint8_t portNumber, std::int32_t wasOpen) {
    if (portNumber == 0) {
        return 1;
    }
    KVRSERIAL_PORT_INFO* record = FindRecord(portNumber);
    if (record == nullptr) {
        // A port new to the table is opened even when wasOpen is 1.
        record = &PortRecordAt(AppendPortRecord(portNumber));
    } else if (wasOpen == 1) {
        if (!record->port.thread) {
            return 1;
        }
        ResumeMonitoring(*record);
        return 0;
    }
    // With a thread this only resumes it, unless the device was lost: then it is opened afresh.
    if (record->port.Open(owner, portNumber) != 1) {
        // After a failed opening the record stays in the table and a suspension stays in force, so
        // a later call can try again.
        return 1;
    }
    if (record->port.thread) {
        ResumeMonitoring(*record);
        return 0;
    }
    return record->port.StartMonitorThread() ? 0 : 1;
}

int KVRPortTable::StopPort(std::uint8_t portNumber) {
    KVRSERIAL_PORT_INFO* record = FindRecord(portNumber);
    if (record == nullptr || !record->port.thread) {
        return 1;
    }
    if (record->suspendedByStopPort == 0) {
        record->port.SuspendThread();
        record->suspendedByStopPort = 1;
    }
    return 0;
}
