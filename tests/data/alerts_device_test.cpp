// The device pseudo-place: alerts for where the receiver says the machine is.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "support/alerts_support.h"
#include "data/device_location.h"
#include "support/pty_serial_ports.h"
#include "support/run_task.h"

using namespace std::chrono_literals;

namespace {

// Only the sharing switch has state here, and it starts off. Setting it tells nobody, so a test
// has to notify the listeners itself.
class DeviceSettings final : public OvLocationSettings {
 public:
  bool locationSharing() const override { return sharing; }
  bool serialGpsEnabled() const override { return true; }
  std::optional<QString> serialGpsPort() const override { return std::nullopt; }
  int serialGpsBaud() const override { return 9600; }
  QCoro::Task<void> setLocationSharing() override {
    sharing = true;
    co_return;
  }
  QCoro::Task<void> setSerialGpsEnabled(bool) override { co_return; }
  QCoro::Task<void> setSerialGps(int, std::optional<QString>) override { co_return; }
  bool sharing = false;
};

// A fix at 5° N, 95° W: the backend answers it as the place at latitude 5.
QByteArray fixAtFive() {
  // NMEA writes degrees and minutes together: 0500.000 is 05 degrees 00.000 minutes, and 09500.000
  // with W is 95 degrees west. The A marks the fix as valid.
  const QByteArray body = "GPRMC,1,A,0500.000,N,09500.000,W,0.0,0.0,x,,";
  unsigned sum = 0;
  // The NMEA checksum is the XOR of the characters between "$" and "*", both left out.
  for (unsigned char c : body) sum ^= c;
  // The sum is sent as two hex digits, so a sum of 7 has to go out as "07".
  return "$" + body + "*" + QByteArray::number(sum, 16).rightJustified(2, '0').toUpper() + "\r\n";
}

TEST(AlertsDevicePlace, TheReportedPositionJoinsAfterTheSavedPlaces) {
  OvFakeClock clock;
  AlertsBackend backend;
  QTemporaryDir dir;
  OvPtySerialPorts ports;
  OvPtyGps gps(dir.filePath("ttyGPS0"));
  OvSerialGps receiver(ports, clock);
  DeviceSettings settings;
  OvDeviceLocation device(receiver, settings, clock);
  OvNotifier placesChanged;
  AlertsConsole console(
      &device, &placesChanged, [] { return std::vector<OvAlertPlace>{placeAt(1, "Ames")}; },
      [] { return true; }, []() -> QCoro::Task<void> { co_return; }, clock);

  const nlohmann::json base = recordedAlerts(clock.now())[1];
  // Alert 1 is given for both places and alert 2 only for latitude 5, so the result shows both
  // which places were asked and which one keeps a shared alert.
  backend.answer(1, nlohmann::json::array({alertLike(base, 1, "Tornado Warning", "W")}));
  backend.answer(5, nlohmann::json::array({alertLike(base, 1, "Tornado Warning", "W"),
                                           alertLike(base, 2, "Flood Watch", "A")}));

  // No fix and no sharing: only the saved place is asked.
  ovRunTask(console.refresh());
  ASSERT_EQ(console.all().size(), 1u);

  QCoro::waitFor(receiver.use(gps.port()));
  ASSERT_TRUE(gps.write(fixAtFive()));
  // The fix arrives through the event loop. Without this wait the next count could be 1 merely
  // because there was no position yet, and would prove nothing about sharing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return device.point().has_value(); }, 5000));
  ovRunTask(console.refresh());
  EXPECT_EQ(console.all().size(), 1u) << "sharing is off";

  QCoro::waitFor(settings.setLocationSharing());
  // The setting changed without a signal, so the device's listeners are told by hand; no refresh
  // is called here, the console has to start it.
  device.notifyListeners();
  // The two places answer with three alerts, 1 from the saved place and 1 and 2 from the device,
  // and the shared one is kept once, which leaves two.
  ASSERT_TRUE(QTest::qWaitFor([&] { return console.all().size() == 2; }, 5000))
      << "sharing on starts a refresh";
  for (const ScopedAlert& a : console.all()) {
    ASSERT_TRUE(a.place);
    if (a.alert.id == 1) {
      EXPECT_EQ(a.place->id, 1) << "the saved place wins";
    }
    if (a.alert.id == 2) {
      EXPECT_EQ(a.place->id, OvAlertPlace::kDeviceId);
      EXPECT_EQ(a.place->label, "Where I am");
    }
  }

  // A fix older than half an hour is no position: the device place leaves.
  clock.advance(31min);
  // Sharing is still on and the receiver has sent nothing new, so only the age of the fix can take
  // alert 2 away.
  ovRunTask(console.refresh());
  EXPECT_EQ(console.all().size(), 1u);
  console.dispose();
}

}  // namespace
