/*
 * Runs a private mosquitto for the tests, with TLS, two users and an ACL, entirely out of one
 * directory. The constructor makes the certificates, passwords and configuration once and picks
 * the port; nothing runs until Start is called. Start and Stop can then alternate on the same
 * files and port, so clients reconnect to the same place and the broker finds its saved sessions
 * again. The output of earlier runs is kept, so the log covers the broker's whole life.
 */
#include "tests/service/TestBroker.h"

#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace vellicor::service::testing {

using namespace std::chrono_literals;

// The zeroed address asks for port 0, which makes the kernel choose a free one; getsockname then
// tells which. The result is converted from network byte order.
int FreeLocalPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("no free port");
    }
    close(fd);
    return ntohs(address.sin_port);
}

// The output is thrown away and only the exit status counts. For commands joined with && that
// means true only if they all succeeded.
bool RunCommand(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The steps build on each other: the CA signs the server's request, and the certificate names the
// loopback address in subjectAltName, which clients compare with the host they connect to. The
// first failing step skips the rest and leads to the exception.
TestBroker::TestBroker(const std::filesystem::path& directory)
    : directory_(directory), ca_(directory / "ca.pem"), config_(directory / "mosquitto.conf") {
    const std::string d = directory.string();
    // A CA, and a server certificate for 127.0.0.1 signed by it.
    const bool made =
        RunCommand("cd '" + d +
                   "' && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=test-ca "
                   "-keyout ca.key -out ca.pem") &&
        RunCommand("cd '" + d +
                   "' && openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 "
                   "-keyout server.key -out server.csr") &&
        RunCommand("cd '" + d +
                   "' && printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext && openssl x509 -req "
                   "-in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
                   "-extfile san.ext -out server.pem") &&
        RunCommand("cd '" + d + "' && : > passwd && mosquitto_passwd -b passwd " + kServiceUser +
                   " " + kServicePassword + " && mosquitto_passwd -b passwd " + kWatcherUser + " " +
                   kWatcherPassword);
    if (!made) {
        throw std::runtime_error("the broker's certificates or passwords could not be made");
    }
    // The service may read and write only below its own port's topics, while the watcher may read
    // everything below vellicor but publish nothing.
    std::ofstream acl(directory / "acl");
    acl << "user " << kServiceUser << "\ntopic readwrite vellicor/plant-a/COM5/#\n\n"
        << "user " << kWatcherUser << "\ntopic read vellicor/#\n";
    acl.close();
    std::filesystem::create_directories(directory / "persist");
    // Chosen once here and not in Start, so a restarted broker listens where its clients expect
    // it.
    port_ = FreeLocalPort();
    std::ofstream conf(config_);
    // Run as root, mosquitto would become user "mosquitto", who cannot read the test's files.
    const passwd* self = getpwuid(getuid());
    // Two settings carry the tests: persistence keeps a client's session and queued messages
    // through a restart, and logging to stderr lets Start see when the broker is ready.
    conf << "user " << (self != nullptr ? self->pw_name : "root") << "\n"
         << "per_listener_settings false\nallow_anonymous false\n"
         << "password_file " << d << "/passwd\nacl_file " << d << "/acl\n"
         << "persistence true\npersistence_location " << d << "/persist/\n"
         << "log_dest stderr\nlog_type all\n"
         << "listener " << port_ << " 127.0.0.1\n"
         << "cafile " << d << "/ca.pem\ncertfile " << d << "/server.pem\nkeyfile " << d
         << "/server.key\n";
}

TestBroker::~TestBroker() {
    Stop();
}

// Stopping first means that there is never a second broker on the port. Readiness is read from the
// log, with 100 tries of 50 ms, about 5 s in all.
bool TestBroker::Start() {
    Stop();
    process_ = std::make_unique<test_support::ChildProcess>(
        "mosquitto", std::vector<std::string>{"-c", config_.string()});
    for (int tries = 0; tries < 100; ++tries) {
        if (process_->Err().find(" running") != std::string::npos) {
            return true;
        }
        // A result here means that the process has already exited, so waiting longer is pointless.
        if (process_->Wait(50ms)) {
            return false;
        }
    }
    return false;
}

// Does nothing when no broker is running, so the destructor and Start can call it freely. SIGTERM
// lets mosquitto write its persistent data before it exits. The output is copied before the reset,
// which gives up the process object that holds it.
void TestBroker::Stop() {
    if (process_) {
        process_->Signal(SIGTERM);
        process_->Wait(5s);
        log_ += process_->Out() + process_->Err();
        process_.reset();
    }
}

std::string TestBroker::Log() {
    return log_ + (process_ ? process_->Out() + process_->Err() : std::string());
}

}  // namespace vellicor::service::testing
