#pragma once
// Numbers of the program's resources. Controls are known by their numbers (1000 to 1048).

#include "platform/WinTypes.h"

namespace resources {

constexpr UINT IDD_ABOUTBOX = 100;
constexpr UINT IDS_ABOUTBOX = 101;
constexpr UINT IDD_VELLICOR_DIALOG = 102;
constexpr UINT IDR_MAINFRAME = 128;
constexpr UINT IDD_CHGADDRESS = 129;
constexpr UINT IDB_BANNER = 135;

}  // namespace resources
