// The serial GPS receiver over pseudo-terminals, on fake time; libserialport's own smoke test.
#include "data/serial_gps.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "core/spawn.h"
#include "data/lib_serial_ports.h"
#include "support/fake_clock.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/pty_serial_ports.h"

using namespace std::chrono_literals;

// Runs OvSerialGps on a pseudo-terminal that the test writes to, with a clock that the test moves.
// Bytes arrive through the real event loop, so tests wait for them with qWaitFor, while silence,
// staleness, retries and probe times pass only through the fake clock. The order therefore
// matters: first wait until the bytes have taken effect, then advance the clock, or a timer may
// fire before the data was read. The last tests cover port labels and the real serial library.
// This printer makes failed QString comparisons readable.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

const QByteArray kGga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
// Well formed but with status V, so it counts as a sentence and as a sign of life without giving a
// position.
const QByteArray kNoFix = "$GPRMC,001902.00,V,,,,,,,020211,,,N*77\r\n";

class SerialGpsTest : public ::testing::Test {
 protected:
  void use(std::optional<int> baud = std::nullopt) {
    QCoro::waitFor(receiver.use(gps.port(), baud));
  }
  bool waitForState(OvSerialState state) {
    return QTest::qWaitFor([&] { return receiver.state() == state; }, 5000);
  }

  // The order of these members matters: gps makes its port inside dir, and receiver works on ports
  // and clock. Destruction runs in reverse, so receiver goes while they still exist.
  QTemporaryDir dir;
  OvFakeClock clock;
  OvPtySerialPorts ports;
  OvPtyGps gps{dir.filePath("ttyGPS0")};
  OvSerialGps receiver{ports, clock};
};

}  // namespace

TEST_F(SerialGpsTest, SearchesThenFixesAndCountsTheConnection) {
  use();
  EXPECT_EQ(receiver.state(), OvSerialState::searching);
  EXPECT_EQ(receiver.port(), gps.port());
  EXPECT_EQ(ports.openBaud(), 9600);
  // A real log, bad checksums and all.
  ASSERT_TRUE(gps.write(readFixture("nmea/firefly-II.log")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.stats().fixes == 23; }, 5000));
  EXPECT_EQ(receiver.state(), OvSerialState::fixed);
  EXPECT_EQ(receiver.stats().checksumRejected, 23);
  ASSERT_TRUE(receiver.fix());
  // NMEA writes degrees and minutes together: 37 degrees and 15.6609 minutes make 37 + 15.6609 /
  // 60, about 37.261.
  EXPECT_NEAR(receiver.fix()->point.latitude, 37 + 15.6609 / 60, 1e-9);
  // An exact comparison works because the fake clock stands still while the bytes are read.
  EXPECT_EQ(receiver.fixAt(), clock.now());

  // Closing keeps the port but forgets the fix and the counters.
  QCoro::waitFor(receiver.close());
  EXPECT_EQ(receiver.state(), OvSerialState::closed);
  EXPECT_EQ(receiver.port(), gps.port());
  EXPECT_FALSE(receiver.fix());
  EXPECT_EQ(receiver.stats(), OvNmeaStats{});
}

TEST_F(SerialGpsTest, SilenceAndStaleness) {
  use();
  ASSERT_TRUE(gps.write(kGga));
  ASSERT_TRUE(waitForState(OvSerialState::fixed));
  // Silence begins at 12 s without bytes: 11 s is not enough, one more second is.
  clock.advance(11s);
  EXPECT_FALSE(receiver.silent());
  clock.advance(1s);
  EXPECT_TRUE(receiver.silent());
  EXPECT_TRUE(receiver.fix());
  // 12 + 17 makes 29 s, still fixed; the next second reaches 30 and drops the fix. The time of the
  // last fix stays known after the fix itself is gone.
  clock.advance(17s);
  EXPECT_EQ(receiver.state(), OvSerialState::fixed);
  clock.advance(1s);
  EXPECT_EQ(receiver.state(), OvSerialState::searching);
  EXPECT_FALSE(receiver.fix());
  EXPECT_TRUE(receiver.fixAt());
  // Silence is only reported: the port stays open and a chunk clears it.
  ASSERT_TRUE(gps.write(kNoFix));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !receiver.silent(); }, 5000));
  EXPECT_EQ(receiver.state(), OvSerialState::searching);
}

TEST_F(SerialGpsTest, AFixOlderThanThirtySecondsIsNotGiven) {
  use();
  ASSERT_TRUE(gps.write(kGga));
  ASSERT_TRUE(waitForState(OvSerialState::fixed));
  // setNow() moves the time without running timers, so fix() must check the age itself: at 29 s it
  // still answers, at 31 s it does not, although no timer has cleared anything.
  clock.setNow(clock.now() + 29s);  // no timers fire
  EXPECT_TRUE(receiver.fix());
  clock.setNow(clock.now() + 2s);
  EXPECT_FALSE(receiver.fix());
}

TEST_F(SerialGpsTest, AVanishedPortIsRetriedEveryFiveSeconds) {
  use();
  ASSERT_TRUE(gps.write(kGga));
  ASSERT_TRUE(waitForState(OvSerialState::fixed));
  gps.vanish();
  ASSERT_TRUE(waitForState(OvSerialState::failed));
  EXPECT_EQ(receiver.error(), "Could not read " + gps.port() + ": Input/output error");

  // Counted after the failure, so the numbers below are retries alone. The first retry also
  // changes the error, from a failed read to a port that is missing.
  const int attempts = ports.attempts();
  clock.advance(5s);
  EXPECT_EQ(ports.attempts(), attempts + 1);
  EXPECT_EQ(receiver.state(), OvSerialState::failed);
  EXPECT_EQ(receiver.error(),
            gps.port() + " is not there any more. Is the receiver still plugged in?");
  // The interval runs anew from each attempt: 4 s bring nothing, the fifth second brings the next
  // one.
  clock.advance(4s);
  EXPECT_EQ(ports.attempts(), attempts + 1);
  clock.advance(1s);
  EXPECT_EQ(ports.attempts(), attempts + 2);

  gps.plugIn();
  // The next retry finds the port, which clears the error. The state is searching, not fixed,
  // because a new sentence has to arrive first.
  clock.advance(5s);
  EXPECT_EQ(receiver.state(), OvSerialState::searching);
  EXPECT_FALSE(receiver.error());
  ASSERT_TRUE(gps.write(kGga));
  EXPECT_TRUE(waitForState(OvSerialState::fixed));
}

TEST_F(SerialGpsTest, ClosingStopsTheRetries) {
  // The port is gone before the first open, so that open fails and would be retried. 20 s would
  // hold four retries if closing did not cancel them.
  gps.vanish();
  use();
  EXPECT_EQ(receiver.state(), OvSerialState::failed);
  QCoro::waitFor(receiver.close());
  const int attempts = ports.attempts();
  clock.advance(20s);
  EXPECT_EQ(ports.attempts(), attempts);
  EXPECT_EQ(receiver.state(), OvSerialState::closed);
  EXPECT_FALSE(receiver.error());
}

TEST_F(SerialGpsTest, DetectsTheRateThePortSpeaks) {
  // The receiver speaks 4800: at any other rate the line is noise.
  auto detection = receiver.detectBaud(gps.port());
  std::optional<int> found;
  bool done = false;
  // Detection runs beside the test and is not waited for here, because it can finish only after
  // the test has fed bytes and moved the clock.
  ovSpawn(&receiver, std::move(detection), [&](std::optional<int> rate) {
    found = rate;
    done = true;
  });
  // Each turn serves one newly opened rate: wait for the open, send bytes, let the probe time
  // pass. The first turn sends noise at 9600, the second a sentence at 4800. The bound of 7 ends
  // the loop if detection never does; a silent port is opened six times.
  for (int opened = 0; !done && opened < 7;) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return ports.opens() > opened || done; }, 5000));
    if (done) break;
    opened = ports.opens();
    const QByteArray bytes =
        ports.openBaud() == 4800 ? kNoFix : QByteArray("\xf0\x0f\x81~\xe3\x1c");
    ASSERT_TRUE(gps.write(bytes));
    // The bytes must be counted before the clock moves, or the probe would end as if the port had
    // been silent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.stats().bytes > 0; }, 5000));
    clock.advance(2500ms);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
  EXPECT_EQ(found, 4800);
  EXPECT_EQ(ports.opens(), 2);  // 9600 first (the current rate), then 4800
  EXPECT_EQ(receiver.baud(), 4800);
  EXPECT_EQ(receiver.state(), OvSerialState::searching);  // open, no fix in a V sentence
}

TEST_F(SerialGpsTest, DetectionKeepsAnOpenPortThatAlreadySpeaks) {
  use();
  ASSERT_TRUE(gps.write(kGga));
  ASSERT_TRUE(waitForState(OvSerialState::fixed));
  std::optional<int> found;
  bool done = false;
  ovSpawn(&receiver, receiver.detectBaud(gps.port()), [&](std::optional<int> rate) {
    found = rate;
    done = true;
  });
  ASSERT_TRUE(gps.write(kNoFix));
  // One sentence came before detection and one during it. With a single open in all, this shows
  // that the running connection was listened to and not reopened.
  ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.stats().sentences == 2; }, 5000));
  clock.advance(2500ms);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
  EXPECT_EQ(found, 9600);
  EXPECT_EQ(ports.opens(), 1);
}

TEST_F(SerialGpsTest, DetectionOnASilentPortFails) {
  bool done = false;
  // Starts as 0, not empty, so that the empty result below must have come from the callback.
  std::optional<int> found = 0;
  ovSpawn(&receiver, receiver.detectBaud(gps.port()), [&](std::optional<int> rate) {
    found = rate;
    done = true;
  });
  ASSERT_TRUE(ovRunOutSilentProbes(ports, clock, done, 2500ms));
  EXPECT_FALSE(found);
  EXPECT_EQ(ports.opens(), 6);
  EXPECT_EQ(receiver.state(), OvSerialState::failed);
  EXPECT_EQ(receiver.error(),
            "No NMEA sentences at any of the usual baud rates. Check that this is the right "
            "device.");
  const int attempts = ports.attempts();
  clock.advance(30s);
  EXPECT_EQ(ports.attempts(), attempts);  // no retry after a failed detection
}

TEST_F(SerialGpsTest, ScanOrdersLikelyReceiversFirst) {
  ports.choices = {
      {"/dev/ttyUSB1", "FT232R USB UART", QString("FTDI"), QString("FT232R USB UART"), true},
      {"/dev/ttyS0", "ttyS0", std::nullopt, std::nullopt, false},
      {"/dev/ttyACM0", "u-blox 7 - GPS/GNSS Receiver", QString("u-blox AG - www.u-blox.com"),
       QString("u-blox 7 - GPS/GNSS Receiver"), true},
      {"/dev/ttyACM1", "", QString("Prolific"), std::nullopt, false},
  };
  QSignalSpy changed(&receiver, &OvNotifier::changed);
  receiver.scan();
  EXPECT_EQ(changed.count(), 1);
  QStringList names;
  for (const auto& p : receiver.ports()) names << p.name;
  // The u-blox port is the likely receiver and comes first; the others follow by name, even where
  // the description is empty.
  EXPECT_EQ(names, QStringList({"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyS0", "/dev/ttyUSB1"}));

  // A failed listing does not keep the old ports: the list is emptied, one line is logged and
  // listeners are still told.
  ports.listFailure = "Permission denied";
  OvLogCapture log;
  receiver.scan();
  EXPECT_TRUE(receiver.ports().isEmpty());
  EXPECT_EQ(log.matching("Could not list serial ports: Permission denied").size(), 1);
  EXPECT_EQ(changed.count(), 2);
}

TEST(SerialPortChoice, LabelsAndLikelyReceivers) {
  // Labels join maker and product, trimmed and without web addresses; an empty maker leaves no
  // leading space. A port is likely when its texts mention GPS or GNSS in either case of letters:
  // COM6 does so only in the description, which its label does not show. COM7 mentions GPS too,
  // but its last field is false, so it is not likely.
  const struct {
    OvSerialPortChoice port;
    QString label;
    bool likely;
  } cases[] = {
      {{"COM3", "USB Serial", QString("u-blox AG - www.u-blox.com"),
        QString("u-blox 7 - GPS/GNSS Receiver"), true},
       "u-blox 7 - GPS/GNSS Receiver",
       true},
      {{"COM4", "", QString("Prolific Technology Inc."), QString("USB-Serial Controller"), true},
       "Prolific Technology Inc. USB-Serial Controller",
       false},
      {{"COM5", "", QString("  GlobalSat  "), QString("BU-353 https://www.globalsat.com.tw"), true},
       "GlobalSat BU-353",
       false},
      {{"COM6", "GNSS receiver", QString("Acme"), std::nullopt, true}, "Acme", true},
      {{"COM7", "GPS on a native port", std::nullopt, std::nullopt, false},
       "GPS on a native port",
       false},
      {{"COM8", "COM8", std::nullopt, std::nullopt, true}, "COM8", false},
      {{"COM9", "", QString("HP"), QString("hp gps module"), true}, "HP hp gps module", true},
      {{"COM10", "", QString(""), QString("Garmin GPS 18x"), true}, "Garmin GPS 18x", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.port.label(), c.label) << c.port.name.toStdString();
    EXPECT_EQ(c.port.likelyGps(), c.likely) << c.port.name.toStdString();
  }
}

TEST_F(SerialGpsTest, NoPermissionIsExplained) {
  if (::geteuid() == 0) GTEST_SKIP() << "root opens anything";
  // A plain file with mode 0 is enough, since opening it is refused before it matters that it is
  // no terminal.
  QFile locked(dir.filePath("ttyLocked"));
  ASSERT_TRUE(locked.open(QIODevice::WriteOnly));
  locked.close();
  ::chmod(locked.fileName().toLocal8Bit().constData(), 0);
  QCoro::waitFor(receiver.use(locked.fileName()));
  EXPECT_EQ(receiver.error(), "No permission to open " + locked.fileName() +
                                  ". On Linux your account usually has to be in the \"dialout\" "
                                  "group before it can read a USB serial device.");
}

TEST_F(SerialGpsTest, DisposeStopsEverything) {
  use();
  // Attached after use(), so the changes from opening are not counted and a count of 0 speaks for
  // dispose() alone.
  QSignalSpy changed(&receiver, &OvNotifier::changed);
  receiver.dispose();
  ASSERT_TRUE(gps.write(kGga));
  // 60 s is longer than the silence, staleness and retry times, so a timer left running would fire
  // here.
  clock.advance(60s);
  QTest::qWait(50);  // let a stray chunk arrive, if one were still coming
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(clock.activeTimerCount(), 0);
}

TEST(LibSerialPorts, ListsAndExplainsAMissingPort) {
  OvLibSerialPorts ports;
  // The ports found depend on the machine, so only the absence of an exception is checked.
  EXPECT_NO_THROW(ports.list());
  OvFakeClock clock;
  OvSerialGps receiver(ports, clock);
  receiver.scan();
  QCoro::waitFor(receiver.use("/dev/ttyOrvantaNotThere0"));
  EXPECT_EQ(receiver.state(), OvSerialState::failed);
  EXPECT_EQ(receiver.error(),
            "/dev/ttyOrvantaNotThere0 is not there any more. Is the receiver still plugged in?");
}
