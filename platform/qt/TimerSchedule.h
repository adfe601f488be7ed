#pragma once
// The window thread's timers, served by one Qt timer. A coalescable timer (the clock) may move
// by its tolerance, 5 % of its period, to come in the pass of a precise one (the engine's):
// when a precise timer fires and a coalescable one is due within its tolerance, that fires in
// the same pass, first, and its period starts again from there; when a coalescable timer falls
// due and a precise one is due within its tolerance, it waits for that. Between them, each
// expiry moves by up to the tolerance towards the phase of the next precise timer, so that the
// two meet within a few periods. Each pass is one wake-up of the thread, one repaint and one
// hand-over to the window system, so the clock costs no wake-up of its own when the engine's
// timers come about a tick. Precise timers keep their times. Times are steady milliseconds;
// the schedule reads no clock of its own.
//
// A timer of whole seconds is a clock: it fires once in each second of the wall clock, never
// twice in one and never skipping one, whatever moves it; so it may also come with a precise
// timer at any time in the second after its last tick (which meets a phase that moved across
// the second's start at once).
//
// While a text cursor blinks, its blinks are the passes to meet: Qt moves them, like any coarse
// timer, towards the whole and half seconds of the steady clock, by up to 5 % an expiry. A
// coalescable timer then keeps its phase and is moved the same way (SetGrid), so that it comes
// with a blink, as a Qt coarse timer would.

#include <cstdint>
#include <optional>
#include <vector>

namespace platform::qt {

class TimerSchedule {
  public:
    struct Key {
        void* window = nullptr;
        std::uintptr_t id = 0;
        bool operator==(const Key&) const = default;
    };

    // Starts, or restarts from now, the window's timer `id`.
    void Start(Key key, std::int64_t periodMs, bool coalescable, std::int64_t nowMs);
    // False when no such timer runs.
    bool Kill(Key key);
    void KillAll(const void* window);

    // The next timer to fire at `nowMs`, its next expiry already set; none when the pass is
    // over. A pass calls it with one `nowMs` until it gives none, so a timer fires at most
    // once a pass, even when a handler starts timers or runs a nested loop meanwhile.
    std::optional<Key> TakeDue(std::int64_t nowMs);
    // When the thread must wake next; none without timers.
    std::optional<std::int64_t> NextWake() const;

    // 0: coalescable timers follow the precise ones; else they keep to multiples of gridMs.
    void SetGrid(std::int64_t gridMs) { gridMs_ = gridMs; }
    // The wall clock's milliseconds less the steady ones: a coalescable timer of whole seconds
    // (a clock) moves only within the wall clock's seconds, so that it shows each once.
    void SetWallOffset(std::int64_t offsetMs) { wallOffsetMs_ = offsetMs; }

    static std::int64_t Tolerance(std::int64_t periodMs) { return periodMs / 20; }

  private:
    struct Timer {
        Key key;
        std::int64_t periodMs = 0;
        std::int64_t dueMs = 0;
        std::int64_t lastFireMs = 0;  // or started
        bool coalescable = false;
    };

    // Firing at `atMs` keeps a whole-second timer one expiry to a second of the wall clock:
    // its period's seconds after the one it fired (or started) in, no more, no less.
    bool KeepsSeconds(const Timer& timer, std::int64_t atMs) const;
    // A coalescable timer waits for a precise one due within its tolerance after it.
    bool Waits(const Timer& timer, std::int64_t nowMs) const;
    // A coalescable timer's expiry `dueMs`, moved by up to its tolerance towards the phase of
    // the next precise timer due after it, so that a later expiry comes with that one.
    std::int64_t Follow(const Timer& timer, std::int64_t dueMs) const;
    // A coalescable timer's expiry after `dueMs`, moved towards the grid by its tolerance.
    std::int64_t OnGrid(const Timer& timer, std::int64_t dueMs) const;

    std::vector<Timer> timers_;
    std::int64_t gridMs_ = 0;
    std::int64_t wallOffsetMs_ = 0;
};

}  // namespace platform::qt
