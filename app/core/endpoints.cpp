/*
 * Builds the set of base addresses from built-in defaults and environment variables, then keeps
 * one process-wide copy. A variable that is set passes through acceptOverride(), whose result
 * either replaces the default or leaves it in place with a warning. The shared copy is made on the
 * first call to current(), unless setCurrent() has filled it before.
 */
#include "core/endpoints.h"

#include <QHostAddress>
#include <QUrl>
#include <memory>

#include "core/log.h"

namespace {
bool isLoopback(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  // Only address literals parse here; a host name gives a null address, and no lookup is made.
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

std::unique_ptr<OvEndpoints>& currentSlot() {
  static std::unique_ptr<OvEndpoints> slot;
  return slot;
}
}  // namespace

std::optional<QString> OvEndpoints::acceptOverride(const QString& text, bool webSocket) {
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  // Callers append paths to the base, which a query or fragment would swallow; user info is
  // refused too.
  if (!url.isValid() || url.host().isEmpty() || url.hasQuery() || url.hasFragment() ||
      !url.userInfo().isEmpty()) {
    return std::nullopt;
  }
  const QString scheme = url.scheme().toLower();
  const QString secure = webSocket ? QStringLiteral("wss") : QStringLiteral("https");
  const QString plain = webSocket ? QStringLiteral("ws") : QStringLiteral("http");
  // Plain http on localhost passes, on a remote host it does not; with webSocket set, even https
  // is refused.
  if (scheme != secure && !(scheme == plain && isLoopback(url.host()))) return std::nullopt;
  QString base = url.toString(QUrl::FullyEncoded);
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  return base;
}

OvEndpoints OvEndpoints::fromEnvironment(const std::function<QString(const char*)>& env) {
  OvEndpoints e;
  struct Entry {
    const char* variable;
    QString OvEndpoints::*field;
    bool webSocket;
  };
  const Entry entries[] = {
      {"ORVANTA_API_URL", &OvEndpoints::api, false},
      {"ORVANTA_AUTH_URL", &OvEndpoints::auth, false},
      {"ORVANTA_MQTT_URL", &OvEndpoints::mqtt, true},
      {"ORVANTA_LEVEL2_URL", &OvEndpoints::level2, false},
      {"ORVANTA_RADAR_URL", &OvEndpoints::radar, false},
      {"ORVANTA_PHOTO_URL", &OvEndpoints::photo, false},
      {"ORVANTA_BASEMAP_URL", &OvEndpoints::basemap, false},
      {"ORVANTA_WEBSITE_URL", &OvEndpoints::website, false},
  };
  for (const Entry& entry : entries) {
    const QString value = env(entry.variable);
    if (value.isEmpty()) continue;
    if (auto base = acceptOverride(value, entry.webSocket)) {
      e.*entry.field = *base;
    } else {
      // The field still holds its default here, which is printed last. One arg call fills the
      // places in a single pass, so a percent sign inside the value stays as typed.
      qCWarning(lcOvCore).noquote()
          << QStringLiteral(
                 "%1 ignored: \"%2\" is not an %3 address (plain %4 only for "
                 "loopback hosts); using %5")
                 .arg(QLatin1String(entry.variable), value,
                      entry.webSocket ? QStringLiteral("wss") : QStringLiteral("https"),
                      entry.webSocket ? QStringLiteral("ws") : QStringLiteral("http"),
                      e.*entry.field);
    }
  }
  return e;
}

const OvEndpoints& OvEndpoints::current() {
  auto& slot = currentSlot();
  if (!slot) slot = std::make_unique<OvEndpoints>(fromEnvironment());
  return *slot;
}

void OvEndpoints::setCurrent(const OvEndpoints& endpoints) {
  // Replaces the object itself, so references from earlier current() calls end here.
  currentSlot() = std::make_unique<OvEndpoints>(endpoints);
}

bool OvEndpoints::isLoopbackHost(const QString& host) { return isLoopback(host); }
