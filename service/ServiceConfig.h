#pragma once
// The service's configuration file (TOML): which line and transmitters, where the records go,
// the broker and the alarm thresholds.

#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace vellicor::service {

struct BrokerConfig {
    std::string host = "127.0.0.1";
    int port = 1883;
    bool tls = false;
    std::string caFile;
    std::string certFile;         // optional client certificate
    std::string keyFile;          // its key
    std::string credentialsFile;  // "user:password" on one line; empty: none
    bool allowPlaintext = false;  // plain text to a host other than loopback
    std::string clientId;         // empty: vellicor-<site>-<port>
    int keepaliveSeconds = 30;
    int maxInFlight = 20;  // messages sent and not yet acknowledged
};

struct AlarmConfig {
    double driftSpanHours = 24;
    double driftPercentPerYear = -5.0;  // drift at or below this raises the alarm
    double densityLowKgM3 = 0.0;        // 0: no absolute alarm
};

struct ServiceConfig {
    std::string site;
    std::string port;  // "COM5"
    int comNumber = 0;
    std::vector<int> addresses;
    std::filesystem::path dataDir;
    BrokerConfig broker;
    AlarmConfig alarm;
};

struct ConfigError {
    std::string message;  // "FILE:LINE: key 'x': why", one line
};

std::variant<ServiceConfig, ConfigError> ParseServiceConfig(const std::string& text,
                                                            const std::string& sourceName);
std::variant<ServiceConfig, ConfigError> LoadServiceConfig(const std::filesystem::path& file);

// True for the loopback addresses and "localhost".
bool IsLoopbackHost(const std::string& host);

}  // namespace vellicor::service
