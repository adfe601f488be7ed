#pragma once
// The operator script of end-to-end runs and benchmarks, read from the environment; without
// either variable the program starts no extra thread:
//   VELLICOR_START_COMMANDS=a,b,... once the main window is shown and its loop runs, acts on
//                                   it in order as the operator would: "id" clicks a button,
//                                   "id=text" types the text into an edit control (a disabled
//                                   or hidden control is skipped with a note on standard
//                                   error), e.g. 1000=1,1005,1003 opens the chosen port and
//                                   starts reading slave 1; on a drop-down list "id=text"
//                                   picks the entry with that text, e.g. 1001=COM5
//   VELLICOR_ANNOUNCE_SHOWN=1       then prints "vellicor: main window shown" on standard output

#include <string>
#include <vector>

namespace vellicor {

struct StartAction {
    int id = 0;
    bool type = false;  // type `text` instead of clicking
    std::u16string text;
};

// "1001=COM5,1005": one action per non-empty item, in order.
std::vector<StartAction> ParseStartActions(const std::string& list);

// Reads both variables and, when either asks for something or `first` holds commands (the
// command line's, carried out before those of VELLICOR_START_COMMANDS), starts the thread that
// waits for the main window and acts on it. The thread ends with the process.
void StartOperatorScript(const std::string& first = {});

}  // namespace vellicor
