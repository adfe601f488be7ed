// The engine's byte path while the change-address dialog waits for the transmitter's answer:
// bytes split anywhere on both ports, time at the timers' edges, the transmitter's faults, the
// operator pressing "确定" again or cancelling. The dialog must end (no wait without end), the
// engine must be back at rest, and reading must go on at the address the transmitter now has.
//
// Input: byte 0 picks the new address (2 to 9, or 0 for an empty field); then the operations of
// EngineScript inside the dialog; the operator's own are
//   6  type the new address again (next byte) and press "确定"
//   7  press "取消"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/VellicorDlg.h"
#include "fuzz/EngineScript.h"
#include "fuzz/FuzzCheck.h"
#include "monitor/AddressChange.h"
#include "monitor/EngineState.h"
#include "protocol/LineState.h"
#include "resources/ControlIds.h"
#include "resources/ResourceIds.h"

namespace {

using namespace std::chrono_literals;
using platform::headless::DialogDriver;
using vellicor::fuzz::EngineScript;
using vellicor::fuzz::FuzzInput;
using vellicor::testing::MonitorTestbed;

constexpr unsigned kEngineTimers[] = {1224, 1225, 1226, 1227};

std::u16string AddressText(std::uint8_t pick) {
    const int address = pick % 9 + 1;  // 1 (the old one, refused) to 9
    return pick >= 0xF0 ? u"" : std::u16string(1, static_cast<char16_t>(u'0' + address));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vellicor::fuzz::RunGuarded([&] {
        MonitorTestbed::Options options;
        options.comNumbers = {1, 2};
        MonitorTestbed bed(options);
        auto& session = bed.Session();
        // Read once at address 1, then stop: where an address change starts.
        FUZZ_CHECK(bed.OpenPort(0));
        FUZZ_CHECK(bed.StartReading(u"1"));
        session.Advance(1100ms);
        FUZZ_CHECK(bed.StopReading());

        FuzzInput input(data, size);
        bool ended = false;
        session.WhenDialogOpens(resources::IDD_CHGADDRESS, [&](DialogDriver& d) {
            d.Type(IDC_NEW_ADDRESS, AddressText(input.Next()));
            d.Click(IDOK);
            EngineScript script{bed,
                                [&](std::chrono::milliseconds step) {
                                    if (!d.Ended()) {
                                        d.Advance(step);
                                    }
                                },
                                [&](std::uint8_t op, FuzzInput& in) {
                                    if (d.Ended()) {
                                        return;
                                    }
                                    if ((op & 7) == 6) {
                                        d.Type(IDC_NEW_ADDRESS, AddressText(in.Next()));
                                        d.Click(IDOK);
                                    } else {
                                        d.Click(IDCANCEL);
                                    }
                                }};
            script.Play(input);
            // Whatever happened, the answer or its time-out ends the wait; else the operator
            // gives up.
            if (!d.Ended() && !d.AdvanceUntilEnded(20s)) {
                d.Click(IDCANCEL);
            }
            ended = d.Ended();
        });
        FUZZ_CHECK(session.Click(bed.Dlg(), IDC_CHANGE_ADDRESS));
        FUZZ_CHECK(ended);
        FUZZ_CHECK(session.ModalStack().empty());

        // The engine at rest.
        FUZZ_CHECK(LineState == LINE_IDLE);
        FUZZ_CHECK(AddressDialogOpen == 0 && ActiveAddressDialog == nullptr);
        for (unsigned id : kEngineTimers) {
            FUZZ_CHECK(!session.IsTimerRunning(bed.Dlg(), id));
        }
        vellicor::fuzz::ExpectPollingResumes(bed);
    });
    return 0;
}
