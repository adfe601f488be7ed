#pragma once
// What the service needs of an MQTT client, and no more: one connection at a time, QoS 1
// publishing with the broker's acknowledgements, a last will. The real one is
// MosquittoPublisher; tests use a fake.

#include <functional>
#include <string>

namespace vellicor::service {

struct WillMessage {
    std::string topic;
    std::string payload;
};

class MessagePublisher {
  public:
    struct Handlers {
        // The broker accepted (ok) or refused the connection; reason in words when refused.
        std::function<void(bool ok, const std::string& reason)> connected;
        // The connection is gone (after connected(true)); reason in words.
        std::function<void(const std::string& reason)> disconnected;
        // The broker acknowledged the message with this id.
        std::function<void(int messageId)> acknowledged;
    };

    virtual ~MessagePublisher() = default;

    void SetHandlers(Handlers handlers) { handlers_ = std::move(handlers); }

    // Begins a new connection with this last will (retained, QoS 1); any earlier one and its
    // unacknowledged messages are dropped. False, with the reason, when it cannot even begin.
    virtual bool Connect(const WillMessage& will, std::string& error) = 0;
    // Ends the connection cleanly (the will is not sent); no handler is called.
    virtual void Disconnect() = 0;
    // Sends a QoS 1 message; the message id, or -1 when it could not be queued.
    virtual int Publish(const std::string& topic, const std::string& payload, bool retain) = 0;

  protected:
    Handlers handlers_;
};

}  // namespace vellicor::service
