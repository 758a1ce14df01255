#pragma once
// The texts a program shows, read as a screen reader reads them: over the accessibility bus
// (AT-SPI) of a private session bus. The program runs with DBUS_SESSION_BUS_ADDRESS set to
// sessionAddress() and QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 (environment()).
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>
#include <optional>
#include <utility>
#include <vector>

class OvAccessibleTexts {
 public:
  OvAccessibleTexts() = default;
  OvAccessibleTexts(const OvAccessibleTexts&) = delete;
  OvAccessibleTexts& operator=(const OvAccessibleTexts&) = delete;
  ~OvAccessibleTexts() {
    QDBusConnection::disconnectFromBus(kA11y);
    QDBusConnection::disconnectFromBus(kSession);
    // The bus launcher and its accessibility bus end with the session bus.
    if (_bus.state() != QProcess::NotRunning) {
      _bus.terminate();
      if (!_bus.waitForFinished(10000)) _bus.kill();
    }
  }

  // A session bus, and the accessibility bus it starts on request; false, with error(),
  // when either does not come up.
  [[nodiscard]] bool start() {
    _bus.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1")});
    if (!_bus.waitForStarted() || !QTest::qWaitFor([&] { return _bus.canReadLine(); }, 10000))
      return fail(QStringLiteral("no session bus"));
    _address = QString::fromUtf8(_bus.readLine()).trimmed();
    QDBusConnection session = QDBusConnection::connectToBus(_address, kSession);
    if (!session.isConnected()) return fail(QStringLiteral("cannot reach ") + _address);
    // Asking starts the launcher; a program that finds the service registered joins it.
    const QDBusMessage reply =
        session.call(QDBusMessage::createMethodCall(
                         QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                         QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
                     QDBus::Block, 20000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
      return fail(QStringLiteral("no accessibility bus: ") + reply.errorMessage());
    const QString a11y = reply.arguments().constFirst().toString();
    if (!QDBusConnection::connectToBus(a11y, kA11y).isConnected())
      return fail(QStringLiteral("cannot reach ") + a11y);
    return true;
  }

  const QString& error() const { return _error; }
  const QString& sessionAddress() const { return _address; }
  QProcessEnvironment environment() const {
    QProcessEnvironment env;
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _address);
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return env;
  }

  // The names of everything shown on screen by every program on the bus, depth first
  // (a label's name is its text).
  QStringList shownNames(int limit = 4000) const {
    QStringList out;
    int visited = 0;
    for (const auto& [service, path] : children(kRegistry, kRoot))
      walk(service, path, out, visited, limit);
    return out;
  }

  // Where the first shown object named `text` lies on the screen, as a pointer reaches it;
  // none while nothing shown has that name.
  std::optional<QRect> extentsOf(const QString& text, int limit = 4000) const {
    int visited = 0;
    for (const auto& [service, path] : children(kRegistry, kRoot))
      if (auto found = find(service, path, text, visited, limit)) return extents(*found);
    return std::nullopt;
  }
  // The shown object that holds the keyboard focus, as "service path"; none while no shown
  // object has it.
  std::optional<QString> focus(int limit = 4000) const {
    const auto found = focused(limit);
    if (!found) return std::nullopt;
    return found->first + QLatin1Char(' ') + found->second;
  }
  // The name of the shown object that holds the keyboard focus; none while none has it.
  std::optional<QString> focusName(int limit = 4000) const {
    const auto found = focusAndName(limit);
    if (!found) return std::nullopt;
    return found->second;
  }
  // Both at once, from one walk: the focused object as "service path", and its name.
  std::optional<std::pair<QString, QString>> focusAndName(int limit = 4000) const {
    const auto found = focused(limit);
    if (!found) return std::nullopt;
    return std::pair{found->first + QLatin1Char(' ') + found->second,
                     name(found->first, found->second)};
  }
  // The shown object that holds the keyboard focus, from one walk: as "service path", its name,
  // its role's name and where it lies on the screen; none while none has it.
  struct Focused {
    QString object;
    QString name;
    QString role;
    std::optional<QRect> extents;
  };
  std::optional<Focused> focused() const {
    const auto found = focused(4000);
    if (!found) return std::nullopt;
    return Focused{found->first + QLatin1Char(' ') + found->second,
                   name(found->first, found->second), roleName(found->first, found->second),
                   extents(*found)};
  }
  // Until something shown is named `text`.
  [[nodiscard]] bool waitForName(const QString& text, int timeoutMs = 20000) const {
    return QTest::qWaitFor([&] { return shownNames().contains(text); }, timeoutMs);
  }

 private:
  static constexpr char kSession[] = "ov-a11y-session";
  static constexpr char kA11y[] = "ov-a11y";
  static constexpr char kRegistry[] = "org.a11y.atspi.Registry";
  static constexpr char kRoot[] = "/org/a11y/atspi/accessible/root";
  static constexpr int kFocused = 12;  // ATSPI_STATE_FOCUSED
  static constexpr int kShowing = 25;  // ATSPI_STATE_SHOWING

  bool fail(const QString& why) {
    _error = why;
    return false;
  }

  static QDBusMessage call(const QString& service, const QString& path, const char* interface,
                           const char* method, const QVariantList& arguments = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, QString::fromLatin1(interface),
                                                    QString::fromLatin1(method));
    m.setArguments(arguments);
    return QDBusConnection(QString::fromLatin1(kA11y)).call(m, QDBus::Block, 5000);
  }

  static std::vector<std::pair<QString, QString>> children(const QString& service,
                                                           const QString& path) {
    std::vector<std::pair<QString, QString>> out;
    const QDBusMessage reply = call(service, path, "org.a11y.atspi.Accessible", "GetChildren");
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return out;
    const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
      QString name;
      QDBusObjectPath child;
      list.beginStructure();
      list >> name >> child;
      list.endStructure();
      out.emplace_back(name, child.path());
    }
    list.endArray();
    return out;
  }

  // The first word of the object's states.
  static uint states(const QString& service, const QString& path) {
    const QDBusMessage reply = call(service, path, "org.a11y.atspi.Accessible", "GetState");
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return 0;
    const QDBusArgument words = reply.arguments().constFirst().value<QDBusArgument>();
    QList<uint> bits;
    words >> bits;
    return bits.isEmpty() ? 0 : bits.constFirst();
  }
  static bool showing(const QString& service, const QString& path) {
    return states(service, path) & (1u << kShowing);
  }

  static QString roleName(const QString& service, const QString& path) {
    const QDBusMessage reply = call(service, path, "org.a11y.atspi.Accessible", "GetRoleName");
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().constFirst().toString();
  }

  static QString name(const QString& service, const QString& path) {
    const QDBusMessage reply =
        call(service, path, "org.freedesktop.DBus.Properties", "Get",
             {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toString();
  }

  static void walk(const QString& service, const QString& path, QStringList& out, int& visited,
                   int limit) {
    if (++visited > limit) return;
    const bool root = path == QLatin1String(kRoot);
    if (!root && !showing(service, path)) return;
    const QString text = name(service, path);
    if (!text.isEmpty()) out << text;
    for (const auto& [childService, childPath] : children(service, path))
      walk(childService, childPath, out, visited, limit);
  }

  // The first shown object, depth first, that `match` takes (given its service, path and
  // the first word of its states).
  template <class Match>
  static std::optional<std::pair<QString, QString>> first(const QString& service,
                                                          const QString& path, const Match& match,
                                                          int& visited, int limit) {
    if (++visited > limit) return std::nullopt;
    if (path != QLatin1String(kRoot)) {
      const uint state = states(service, path);
      if (!(state & (1u << kShowing))) return std::nullopt;
      if (match(service, path, state)) return std::pair{service, path};
    }
    for (const auto& [childService, childPath] : children(service, path))
      if (auto found = first(childService, childPath, match, visited, limit)) return found;
    return std::nullopt;
  }
  static std::optional<std::pair<QString, QString>> focused(int limit) {
    int visited = 0;
    const auto has = [](const QString&, const QString&, uint state) {
      return (state & (1u << kFocused)) != 0;
    };
    for (const auto& [service, path] : children(kRegistry, kRoot))
      if (auto found = first(service, path, has, visited, limit)) return found;
    return std::nullopt;
  }
  static std::optional<std::pair<QString, QString>> find(const QString& service,
                                                         const QString& path, const QString& text,
                                                         int& visited, int limit) {
    const auto named = [&text](const QString& s, const QString& p, uint) {
      return name(s, p) == text;
    };
    return first(service, path, named, visited, limit);
  }

  static std::optional<QRect> extents(const std::pair<QString, QString>& object) {
    const QDBusMessage reply = call(object.first, object.second, "org.a11y.atspi.Component",
                                    "GetExtents", {QVariant::fromValue(uint(0))});  // screen
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
      return std::nullopt;
    const QDBusArgument box = reply.arguments().constFirst().value<QDBusArgument>();
    int x = 0, y = 0, w = 0, h = 0;
    box.beginStructure();
    box >> x >> y >> w >> h;
    box.endStructure();
    return QRect(x, y, w, h);
  }

  mutable QProcess _bus;
  QString _address;
  QString _error;
};
