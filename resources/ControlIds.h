#pragma once
// The numbers of the controls the program's code and its tests address. The dialog templates
// (DialogTemplates.cpp) place them; labels nobody addresses keep their bare numbers there.

#include "platform/WinTypes.h"

// Main window (template 102).
constexpr int IDC_ADDRESS = 1000;         // the "Address:" field
constexpr int IDC_PORT_LIST = 1001;       // "串口号："
constexpr int IDC_CHANGE_ADDRESS = 1002;  // "更改地址"
constexpr int IDC_READ_DATA = 1003;       // "读取数据"
constexpr int IDC_STOP_READING = 1004;    // "停止读取"
constexpr int IDC_OPEN_PORT = 1005;       // " 打开"
constexpr int IDC_CLOSE_PORT = 1006;      // "关闭"
constexpr int IDC_HISTORY = 1007;         // the history panel
constexpr int IDC_PRESSURE = 1018;
constexpr int IDC_TEMPERATURE = 1019;
constexpr int IDC_DENSITY = 1020;
constexpr int IDC_P20 = 1021;
constexpr int IDC_CLOCK = 1037;
constexpr int IDC_SEARCH = 1039;     // hidden
constexpr int IDC_STOP = 1040;       // hidden
constexpr int IDC_DATA_LIST = 1041;  // hidden
constexpr int IDC_HIDDEN_LIST = 1042;

// Change-address dialog (template 129).
constexpr int IDC_NEW_ADDRESS = 1043;
constexpr int IDC_OLD_ADDRESS = 1047;
