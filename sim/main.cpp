// vellicor-sim: a simulated density transmitter on a pseudo-terminal, for tests and the demo.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sim/ComLink.h"
#include "sim/FrameLog.h"
#include "sim/PseudoTerminal.h"
#include "sim/SimLoop.h"
#include "sim/SimOptions.h"
#include "sim/TransmitterModel.h"

using namespace vellicor::sim;

namespace {

// Every slave hears every frame; a frame for none of them is logged by the first. Returns the
// addresses, "1,2,3".
std::string ObserveFrames(std::vector<TransmitterModel>& models, FrameLog& log) {
    std::string addressList;
    for (std::size_t i = 0; i < models.size(); ++i) {
        // The observer holds references to the vector and the log, so both must stay in place for
        // as long as the models receive bytes.
        models[i].SetObserver([&log, &models, i](const FrameEvent& event) {
            if (event.outcome == RequestOutcome::kOtherAddress) {
                // Each model reports a foreign frame by itself; only the first may log it,
                // otherwise one frame would show up once per model. Other outcomes are logged by
                // every model that reports them.
                if (i != 0 || event.bytes.empty()) {
                    return;
                }
                for (const TransmitterModel& other : models) {
                    // Addresses are read at the time of the event, so a slave that was given a new
                    // address is matched by that one.
                    if (other.Address() == event.bytes[0]) {
                        return;
                    }
                }
            }
            log.Write(std::chrono::system_clock::now(), event);
        });
        addressList += (i == 0 ? "" : ",") + std::to_string(models[i].Address());
    }
    return addressList;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto parsed = ParseSimOptions(args);
    if (const auto* error = std::get_if<OptionError>(&parsed)) {
        std::fprintf(stderr, "vellicor-sim: error: %s\n", error->message.c_str());
        return 2;
    }
    const SimOptions& options = std::get<SimOptions>(parsed);
    if (options.help) {
        std::fwrite(SimUsage().data(), 1, SimUsage().size(), stdout);
        return 0;
    }

    // Signals arrive through the loop, so the link is always removed on the way out. SIGHUP too:
    // a closed terminal should not leave a link behind either.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // The signals must be blocked before signalfd is used; an unblocked one would still take its
    // default action and end the process without running destructors.
    const int signalFd = sigprocmask(SIG_BLOCK, &stopSignals, nullptr) == 0
                             ? signalfd(-1, &stopSignals, SFD_CLOEXEC)
                             : -1;
    if (signalFd < 0) {
        std::perror("vellicor-sim: error: signalfd");
        return 1;
    }

    try {
        // The order matters: the link needs the slave path, and destruction runs in reverse, so
        // the link goes before the pseudo-terminal it points to.
        PseudoTerminal pty;
        const ComLink link(ResolveDevicesDirectory(options.dosdevices, CurrentDevicesEnvironment()),
                           options.comNumber, pty.SlavePath(), options.force);

        std::vector<TransmitterModel> models(options.transmitters.begin(),
                                             options.transmitters.end());
        FrameLog log(stdout);
        const std::string addressList = ObserveFrames(models, log);

        const std::string ready = "COM" + std::to_string(options.comNumber) + " -> " +
                                  pty.SlavePath() + " (link " + link.Path().string() + "), " +
                                  (models.size() == 1 ? "address " : "addresses ") + addressList;
        log.Note(ready.c_str());

        // The status is stored first so that the descriptor can be closed after the loop has
        // finished with it.
        const int status = RunSimLoop(models, pty.MasterFd(), signalFd, log);
        close(signalFd);
        return status;
    } catch (const std::exception& e) {
        // Catching here also guarantees that the stack is unwound and the link and the
        // pseudo-terminal are destroyed; for an uncaught exception C++ leaves that to the
        // implementation. Exit code 1 means a failure at run time, 2 a wrong command line.
        std::fprintf(stderr, "vellicor-sim: error: %s\n", e.what());
        return 1;
    }
}
