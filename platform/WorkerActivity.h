#pragma once
// Bookkeeping of background work for the headless backend's virtual clock: the clock moves only
// when no worker thread has work in hand and every cross-thread message has been served, so a
// test sees each byte handled at its exact virtual time. Real backends ignore it. NoteWorkEnds
// wakes the clock's wait, as does every new cross-thread message.
//
// A worker calls NoteWorkBegins() when it is woken with something to do (usually on behalf of
// the thread that wakes it, before the wake-up) and NoteWorkEnds() when it goes back to waiting
// with nothing pending. Calls balance.

namespace platform {

void NoteWorkBegins();
void NoteWorkEnds();

// Number of workers with work in hand (for the headless backend).
int BusyWorkers();

}  // namespace platform
