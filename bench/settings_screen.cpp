// The settings screen at 1280 × 860 with Delivery shown, offscreen, its receiver on a port
// that the benchmark feeds.
//   bench_settings_screen
//
// - SerialChunk: one chunk of NMEA from the receiver: the reader's notification relayed by
//   the settings console, the screen's sync and the repaint the window system asks for.
//   Counts the port rows made while it ran: none is made again.
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

#include <QApplication>

#include "core/prefs.h"
#include "data/device_location.h"
#include "data/saved_locations.h"
#include "data/serial_gps.h"
#include "data/settings.h"
#include "screens/settings/delivery_section.h"
#include "screens/settings/serial_gps_card.h"
#include "screens/settings/settings_screen.h"
#include "state/alerts_console.h"
#include "state/radar_console.h"
#include "state/settings_console.h"
#include "widget_bench_main.h"

namespace {

// A port that reads what the benchmark hands it.
class FedSession : public OvSerialSession {
 public:
  // Completes at once with no value, as there is no real port to release.
  QCoro::Task<std::optional<QString>> close() override { co_return std::nullopt; }
};

class FedPorts : public OvSerialPorts {
 public:
  // Not owned: null until open() is called, and valid only as long as the caller keeps the
  // session.
  FedSession* session = nullptr;
  QList<OvSerialPortChoice> list() override {
    return {{QStringLiteral("/dev/ttyACM0"), QStringLiteral("u-blox 7 - GPS/GNSS Receiver"),
             QStringLiteral("u-blox AG"), QStringLiteral("u-blox 7 - GPS/GNSS Receiver"), true},
            {QStringLiteral("/dev/ttyS0"), QStringLiteral("ttyS0"), std::nullopt, std::nullopt,
             false}};
  }
  // Ignores the path and speed. Ownership goes to the caller while a plain pointer stays behind,
  // through which the benchmark emits chunks; a second open would replace it.
  std::unique_ptr<OvSerialSession> open(const QString&, int) override {
    auto s = std::make_unique<FedSession>();
    session = s.get();
    return s;
  }
};

// One GGA sentence whose time ends in the given second, taken modulo 60 and padded to two digits:
// 61 gives 192401. Successive chunks therefore differ in their time field.
QByteArray gga(int second) {
  const QByteArray body =
      QStringLiteral("GPGGA,1924%1,3513.356,N,09726.370,W,1,08,1.2,357.0,M,-26.0,M,,")
          .arg(second % 60, 2, 10, QLatin1Char('0'))
          .toLatin1();
  // The NMEA checksum is the XOR of the characters between $ and *, written as two upper-case hex
  // digits; a sum of 10 becomes 0A.
  unsigned char sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  return "$" + body + "*" + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
}

// Member order matters: later members are built from pointers or references to earlier ones, and
// destruction runs in reverse.
struct World {
  OvMemoryPrefs prefs;
  SavedLocations store{nullptr, &prefs};
  OvSettings settings{&prefs};
  FedPorts ports;
  OvSerialGps serial{ports};
  OvDeviceLocation device{serial, settings};
  AlertsConsole alerts{&device, &store, [] { return std::vector<OvAlertPlace>{}; },
                       [this] { return store.loaded(); }, [this] { return store.load(); }};
  SettingsConsole preferences{&alerts, nullptr, &device, &store, &settings};
  RadarConsole radar;
  std::unique_ptr<SettingsScreen> screen;

  World() {
    (void)QCoro::waitFor(store.load());
    (void)QCoro::waitFor(settings.load());
    // Chosen before the screen is built, so that card() finds the delivery section as its body.
    preferences.open(OvSettingsSection::delivery);
    screen = std::make_unique<SettingsScreen>(&preferences, &radar, 0);
    screen->resize(1280, 860);
    screen->show();
    QApplication::processEvents();
    (void)QCoro::waitFor(device.useSerialPort(QStringLiteral("/dev/ttyACM0")));
    QApplication::processEvents();
  }
  // The screen goes first because it was given pointers to the consoles; then the settings
  // console, before the alerts console it was built on.
  ~World() {
    screen.reset();
    preferences.dispose();
    alerts.dispose();
    serial.dispose();
  }
  // Null when the screen's body is not the delivery section.
  SerialGpsCard* card() const {
    auto* d = qobject_cast<DeliverySection*>(screen->desktop()->body());
    return d ? d->receiver() : nullptr;
  }
};

void BM_SerialChunk(benchmark::State& state) {
  World w;
  // Rows made during set-up are subtracted at the end, so the counter shows only those made while
  // chunks arrived. The syncs counter has no such baseline.
  const int made = w.card()->portRowsMade();
  int i = 0;
  for (auto _ : state) {
    emit w.ports.session->chunk(gga(i++));
    QApplication::processEvents();
  }
  state.counters["portRowsMade"] = double(w.card()->portRowsMade() - made);
  state.counters["syncs"] = double(w.screen->syncs());
  // Guards the figure: if the sentences had not been decoded and shown as a fix, the run would
  // have timed the wrong work.
  if (w.card()->pillText() != QLatin1String("FIX")) state.SkipWithError("no fix shown");
}

}  // namespace

BENCHMARK(BM_SerialChunk)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return ovWidgetBenchMain(argc, argv); }
