/*
 * Turns TOML text into a checked ServiceConfig or a single error message. LoadServiceConfig reads
 * the file and passes its text to ParseServiceConfig, which parses it and lets Read take each
 * setting through a Reader. The first broken rule throws a Failure, which ParseServiceConfig turns
 * into a ConfigError, so later mistakes show up only once the earlier ones are corrected. Whether
 * the named certificate and credentials files exist is not looked at here, nor is a plain-text
 * connection to a remote host refused.
 */
#include "service/ServiceConfig.h"

#include <arpa/inet.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string_view>

#include <toml++/toml.h>

namespace vellicor::service {
namespace {

// Carries the finished message from any depth of Read to ParseServiceConfig. It does not derive
// from std::exception, so a handler for that type would not catch it.
struct Failure {
    std::string message;
};

// Typed access to settings by dotted path. An absent optional key gives the fallback, while a
// present key of the wrong type is an error, never a reason to fall back. It refers to the table
// without owning it, so the table must outlive the Reader.
class Reader {
  public:
    Reader(const toml::table& root, std::string source) : root_(root), source_(std::move(source)) {}

    // Pass a null node when the key is absent; the message then has no line number. With a node it
    // reads like "x.toml:4: key 'broker.port': must be from 1 to 65535". As this never returns,
    // callers may use the checked node straight after.
    [[noreturn]] void Fail(const toml::node* node, const std::string& key,
                           const std::string& why) const {
        std::ostringstream out;
        out << source_;
        if (node != nullptr && node->source().begin.line > 0) {
            out << ':' << node->source().begin.line;
        }
        out << ": key '" << key << "': " << why;
        throw Failure{out.str()};
    }

    // Null when any part of the path is absent, so "broker.host" gets its default even without a
    // [broker] table.
    const toml::node* Find(const std::string& key) const { return root_.at_path(key).node(); }

    // `required` concerns only an absent key; an empty string passes, so callers that need text
    // test for it themselves.
    std::string String(const std::string& key, const std::string& fallback, bool required) const {
        const toml::node* node = Find(key);
        if (node == nullptr) {
            if (required) {
                Fail(nullptr, key, "missing");
            }
            return fallback;
        }
        if (!node->is_string()) {
            Fail(node, key, "must be a string");
        }
        return node->as_string()->get();
    }

    // Both bounds are allowed values. The fallback is returned unchecked, so it has to lie within
    // them already.
    std::int64_t Integer(const std::string& key, std::int64_t fallback, std::int64_t low,
                         std::int64_t high) const {
        const toml::node* node = Find(key);
        if (node == nullptr) {
            return fallback;
        }
        // TOML keeps integers and floats apart: 30.0 is refused here.
        if (!node->is_integer()) {
            Fail(node, key, "must be a whole number");
        }
        const std::int64_t value = node->as_integer()->get();
        if (value < low || value > high) {
            Fail(node, key, "must be from " + std::to_string(low) + " to " + std::to_string(high));
        }
        return value;
    }

    double Number(const std::string& key, double fallback) const {
        const toml::node* node = Find(key);
        if (node == nullptr) {
            return fallback;
        }
        // Lets a threshold be written as 24 as well as 24.0.
        if (node->is_integer()) {
            return static_cast<double>(node->as_integer()->get());
        }
        if (!node->is_floating_point()) {
            Fail(node, key, "must be a number");
        }
        return node->as_floating_point()->get();
    }

    bool Boolean(const std::string& key, bool fallback) const {
        const toml::node* node = Find(key);
        if (node == nullptr) {
            return fallback;
        }
        if (!node->is_boolean()) {
            Fail(node, key, "must be true or false");
        }
        return node->as_boolean()->get();
    }

    // Keys nobody reads are most likely misspelt: say so rather than ignore them.
    void RejectUnknown(const toml::table& table, const std::string& prefix,
                       const std::set<std::string_view>& known) const {
        for (const auto& [name, node] : table) {
            const std::string key = prefix + std::string(name.str());
            // Looks at one table level only, so each nested table needs its own call with its own
            // prefix. A new setting must be added to the list there as well, or files that use it
            // are refused.
            if (known.count(name.str()) == 0) {
                Fail(&node, key, "unknown key");
            }
        }
    }

  private:
    const toml::table& root_;
    std::string source_;
};

// The site becomes one level of the MQTT topics, where '/' would add a level and '+' and '#' are
// wildcards. An empty text would leave an empty level.
bool IsTopicSegment(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// "COM5" -> 5; 0 when the text is not COM1 to COM255.
int ComNumberOf(const std::string& port) {
    // Four to six characters leave one to three digits after COM. Refusing a leading zero rules
    // out COM0 and also COM05, a second spelling of COM5.
    if (port.size() < 4 || port.size() > 6 || port.compare(0, 3, "COM") != 0 || port[3] == '0') {
        return 0;
    }
    int number = 0;
    for (std::size_t i = 3; i < port.size(); ++i) {
        if (port[i] < '0' || port[i] > '9') {
            return 0;
        }
        // COM12 gives 1, then 12. Three digits reach 999 at most, so the sum cannot overflow
        // before the limit is tested.
        number = number * 10 + (port[i] - '0');
    }
    return number <= 255 ? number : 0;
}

ServiceConfig Read(const toml::table& root, const std::string& source) {
    const Reader r(root, source);
    // Runs before the required keys are read, so a misspelt "adresses" is reported as unknown at
    // its line rather than as a missing "addresses".
    r.RejectUnknown(root, "", {"site", "port", "addresses", "data_dir", "broker", "alarm"});
    ServiceConfig config;
    config.site = r.String("site", "", true);
    if (!IsTopicSegment(config.site)) {
        r.Fail(r.Find("site"), "site", "only letters, digits, - and _ are allowed");
    }
    config.port = r.String("port", "", true);
    config.comNumber = ComNumberOf(config.port);
    if (config.comNumber == 0) {
        r.Fail(r.Find("port"), "port", "must be COM1 to COM255");
    }

    const toml::node* addresses = r.Find("addresses");
    if (addresses == nullptr) {
        r.Fail(nullptr, "addresses", "missing");
    }
    // The type is tested first, as as_array() gives null for any other kind of node.
    if (!addresses->is_array() || addresses->as_array()->empty()) {
        r.Fail(addresses, "addresses", "must be a list of slave addresses, e.g. [1, 2, 3]");
    }
    std::set<std::int64_t> seen;
    for (const toml::node& item : *addresses->as_array()) {
        if (!item.is_integer() || item.as_integer()->get() < 1 || item.as_integer()->get() > 247) {
            r.Fail(&item, "addresses", "each address must be a whole number from 1 to 247");
        }
        // insert() reports false for an address already in the set: [1, 2, 1] fails at the third
        // item. The set serves only this test; the vector keeps the order of the file.
        if (!seen.insert(item.as_integer()->get()).second) {
            r.Fail(&item, "addresses",
                   "address " + std::to_string(item.as_integer()->get()) + " is listed twice");
        }
        config.addresses.push_back(static_cast<int>(item.as_integer()->get()));
    }
    config.dataDir = r.String("data_dir", "", true);
    if (config.dataDir.empty()) {
        r.Fail(r.Find("data_dir"), "data_dir", "must not be empty");
    }

    if (const toml::node* broker = r.Find("broker"); broker != nullptr) {
        // Without this test, broker = 5 would go unnoticed: the dotted lookups below would find
        // nothing and the defaults would apply.
        if (!broker->is_table()) {
            r.Fail(broker, "broker", "must be a table [broker]");
        }
        r.RejectUnknown(
            *broker->as_table(), "broker.",
            {"host", "port", "tls", "ca_file", "cert_file", "key_file", "credentials_file",
             "allow_plaintext", "client_id", "keepalive_seconds", "max_in_flight"});
    }
    // A reference, so the settings land in the config that is returned. Where b's own member is
    // passed as the fallback, the default comes from the struct.
    BrokerConfig& b = config.broker;
    b.host = r.String("broker.host", b.host, false);
    if (b.host.empty()) {
        r.Fail(r.Find("broker.host"), "broker.host", "must not be empty");
    }
    b.port = static_cast<int>(r.Integer("broker.port", b.port, 1, 65535));
    b.tls = r.Boolean("broker.tls", b.tls);
    b.caFile = r.String("broker.ca_file", "", false);
    b.certFile = r.String("broker.cert_file", "", false);
    b.keyFile = r.String("broker.key_file", "", false);
    b.credentialsFile = r.String("broker.credentials_file", "", false);
    b.allowPlaintext = r.Boolean("broker.allow_plaintext", false);
    b.clientId = r.String("broker.client_id", "", false);
    b.keepaliveSeconds = static_cast<int>(r.Integer("broker.keepalive_seconds", 30, 5, 3600));
    b.maxInFlight = static_cast<int>(r.Integer("broker.max_in_flight", 20, 1, 1000));
    // The message names ca_file but takes its line from broker.tls, the key that is sure to be
    // there.
    if (b.tls && b.caFile.empty()) {
        r.Fail(r.Find("broker.tls"), "broker.ca_file", "is needed when tls = true");
    }
    // True when exactly one of the two is set. With only cert_file given, the message names
    // key_file and points at the line of cert_file.
    if (b.certFile.empty() != b.keyFile.empty()) {
        const std::string missing = b.certFile.empty() ? "broker.cert_file" : "broker.key_file";
        r.Fail(r.Find(b.certFile.empty() ? "broker.key_file" : "broker.cert_file"), missing,
               "a client certificate needs both cert_file and key_file");
    }
    // The pair was checked above, so testing the certificate covers the key too.
    if (!b.certFile.empty() && !b.tls) {
        r.Fail(r.Find("broker.cert_file"), "broker.cert_file", "needs tls = true");
    }
    // Site and port have passed their checks by now: "plant1" and COM5 give vellicor-plant1-COM5.
    if (b.clientId.empty()) {
        b.clientId = "vellicor-" + config.site + "-" + config.port;
    }

    if (const toml::node* alarm = r.Find("alarm"); alarm != nullptr) {
        if (!alarm->is_table()) {
            r.Fail(alarm, "alarm", "must be a table [alarm]");
        }
        r.RejectUnknown(*alarm->as_table(), "alarm.",
                        {"drift_span_hours", "drift_percent_per_year", "density_low_kg_m3"});
    }
    AlarmConfig& a = config.alarm;
    a.driftSpanHours = r.Number("alarm.drift_span_hours", a.driftSpanHours);
    // Written as a negated condition so that nan, which TOML allows, fails as well: every
    // comparison with it is false. The upper limit is 8784 hours.
    if (!(a.driftSpanHours > 0 && a.driftSpanHours <= 24 * 366)) {
        r.Fail(r.Find("alarm.drift_span_hours"), "alarm.drift_span_hours",
               "must be more than 0 and at most a year");
    }
    a.driftPercentPerYear = r.Number("alarm.drift_percent_per_year", a.driftPercentPerYear);
    a.densityLowKgM3 = r.Number("alarm.density_low_kg_m3", a.densityLowKgM3);
    // Negated for the same reason: nan < 0 would be false and let it through.
    if (!(a.densityLowKgM3 >= 0)) {
        r.Fail(r.Find("alarm.density_low_kg_m3"), "alarm.density_low_kg_m3", "must be 0 or more");
    }
    return config;
}

}  // namespace

std::variant<ServiceConfig, ConfigError> ParseServiceConfig(const std::string& text,
                                                            const std::string& sourceName) {
    // Declared outside the try blocks because the Reader made in Read refers to it.
    toml::table root;
    try {
        root = toml::parse(text, sourceName);
    } catch (const toml::parse_error& error) {
        std::ostringstream out;
        out << sourceName << ':' << error.source().begin.line << ": " << error.description();
        return ConfigError{out.str()};
    }
    try {
        return Read(root, sourceName);
    } catch (const Failure& failure) {
        return ConfigError{failure.message};
    }
}

std::variant<ServiceConfig, ConfigError> LoadServiceConfig(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return ConfigError{file.string() + ": cannot be read"};
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParseServiceConfig(text, file.string());
}

// Compares text and resolves no names, so any other host name counts as remote even if it leads
// back to this machine.
bool IsLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1") {
        return true;
    }
    in_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace vellicor::service
