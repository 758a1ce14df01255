#include "core/endpoints.h"

#include <gtest/gtest.h>

#include <map>

#include "support/log_capture.h"

TEST(OvEndpoints, OverridesNeedHttpsOrALoopbackHost) {
  struct Case {
    const char* text;
    bool webSocket;
    const char* accepted;  // null: rejected
  };
  const Case cases[] = {
      {"https://api.example.test", false, "https://api.example.test"},
      {"https://api.example.test:8443/v2/", false, "https://api.example.test:8443/v2"},
      {"HTTPS://Api.Example.Test", false, "https://api.example.test"},
      {"http://127.0.0.1:8080", false, "http://127.0.0.1:8080"},
      {"http://127.12.0.9:8080/", false, "http://127.12.0.9:8080"},
      {"http://localhost:9000", false, "http://localhost:9000"},
      {"http://LOCALHOST", false, "http://localhost"},
      {"http://[::1]:8080", false, "http://[::1]:8080"},
      {"ws://127.0.0.1:1883", true, "ws://127.0.0.1:1883"},
      {"wss://broker.example.test/mqtt", true, "wss://broker.example.test/mqtt"},
      {"http://api.example.test", false, nullptr},
      {"http://128.0.0.1", false, nullptr},
      {"http://10.0.0.1", false, nullptr},
      {"http://localhost.evil.test", false, nullptr},
      {"http://127.0.0.1.evil.test", false, nullptr},
      {"http://[::2]", false, nullptr},
      {"ws://broker.example.test", true, nullptr},
      {"https://broker.example.test", true, nullptr},
      {"wss://api.example.test", false, nullptr},
      {"ftp://127.0.0.1", false, nullptr},
      {"api.example.test", false, nullptr},
      {"https://", false, nullptr},
      {"https://user:secret@api.example.test", false, nullptr},
      {"https://api.example.test/?x=1", false, nullptr},
      {"https://api.example.test/#top", false, nullptr},
      {"https://api example.test", false, nullptr},
      {"", false, nullptr},
  };
  for (const Case& c : cases) {
    const auto got = OvEndpoints::acceptOverride(c.text, c.webSocket);
    if (c.accepted) {
      EXPECT_EQ(got, QString(c.accepted)) << c.text;
    } else {
      EXPECT_EQ(got, std::nullopt) << c.text;
    }
  }
}

TEST(OvEndpoints, EnvironmentOverridesDefaultsAndRejectsWithAWarning) {
  const OvEndpoints defaults;
  for (const QString& base : {defaults.api, defaults.auth, defaults.level2, defaults.radar,
                              defaults.photo, defaults.basemap, defaults.website}) {
    EXPECT_TRUE(base.startsWith("https://")) << base.toStdString();
  }
  EXPECT_TRUE(defaults.mqtt.startsWith("wss://"));

  const std::map<std::string, QString> env = {
      {"ORVANTA_API_URL", "http://127.0.0.1:5000/"},
      {"ORVANTA_MQTT_URL", "ws://localhost:1884"},
      {"ORVANTA_LEVEL2_URL", "http://level2.example.test"},  // not loopback
      {"ORVANTA_WEBSITE_URL", "https://site.example.test"},
  };
  OvLogCapture log;
  const OvEndpoints e = OvEndpoints::fromEnvironment([&](const char* name) {
    const auto it = env.find(name);
    return it == env.end() ? QString() : it->second;
  });
  EXPECT_EQ(e.api, "http://127.0.0.1:5000");
  EXPECT_EQ(e.mqtt, "ws://localhost:1884");
  EXPECT_EQ(e.level2, defaults.level2);
  EXPECT_EQ(e.website, "https://site.example.test");
  EXPECT_EQ(e.auth, defaults.auth);
  ASSERT_EQ(log.entries().size(), 1);
  EXPECT_EQ(log.entries()[0].type, QtWarningMsg);
  EXPECT_TRUE(log.entries()[0].text.startsWith("ORVANTA_LEVEL2_URL ignored"))
      << log.entries()[0].text.toStdString();

  OvEndpoints custom;
  custom.api = "http://127.0.0.1:1";
  OvEndpoints::setCurrent(custom);
  EXPECT_EQ(OvEndpoints::current().api, "http://127.0.0.1:1");
  OvEndpoints::setCurrent(OvEndpoints());
}
