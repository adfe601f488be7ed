// A MessagePublisher that records what it is given and lets the test play the broker: accept or
// refuse a connection, acknowledge messages, drop the connection.
#pragma once

#include <string>
#include <vector>

#include "service/MessagePublisher.h"

namespace vellicor::service::testing {

struct PublishedMessage {
    int id = 0;
    std::string topic;
    std::string payload;
    bool retain = false;
};

class FakePublisher : public MessagePublisher {
  public:
    bool Connect(const WillMessage& will, std::string& error) override {
        ++connects;
        lastWill = will;
        if (!connectable) {
            error = "cannot connect: Connection refused";
            return false;
        }
        connecting = true;
        return true;
    }
    void Disconnect() override {
        connecting = false;
        up = false;
    }
    int Publish(const std::string& topic, const std::string& payload, bool retain) override {
        if (!up) {
            return -1;
        }
        messages.push_back({++lastId, topic, payload, retain});
        return lastId;
    }

    // The broker's side.
    void Accept() {
        connecting = false;
        up = true;
        handlers_.connected(true, {});
    }
    void Refuse(const std::string& reason) {
        connecting = false;
        handlers_.connected(false, reason);
    }
    void Drop() {
        up = false;
        handlers_.disconnected("The connection was lost.");
    }
    void Acknowledge(int id) { handlers_.acknowledged(id); }
    // Acknowledges every message published so far that has not been, oldest first.
    void AcknowledgeAll() {
        while (acknowledgedUpTo < messages.size()) {
            handlers_.acknowledged(messages[acknowledgedUpTo++].id);
        }
    }

    // The reading messages, in the order published.
    std::vector<PublishedMessage> Readings() const {
        std::vector<PublishedMessage> readings;
        for (const PublishedMessage& m : messages) {
            if (m.topic.ends_with("/reading")) {
                readings.push_back(m);
            }
        }
        return readings;
    }

    bool connectable = true;
    bool connecting = false;
    bool up = false;
    int connects = 0;
    WillMessage lastWill;
    std::vector<PublishedMessage> messages;
    std::size_t acknowledgedUpTo = 0;

  private:
    int lastId = 0;
};

}  // namespace vellicor::service::testing
