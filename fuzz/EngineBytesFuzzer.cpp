// The engine's byte path while it polls: bytes in chunks split anywhere on the polled port and on
// a second one, time stopping at and just short of the engine's timers, faults of the
// transmitter, the reading stopped and started, the port switched. Afterwards a healthy
// transmitter must be polled again every cycle, with its replies accepted into the log.
//
// Input: the operations of EngineScript; the operator's own are
//   6  (opcode bit 3) "停止读取", else "读取数据" at address 1
//   7  choose the other port in the list and press " 打开"

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "fuzz/EngineScript.h"
#include "fuzz/FuzzCheck.h"
#include "resources/ControlIds.h"

using vellicor::fuzz::EngineScript;
using vellicor::fuzz::FuzzInput;
using vellicor::testing::MonitorTestbed;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vellicor::fuzz::RunGuarded([&] {
        MonitorTestbed::Options options;
        options.comNumbers = {1, 2};
        options.transmitters = {1};
        MonitorTestbed bed(options);
        FUZZ_CHECK(bed.OpenPort(0));
        FUZZ_CHECK(bed.StartReading(u"1"));

        FuzzInput input(data, size);
        EngineScript script{bed, [&](std::chrono::milliseconds d) { bed.Session().Advance(d); },
                            [&](std::uint8_t op, FuzzInput&) {
                                if ((op & 7) == 6) {
                                    (op & 8) ? bed.StopReading() : bed.StartReading(u"1");
                                    return;
                                }
                                const int other =
                                    1 - bed.Session().ComboSelection(bed.Dlg(), IDC_PORT_LIST);
                                bed.OpenPort(other);
                            }};
        script.Play(input);
        vellicor::fuzz::ExpectPollingResumes(bed);
    });
    return 0;
}
