#include <gtest/gtest.h>

#include "core/fleet/Topics.h"

namespace wren::fleet {
namespace {

TEST(FleetTopics, HostNamesBecomeOneTopicLevel) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"desk-01", "desk-01"},
      {"lab.example.org", "lab.example.org"},
      {"a/b", "a_b"},
      {"wild+card#", "wild_card_"},
      {"sp ace", "sp_ace"},
      {"", "unknown-host"},
      {std::string(100, 'x'), std::string(64, 'x')},
      {"J\xC3\xBCrgen", "J__rgen"},
  };
  for (const Case& c : cases) {
    const std::string topic = TopicSafeHost(c.in);
    EXPECT_EQ(topic, c.out) << c.in;
    EXPECT_EQ(topic.find_first_of("/+#"), std::string::npos);
  }
  EXPECT_EQ(EventsTopic("desk"), "wrenlocator/desk/events");
  EXPECT_EQ(DeviceTopic("desk", "00:1A:2B:3C:4D:5E"), "wrenlocator/desk/devices/00:1A:2B:3C:4D:5E");
}

TEST(FleetTopics, DeviceTopicsAreSplitAndBadOnesRefused) {
  struct Case {
    std::string topic;
    bool ok;
    std::string host, address;
  } cases[] = {
      {"wrenlocator/desk/devices/00:1A:2B:3C:4D:5E", true, "desk", "00:1A:2B:3C:4D:5E"},
      {"wrenlocator/a.b-c/devices/FF:FF:FF:FF:FF:FF", true, "a.b-c", "FF:FF:FF:FF:FF:FF"},
      // Not an address: lower case, short, wrong separators, extra levels.
      {"wrenlocator/desk/devices/00:1a:2b:3c:4d:5e", false, "", ""},
      {"wrenlocator/desk/devices/00:1A:2B:3C:4D", false, "", ""},
      {"wrenlocator/desk/devices/00-1A-2B-3C-4D-5E", false, "", ""},
      {"wrenlocator/desk/devices/00:1A:2B:3C:4D:5E/x", false, "", ""},
      {"wrenlocator/desk/devices/", false, "", ""},
      {"wrenlocator/desk/devices/not-an-address", false, "", ""},
      // Not a device topic at all.
      {"wrenlocator/desk/events", false, "", ""},
      {"wrenlocator//devices/00:1A:2B:3C:4D:5E", false, "", ""},
      {"other/desk/devices/00:1A:2B:3C:4D:5E", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string host = "kept", address = "kept", error;
    EXPECT_EQ(ParseDeviceTopic(c.topic, host, address, error), c.ok) << c.topic;
    if (c.ok) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(address, c.address);
    } else {
      EXPECT_FALSE(error.empty()) << c.topic;
      EXPECT_EQ(host, "kept");
    }
  }
}

TEST(FleetTopics, BrokerAddresses) {
  struct Case {
    std::string url;
    bool ok;
    std::string host;
    int port;
    bool tls;
    std::string user, password;
  } cases[] = {
      {"mqtt://broker", true, "broker", 1883, false, "", ""},
      {"mqtt://broker:1884", true, "broker", 1884, false, "", ""},
      {"mqtts://broker", true, "broker", 8883, true, "", ""},
      {"mqtt://ann@broker", true, "broker", 1883, false, "ann", ""},
      {"mqtt://ann:s3cret@broker:2000/", true, "broker", 2000, false, "ann", "s3cret"},
      {"mqtt://ann:p%40ss%3Aw@127.0.0.1", true, "127.0.0.1", 1883, false, "ann", "p@ss:w"},
      {"mqtt://[::1]:1999", true, "::1", 1999, false, "", ""},
      {"mqtt://a:b@c@broker", true, "broker", 1883, false, "a", "b@c"},
      {"http://broker", false, "", 0, false, "", ""},
      {"broker:1883", false, "", 0, false, "", ""},
      {"mqtt://", false, "", 0, false, "", ""},
      {"mqtt://broker:0", false, "", 0, false, "", ""},
      {"mqtt://broker:65536", false, "", 0, false, "", ""},
      {"mqtt://broker:12ab", false, "", 0, false, "", ""},
      {"mqtt://broker:", false, "", 0, false, "", ""},
      {"mqtt://broker/topic", false, "", 0, false, "", ""},
      {"mqtt://:pw@broker", false, "", 0, false, "", ""},
      {"mqtt://ann:%4@broker", false, "", 0, false, "", ""},
      {"mqtt://[::1", false, "", 0, false, "", ""},
  };
  for (const Case& c : cases) {
    platform::MqttConnectOptions o;
    o.host = "untouched";
    std::string error;
    EXPECT_EQ(ParseMqttUrl(c.url, o, error), c.ok) << c.url;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.url;
      EXPECT_EQ(o.host, "untouched") << c.url;
      continue;
    }
    EXPECT_EQ(o.host, c.host) << c.url;
    EXPECT_EQ(o.port, c.port) << c.url;
    EXPECT_EQ(o.tls, c.tls) << c.url;
    EXPECT_EQ(o.user, c.user) << c.url;
    EXPECT_EQ(o.password, c.password) << c.url;
  }
}

}  // namespace
}  // namespace wren::fleet

#include "core/fleet/FleetConfig.h"
#include "adapters/posix/MemorySettingsStore.h"

namespace wren::fleet {
namespace {

TEST(FleetConfig, TheCommandLineWinsAndUrlCredentialsWinAsAPair) {
  platform::MemorySettingsStore settings;
  FleetConfig c;
  std::string error;
  ASSERT_TRUE(ReadFleetConfig("", &settings, c, error));
  EXPECT_FALSE(c.enabled);  // off unless asked for

  settings.WriteText("Settings", "MqttUrl", "mqtts://fleet.example");
  settings.WriteText("Settings", "MqttUser", "desk");
  settings.WriteText("Settings", "MqttPassword", "from-settings");
  settings.WriteText("Settings", "MqttCaFile", "/etc/fleet-ca.pem");
  settings.WriteText("Settings", "MqttHostName", "desk-7");
  ASSERT_TRUE(ReadFleetConfig("", &settings, c, error)) << error;
  EXPECT_TRUE(c.enabled);
  EXPECT_EQ(c.url, "mqtts://fleet.example:8883");
  EXPECT_TRUE(c.connect.tls);
  EXPECT_EQ(c.connect.user, "desk");
  EXPECT_EQ(c.connect.password, "from-settings");
  EXPECT_EQ(c.connect.caFile, "/etc/fleet-ca.pem");
  EXPECT_EQ(c.hostName, "desk-7");

  ASSERT_TRUE(ReadFleetConfig("mqtt://ann@127.0.0.1:1999", &settings, c, error)) << error;
  EXPECT_EQ(c.url, "mqtt://127.0.0.1:1999");  // never the credentials
  EXPECT_FALSE(c.connect.tls);
  EXPECT_EQ(c.connect.user, "ann");
  EXPECT_EQ(c.connect.password, "");

  EXPECT_FALSE(ReadFleetConfig("mqtt://", &settings, c, error));
  EXPECT_EQ(error.rfind("--mqtt: ", 0), 0u) << error;
  settings.WriteText("Settings", "MqttUrl", "tcp://x");
  EXPECT_FALSE(ReadFleetConfig("", &settings, c, error));
  EXPECT_EQ(error.rfind("the MqttUrl setting: ", 0), 0u) << error;
}

}  // namespace
}  // namespace wren::fleet
