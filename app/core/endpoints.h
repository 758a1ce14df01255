#pragma once
// The hosts the app talks to, as base addresses ("https://host[:port][/path]", no trailing
// "/"); callers append their fixed paths. Each can be overridden by an environment variable
// (ORVANTA_API_URL, ...), e.g. to point the app at a loopback fixture backend.
//
// An override must be https (wss for the broker); plain http and ws are accepted only for
// loopback hosts (127.0.0.0/8, localhost, [::1]). A rejected override is logged and the
// default kept.

#include <QString>
#include <functional>
#include <optional>

struct OvEndpoints {
  QString api = QStringLiteral("https://api.orvanta.app");        // backend API
  QString auth = QStringLiteral("https://auth.orvanta.app");      // sign-in (OIDC issuer host)
  QString mqtt = QStringLiteral("wss://mqtt.orvanta.app");        // MQTT broker
  QString level2 = QStringLiteral("https://level2.orvanta.app");  // Level II edge
  QString radar = QStringLiteral("https://radar.orvanta.app");    // radar catalogue and tiles
  QString photo = QStringLiteral("https://photos.orvanta.app");   // report photos
  QString basemap = QStringLiteral("https://tiles.orvanta.app");  // basemap vector tiles
  QString website = QStringLiteral("https://orvanta.app");        // training and exam pages

  // The defaults with the environment's overrides; `env` reads a variable ("" when unset).
  static OvEndpoints fromEnvironment(const std::function<QString(const char*)>& env =
                                         [](const char* name) {
                                           return qEnvironmentVariable(name);
                                         });

  // The endpoints of the process, read from the environment on first use.
  static const OvEndpoints& current();
  static void setCurrent(const OvEndpoints& endpoints);  // tests

  // The override as a base address, or none when it is not acceptable.
  static std::optional<QString> acceptOverride(const QString& text, bool webSocket);
  // 127.0.0.0/8, localhost or [::1].
  static bool isLoopbackHost(const QString& host);
};
