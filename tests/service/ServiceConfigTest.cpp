// The configuration file: a good one read whole, and bad ones refused with the key and line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "service/ServiceConfig.h"

namespace vellicor::service {
namespace {

using ::testing::HasSubstr;

// Nearly all values here differ from the defaults, so a key that was parsed but never stored would
// show up: broker port 8883 against 1883, drift span 12 against 24, density limit 30 against 0.
// The key allow_plaintext is left out on purpose of the test below, which expects it to stay
// false.
constexpr char kGood[] = R"(site = "plant-a"
port = "COM5"
addresses = [1, 2, 3]
data_dir = "/var/lib/vellicor/COM5"
[broker]
host = "broker.plant-a.example"
port = 8883
tls = true
ca_file = "/etc/vellicor/ca.pem"
credentials_file = "/etc/vellicor/COM5.credentials"
[alarm]
drift_span_hours = 12
drift_percent_per_year = -3.5
density_low_kg_m3 = 30
)";

TEST(ServiceConfigTest, AGoodFileIsReadWhole) {
    const auto parsed = ParseServiceConfig(kGood, "COM5.toml");
    // The assertion ends the test before std::get could throw on the wrong alternative. The
    // streamed text is evaluated only when the assertion fails, so reading ConfigError there does
    // no harm when parsing succeeded.
    ASSERT_TRUE(std::holds_alternative<ServiceConfig>(parsed))
        << std::get<ConfigError>(parsed).message;
    const auto& c = std::get<ServiceConfig>(parsed);
    EXPECT_EQ(c.site, "plant-a");
    // The port is kept as a number, not as text: "COM5" becomes 5.
    EXPECT_EQ(c.comNumber, 5);
    EXPECT_EQ(c.addresses, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(c.dataDir, "/var/lib/vellicor/COM5");
    EXPECT_EQ(c.broker.host, "broker.plant-a.example");
    EXPECT_EQ(c.broker.port, 8883);
    EXPECT_TRUE(c.broker.tls);
    EXPECT_EQ(c.broker.caFile, "/etc/vellicor/ca.pem");
    EXPECT_EQ(c.broker.credentialsFile, "/etc/vellicor/COM5.credentials");
    EXPECT_FALSE(c.broker.allowPlaintext);
    EXPECT_EQ(c.alarm.driftSpanHours, 12);
    EXPECT_EQ(c.alarm.driftPercentPerYear, -3.5);
    EXPECT_EQ(c.alarm.densityLowKgM3, 30);
}

// Only the four required top-level keys are given. There is no [broker] or [alarm] table at all,
// so a whole missing table must be accepted and leave its members at their defaults.
TEST(ServiceConfigTest, TheDefaultsOfTheOptionalKeys) {
    const auto parsed = ParseServiceConfig(
        "site = \"s\"\nport = \"COM1\"\naddresses = [7]\ndata_dir = \"d\"\n", "x.toml");
    ASSERT_TRUE(std::holds_alternative<ServiceConfig>(parsed));
    const auto& c = std::get<ServiceConfig>(parsed);
    // The default host is a loopback one, which is what lets TLS be off by default: plain text to
    // another host is refused unless the file allows it.
    EXPECT_EQ(c.broker.host, "127.0.0.1");
    EXPECT_EQ(c.broker.port, 1883);
    EXPECT_FALSE(c.broker.tls);
    EXPECT_EQ(c.alarm.driftSpanHours, 24);
    EXPECT_EQ(c.alarm.driftPercentPerYear, -5.0);
    EXPECT_EQ(c.alarm.densityLowKgM3, 0.0);
}

// One refused file. The name becomes part of the test's name, so it must be unique and hold only
// letters, digits or underscores.
struct BadFile {
    const char* name;
    std::string text;
    std::string message;  // the one line the operator reads
};

class BadConfig : public ::testing::TestWithParam<BadFile> {};

// The expected message is matched as a substring, so a case can give just the part that matters,
// such as "key 'site'". A newline anywhere in the message fails the case, because the operator
// gets exactly one line.
TEST_P(BadConfig, IsRefusedNamingTheKeyAndTheLine) {
    const auto parsed = ParseServiceConfig(GetParam().text, "COM5.toml");
    ASSERT_TRUE(std::holds_alternative<ConfigError>(parsed));
    const std::string& message = std::get<ConfigError>(parsed).message;
    EXPECT_THAT(message, HasSubstr(GetParam().message));
    EXPECT_EQ(message.find('\n'), std::string::npos);
}

const std::string kHead = "site = \"s\"\nport = \"COM5\"\naddresses = [1]\n";

INSTANTIATE_TEST_SUITE_P(
    ServiceConfigTest, BadConfig,
    ::testing::Values(
        BadFile{"Syntax", kHead + "data_dir = \"d\n", "COM5.toml:4: "},
        BadFile{"MissingDataDir", kHead, "COM5.toml: key 'data_dir': missing"},
        BadFile{"SiteWithSlash", "site = \"a/b\"\nport = \"COM5\"\naddresses = [1]\n",
                "COM5.toml:1: key 'site': only letters, digits, - and _ are allowed"},
        BadFile{"SiteWildcard", "site = \"#\"\n", "key 'site'"},
        BadFile{"PortName", "site = \"s\"\nport = \"ttyUSB0\"\n",
                "COM5.toml:2: key 'port': must be COM1 to COM255"},
        BadFile{"AddressOutOfRange", "site = \"s\"\nport = \"COM5\"\naddresses = [1, 248]\n",
                "COM5.toml:3: key 'addresses': each address must be a whole number from 1 to "
                "247"},
        BadFile{"AddressTwice", "site = \"s\"\nport = \"COM5\"\naddresses = [2, 2]\n",
                "key 'addresses': address 2 is listed twice"},
        BadFile{"NoAddresses", "site = \"s\"\nport = \"COM5\"\naddresses = []\n",
                "COM5.toml:3: key 'addresses'"},
        BadFile{"BrokerPortText", kHead + "data_dir = \"d\"\n[broker]\nport = \"1883\"\n",
                "COM5.toml:6: key 'broker.port': must be a whole number"},
        BadFile{"BrokerPortRange", kHead + "data_dir = \"d\"\n[broker]\nport = 70000\n",
                "COM5.toml:6: key 'broker.port': must be from 1 to 65535"},
        BadFile{"TlsWithoutCa", kHead + "data_dir = \"d\"\n[broker]\ntls = true\n",
                "COM5.toml:6: key 'broker.ca_file': is needed when tls = true"},
        BadFile{"CertWithoutKey",
                kHead + "data_dir = \"d\"\n[broker]\ntls = true\nca_file = \"c\"\ncert_file = "
                        "\"x\"\n",
                "COM5.toml:8: key 'broker.key_file'"},
        BadFile{"Misspelt", kHead + "data_dir = \"d\"\n[broker]\nhots = \"x\"\n",
                "COM5.toml:6: key 'broker.hots': unknown key"},
        BadFile{"SpanZero", kHead + "data_dir = \"d\"\n[alarm]\ndrift_span_hours = 0\n",
                "COM5.toml:6: key 'alarm.drift_span_hours'"},
        BadFile{"LowNegative", kHead + "data_dir = \"d\"\n[alarm]\ndensity_low_kg_m3 = -1\n",
                "COM5.toml:6: key 'alarm.density_low_kg_m3': must be 0 or more"}),
    [](const auto& info) { return std::string(info.param.name); });

// Numeric hosts in the whole 127 block count as loopback, not just the usual one. Comparing the
// beginning of the text would not be enough: a DNS name can start with a loopback address and
// still lead to another machine.
TEST(ServiceConfigTest, LoopbackHosts) {
    EXPECT_TRUE(IsLoopbackHost("127.0.0.1"));
    EXPECT_TRUE(IsLoopbackHost("127.1.2.3"));
    EXPECT_TRUE(IsLoopbackHost("localhost"));
    EXPECT_TRUE(IsLoopbackHost("::1"));
    EXPECT_FALSE(IsLoopbackHost("127.0.0.1.example.com"));
    EXPECT_FALSE(IsLoopbackHost("10.0.0.5"));
    EXPECT_FALSE(IsLoopbackHost("broker.example"));
}

}  // namespace
}  // namespace vellicor::service
