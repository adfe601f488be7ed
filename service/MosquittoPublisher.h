#pragma once
// The MessagePublisher on libmosquitto, driven by the caller's loop (no thread of its own): the
// loop polls Socket() and calls Service(). A new client is made for every connection, so what
// the last one had in flight goes with it and is sent again from the publish cursor instead.

#include <cstdint>
#include <string>

#include "service/MessagePublisher.h"

struct mosquitto;

namespace vellicor::service {

struct BrokerConfig;

class MosquittoPublisher : public MessagePublisher {
  public:
    // user and password empty: none. They are kept in memory only and never printed.
    MosquittoPublisher(const BrokerConfig& broker, std::string user, std::string password);
    ~MosquittoPublisher() override;
    MosquittoPublisher(const MosquittoPublisher&) = delete;
    MosquittoPublisher& operator=(const MosquittoPublisher&) = delete;

    bool Connect(const WillMessage& will, std::string& error) override;
    void Disconnect() override;
    int Publish(const std::string& topic, const std::string& payload, bool retain) override;

    // The socket to poll, -1 when there is none; and whether it is to be polled for writing.
    int Socket() const;
    bool WantsWrite() const;
    // Reads and writes what the socket allows and keeps the connection alive; hangUp: the
    // socket reported an error or the peer's hang-up, so the connection is gone.
    void Service(bool readable, bool writable, bool hangUp = false);
    // Sends what is queued (the offline status), for at most timeoutMs, then disconnects.
    void Flush(int timeoutMs);

  private:
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    void Lost(int rc);
    void DestroyIfDropped();

    const BrokerConfig& broker_;
    std::string user_;
    std::string password_;
    mosquitto* client_ = nullptr;
    bool awaitingAnswer_ = false;  // connecting, no CONNACK yet
    std::int64_t connectStartedMs_ = 0;
    bool up_ = false;       // CONNACK accepted
    bool dropped_ = false;  // to be destroyed once its callbacks have returned
    int inCallback_ = 0;
};

// Initialises and cleans up the library for the process.
class MosquittoLibrary {
  public:
    MosquittoLibrary();
    ~MosquittoLibrary();
    MosquittoLibrary(const MosquittoLibrary&) = delete;
    MosquittoLibrary& operator=(const MosquittoLibrary&) = delete;
};

}  // namespace vellicor::service
