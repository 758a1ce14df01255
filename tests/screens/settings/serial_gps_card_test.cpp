// The serial GPS card over the real reader and device position on a pty receiver, with a
// fake clock: the empty port list, choosing a port, a fix at Norman, silence, garbage,
// a vanished port, Detect, Disconnect (also in the middle of Detect), a rate chosen
// without a port, and the rates' labels at the narrow and the wide form.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include "screens/settings/serial_gps_card.h"
#include "support/print.h"
#include "support/segment_labels.h"
#include "support/settings_world.h"
#include "theme/colors.h"
#include "theme/significance.h"
#include "widgets/settings_controls.h"

using namespace std::chrono_literals;

namespace {

// Frames an NMEA body. The checksum is the XOR of the characters between $ and *, written as two
// capital hex digits: "AB" gives 41 ^ 42 = 03 and so "$AB*03" with CR and LF. The tail needs 6
// bytes with its terminator and has 8.
std::string withChecksum(const std::string& body) {
  unsigned char sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return "$" + body + tail;
}

// Norman, Oklahoma: 35.2226 N, 97.4395 W, 8 satellites, HDOP 1.2.
const QByteArray kNorman = QByteArray::fromStdString(
    withChecksum("GPGGA,192400,3513.356,N,09726.370,W,1,08,1.2,357.0,M,-26.0,M,,"));

// A settings world without places, plus a pseudo-terminal that plays the receiver. The pty's path
// lies in the world's directory and the console points into the world, so `w` has to come first.
struct CardWorld {
  SettingsWorld w{{}, false};
  SettingsConsole console{&w.alerts, &w.auth, &w.device, &w.locations, &w.settings, w.clock};
  OvPtyGps gps{w.dir.filePath(QStringLiteral("ttyGPS0"))};
  std::unique_ptr<SerialGpsCard> card;
  QStringList pills;  // every pill the card showed, in order

  CardWorld() {
    // The one port on offer is the pty itself, flagged as a likely receiver. Tests without ports
    // clear this list before make().
    w.ports.choices = {{gps.port(), QStringLiteral("u-blox 7 - GPS/GNSS Receiver"),
                        QStringLiteral("u-blox AG"), QStringLiteral("u-blox 7 - GPS/GNSS Receiver"),
                        true}};
  }
  ~CardWorld() {
    // The card goes before the console is disposed, since it reads from it. The connection made in
    // make() ends with the card, which is its context object.
    card.reset();
    console.dispose();
  }
  // Builds and shows the card. A test changes the port list or its failure before calling this,
  // because the first scan runs in here.
  SerialGpsCard& make(bool compact = false) {
    card = std::make_unique<SerialGpsCard>(&console, compact);
    card->resize(700, 700);
    card->show();
    // Syncs the card on every console change and then notes its pill. Syncing here first means the
    // noted pill is current whatever order the listeners run in.
    QObject::connect(&console, &OvNotifier::changed, card.get(), [this] {
      card->sync();
      // Only changes are noted, so repeated notices in one state leave one entry. Brief states
      // such as OPENING are caught here when polling would miss them.
      if (pills.isEmpty() || pills.last() != card->pillText()) pills << card->pillText();
    });
    QCoreApplication::processEvents();  // the scan after the first frame
    return *card;
  }
  void tapPort() { QTest::mouseClick(card->portRow(gps.port()), Qt::LeftButton); }
  // The buttons are named by their rate in digits. A rate that has no button is silently not
  // tapped.
  void tapRate(int baud) {
    for (QAbstractButton* b : card->rates()->buttons())
      if (b->objectName() == QString::number(baud)) QTest::mouseClick(b, Qt::LeftButton);
  }
  // Waits up to 5 s of real time with the event loop running. The pty's bytes arrive in real time,
  // while timeouts follow the fake clock and have to be advanced by hand.
  bool until(const std::function<bool()>& done) { return QTest::qWaitFor(done, 5000); }
};

}  // namespace

TEST(SerialGpsCard, WithoutPortsOrWhenListingFailsItOffersTheWellAndNothingElse) {
  // A failed listing has to look just like an empty one.
  for (bool failing : {false, true}) {
    CardWorld c;
    c.w.ports.choices.clear();
    if (failing) c.w.ports.listFailure = QStringLiteral("udev is not there");
    SerialGpsCard& card = c.make();
    EXPECT_TRUE(card.noPortsText().startsWith("No serial devices found. Plug in a USB GPS"));
    EXPECT_TRUE(card.portNames().isEmpty());
    // The buttons are absent, not merely disabled.
    EXPECT_EQ(card.detectButton(), nullptr);
    EXPECT_EQ(card.disconnectButton(), nullptr);
    EXPECT_EQ(card.firstLine(), "No receiver chosen");
    EXPECT_EQ(card.countsLine(), "0 bytes \u00B7 0 sentences");
    EXPECT_EQ(card.pillText(), "OFF");
    EXPECT_TRUE(card.headerNote().startsWith("Off. You will still be told"));
    EXPECT_FALSE(card.on());
  }
}

TEST(SerialGpsCard, AChosenPortListensFixesGoesSilentAndFails) {
  CardWorld c;
  SerialGpsCard& card = c.make();
  ASSERT_EQ(card.portNames(), QStringList{c.gps.port()});
  EXPECT_EQ(card.likelyPorts(), QStringList{c.gps.port()});
  c.tapPort();
  ASSERT_TRUE(c.until([&] { return card.pillText() == "SEARCHING"; }));
  EXPECT_TRUE(c.pills.contains("OPENING"));
  // By the time SEARCHING is seen OPENING has gone, so the order is read from the recorded pills.
  EXPECT_LT(c.pills.indexOf("OPENING"), c.pills.indexOf("SEARCHING"));
  EXPECT_TRUE(card.on());
  EXPECT_EQ(card.firstLine(), "Listening on " + c.gps.port() + " at 9600 baud");
  EXPECT_EQ(card.chosenPort(), c.gps.port());
  EXPECT_TRUE(card.likelyPorts().isEmpty());  // the chosen row is never tagged
  EXPECT_NE(card.detectButton(), nullptr);
  EXPECT_NE(card.disconnectButton(), nullptr);
  EXPECT_TRUE(c.w.settings.serialGpsEnabled());
  // Choosing a port switches on location sharing as well as the receiver.
  EXPECT_TRUE(c.w.settings.locationSharing());
  EXPECT_EQ(c.w.settings.serialGpsPort(), c.gps.port());

  ASSERT_TRUE(c.gps.write(kNorman));
  ASSERT_TRUE(c.until([&] { return card.pillText() == "FIX"; }));
  EXPECT_EQ(card.pillColor(), OvColors::accent300());
  // NMEA gives degrees and minutes run together: 3513.356 is 35 + 13.356 / 60 = 35.2226, and
  // 09726.370 is 97 + 26.370 / 60 = 97.4395, negative for west.
  EXPECT_EQ(card.firstLine(), "35.22260, -97.43950");
  const QString counts = card.countsLine();
  EXPECT_TRUE(counts.startsWith("8 satellites \u00B7 \u00B16 m \u00B7 updated ")) << counts.toStdString();
  // Every byte of the framed sentence counts, with the $, the checksum and the line end. One
  // sentence takes the singular.
  EXPECT_TRUE(counts.endsWith(QString::number(kNorman.size()) + " bytes \u00B7 1 sentence"))
      << counts.toStdString();
  EXPECT_TRUE(card.warningLine().isEmpty());

  // 31 s without a byte: silent, the fix too old for its line, its time kept.
  c.w.clock.advance(31s);
  QCoreApplication::processEvents();
  EXPECT_EQ(card.pillText(), "SILENT");
  // The position gives way to the listening line, though the port is still open and the old fix's
  // time still shows below.
  EXPECT_EQ(card.firstLine(), "Listening on " + c.gps.port() + " at 9600 baud");
  EXPECT_TRUE(card.countsLine().startsWith("updated ")) << card.countsLine().toStdString();
  // A receiver that fell quiet after talking is worded differently from one that never sent
  // anything, which the next test covers.
  EXPECT_TRUE(card.warningLine().startsWith("The receiver on " + c.gps.port() + " was talking"));

  // The receiver is pulled out: failed wins over silent and the sentence stands alone.
  c.gps.vanish();
  // The loss is noticed by the real reader, so this needs a real wait, not a step of the clock.
  ASSERT_TRUE(c.until([&] { return card.pillText() == "FAILED"; }));
  EXPECT_EQ(card.pillColor(), OvSignificance::warningInk());
  EXPECT_FALSE(card.errorText().isEmpty());
  EXPECT_TRUE(card.firstLine().isEmpty());
  EXPECT_TRUE(card.countsLine().isEmpty());
}

// Uses the compact form, so the warnings are checked there too.
TEST(SerialGpsCard, SilenceAndGarbageEachHaveTheirLine) {
  CardWorld c;
  SerialGpsCard& card = c.make(true);
  c.tapPort();
  ASSERT_TRUE(c.until([&] { return card.pillText() == "SEARCHING"; }));
  // No byte has come since the port opened, and 12 s of that is enough to be called silent.
  c.w.clock.advance(12s);
  QCoreApplication::processEvents();
  EXPECT_EQ(card.pillText(), "SILENT");
  EXPECT_EQ(card.warningLine(), "Nothing has arrived from " + c.gps.port() +
                                    ". Check that this is the GPS receiver, then unplug it and "
                                    "plug it back in.");

  // Bytes at the wrong rate, and one sentence whose checksum is wrong.
  ASSERT_TRUE(c.gps.write(QByteArray("\x91\x13\xfe garbage \x02\x7f", 14)));
  // The body's characters XOR to 4A, so the 00 given here is wrong.
  ASSERT_TRUE(c.gps.write("$GPGGA,1,2,3*00\r\n"));
  // The bad sentence is sent last, so once it is counted the garbage before it has been read as
  // well.
  ASSERT_TRUE(c.until([&] { return card.countsLine().contains("corrupt"); }));
  // Bytes of any kind end the silence, but they are not a fix.
  EXPECT_EQ(card.pillText(), "SEARCHING");
  // A sentence with a wrong checksum goes into the corrupt count and not into the sentences.
  EXPECT_TRUE(card.countsLine().endsWith(" bytes \u00B7 0 sentences \u00B7 1 corrupt"))
      << card.countsLine().toStdString();
  EXPECT_TRUE(card.warningLine().startsWith("Bytes are arriving but none of them is NMEA."));
}

TEST(SerialGpsCard, DetectTriesTheRatesUntilOneSpeaksAndKeepsIt) {
  CardWorld c;
  SerialGpsCard& card = c.make();
  c.tapPort();
  ASSERT_TRUE(c.until([&] { return card.pillText() == "SEARCHING"; }));
  ASSERT_NE(card.detectButton(), nullptr);
  QTest::mouseClick(card.detectButton(), Qt::LeftButton);
  // Checked with no wait: the card has to show the trying form as soon as the click returns, so
  // that a second click or a rate tap cannot cut in.
  EXPECT_TRUE(card.detecting());
  EXPECT_EQ(card.detectButton()->text(), "Trying\u2026");
  EXPECT_TRUE(card.detectButton()->value());
  EXPECT_TRUE(card.detectButton()->inert());
  EXPECT_FALSE(card.rates()->options().enabled);
  // A rate tap while trying does nothing.
  c.tapRate(115200);
  QCoreApplication::processEvents();

  // The receiver speaks only at 4800; every other rate's wait runs out.
  bool sent = false;
  // This predicate drives the detection as well as watching it: at each poll it takes at most one
  // step, depending on the rate now open, and it is done when the card stops detecting.
  ASSERT_TRUE(c.until([&] {
    if (!card.detecting()) return true;
    const OvSerialState state = c.w.receiver.state();
    // While a port is still being opened the clock stays put, so that time is only spent on a rate
    // that is really listening.
    if (state != OvSerialState::searching && state != OvSerialState::fixed) return false;
    // At a wrong rate the whole wait is run out at once. At 4800 the sentence is written, again on
    // a later poll if the write failed, and the clock moves on only after the receiver has counted
    // it. Moving it sooner could end the wait with nothing heard.
    if (c.w.ports.openBaud() != 4800)
      c.w.clock.advance(OvSerialGps::kBaudProbe);
    else if (!sent)
      sent = c.gps.write(kNorman);
    else if (c.w.receiver.stats().sentences > 0)
      c.w.clock.advance(OvSerialGps::kBaudProbe);
    return false;
  }));
  // The port is left open at the rate that spoke, and the same rate is stored.
  EXPECT_EQ(c.w.ports.openBaud(), 4800);
  EXPECT_EQ(c.w.settings.serialGpsBaud(), 4800);
  // Segments run in rising order, so index 0 is 4800.
  EXPECT_EQ(card.rates()->selected(), 0);
  EXPECT_TRUE(card.rates()->options().enabled);
  EXPECT_EQ(card.detectButton()->text(), "Detect");
  EXPECT_FALSE(card.detectButton()->inert());
}

TEST(SerialGpsCard, DisconnectShowsTheOffFormAndARateTapThenOnlyWaits) {
  // Runs once while only listening and once with a detection under way, which must be given up
  // along with the port.
  for (bool midDetect : {false, true}) {
    CardWorld c;
    SerialGpsCard& card = c.make();
    c.tapPort();
    ASSERT_TRUE(c.until([&] { return card.pillText() == "SEARCHING"; }));
    if (midDetect) {
      QTest::mouseClick(card.detectButton(), Qt::LeftButton);
      ASSERT_TRUE(card.detecting());
    }
    QTest::mouseClick(card.disconnectButton(), Qt::LeftButton);
    // Pill and switch are both waited for, since Disconnect need not finish within the click.
    ASSERT_TRUE(c.until([&] { return card.pillText() == "OFF" && !card.on(); }));
    EXPECT_FALSE(c.w.settings.serialGpsEnabled());
    EXPECT_TRUE(card.headerNote().startsWith("Off."));
    EXPECT_EQ(card.firstLine(), "No receiver chosen");
    EXPECT_TRUE(card.chosenPort().isEmpty());
    EXPECT_EQ(card.detectButton(), nullptr);
    EXPECT_EQ(card.disconnectButton(), nullptr);

    // A detection that was running does not come back to reopen the port.
    const int attempts = c.w.ports.attempts();
    // Eight full waits are more than the six rates a detection could still try, so a surviving one
    // would have opened the port again by now.
    for (int i = 0; i < 8; ++i) {
      c.w.clock.advance(OvSerialGps::kBaudProbe);
      QCoreApplication::processEvents();
    }
    // Attempts are counted, not open ports, so even an opening that was tried and closed again
    // would show.
    EXPECT_EQ(c.w.ports.attempts(), attempts) << midDetect;
    EXPECT_EQ(c.w.receiver.state(), OvSerialState::closed) << midDetect;
    EXPECT_FALSE(c.w.settings.serialGpsEnabled()) << midDetect;

    // The rate is stored and held; nothing opens.
    c.tapRate(38400);
    ASSERT_TRUE(c.until([&] { return c.w.settings.serialGpsBaud() == 38400; }));
    QCoreApplication::processEvents();
    // Index 3 is 38400, after 4800, 9600 and 19200.
    EXPECT_EQ(card.rates()->selected(), 3);
    // With the receiver off, a new rate must not bring the port back.
    EXPECT_EQ(c.w.ports.attempts(), attempts);
    EXPECT_EQ(card.pillText(), "OFF");
  }
}

// The rate is chosen before any port, and must replace the default of 9600 when a port is opened
// later.
TEST(SerialGpsCard, ARateChosenWithoutAPortOpensTheNextPort) {
  CardWorld c;
  SerialGpsCard& card = c.make();
  c.tapRate(4800);
  ASSERT_TRUE(c.until([&] { return c.w.settings.serialGpsBaud() == 4800; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(card.rates()->selected(), 0);
  // Zero attempts shows that the tap was only stored.
  EXPECT_EQ(c.w.ports.attempts(), 0);
  c.tapPort();
  ASSERT_TRUE(c.until([&] { return card.pillText() == "SEARCHING"; }));
  EXPECT_EQ(c.w.ports.openBaud(), 4800);
  EXPECT_EQ(card.firstLine(), "Listening on " + c.gps.port() + " at 4800 baud");
  EXPECT_EQ(c.w.settings.serialGpsBaud(), 4800);
}

TEST(SerialGpsCard, PortRowsAreMadeAgainOnlyWhenTheListChanges) {
  CardWorld c;
  SerialGpsCard& card = c.make();
  // The baseline is taken after make(), so the rows of the first scan are already counted.
  const int made = card.portRowsMade();
  c.tapPort();
  ASSERT_TRUE(c.until([&] { return card.pillText() == "SEARCHING"; }));
  // Each sentence updates the card's status lines, which must not cost new rows.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(c.gps.write(kNorman));
  ASSERT_TRUE(c.until([&] { return c.w.receiver.stats().sentences >= 3; }));
  QCoreApplication::processEvents();
  // A scan that finds the same list must leave the rows alone too.
  c.w.receiver.scan();
  EXPECT_EQ(card.portRowsMade(), made);
  // A change in what the system offers is not seen until the Rescan click below.
  c.w.ports.choices << OvSerialPortChoice{QStringLiteral("/dev/ttyS0"), QStringLiteral("ttyS0"), std::nullopt,
                                        std::nullopt, false};
  QTest::mouseClick(card.rescanButton(), Qt::LeftButton);
  // Read straight after the click, so the scan and the new rows must be done within it.
  EXPECT_EQ(card.portRowsMade(), made + 1);
  EXPECT_EQ(card.portNames(), QStringList({c.gps.port(), QStringLiteral("/dev/ttyS0")}));
  // The chosen port has to stay chosen when the list around it changes.
  EXPECT_EQ(card.chosenPort(), c.gps.port());
}

// The six rates fall back to their short labels only when the full numbers do not fit the
// narrow form's row; no label is ever cut there, and the wide form shares the row with the
// full numbers.
TEST(SerialGpsCard, RateLabelsShortenOnlyWhenTheFullOnesDoNotFit) {
  const QStringList full{"4800", "9600", "19200", "38400", "57600", "115200"};
  const QStringList shortened{"4.8k", "9.6k", "19.2k", "38.4k", "57.6k", "115k"};
  const struct {
    bool compact;
    int width;
    QStringList labels;
  } cases[] = {{true, 392, shortened},  // the card in a 420 window
               {true, 700, full},
               {false, 700, full}};
  // Each case gets its own world, so no labels or sizes carry over.
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.width) + (k.compact ? " compact" : " wide"));
    CardWorld c;
    SerialGpsCard& card = c.make(k.compact);
    // make() has already laid the card out at 700, so the 392 case checks that the labels are
    // chosen anew when the card shrinks.
    card.resize(k.width, card.height());
    QCoreApplication::processEvents();
    const OvSegmented& rates = *card.rates();
    EXPECT_EQ(rates.shownLabels(), k.labels);
    // Lists the labels that do not fit their segments, so an empty list means each one is shown
    // whole.
    EXPECT_EQ(ovCutSegmentLabels(rates), QStringList());
    // The row stays inside the card.
    EXPECT_LE(rates.mapTo(&card, QPoint(rates.width(), 0)).x(), card.width());
  }
}
