/*
 * Runs one MQTT connection at a time through libmosquitto, on the caller's thread. Connect builds
 * and configures a fresh client. After that, Service does the socket work, and the library calls
 * the static callbacks from inside it, which pass events on to the handlers. A handler may call
 * Disconnect while the library is still using the client, so ending a connection only sets
 * dropped_, and DestroyIfDropped frees the client once inCallback_ is back to 0. awaitingAnswer_
 * and up_ tell a connection still being made from an accepted one, and decide which handler hears
 * of its end.
 */
#include "service/MosquittoPublisher.h"

#include <mosquitto.h>
#include <poll.h>

#include <chrono>
#include <cstring>

#include "platform/SystemClock.h"
#include "service/ServiceConfig.h"

namespace vellicor::service {
namespace {

// MOSQ_ERR_ERRNO only says that errno holds the cause, so this must run before another call can
// change errno.
std::string ErrorText(int rc) {
    if (rc == MOSQ_ERR_ERRNO) {
        return std::strerror(errno);
    }
    return mosquitto_strerror(rc);
}

}  // namespace

// The library must be initialised before a client is made, so this object has to outlive each
// MosquittoPublisher.
MosquittoLibrary::MosquittoLibrary() {
    mosquitto_lib_init();
}

MosquittoLibrary::~MosquittoLibrary() {
    mosquitto_lib_cleanup();
}

MosquittoPublisher::MosquittoPublisher(const BrokerConfig& broker, std::string user,
                                       std::string password)
    : broker_(broker), user_(std::move(user)), password_(std::move(password)) {}

// Destroying the client sends no DISCONNECT, so a broker that still holds the connection publishes
// the will. Call Disconnect or Flush first for a clean end.
MosquittoPublisher::~MosquittoPublisher() {
    if (client_ != nullptr) {
        mosquitto_destroy(client_);
    }
}

bool MosquittoPublisher::Connect(const WillMessage& will, std::string& error) {
    Disconnect();
    DestroyIfDropped();
    // Still set only when Connect is called from within a callback: the old client cannot be freed
    // under the library's feet, so the caller has to try again later.
    if (client_ != nullptr) {
        error = "the previous connection is still closing";
        return false;
    }
    // Clean session: the broker keeps nothing of ours between connections; the cursor does.
    client_ = mosquitto_new(broker_.clientId.c_str(), true, this);
    if (client_ == nullptr) {
        error = "cannot make an MQTT client: " + ErrorText(MOSQ_ERR_ERRNO);
        return false;
    }
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Messages published beyond this number wait in the library's own queue.
    mosquitto_max_inflight_messages_set(client_, static_cast<unsigned>(broker_.maxInFlight));
    mosquitto_connect_callback_set(client_, &MosquittoPublisher::OnConnect);
    mosquitto_disconnect_callback_set(client_, &MosquittoPublisher::OnDisconnect);
    mosquitto_publish_callback_set(client_, &MosquittoPublisher::OnPublish);
    // The will travels in the CONNECT packet, so it has to be set before connecting. From here on
    // each step runs only if rc is still success, and the first failure falls through to the
    // common exit below.
    int rc = mosquitto_will_set(client_, will.topic.c_str(), static_cast<int>(will.payload.size()),
                                will.payload.data(), 1, true);
    // Without a user name the password is not used either.
    if (rc == MOSQ_ERR_SUCCESS && !user_.empty()) {
        rc = mosquitto_username_pw_set(client_, user_.c_str(), password_.c_str());
    }
    if (rc == MOSQ_ERR_SUCCESS && broker_.tls) {
        rc =
            mosquitto_tls_set(client_, broker_.caFile.c_str(), nullptr,
                              broker_.certFile.empty() ? nullptr : broker_.certFile.c_str(),
                              broker_.keyFile.empty() ? nullptr : broker_.keyFile.c_str(), nullptr);
        // Handled apart from the other failures so that the message can name the files. The text
        // is made before the client is destroyed, while errno still belongs to the failed call.
        if (rc != MOSQ_ERR_SUCCESS) {
            error = "the TLS files cannot be used (ca_file " + broker_.caFile +
                    (broker_.certFile.empty() ? "" : ", cert_file " + broker_.certFile) +
                    "): " + ErrorText(rc);
            mosquitto_destroy(client_);
            client_ = nullptr;
            return false;
        }
        // Peer verification is the default; the host name is checked against the certificate.
        rc = mosquitto_tls_opts_set(client_, 1, nullptr, nullptr);
    }
    if (rc == MOSQ_ERR_SUCCESS) {
        // Does not wait for the broker's answer: that arrives in OnConnect, from a later Service
        // call.
        rc = mosquitto_connect_async(client_, broker_.host.c_str(), broker_.port,
                                     broker_.keepaliveSeconds);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "cannot connect to the broker " + broker_.host + ":" +
                std::to_string(broker_.port) + ": " + ErrorText(rc);
        mosquitto_destroy(client_);
        client_ = nullptr;
        return false;
    }
    // Starts the clock that Service checks. dropped_ is already false here, because the old client
    // was destroyed above or never existed.
    awaitingAnswer_ = true;
    connectStartedMs_ = platform::SteadyNowMilliseconds();
    up_ = false;
    return true;
}

void MosquittoPublisher::Disconnect() {
    if (client_ == nullptr || dropped_) {
        return;
    }
    // Dropped first: the library reports its own disconnection from within the call.
    dropped_ = true;
    // Only an accepted connection gets a DISCONNECT; an attempt still waiting for its answer is
    // simply destroyed.
    if (up_) {
        mosquitto_disconnect(client_);
    }
    up_ = false;
    awaitingAnswer_ = false;
    DestroyIfDropped();
}

// Frees the client only when no library call is on the stack. Clearing dropped_ along with client_
// makes room for the next Connect.
void MosquittoPublisher::DestroyIfDropped() {
    if (dropped_ && inCallback_ == 0 && client_ != nullptr) {
        mosquitto_destroy(client_);
        client_ = nullptr;
        dropped_ = false;
    }
}

int MosquittoPublisher::Publish(const std::string& topic, const std::string& payload, bool retain) {
    // Nothing is queued before the broker has accepted the connection, so a caller that gets -1
    // must keep the message itself.
    if (client_ == nullptr || dropped_ || !up_) {
        return -1;
    }
    // The library fills in the id that OnPublish later reports for this message.
    int mid = 0;
    const int rc = mosquitto_publish(client_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), 1, retain);
    return rc == MOSQ_ERR_SUCCESS ? mid : -1;
}

int MosquittoPublisher::Socket() const {
    return client_ != nullptr && !dropped_ ? mosquitto_socket(client_) : -1;
}

bool MosquittoPublisher::WantsWrite() const {
    return client_ != nullptr && !dropped_ && mosquitto_want_write(client_);
}

// Ends the connection without a request from the caller, and tells one handler at most:
// disconnected if it was up, connected(false) if the answer was still awaited. The state is
// changed before the handler runs, so a Disconnect made inside it returns at once.
void MosquittoPublisher::Lost(int rc) {
    const bool wasUp = up_;
    const bool wasAwaiting = awaitingAnswer_;
    up_ = false;
    awaitingAnswer_ = false;
    dropped_ = true;
    if (wasUp && handlers_.disconnected) {
        handlers_.disconnected(ErrorText(rc));
    } else if (wasAwaiting && handlers_.connected) {
        handlers_.connected(false, ErrorText(rc));
    }
}

void MosquittoPublisher::Service(bool readable, bool writable, bool hangUp) {
    if (client_ == nullptr || dropped_) {
        DestroyIfDropped();
        return;
    }
    // A TLS handshake on a socket the broker has closed would be tried again at every turn.
    if (hangUp && !readable) {
        Lost(MOSQ_ERR_CONN_LOST);
        DestroyIfDropped();
        return;
    }
    // A broker that accepts the socket but never answers is given up after the keepalive time:
    // with keepaliveSeconds at 30, once more than 30000 ms have passed.
    if (awaitingAnswer_ && platform::SteadyNowMilliseconds() - connectStartedMs_ >
                               static_cast<std::int64_t>(broker_.keepaliveSeconds) * 1000) {
        Lost(MOSQ_ERR_TIMEOUT);
        DestroyIfDropped();
        return;
    }
    // Keeps the client alive through the library calls below, even if a handler drops it. After
    // each call dropped_ is tested again, so a dropped client is not used further.
    ++inCallback_;
    int rc = MOSQ_ERR_SUCCESS;
    if (readable) {
        rc = mosquitto_loop_read(client_, 1);
    }
    // The read may itself have queued something to send, so the library is asked again and not
    // just the poll result.
    if (rc == MOSQ_ERR_SUCCESS && !dropped_ && (writable || mosquitto_want_write(client_))) {
        rc = mosquitto_loop_write(client_, 1);
    }
    if (rc == MOSQ_ERR_SUCCESS && !dropped_) {
        // Sends the keepalive pings and notices when the broker no longer answers them, so Service
        // must also be called when the socket is quiet.
        rc = mosquitto_loop_misc(client_);
    }
    --inCallback_;
    // If a callback has already dropped the client, its handler has been told and must not be told
    // twice.
    if (rc != MOSQ_ERR_SUCCESS && !dropped_) {
        Lost(rc);
    } else if (hangUp && !dropped_) {
        // Read to its end and still hung up: nothing more will come.
        Lost(MOSQ_ERR_CONN_LOST);
    }
    DestroyIfDropped();
}

// Waits until the queued bytes are written, not until they are acknowledged. Each poll lasts at
// most 50 ms, so the time limit may be overrun by about that much. If Service loses the
// connection, the loop ends.
void MosquittoPublisher::Flush(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (client_ != nullptr && !dropped_ && up_ && mosquitto_want_write(client_) &&
           std::chrono::steady_clock::now() < end) {
        pollfd fd{mosquitto_socket(client_), POLLOUT, 0};
        poll(&fd, 1, 50);
        Service(false, true);
    }
    Disconnect();
    DestroyIfDropped();
}

void MosquittoPublisher::OnConnect(mosquitto*, void* self, int rc) {
    auto* publisher = static_cast<MosquittoPublisher*>(self);
    // The caller has given up this attempt, so a late answer is ignored.
    if (!publisher->awaitingAnswer_) {
        return;
    }
    publisher->awaitingAnswer_ = false;
    // A count and not a flag, because this runs inside Service, which has already raised it.
    ++publisher->inCallback_;
    if (rc == 0) {
        publisher->up_ = true;
        if (publisher->handlers_.connected) {
            publisher->handlers_.connected(true, {});
        }
    } else {
        // Set before the handler, so that a Disconnect from it does nothing and the library's own
        // disconnect report is ignored.
        publisher->dropped_ = true;
        if (publisher->handlers_.connected) {
            publisher->handlers_.connected(false, mosquitto_connack_string(rc));
        }
    }
    --publisher->inCallback_;
}

void MosquittoPublisher::OnDisconnect(mosquitto*, void* self, int rc) {
    auto* publisher = static_cast<MosquittoPublisher*>(self);
    // Our own Disconnect or an earlier Lost: already dealt with.
    if (publisher->dropped_) {
        return;
    }
    ++publisher->inCallback_;
    // The library gives 0 for a disconnection the client asked for, which would read as no error.
    publisher->Lost(rc == 0 ? MOSQ_ERR_CONN_LOST : rc);
    --publisher->inCallback_;
}

void MosquittoPublisher::OnPublish(mosquitto*, void* self, int mid) {
    auto* publisher = static_cast<MosquittoPublisher*>(self);
    if (publisher->dropped_ || publisher->handlers_.acknowledged == nullptr) {
        return;
    }
    ++publisher->inCallback_;
    publisher->handlers_.acknowledged(mid);
    --publisher->inCallback_;
}

}  // namespace vellicor::service
