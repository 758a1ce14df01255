// The device location over a pty receiver on fake time.
#include "data/device_location.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "core/spawn.h"
#include "support/fake_clock.h"
#include "support/print.h"
#include "support/pty_serial_ports.h"

using namespace std::chrono_literals;

namespace {

// The settings the device location reads, with a record of its writes in order.
class FakeLocationSettings final : public OvLocationSettings {
 public:
  bool locationSharing() const override { return sharing; }
  bool serialGpsEnabled() const override { return enabled; }
  std::optional<QString> serialGpsPort() const override { return port; }
  int serialGpsBaud() const override { return baud; }
  // Sharing can only be switched on through this interface; there is no argument to switch it off.
  QCoro::Task<void> setLocationSharing() override {
    writes << "sharing";
    sharing = true;
    co_return;
  }
  QCoro::Task<void> setSerialGpsEnabled(bool on) override {
    // The flag is formatted as a number, so on is recorded as "enabled=1".
    writes << QString("enabled=%1").arg(on);
    enabled = on;
    co_return;
  }
  QCoro::Task<void> setSerialGps(int b, std::optional<QString> p) override {
    // Recorded as port@rate, with "none" for a missing port.
    writes << QString("serial=%1@%2").arg(p.value_or("none")).arg(b);
    baud = b;
    port = p;
    co_return;
  }

  bool sharing = false;
  bool enabled = false;
  std::optional<QString> port;
  int baud = 9600;
  QStringList writes;
};

// Builds a valid RMC sentence around the given speed and course, either of which may be empty. The
// position is fixed: 3530.000 N is 35 degrees 30 minutes, or 35.5, and 09730.000 W is -97.5.
QByteArray rmc(const char* speed, const char* course) {
  const QByteArray body =
      QByteArray("GPRMC,1,A,3530.000,N,09730.000,W,") + speed + "," + course + ",x,,";
  unsigned sum = 0;
  // The checksum is the XOR of the characters between $ and *. It is written as two hex digits, so
  // a sum of 7 has to become "07".
  for (unsigned char c : body) sum ^= c;
  return "$" + body + "*" + QByteArray::number(sum, 16).rightJustified(2, '0').toUpper() + "\r\n";
}

// The order of the members matters: the receiver refers to the ports and the clock, and the
// location to the receiver, the settings and the clock, so each comes after what it uses.
class DeviceLocationTest : public ::testing::Test {
 protected:
  // Opens the receiver directly, past the settings, which therefore stay untouched.
  void openReceiver() { QCoro::waitFor(receiver.use(gps.port())); }
  void sendFix(const QByteArray& sentence) {
    // The bytes arrive through the event loop, so the count is taken before writing and the wait
    // ends once it has grown. A failed assertion here leaves only this helper, not the calling
    // test.
    const auto fixes = receiver.stats().fixes;
    ASSERT_TRUE(gps.write(sentence));
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.stats().fixes > fixes; }, 5000));
  }

  QTemporaryDir dir;
  OvFakeClock clock;
  OvPtySerialPorts ports;
  OvPtyGps gps{dir.filePath("ttyGPS0")};
  OvSerialGps receiver{ports, clock};
  FakeLocationSettings settings;
  OvDeviceLocation location{receiver, settings, clock};
};

}  // namespace

TEST_F(DeviceLocationTest, HeadingNeedsWalkingPace) {
  openReceiver();
  // RMC gives the speed in knots. The limit of 3.5 is inclusive, and an empty speed or an empty
  // course gives no heading, however fast the other field says.
  const struct {
    const char *speed, *course;
    std::optional<double> heading;
  } cases[] = {{"3.5", "271.5", 271.5},
               {"3.4", "271.5", std::nullopt},
               {"", "271.5", std::nullopt},
               {"12", "", std::nullopt}};
  for (const auto& c : cases) {
    sendFix(rmc(c.speed, c.course));
    EXPECT_EQ(location.headingDeg(), c.heading) << c.speed;
  }
  ASSERT_TRUE(location.point());
  EXPECT_DOUBLE_EQ(location.point()->latitude, 35.5);
  EXPECT_DOUBLE_EQ(location.point()->longitude, -97.5);
}

TEST_F(DeviceLocationTest, SharingGatesOnlyTheSharedPosition) {
  openReceiver();
  sendFix("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n");
  EXPECT_TRUE(location.point());
  // 4.5 m is 5 times the sentence's dilution of precision, 0.9.
  EXPECT_EQ(location.accuracyM(), 4.5);
  // With sharing off, available() and current() hold the position back, while point(), the
  // permission and currentForPublish() go by the receiver alone.
  EXPECT_FALSE(location.available());
  EXPECT_FALSE(QCoro::waitFor(location.current()));
  EXPECT_TRUE(QCoro::waitFor(location.locationPermitted()));
  EXPECT_EQ(QCoro::waitFor(location.currentForPublish()), location.point());

  settings.sharing = true;
  EXPECT_TRUE(location.available());
  EXPECT_EQ(QCoro::waitFor(location.current()), location.point());
}

TEST_F(DeviceLocationTest, ThePointFollowsTheReceiversFix) {
  openReceiver();
  sendFix(rmc("0", "0"));
  QSignalSpy changed(&location, &OvNotifier::changed);
  clock.advance(30s);  // the receiver's stale timer
  EXPECT_FALSE(location.point());
  EXPECT_FALSE(location.accuracyM());
  // The permission follows the fix: once the receiver has gone stale there is nothing to permit.
  EXPECT_FALSE(QCoro::waitFor(location.locationPermitted()));
  EXPECT_FALSE(QCoro::waitFor(location.currentForPublish()));
  EXPECT_GE(changed.count(), 1);

  // Without any word from the receiver the point still expires after 30 minutes.
  sendFix(rmc("0", "0"));
  // setNow moves the time without firing the receiver's stale timer, which leaves the age limit to
  // be tested alone. At exactly 30 minutes the point still counts; one second more ends it.
  clock.setNow(clock.now() + 30min);
  EXPECT_TRUE(location.point());
  clock.setNow(clock.now() + 1s);
  EXPECT_FALSE(location.point());
  EXPECT_FALSE(location.headingDeg());
}

TEST_F(DeviceLocationTest, WatchRefusesWithoutAReceiver) {
  QSignalSpy changed(&location, &OvNotifier::changed);
  // The refusals have an order: no port chosen comes first, then a chosen port that is switched
  // off.
  EXPECT_EQ(QCoro::waitFor(location.watch()), OvWatchRefusal::noReceiver);
  settings.port = gps.port();
  EXPECT_EQ(QCoro::waitFor(location.watch()), OvWatchRefusal::receiverOff);
  EXPECT_EQ(notice(OvWatchRefusal::receiverOff),
            "The GPS receiver is disconnected. Choose it again under Settings, Delivery to "
            "follow your location.");
  settings.enabled = true;
  EXPECT_EQ(QCoro::waitFor(location.watch()), std::nullopt);
  EXPECT_TRUE(location.watching());
  // The two refused attempts announced nothing, so this is the first change. Watching again while
  // already watching succeeds and stays silent.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(QCoro::waitFor(location.watch()), std::nullopt);
  EXPECT_EQ(changed.count(), 1);
  location.unwatch();
  EXPECT_FALSE(location.watching());
  EXPECT_EQ(changed.count(), 2);
}

TEST_F(DeviceLocationTest, StopSerialEndsTheWatch) {
  settings.port = gps.port();
  settings.enabled = true;
  openReceiver();
  sendFix(rmc("0", "0"));
  ASSERT_EQ(QCoro::waitFor(location.watch()), std::nullopt);
  // Stopping does it all in one call: it ends the watch, drops the point, closes the port and
  // stores the switch as off, so a later restore will not reopen it.
  QCoro::waitFor(location.stopSerial());
  EXPECT_FALSE(location.watching());
  EXPECT_EQ(location.lastRefusal(), OvWatchRefusal::receiverOff);
  EXPECT_FALSE(location.point());
  EXPECT_FALSE(settings.enabled);
  EXPECT_EQ(receiver.state(), OvSerialState::closed);
  EXPECT_EQ(location.waitingReason(), notice(OvWatchRefusal::receiverOff));
  // A new watch clears the refusal.
  QCoro::waitFor(location.watch());
  // The settings are still those that make watch() answer receiverOff in the test above, so a
  // refused watch reports through its return value and not through lastRefusal().
  EXPECT_FALSE(location.lastRefusal());
}

TEST_F(DeviceLocationTest, WaitingReasons) {
  EXPECT_EQ(location.waitingReason(), notice(OvWatchRefusal::noReceiver));
  // A name unlike the real port, so that the messages below show that they name the port the
  // receiver has open and not the one in the settings.
  settings.port = "/dev/ttyNamedInSettings";
  EXPECT_EQ(location.waitingReason(), notice(OvWatchRefusal::receiverOff));

  openReceiver();
  const QString p = gps.port();
  EXPECT_EQ(location.waitingReason(), "Waiting for the GPS receiver on " + p +
                                          " to get a fix. It needs a clear view of the sky.");
  // Twelve seconds of silence change the reason from waiting for a fix to a receiver that sends
  // nothing.
  clock.advance(12s);
  EXPECT_EQ(location.waitingReason(),
            "The GPS receiver on " + p +
                " has stopped sending anything. Check the cable, or choose it again in Settings, "
                "Delivery.");
  // Once the port is lost, the receiver's own error takes the place of the general reasons.
  gps.vanish();
  ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.state() == OvSerialState::failed; }, 5000));
  EXPECT_EQ(location.waitingReason(), receiver.error());
}

TEST_F(DeviceLocationTest, UseSerialPortWritesTheSettingsFirst) {
  QSignalSpy changed(&location, &OvNotifier::changed);
  QCoro::waitFor(location.useSerialPort(gps.port(), 4800));
  // The port is stored before the switch, so the switch is never on for a port that is not yet
  // written. Choosing a receiver also turns sharing on.
  EXPECT_EQ(settings.writes,
            QStringList({"serial=" + gps.port() + "@4800", "enabled=1", "sharing"}));
  EXPECT_EQ(receiver.baud(), 4800);
  EXPECT_EQ(ports.openBaud(), 4800);
  EXPECT_GE(changed.count(), 1);

  // Without a rate the receiver keeps its own.
  settings.writes.clear();
  QCoro::waitFor(location.useSerialPort(gps.port()));
  EXPECT_EQ(settings.writes,
            QStringList({"serial=" + gps.port() + "@4800", "enabled=1", "sharing"}));
  // The second call finds the port already open at 4800: it writes the settings again but does not
  // reopen the port.
  EXPECT_EQ(ports.opens(), 1);
}

TEST_F(DeviceLocationTest, RestoreOpensTheChosenReceiver) {
  settings.port = gps.port();
  settings.baud = 19200;
  QCoro::waitFor(location.restoreSerial());
  // A stored port alone opens nothing; the switch must be on as well.
  EXPECT_EQ(ports.opens(), 0);  // switched off
  settings.enabled = true;
  QCoro::waitFor(location.restoreSerial());
  EXPECT_EQ(ports.openBaud(), 19200);
  // The port is open at the stored rate, but nothing has been sent, so there is no fix yet.
  EXPECT_EQ(receiver.state(), OvSerialState::searching);
}

TEST_F(DeviceLocationTest, FailedDetectionChangesNoSetting) {
  bool done = false;
  // Starts with a value, so that an empty result below can only come from the callback.
  std::optional<int> found = 0;
  // Spawned and not waited for, because detection runs on the fake clock, which has to be moved on
  // while the task is under way.
  ovSpawn(&location, location.detectSerialBaud(gps.port()), [&](std::optional<int> rate) {
    found = rate;
    done = true;
  });
  ASSERT_TRUE(ovRunOutSilentProbes(ports, clock, done, 2500ms));
  EXPECT_FALSE(found);
  EXPECT_TRUE(settings.writes.isEmpty());
  EXPECT_EQ(receiver.state(), OvSerialState::failed);
  EXPECT_EQ(location.waitingReason(), receiver.error());
}

TEST_F(DeviceLocationTest, DisposedLocationStopsListening) {
  openReceiver();
  QSignalSpy changed(&location, &OvNotifier::changed);
  location.dispose();
  ASSERT_TRUE(gps.write(rmc("0", "0")));
  // Waiting until the receiver has counted the fix shows that the sentence did arrive, so the
  // silence checked below comes from dispose() and not from checking too early.
  ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.stats().fixes == 1; }, 5000));
  EXPECT_EQ(changed.count(), 0);
  EXPECT_FALSE(location.point());
}
