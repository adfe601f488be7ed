/*
 * Turns every event on the line into a task on the session's virtual clock. A written frame is
 * recorded at once on the port thread, then a task hands it to the port's transmitter model.
 * SchedulePump books a Pump for the model's next deadline; Pump moves the reply bytes due by then
 * to the fake device and books the next one. Injected bytes bypass the model but take the same way
 * out through Deliver. Tasks hold the shared State weakly, so one that runs after the line is gone
 * does nothing.
 */
#include "tests/support/SimulatedLine.h"

#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "sim/LineTiming.h"

namespace vellicor::testing {

namespace {

// The virtual clock counts milliseconds; a byte due within a millisecond is readable at its end.
VirtualTime ReadableAt(sim::SimTime due) {
    // Rounds up: a byte due at 1.2 ms is readable at 2 ms. Rounded down, a pump would run at 1 ms,
    // find the byte not yet due and book itself for the same moment again.
    return std::chrono::ceil<VirtualTime>(due);
}

}  // namespace

struct SimulatedLine::Station {
    std::uint32_t com = 0;
    serial::testing::FakeLine* device = nullptr;
    std::optional<sim::TransmitterModel> model;
    // The earliest moment a pump of the model is scheduled for, if any.
    std::optional<VirtualTime> pumpAt;
};

struct SimulatedLine::State {
    platform::headless::Session* session = nullptr;
    mutable std::mutex mutex;  // guards the maps and records; the models are UI-thread only
    std::map<std::uint32_t, std::unique_ptr<Station>> stations;
    std::vector<LineWrite> writes;
    std::vector<LineDelivery> deliveries;

    // Gives nullptr for a COM number without a port. The pointer stays valid after the lock is
    // released because stations are added but never removed while the State lives.
    Station* Find(std::uint32_t com) {
        std::lock_guard lock(mutex);
        auto it = stations.find(com);
        return it != stations.end() ? it->second.get() : nullptr;
    }

    void Deliver(Station& station, const std::vector<std::uint8_t>& bytes) {
        if (bytes.empty()) {
            return;
        }
        const VirtualTime now = session->Now();
        {
            std::lock_guard lock(mutex);
            for (std::uint8_t byte : bytes) {
                deliveries.push_back({station.com, now, byte});
            }
        }
        // Called after the mutex is released, since a port thread that answers these bytes takes
        // the same mutex in OnFrameWritten.
        station.device->PushReceived(bytes);
    }

    // Runs on the UI thread at the time a reply byte falls due or a partial frame ends.
    static void Pump(const std::weak_ptr<State>& weak, std::uint32_t com) {
        std::shared_ptr<State> state = weak.lock();
        Station* station = state ? state->Find(com) : nullptr;
        if (station == nullptr || !station->model) {
            return;
        }
        // Must be cleared before SchedulePump below: the old time is not later than any new one,
        // so SchedulePump would take it for a pending pump and the rest of the reply would never
        // come.
        station->pumpAt.reset();
        const sim::SimTime now = state->session->Now();
        sim::TransmitterModel& model = *station->model;
        model.AdvanceTo(now);
        std::vector<std::uint8_t> due;
        while (auto next = model.PeekReplyByte()) {
            if (next->due > now) {
                break;
            }
            model.PopReplyByte(now);
            due.push_back(next->value);
        }
        state->Deliver(*station, due);
        SchedulePump(weak, *state, *station);
    }

    // Books a pump unless one is pending at the same time or earlier, because that one books its
    // successor itself. With a pump at 10 ms, a deadline at 12 books nothing; with one at 12, a
    // deadline at 10 books a second, and the later pump then delivers just what is due. A deadline
    // already past is moved to now.
    static void SchedulePump(const std::weak_ptr<State>& weak, State& state, Station& station) {
        const std::optional<sim::SimTime> deadline = station.model->NextDeadline();
        if (!deadline) {
            return;
        }
        const VirtualTime at = std::max(ReadableAt(*deadline), state.session->Now());
        if (station.pumpAt && *station.pumpAt <= at) {
            return;
        }
        station.pumpAt = at;
        const std::uint32_t com = station.com;
        state.session->ScheduleAt(at, [weak, com] { Pump(weak, com); });
    }
};

SimulatedLine::SimulatedLine(platform::headless::Session& session)
    : session_(session), state_(std::make_shared<State>()) {
    state_->session = &session;
}

void SimulatedLine::LetPortThreadsPause() {
    comm_.SetPauseClock(
        [session = &session_](std::chrono::milliseconds delay, std::function<void()> fn) {
            session->ScheduleAfter(delay, std::move(fn));
        });
}

SimulatedLine::~SimulatedLine() {
    // The pause clock holds the session and the write handlers hold this object, both as plain
    // pointers, so they are taken out before the members go.
    comm_.SetPauseClock(nullptr);
    std::lock_guard lock(state_->mutex);
    for (auto& [com, station] : state_->stations) {
        station->device->SetWriteHandler(nullptr);
    }
}

serial::testing::FakeLine& SimulatedLine::AddPort(std::uint32_t com) {
    {
        std::lock_guard lock(state_->mutex);
        auto it = state_->stations.find(com);
        if (it != state_->stations.end()) {
            return *it->second->device;
        }
    }
    auto station = std::make_unique<Station>();
    station->com = com;
    station->device = &comm_.Line(com);
    serial::testing::FakeLine& device = *station->device;
    {
        std::lock_guard lock(state_->mutex);
        state_->stations.emplace(com, std::move(station));
    }
    // Set once the station is in the map, so that the first frame written already finds it. Asking
    // for an existing port returns above and keeps its handler.
    device.SetWriteHandler(
        [this, com](const std::vector<std::uint8_t>& frame) { OnFrameWritten(com, frame); });
    return device;
}

sim::TransmitterModel& SimulatedLine::AttachTransmitter(std::uint32_t com,
                                                        sim::TransmitterConfig config) {
    AddPort(com);
    Station* station = state_->Find(com);
    // Attaching again replaces the earlier model, including its configuration and any reply still
    // waiting in it.
    station->model.emplace(std::move(config));
    return *station->model;
}

sim::TransmitterModel& SimulatedLine::Transmitter(std::uint32_t com) {
    Station* station = state_->Find(com);
    if (station == nullptr || !station->model) {
        throw std::logic_error("no transmitter on COM" + std::to_string(com));
    }
    return *station->model;
}

// On the port thread, while the virtual clock stands still at the moment of the write.
void SimulatedLine::OnFrameWritten(std::uint32_t com, const std::vector<std::uint8_t>& frame) {
    const VirtualTime now = session_.Now();
    {
        std::lock_guard lock(state_->mutex);
        state_->writes.push_back({com, now, frame});
    }
    std::weak_ptr<State> weak = state_;
    // The model belongs to the UI thread, so the port thread just queues the frame for the current
    // moment. The arrival time is computed from the captured write time: eight bytes written at t
    // arrive at t plus eight character times.
    session_.ScheduleAt(now, [weak, com, frame, now] {
        std::shared_ptr<State> state = weak.lock();
        Station* station = state ? state->Find(com) : nullptr;
        if (station == nullptr || !station->model) {
            return;
        }
        // The transmitter has the frame once its last character has crossed the line.
        station->model->OnBytes(
            sim::SimTime(now) + sim::CharacterTimes(static_cast<std::int64_t>(frame.size())),
            frame);
        State::SchedulePump(weak, *state, *station);
    });
}

void SimulatedLine::InjectAt(std::uint32_t com, VirtualTime at, std::vector<std::uint8_t> bytes,
                             std::chrono::milliseconds spacing) {
    AddPort(com);
    std::weak_ptr<State> weak = state_;
    auto deliver = [weak, com](std::vector<std::uint8_t> chunk) {
        std::shared_ptr<State> state = weak.lock();
        if (Station* station = state ? state->Find(com) : nullptr) {
            state->Deliver(*station, chunk);
        }
    };
    // Without spacing the bytes go to the device as one chunk. Otherwise each has its own task:
    // three bytes from 100 ms with a spacing of 2 ms arrive at 100, 102 and 104.
    if (spacing.count() == 0) {
        session_.ScheduleAt(at, [deliver, bytes = std::move(bytes)] { deliver(bytes); });
        return;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        session_.ScheduleAt(at + spacing * static_cast<long>(i),
                            [deliver, byte = bytes[i]] { deliver({byte}); });
    }
}

std::vector<LineWrite> SimulatedLine::Writes() const {
    std::lock_guard lock(state_->mutex);
    return state_->writes;
}

std::vector<LineWrite> SimulatedLine::WritesOn(std::uint32_t com) const {
    std::vector<LineWrite> result;
    for (const LineWrite& write : Writes()) {
        if (write.port == com) {
            result.push_back(write);
        }
    }
    return result;
}

std::vector<LineDelivery> SimulatedLine::Deliveries() const {
    std::lock_guard lock(state_->mutex);
    return state_->deliveries;
}

// Both records are swapped out under one lock, so a frame written meanwhile lands either in this
// result or in the next, not in neither.
std::pair<std::vector<LineWrite>, std::vector<LineDelivery>> SimulatedLine::TakeRecords() {
    std::lock_guard lock(state_->mutex);
    std::pair<std::vector<LineWrite>, std::vector<LineDelivery>> records;
    records.first.swap(state_->writes);
    records.second.swap(state_->deliveries);
    for (auto& [com, station] : state_->stations) {
        station->device->ForgetWrittenFrames();
    }
    return records;
}

std::optional<VirtualTime> SimulatedLine::LastDeliveryOn(std::uint32_t com) const {
    std::optional<VirtualTime> last;
    for (const LineDelivery& delivery : Deliveries()) {
        if (delivery.port == com) {
            last = delivery.at;
        }
    }
    return last;
}

}  // namespace vellicor::testing
