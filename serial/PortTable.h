#pragma once
// The master's table of serial ports: one KVRSERIAL_PORT_INFO per COM port the program knows,
// each with its own CSerialPort, and the operations that open, resume and suspend those ports.
// The master offers them under its own names (CModbusMaster::StartPort and the rest).

#include <array>
#include <cstdint>
#include <deque>
#include <stdexcept>

#include "serial/SerialPort.h"

// Addresses per port record: one per usable slave address.
constexpr int kPortRecordAddresses = 243;

struct KVRSERIAL_PORT_INFO {
    explicit KVRSERIAL_PORT_INFO(std::uint8_t number) : portNumber(number) {}

    CSerialPort port;
    std::uint8_t portNumber = 0;  // n of COMn; the key a record is found by
    std::array<std::uint8_t, kPortRecordAddresses> addresses{};  // entry 0 mirrors slot 0
    std::uint8_t hasStations = 0;
    // 1 while StopPort holds the thread suspended; StartPort resumes it once, so suspensions
    // never pile up.
    std::uint8_t suspendedByStopPort = 0;
};

// Records never move once appended (a deque grown at its end only): a port's thread and lock
// belong to the record itself.
class KVRPortTable {
  public:
    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    // An index outside the table raises std::invalid_argument.
    KVRSERIAL_PORT_INFO& operator[](std::size_t index) { return records_.at(Checked(index)); }
    const KVRSERIAL_PORT_INFO& operator[](std::size_t index) const {
        return records_.at(Checked(index));
    }
    KVRSERIAL_PORT_INFO& emplace_back(std::uint8_t portNumber) {
        return records_.emplace_back(portNumber);
    }
    // Appends a record for the COM number (a closed port, 243 zero addresses, no stations);
    // returns its index.
    int AppendPortRecord(std::uint8_t portNumber);
    // The record at index; an index outside the table raises std::invalid_argument.
    KVRSERIAL_PORT_INFO& PortRecordAt(int index);
    // 0 when the port is monitored, 1 when not. wasOpen 1 only resumes a suspended thread. The
    // port's messages go to owner.
    int StartPort(CWnd* owner, std::uint8_t portNumber, std::int32_t wasOpen);
    // 0 when the port's monitoring is suspended (the device stays open), 1 when nothing was done.
    int StopPort(std::uint8_t portNumber);

    // Destroys every record's port (ending started threads first, see ~CSerialPort).
    void clear() { records_.clear(); }
    auto begin() { return records_.begin(); }
    auto end() { return records_.end(); }
    auto begin() const { return records_.begin(); }
    auto end() const { return records_.end(); }

  private:
    KVRSERIAL_PORT_INFO* FindRecord(std::uint8_t portNumber);
    std::size_t Checked(std::size_t index) const {
        if (index >= records_.size()) {
            throw std::invalid_argument("port table index out of range");
        }
        return index;
    }
    std::deque<KVRSERIAL_PORT_INFO> records_;
};
