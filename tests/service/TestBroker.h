// A Mosquitto broker for one test: 127.0.0.1 on a free port, a TLS listener with certificates
// made for the test (openssl), a password file and an ACL that keeps the service's user to its
// own topics, persistence so that a restart keeps the subscriber's session. Stopped with
// SIGTERM by its pid when the object goes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/ChildProcess.h"

namespace vellicor::service::testing {

class TestBroker {
  public:
    // Makes the certificates, the password file and the configuration in `directory`.
    explicit TestBroker(const std::filesystem::path& directory);
    ~TestBroker();

    // Starts (or starts again, on the same port and files); false if it did not come up.
    bool Start();
    // SIGTERM, and waits for it to end (it saves the sessions).
    void Stop();

    int Port() const { return port_; }
    const std::filesystem::path& CaFile() const { return ca_; }
    std::string Log();

    // The service's user (limited to vellicor/plant-a/COM5/#) and a watcher reading everything.
    static constexpr const char* kServiceUser = "svc";
    static constexpr const char* kServicePassword = "s3cret-Pa55";
    static constexpr const char* kWatcherUser = "watcher";
    static constexpr const char* kWatcherPassword = "w4tch";

  private:
    std::filesystem::path directory_;
    std::filesystem::path ca_;
    std::filesystem::path config_;
    int port_ = 0;
    std::unique_ptr<test_support::ChildProcess> process_;
    std::string log_;
};

// A TCP port on 127.0.0.1 that nobody listens on now.
int FreeLocalPort();
// Runs a shell command; true when it exits with 0.
bool RunCommand(const std::string& command);

}  // namespace vellicor::service::testing
