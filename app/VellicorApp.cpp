#include "app/VellicorApp.h"

// First cut: the application object and its accessor. Start-up, the station tables and port
// opening are filled in by the application shell.

CVellicorApp::CVellicorApp() = default;
CVellicorApp::~CVellicorApp() = default;

BOOL CVellicorApp::InitInstance() { return FALSE; }

void CVellicorApp::BuildStationTables() {}
int CVellicorApp::OpenPortByIndex(std::uint8_t) { return 1; }
int CVellicorApp::ClosePortByIndex(std::uint8_t) { return 1; }

int ParseComPortNumber(const std::u16string&) { return 256; }

CVellicorApp* GetVellicorApp() { return dynamic_cast<CVellicorApp*>(AfxGetApp()); }
