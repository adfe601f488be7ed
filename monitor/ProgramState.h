#pragma once
// The program-wide records of the monitoring, in one place: the line state, the transaction
// engine, the address change, the communication log and the measurement record. Window thread only.

// Puts every one of them back to its start value, as at program start.
void ResetProgramState();
