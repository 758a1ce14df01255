// The settings document in a real INI file, the announce rule and the clock texts.
#include "data/settings.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QTemporaryDir>

#include "core/prefs.h"
#include "data/level2/gpu/tier_session.h"
#include "support/run_task.h"

namespace {

// Lets EXPECT_EQ compare a QString with a plain literal and print a mismatch as readable text.
std::string s(const QString& t) { return t.toStdString(); }

// A new fixture, and so a new temporary directory, is made for each test. Within one test ini()
// gives the same path each time, so two OvIniPrefs built from it share one file.
struct SettingsTest : ::testing::Test {
  QTemporaryDir dir;
  QString ini() const { return dir.filePath("orvanta.ini"); }
  void SetUp() override {
    // The display mirrors and the tier session are process-wide and outlive a single test. Without
    // this reset, a test that turns the 24-hour clock on or forces the GPU setting off would
    // change what the next one starts from.
    OvSettings::resetMirrors();
    Level2TierSession::instance().setSetting(Level2GpuSetting::automatic);
  }
};

TEST_F(SettingsTest, FreshMachineKeepsDefaultsAndFirstWriteIsTheGoldenDocument) {
  OvIniPrefs prefs(ini());
  OvSettings settings(&prefs);
  int notified = 0;
  // Registered before load() because loading notifies too, even with no document stored: the count
  // is 1 after the load and 2 after the first change.
  settings.addListener(&settings, [&] { ++notified; });
  QCoro::waitFor(settings.load());
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(OvSettings::displayUnits(), OvUnitSystem::automatic);
  EXPECT_FALSE(OvSettings::displayClock24());
  EXPECT_FALSE(prefs.contains(OvSettings::kKey));  // load writes nothing

  // A single change writes the whole document, defaults included. Only clock_24 differs from a
  // fresh machine in the text expected below.
  QCoro::waitFor(settings.setClock24(true));
  EXPECT_EQ(notified, 2);
  EXPECT_TRUE(OvSettings::displayClock24());
  // An exact text match pins member order and spacing as well as values, so a new setting or a
  // changed default has to be reflected here. With no port chosen, serial_gps_port is left out and
  // not written as empty.
  EXPECT_EQ(s(*prefs.getString(OvSettings::kKey)),
            R"({"types":{"tornado":{"on":true,"level":"both","critical":true},)"
            R"("severe":{"on":true,"level":"both","critical":true},)"
            R"("flood":{"on":true,"level":"warning","critical":true},)"
            R"("tropical":{"on":true,"level":"both","critical":true},)"
            R"("lightning":{"on":true,"level":"warning","critical":false},)"
            R"("approach":{"on":true,"level":"warning","critical":false},)"
            R"("special":{"on":false,"level":"warning","critical":false},)"
            R"("wind":{"on":true,"level":"warning","critical":false},)"
            R"("heat":{"on":true,"level":"both","critical":false},)"
            R"("marine":{"on":false,"level":"warning","critical":false},)"
            R"("winter":{"on":false,"level":"both","critical":false},)"
            R"("fire":{"on":false,"level":"both","critical":false}},)"
            R"("modes":{},"place_mutes":{},"default_mode":"basic","units":"auto","clock_24":true,)"
            R"("theme":"system","location_sharing":false,"serial_gps_enabled":false,)"
            R"("location_notices_seen":[],"serial_gps_baud":9600,"level2_gpu":"automatic"})");
}

// The inner scope destroys the first prefs and settings before the second pair opens the same
// path, so what the instance getters of `back` return has to come from the file.
TEST_F(SettingsTest, EverySettingSurvivesANewObjectOverTheSameFile) {
  {
    OvIniPrefs prefs(ini());
    OvSettings settings(&prefs);
    QCoro::waitFor(settings.load());
    // No critical flag is passed, so the tornado default of true must survive; the reload below
    // expects {false, warning, true}.
    QCoro::waitFor(settings.setType("tornado", false, OvAlertLevel::warning));
    QCoro::waitFor(settings.setMode(42, OvLocationMode::advance));
    // A muted type is stored as its phenomena codes and not by its name: this entry comes back
    // from mutedAt(42) as FF, FA, FL.
    QCoro::waitFor(settings.setTypeMutedAt(42, ovAlertTypes()[2], true));
    QCoro::waitFor(settings.setDefaultMode(OvLocationMode::off));
    QCoro::waitFor(settings.setUnits(OvUnitSystem::metric));
    QCoro::waitFor(settings.setThemeChoice(OvThemeChoice::dark));
    QCoro::waitFor(settings.setLocationSharing());
    QCoro::waitFor(settings.setSerialGps(38400, QStringLiteral("/dev/ttyUSB0")));
    QCoro::waitFor(settings.setSerialGpsEnabled(true));
    QCoro::waitFor(settings.setLevel2Gpu(Level2GpuSetting::forcedOff));
    QCoro::waitFor(settings.markLocationNoticeSeen(OvLocationNotice::mapWithoutAlerts));
    EXPECT_EQ(Level2TierSession::instance().setting(), Level2GpuSetting::forcedOff);
  }
  // The session still holds forcedOff from the setter above. Putting it back to automatic means
  // the forcedOff seen after the reload can only have been applied by load().
  Level2TierSession::instance().setSetting(Level2GpuSetting::automatic);
  OvIniPrefs prefs(ini());
  OvSettings back(&prefs);
  QCoro::waitFor(back.load());
  EXPECT_EQ(back.prefFor("tornado"), (OvTypePref{false, OvAlertLevel::warning, true}));
  EXPECT_EQ(back.modeFor(42), OvLocationMode::advance);
  EXPECT_EQ(back.mutedAt(42), (QStringList{"FF", "FA", "FL"}));
  EXPECT_TRUE(back.typeMutedAt(42, ovAlertTypes()[2]));
  // Place 7 was never given a mode, so it follows the stored default, off, while place 42 keeps
  // its own advance.
  EXPECT_EQ(back.modeFor(7), OvLocationMode::off);
  EXPECT_EQ(back.units(), OvUnitSystem::metric);
  EXPECT_EQ(OvSettings::displayUnits(), OvUnitSystem::metric);
  EXPECT_EQ(back.themeChoice(), OvThemeChoice::dark);
  EXPECT_TRUE(back.locationSharing());
  EXPECT_EQ(back.serialGpsPort(), QStringLiteral("/dev/ttyUSB0"));
  EXPECT_EQ(back.serialGpsBaud(), 38400);
  EXPECT_TRUE(back.serialGpsEnabled());
  EXPECT_EQ(back.level2Gpu(), Level2GpuSetting::forcedOff);
  EXPECT_EQ(Level2TierSession::instance().setting(), Level2GpuSetting::forcedOff);
  // Notices are remembered one by one: marking one as seen must not hide the other.
  EXPECT_TRUE(back.sawLocationNotice(OvLocationNotice::mapWithoutAlerts));
  EXPECT_FALSE(back.sawLocationNotice(OvLocationNotice::alertsWithoutMap));
}

// A member that can't be read falls back to its own default and costs its neighbours nothing. The
// document below mixes usable and unusable members at each level to show this.
TEST_F(SettingsTest, DocumentMembersAreReadOneByOne) {
  OvMemoryPrefs prefs;
  prefs.setString(
      OvSettings::kKey,
      QString::fromUtf8(R"({"types":{"tornado":{"on":false},"severe":5,"nope":{"on":false}},)"
                        R"("modes":{"7":"advance","x":"basic","8":"sideways","9":3},)"
                        R"("place_mutes":{"7":["to","sv",5],"8":[],"9":"TO"},)"
                        R"("default_mode":"loud","units":7,"clock_24":"yes","theme":"dark",)"
                        R"("location_sharing":true,"serial_gps_port":"/dev/ttyACM0",)"
                        R"("serial_gps_baud":9600.0,"level2_gpu":"warp"})"));
  OvSettings st(&prefs);
  QCoro::waitFor(st.load());
  // The stored object has only "on", so level and critical are filled from the tornado defaults.
  EXPECT_EQ(st.prefFor("tornado"), (OvTypePref{false, OvAlertLevel::both, true}));
  // The value 5 is no object, so the whole entry stays at its default.
  EXPECT_EQ(st.prefFor("severe"), (OvTypePref{true, OvAlertLevel::both, true}));
  // The unknown id "nope" adds no entry; the table keeps its fixed 12 types.
  EXPECT_EQ(st.typePrefs().size(), 12u);
  // Only "7" survives of the four modes: "x" is no place id, "sideways" is no mode, and the value
  // for "9" is a number.
  EXPECT_EQ(st.modes().size(), 1u);
  EXPECT_EQ(st.modeFor(7), OvLocationMode::advance);
  // Codes are upper-cased on reading, and the 5 in the list is dropped without losing the two
  // texts before it.
  EXPECT_EQ(st.mutedAt(7), (QStringList{"TO", "SV"}));
  // An empty list (place 8) and a bare text in place of a list (place 9) leave no entry at all.
  EXPECT_EQ(st.placeMutes().size(), 1u);
  // "loud", 7 and "yes" are each unusable for their member, so mode, units and clock keep their
  // defaults, yet the theme that follows them is still read.
  EXPECT_EQ(st.defaultMode(), OvLocationMode::basic);
  EXPECT_EQ(st.units(), OvUnitSystem::automatic);
  EXPECT_FALSE(st.clock24());
  EXPECT_EQ(st.themeChoice(), OvThemeChoice::dark);
  EXPECT_TRUE(st.serialGpsEnabled());  // sharing on and a port read
  EXPECT_EQ(st.serialGpsBaud(), 9600);
  EXPECT_EQ(st.level2Gpu(), Level2GpuSetting::automatic);

  struct Case {
    const char* doc;
    bool enabled;
    int baud;
  };
  // With no serial_gps_enabled member, sharing alone does not switch the receiver on; a port is
  // needed as well, as in the document above. An explicit true counts even without a port. A baud
  // of 14400 is not accepted and gives 9600, while 115200 is kept.
  for (const Case& c :
       {Case{R"({"location_sharing":true})", false, 9600},
        Case{R"({"serial_gps_baud":14400})", false, 9600},
        Case{R"({"serial_gps_baud":115200,"serial_gps_enabled":true})", true, 115200}}) {
    OvMemoryPrefs p;
    p.setString(OvSettings::kKey, QString::fromUtf8(c.doc));
    OvSettings x(&p);
    QCoro::waitFor(x.load());
    EXPECT_EQ(x.serialGpsEnabled(), c.enabled) << c.doc;
    EXPECT_EQ(x.serialGpsBaud(), c.baud) << c.doc;
  }
}

// Text cut off mid-object and valid JSON that is not an object are handled alike: defaults in
// memory, and the old text kept until a change has to overwrite it.
TEST_F(SettingsTest, DamagedDocumentKeepsDefaultsAndIsSetAsideBeforeItsFirstOverwrite) {
  for (const char* damaged : {"{\"units\":\"metric\"", "[1,2]"}) {
    OvMemoryPrefs prefs;
    prefs.setString(OvSettings::kKey, QString::fromUtf8(damaged));
    OvSettings st(&prefs);
    int notified = 0;
    st.addListener(&st, [&] { ++notified; });
    QCoro::waitFor(st.load());
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(st.units(), OvUnitSystem::automatic);
    EXPECT_EQ(s(*prefs.getString(OvSettings::kKey)), damaged);  // untouched until a change
    QCoro::waitFor(st.setUnits(OvUnitSystem::uk));
    // The first write saves the unreadable text under the key with ".bad" added, so nothing the
    // user had is lost.
    EXPECT_EQ(s(*prefs.getString(OvSettings::kKey + ".bad")), damaged);
    // A second change must leave that copy alone. If each write made a backup, the good document
    // from the previous change would replace the damaged text.
    QCoro::waitFor(st.setUnits(OvUnitSystem::us));
    EXPECT_EQ(s(*prefs.getString(OvSettings::kKey + ".bad")), damaged);
    OvSettings again(&prefs);
    QCoro::waitFor(again.load());
    EXPECT_EQ(again.units(), OvUnitSystem::us);
  }
}

// A setter whose result equals the current state must neither notify nor touch the prefs; setType
// with a known type is the exception shown below.
TEST_F(SettingsTest, SettersThatChangeNothingWriteNothing) {
  OvMemoryPrefs prefs;
  OvSettings st(&prefs);
  int notified = 0;
  st.addListener(&st, [&] { ++notified; });
  QCoro::waitFor(st.setMode(7, OvLocationMode::basic));  // the default already
  QCoro::waitFor(st.setUnits(OvUnitSystem::automatic));
  // An id outside the type table is ignored and creates no entry.
  QCoro::waitFor(st.setType("nope", false));
  QCoro::waitFor(st.setTypeMutedAt(7, ovAlertTypes()[4], true));  // no codes
  QCoro::waitFor(st._setMutedAt(7, {}));
  EXPECT_EQ(notified, 0);
  EXPECT_FALSE(prefs.contains(OvSettings::kKey));
  QCoro::waitFor(st.setDefaultMode(OvLocationMode::advance));
  // Setting place 7 to basic above stored nothing because basic was the default then, so the place
  // now follows the new default.
  EXPECT_EQ(st.modeFor(7), OvLocationMode::advance);
  QCoro::waitFor(st.setType("tornado", true));  // same value: still written
  // One notification comes from setDefaultMode and one from setType.
  EXPECT_EQ(notified, 2);

  QCoro::waitFor(st.setMode(3, OvLocationMode::off));
  QCoro::waitFor(st._setMutedAt(kOvDevicePlaceId, {"TO"}));
  QCoro::waitFor(st._setMutedAt(4, {"SV"}));
  notified = 0;
  // Neither 3 nor 4 is in the kept list, so the mode of 3 and the mutes of 4 go, with one
  // notification for both. The device place is kept although it isn't listed.
  QCoro::waitFor(st.pruneTo({1, 2}));
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(st.modes().empty());
  EXPECT_EQ(st.mutedAt(kOvDevicePlaceId), QStringList{"TO"});
  EXPECT_TRUE(st.mutedAt(4).isEmpty());
  // Nothing is left to remove, so the second call is silent.
  QCoro::waitFor(st.pruneTo({1, 2}));
  EXPECT_EQ(notified, 1);
}

TEST_F(SettingsTest, AFailedWriteReachesTheCallerAfterTheChangeIsNotified) {
  OvMemoryPrefs prefs;
  prefs.setFailWrites(true);
  OvSettings st(&prefs);
  int notified = 0;
  st.addListener(&st, [&] { ++notified; });
  // The exception from the failed write reaches the awaiting caller, but the new value stays in
  // memory and listeners have heard of it; there is no roll-back.
  EXPECT_TRUE(QCoro::waitFor(ovThrows(st.setClock24(true))));
  EXPECT_TRUE(st.clock24());
  EXPECT_EQ(notified, 1);
}

// The event text is the first member of OvAlertFacts but the last parameter here, so that the rows
// which need only codes can leave it out.
OvAlertFacts alert(const char* phenomena, const char* significance, const char* event = "") {
  return {QString::fromUtf8(event), QString::fromUtf8(phenomena), QString::fromUtf8(significance)};
}

// Four places cover the modes: 1 is basic, 2 is advance, 3 is off, and 4 is advance with SV muted.
// Nothing is loaded, so the type table holds its defaults.
TEST_F(SettingsTest, ShouldAnnounceTable) {
  OvMemoryPrefs prefs;
  OvSettings st(&prefs);
  QCoro::waitFor(st.setMode(1, OvLocationMode::basic));
  QCoro::waitFor(st.setMode(2, OvLocationMode::advance));
  QCoro::waitFor(st.setMode(3, OvLocationMode::off));
  QCoro::waitFor(st.setMode(4, OvLocationMode::advance));
  QCoro::waitFor(st._setMutedAt(4, {"SV"}));
  // This alert has no codes, so its type can be found only from the event text.
  const auto sws = alert("", "", "Special Weather Statement");
  struct Case {
    OvAlertFacts a;
    std::optional<qint64> place;
    bool expected;
  };
  const std::vector<Case> cases{
      {alert("TO", "A"), 1, false},  // basic: no watches
      {alert("TO", "A"), 2, true},   // advance, tornado at both
      {alert("TO", "W"), 1, true},
      {alert("TO", "W"), 3, false},            // off
      {alert("SV", "W"), 4, false},            // muted there
      {alert("sv", "W"), 4, false},            // muted, any case
      {alert("SV", "W"), std::nullopt, true},  // default mode, no mutes
      {alert("FF", "A"), 2, false},            // flood at warning level
      {alert("WI", "Y"), 1, true},             // advisories pass
      {alert("MA", "W"), 2, false},            // marine off by default
      {sws, 2, false},                         // special is off by default
      {alert("ZZ", "A"), 1, false},            // no type: watches only in advance
      {alert("ZZ", "A"), 2, true},
      {alert("ZZ", "W"), 1, true},
      {alert("TO", "a"), 1, true},  // not exactly "A": a statement
  };
  for (const auto& c : cases)
    EXPECT_EQ(st.shouldAnnounce(c.a, c.place), c.expected)
        << s(c.a.phenomena) << " " << s(c.a.significance) << " at " << c.place.value_or(-1);

  // The nullopt leaves the on flag as it is and changes the level alone. That is enough to turn
  // the tornado watch at place 2, announced in the table above, into a silent one.
  QCoro::waitFor(st.setType("tornado", std::nullopt, OvAlertLevel::warning));
  EXPECT_FALSE(st.shouldAnnounce(alert("TO", "A"), 2));
  QCoro::waitFor(st.setType("special", true));
  EXPECT_TRUE(st.shouldAnnounce(sws, 2));
  EXPECT_FALSE(st.shouldAnnounce(sws, 1));  // storm tracking needs advance
}

// The text functions take no settings object. They follow the process-wide clock choice, which is
// why setClock24 on `st` changes their output.
TEST_F(SettingsTest, ClockTexts) {
  OvMemoryPrefs prefs;
  OvSettings st(&prefs);
  QCoro::waitFor(st.load());
  // In 12-hour form hour 0 is written as 12 and the hour has no leading zero, while minutes keep
  // two digits.
  EXPECT_EQ(s(ovTimeOfDay(QTime(0, 5))), "12:05 AM");
  EXPECT_EQ(s(ovTimeOfDay(QTime(13, 7))), "1:07 PM");
  EXPECT_EQ(s(ovHourOfDay(QTime(12, 0))), "12 PM");
  // The hour text drops the minutes without rounding: 7:30 gives 7 AM.
  EXPECT_EQ(s(ovHourOfDay(QTime(7, 30))), "7 AM");
  // In 24-hour form the hour is padded to two digits, so 7 becomes "07" and midnight "00", and the
  // AM or PM goes away.
  QCoro::waitFor(st.setClock24(true));
  EXPECT_EQ(s(ovTimeOfDay(QTime(0, 5))), "00:05");
  EXPECT_EQ(s(ovTimeOfDay(QTime(23, 40))), "23:40");
  EXPECT_EQ(s(ovHourOfDay(QTime(12, 0))), "12");
  EXPECT_EQ(s(ovHourOfDay(QTime(7, 0))), "07");
}

}  // namespace
