#pragma once
// The machine's serial ports as SSerInfo records. The system's version picks one of four
// methods (the registry's list of serial devices, the names COM1 to COM16, the device-interface
// database, or the older registry tree of enumerated devices); then every record is completed
// by the same normalisation.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

struct SSerInfo {
    std::u16string devicePath;    // may be empty
    std::u16string portName;      // such as COM3; may be empty
    std::u16string friendlyName;  // the station tables take the COM number from here
    std::int32_t isUsb = 0;
    std::u16string portDescription;
};

// A failed enumeration, with the message text.
class SerialEnumerationError : public std::runtime_error {
  public:
    explicit SerialEnumerationError(const std::u16string& message);
    const std::u16string& Message() const { return message_; }

  private:
    std::u16string message_;
};

// Empties the list, fills it and normalises it. Raises SerialEnumerationError; records found
// before the failure stay in the list. The registry method's two notices are message boxes.
void EnumerateSerialPorts(std::vector<SSerInfo>& list);

// The methods, over the current enumeration platform (serial/EnumerationPlatform.h).
void EnumPortsByNumber(std::vector<SSerInfo>& list);
void EnumPortsFromSerialComm(std::vector<SSerInfo>& list);
void EnumPortsFromDeviceInterfaces(std::vector<SSerInfo>& list);
void EnumPortsFromEnumTree(std::vector<SSerInfo>& list);
