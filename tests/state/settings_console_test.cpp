// The settings console over real peers: the saved notice, the texts of the rows and cards,
// the per-place settings kept in step with the places and the account, and the mute push.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "core/spawn.h"
#include "support/settings_world.h"
#include "support/log_capture.h"

using namespace std::chrono_literals;

namespace {

// Runs a SettingsConsole over the places, account, device position, alerts and settings of a
// SettingsWorld, and checks both what it shows and what ends up stored. A test puts fixture
// answers on the backend, runs one change or sync to its end with ovRunTask or w.refresh(), and
// then reads the console, the settings, the prefs or the recorded PATCH requests. The console
// holds pointers into the world, so the world is declared first and outlives it. Time for the
// saved notice comes from the world's clock, which a test moves by hand.
const OvAlertType& type(const char* key) {
  // The result refers to an element of the list ovAlertTypes() returns, so that list has to
  // outlive the call.
  for (const OvAlertType& t : ovAlertTypes())
    if (QLatin1String(t.key) == QLatin1String(key)) return t;
  // A mistyped key ends the test here with an exception, as there is no element a reference could
  // point to.
  throw std::runtime_error("no such type");
}

// Turns on the first count types in table order and turns the others off, one setType call each.
// With count 9, i runs from 0 to 11 and the types at 0 to 8 are on.
void setTypesOn(OvSettings& settings, int count) {
  int i = 0;
  for (const OvAlertType& t : ovAlertTypes()) ovRunTask(settings.setType(t.keyText(), i++ < count));
}

// Declared after its world in a test, so its destructor runs first and dispose() is called while
// the world's objects still exist.
struct Console {
  SettingsWorld& w;
  SettingsConsole console{&w.alerts, &w.auth, &w.device, &w.locations, &w.settings, w.clock};
  ~Console() { console.dispose(); }
};

}  // namespace

// A second change restarts the 2.2 s instead of letting the first run out. With changes at 0 s and
// 1 s the notice ends at 1 + 2.2 = 3.2 s, not at 2.2 s, and the two advances around that moment
// pin it to the millisecond.
TEST(SettingsConsoleNotice, ShowsUntil2200MillisecondsAfterTheLastChangeAndNotAfterDispose) {
  SettingsWorld w;
  Console c{w};
  int notified = 0;
  c.console.addListener(&c.console, [&] { ++notified; });
  EXPECT_FALSE(c.console.saved());
  ovRunTask(w.settings.setUnits(OvUnitSystem::metric));
  EXPECT_TRUE(c.console.saved());
  w.clock.advance(1s);
  ovRunTask(w.settings.setClock24(!w.settings.clock24()));
  w.clock.advance(2199ms);  // 3.199 s
  EXPECT_TRUE(c.console.saved());
  w.clock.advance(1ms);  // 3.2 s: 2.2 s after the second change
  EXPECT_FALSE(c.console.saved());
  // Two changes and one expiry make three notifications in all; an extra or missing one in that
  // stretch breaks the count.
  EXPECT_EQ(notified, 3);

  ovRunTask(w.settings.setUnits(OvUnitSystem::uk));
  EXPECT_TRUE(c.console.saved());
  // Disposed while the notice is still up, so both the running 2.2 s and the link to the settings
  // have to be cut. The destructor of Console calls dispose() again, which therefore has to bear a
  // second call.
  c.console.dispose();
  notified = 0;
  // More than the 2.2 s the notice had left. If the expiry still ran, saved() would turn false and
  // a listener would be told.
  w.clock.advance(5s);
  ovRunTask(w.settings.setUnits(OvUnitSystem::us));
  EXPECT_TRUE(c.console.saved());  // left as it was
  EXPECT_EQ(notified, 0);
}

// A file that cannot be written (a folder in its place) is no place to say "saved".
TEST(SettingsConsoleNotice, NotShownWhileTheStoreCannotWrite) {
  SettingsWorld w;
  Console c{w};
  const QString file = w.dir.filePath(QStringLiteral("orvanta.ini"));
  QFile::remove(file);
  // A folder at the file's path makes the write fail without relying on permissions, which a
  // privileged user would pass.
  ASSERT_TRUE(QDir().mkpath(file));
  // The failed write reaches the caller as an exception, yet the new value stays in memory, as the
  // next line checks.
  EXPECT_TRUE(ovRunTask(ovThrows(w.settings.setUnits(OvUnitSystem::metric))));
  EXPECT_EQ(w.settings.units(), OvUnitSystem::metric);
  EXPECT_FALSE(c.console.saved());
  ASSERT_TRUE(QDir(file).removeRecursively());
  // Each write stores the whole settings document, so this later change also carries the units
  // whose own write failed. That is why the file holds "metric" below although only the clock was
  // set after the folder was removed.
  ovRunTask(w.settings.setClock24(true));
  EXPECT_TRUE(c.console.saved());
  // A second prefs object opened on the file shows what is on disk, not what w.settings remembers.
  EXPECT_TRUE(OvIniPrefs(file).getString(OvSettings::kKey)->contains("\"units\":\"metric\""));
}

TEST(SettingsConsoleTexts, SectionRowsAndTheRootSubtitle) {
  SettingsWorld w({worldPlace(1, "Ames")});
  Console c{w};
  setTypesOn(w.settings, 12);
  EXPECT_EQ(c.console.meta(OvSettingsSection::alerts), "12/12");
  setTypesOn(w.settings, 0);
  EXPECT_EQ(c.console.meta(OvSettingsSection::alerts), "0/12");
  // Nine is the count both root subtitles below are built from.
  setTypesOn(w.settings, 9);
  EXPECT_EQ(c.console.meta(OvSettingsSection::account), "signed in");
  EXPECT_EQ(c.console.meta(OvSettingsSection::delivery), "Basic");
  // Compared with the label of the current units, so the check does not depend on which units a
  // new world starts with.
  EXPECT_EQ(c.console.meta(OvSettingsSection::units), label(w.settings.units()));
  EXPECT_EQ(c.console.meta(OvSettingsSection::data), "");
  EXPECT_EQ(c.console.rootSubtitle(), "1 place \u00b7 9 alert types on");
  ovRunTask(w.locations.add(worldPlace(2, "Boone")));
  ovRunTask(w.locations.add(worldPlace(3, "Cedar")));
  // The noun follows the number: "1 place" above, "3 places" here, and "0 places" for the empty
  // world at the end.
  EXPECT_EQ(c.console.rootSubtitle(), "3 places \u00b7 9 alert types on");

  EXPECT_EQ(SettingsConsole::subtitleOf(OvSettingsSection::delivery),
            "Your GPS receiver, and how closely your position is tracked");
  EXPECT_EQ(SettingsConsole::noteOf(OvSettingsSection::delivery),
            "GPS receiver and type of tracking");
  EXPECT_EQ(SettingsConsole::noteOf(OvSettingsSection::units), "Theme, measurements and the clock");
  EXPECT_EQ(label(OvSettingsSection::units), "Display");
  EXPECT_EQ(byName<OvSettingsSection>("data"), OvSettingsSection::data);

  SettingsWorld out({}, false);
  Console signedOut{out};
  EXPECT_EQ(signedOut.console.meta(OvSettingsSection::account), "signed out");
  // Only the start is compared, since no test step fixed the number of types on in this second
  // world.
  EXPECT_TRUE(signedOut.console.rootSubtitle().startsWith("0 places \u00b7 "));
}

TEST(SettingsConsoleTexts, CountLinesPlaceMetaAndModeNotes) {
  SettingsWorld w({worldPlace(1, "Ames"), worldPlace(2, "Boone")});
  Console c{w};
  // Asked before any refresh. Lightning and approach say "not raised yet" both now and after the
  // answers arrive, while tornado waits for the places' answers and says "checking" until then.
  EXPECT_EQ(c.console.countLine(type("lightning")), "not raised yet");
  EXPECT_EQ(c.console.countLine(type("tornado")), "checking");
  EXPECT_EQ(c.console.placeMeta(w.locations.places()[0]), "8 mi radius \u00b7 checking alerts");
  // One tornado warning both places share, filed under the first; a flood watch at Boone.
  const nlohmann::json shared = worldAlert(w.clock.now(), 7, "Tornado Warning", "TO", "W");
  // The same alert goes into both places' answers, so a plain sum over the places would give two
  // tornado warnings.
  w.answer(1, nlohmann::json::array({shared}));
  w.answer(2, nlohmann::json::array({shared, worldAlert(w.clock.now(), 8, "Flood Watch", "FA", "A")}));
  w.refresh();
  // The line for a type counts the shared warning once. The place texts below count it at each
  // place: 1 for Ames, and 1 + 1 for the flood watch = 2 for Boone.
  EXPECT_EQ(c.console.countLine(type("tornado")), "1 in effect now");
  EXPECT_EQ(c.console.countLine(type("winter")), "none in effect");
  EXPECT_EQ(c.console.countLine(type("approach")), "not raised yet");

  const QList<SavedLocation> places = w.locations.places();
  EXPECT_EQ(c.console.placeMeta(places[0]), "8 mi radius \u00b7 1 alert in effect");
  EXPECT_EQ(c.console.placeMeta(places[1]), "8 mi radius \u00b7 2 alerts in effect");
  // A place added later says nothing of its alerts, nor of a type's count, until its own
  // answer arrives; the failed refresh in between keeps it unanswered.
  SavedLocation far = worldPlace(40, "Far");
  // Differs from the 8 miles of the other places, so the text has to come from this place's own
  // radius.
  far.alertRadiusMi = 25;
  ovRunTask(w.locations.add(far));
  w.backend.fail(40);
  w.refresh();
  EXPECT_EQ(c.console.placeMeta(far), "25 mi radius \u00b7 checking alerts");
  // "None in effect" was right a moment ago, but with one place unanswered the absence of winter
  // alerts is no longer known. Ames on the next line keeps its own text, because its answer is
  // already there.
  EXPECT_EQ(c.console.countLine(type("winter")), "checking");
  EXPECT_EQ(c.console.placeMeta(places[0]), "8 mi radius \u00b7 1 alert in effect");
  w.answer(40, nlohmann::json::array());
  w.refresh();
  EXPECT_EQ(c.console.placeMeta(far), "25 mi radius \u00b7 nothing in effect");
  EXPECT_EQ(c.console.countLine(type("winter")), "none in effect");
  // The device's place gets a sentence instead of a radius, and it too says "checking alerts",
  // having had no answer.
  EXPECT_EQ(c.console.placeMeta(SavedLocation::device({40, -95})),
            "Watched as well as your places \u00b7 checking alerts");

  // Nine types on: the three storm-tracking ones are the last three of the twelve.
  setTypesOn(w.settings, 12);
  ovRunTask(w.settings.setType("lightning", false));
  ovRunTask(w.settings.setType("approach", false));
  ovRunTask(w.settings.setType("special", false));
  // In advance mode the storm-tracking types count as well. All three are off here, so 12 - 3 = 9
  // are active and the note adds that no tracking types are on; with lightning back on it becomes
  // 10 and the remark goes.
  ovRunTask(w.settings.setMode(1, OvLocationMode::advance));
  EXPECT_EQ(c.console.modeNote(places[0]),
            "Watches, warnings and storm tracking (no tracking types on) \u00b7 9 types active here");
  ovRunTask(w.settings.setType("lightning", true));
  EXPECT_EQ(c.console.modeNote(places[0]),
            "Watches, warnings and storm tracking \u00b7 10 types active here");
  // Boone's mode covers warnings only, so the lightning type just switched on does not count here
  // and the number stays 9.
  EXPECT_EQ(c.console.modeNote(places[1]), "Warnings only, on issue \u00b7 9 types active here");
  ovRunTask(w.settings.setMode(2, OvLocationMode::off));
  EXPECT_EQ(c.console.modeNote(places[1]), "Silenced. Nothing is announced for this place");
}

TEST(SettingsConsolePlaces, ARemovedPlaceTakesItsModeAndMutesWithItTheDeviceKeepsItsOwn) {
  SettingsWorld w({worldPlace(1, "Ames"), worldPlace(2, "Boone")}, false);
  Console c{w};
  // Place 2 and the device's place each get a mode and a mute, so that after the removal one pair
  // has to be gone and the other intact.
  ovRunTask(w.settings.setMode(2, OvLocationMode::advance));
  ovRunTask(w.settings.setTypeMutedAt(2, type("tornado"), true));
  ovRunTask(w.settings.setMode(kOvDevicePlaceId, OvLocationMode::off));
  ovRunTask(w.settings.setTypeMutedAt(kOvDevicePlaceId, type("marine"), true));
  // The console is not called at all; removing the place must be enough to drop its settings.
  ovRunTask(w.locations.remove(2));
  // With its entry gone, modeFor falls back to the default mode.
  EXPECT_EQ(w.settings.modeFor(2), w.settings.defaultMode());
  EXPECT_TRUE(w.settings.mutedAt(2).isEmpty());
  // The device's place is not in the list of saved places. A clean-up that dropped every id
  // missing from that list would wipe these two settings.
  EXPECT_EQ(w.settings.modeFor(kOvDevicePlaceId), OvLocationMode::off);
  EXPECT_TRUE(w.settings.typeMutedAt(kOvDevicePlaceId, type("marine")));
  // And so in the stored document.
  OvSettings reread(&w.prefs);
  ovRunTask(reread.load());
  EXPECT_EQ(reread.modes(), w.settings.modes());
  EXPECT_EQ(reread.placeMutes(), w.settings.placeMutes());
  // Only the mode of the device's place is left.
  EXPECT_EQ(reread.modes().size(), 1u);
}

TEST(SettingsConsoleMutes, OneAccountCallForASyncedPlaceNoneForALocalOne) {
  SettingsWorld w({worldPlace(1, "Ames", 501), worldPlace(2, "Boone")});
  Console c{w};
  // 501 is the account's id for Ames, given as the third argument of worldPlace; Boone has none
  // and is known only here.
  w.backend.server.setResponse("PATCH", "/notifications/places/501", FixtureResponse::json("{}"));
  const QList<SavedLocation> places = w.locations.places();
  ovRunTask(c.console.setPlaceMute(places[0], type("tornado"), true));
  ovRunTask(c.console.setPlaceMute(places[1], type("tornado"), true));
  const QList<FixtureRequest> patches = w.patches();
  ASSERT_EQ(patches.size(), 1);
  EXPECT_EQ(patches[0].path, "/notifications/places/501");
  // The account is sent the code "TO", not the key "tornado" the type is looked up by.
  EXPECT_EQ(nlohmann::json::parse(patches[0].body.toStdString())["muted_phenomena"],
            nlohmann::json::array({"TO"}));
  EXPECT_EQ(w.settings.mutedAt(2), QStringList{"TO"});
  // Once the PATCH is accepted, the remembered account list has the new mute too. It is keyed by
  // the local id 1, not by 501.
  EXPECT_EQ(w.locations.remoteMutes().value(1), QStringList{"TO"});
}

TEST(SettingsConsoleMutes, ARefusedMuteStaysUntilTheNextPlacesChangeBringsTheAccountsBack) {
  SettingsWorld w({worldPlace(1, "Ames", 501), worldPlace(2, "Boone", 502)});
  Console c{w};
  w.backend.server.setResponse(
      "GET", "/notifications/places",
      FixtureResponse::json(
          R"({"places":[{"id":501,"label":"Ames","lat":1,"lon":-95,"muted_phenomena":["sv"]},)"
          R"({"id":502,"label":"Boone","lat":2,"lon":-95}]})"));
  ovRunTask(w.locations.syncNow());
  EXPECT_EQ(w.settings.mutedAt(1), QStringList{"SV"});  // upper-cased copy of the account's
  w.backend.server.setResponse("PATCH", "/notifications/places/501",
                               FixtureResponse::json("{}", 500));
  // The account refuses with a 500, but the call still ends normally.
  ovRunTask(c.console.setPlaceMute(w.locations.places()[0], type("tornado"), true));
  ASSERT_EQ(w.patches().size(), 1);
  EXPECT_TRUE(w.settings.typeMutedAt(1, type("tornado")));  // kept on the device
  // Reordering has nothing to do with mutes, but as a change of the places it is enough to copy
  // the account's list in again. That list replaces the local one rather than merging with it, so
  // TO is gone and only SV is left.
  ovRunTask(w.locations.reorder(2, 0));
  EXPECT_EQ(w.settings.mutedAt(1), QStringList{"SV"});
}

// Two synced places with a radius, the star and mutes stored here. A places answer that holds
// no list is no answer: the sync stops and nothing stored changes. An empty list is the
// account's own: both places go with their settings.
TEST(SettingsConsolePlaces, ABrokenPlacesAnswerKeepsEveryPlaceAndSetting) {
  for (const char* body : {"{}", R"({"places":null})", R"({"places":"x"})", R"({"places":[]})"}) {
    SCOPED_TRACE(body);
    SavedLocation ames = worldPlace(1, "Ames", 501);
    ames.alertRadiusMi = 25;
    SavedLocation boone = worldPlace(2, "Boone", 502);
    boone.primary = true;
    SettingsWorld w({ames, boone});
    Console c{w};
    // Set on the settings directly, so no PATCH goes out and the account knows nothing of this
    // mute.
    ovRunTask(w.settings.setTypeMutedAt(1, type("tornado"), true));
    const QStringList mutes = w.settings.mutedAt(1);
    ASSERT_FALSE(mutes.isEmpty());
    // The raw stored text is kept for comparison, so a change in any stored field of the places
    // would show.
    const QString stored = *w.prefs.getString(SavedLocations::kKey);
    w.backend.server.setResponse("GET", "/notifications/places", FixtureResponse::json(body));
    ovRunTask(w.locations.syncNow());
    // Wrapped in a QByteArray to compare the text; two char pointers would compare addresses.
    if (QByteArray(body) == R"({"places":[]})") {
      EXPECT_TRUE(w.locations.places().isEmpty());
      EXPECT_TRUE(w.settings.mutedAt(1).isEmpty());
      continue;
    }
    EXPECT_EQ(*w.prefs.getString(SavedLocations::kKey), stored);
    ASSERT_EQ(w.locations.places().size(), 2);
    EXPECT_EQ(w.locations.places()[0].alertRadiusMi, 25);
    EXPECT_TRUE(w.locations.places()[1].primary);
    EXPECT_EQ(w.settings.mutedAt(1), mutes);
  }
}

// The account's record of a synced place without its list of mutes leaves the mutes stored
// here as they are; an empty list clears them.
TEST(SettingsConsoleMutes, ARecordWithoutItsMutesKeepsThem) {
  SettingsWorld w({worldPlace(1, "Ames", 501)});
  Console c{w};
  ovRunTask(w.settings.setTypeMutedAt(1, type("tornado"), true));
  const QStringList mutes = w.settings.mutedAt(1);
  ASSERT_FALSE(mutes.isEmpty());
  // The record text is pasted in after the longitude, inside the object, so it is either empty or
  // starts with a comma.
  const auto sync = [&](const char* record) {
    w.backend.server.setResponse(
        "GET", "/notifications/places",
        FixtureResponse::json(QByteArray(R"({"places":[{"id":501,"label":"Ames","lat":1,)"
                                         R"("lon":-95)") +
                              record + "}]}"));
    ovRunTask(w.locations.syncNow());
    // A failed ASSERT leaves only this lambda, not the test, and it compiles here because the
    // lambda returns nothing.
    ASSERT_EQ(w.locations.places().size(), 1);
  };
  sync("");
  EXPECT_EQ(w.settings.mutedAt(1), mutes);
  // A string where the list belongs counts as no list, so the local mute stays.
  sync(R"(,"muted_phenomena":"TO")");
  EXPECT_EQ(w.settings.mutedAt(1), mutes);
  sync(R"(,"muted_phenomena":["SV"])");
  EXPECT_EQ(w.settings.mutedAt(1), QStringList{"SV"});
  sync("");  // what the account last said stands
  EXPECT_EQ(w.settings.mutedAt(1), QStringList{"SV"});
  EXPECT_EQ(w.locations.remoteMutes().value(1), QStringList{"SV"});
  sync(R"(,"muted_phenomena":[])");
  EXPECT_TRUE(w.settings.mutedAt(1).isEmpty());
}

TEST(SettingsConsoleMutes, ASyncTakingThePlaceAwayMidwayEndsQuietly) {
  SettingsWorld w({worldPlace(1, "Ames", 501), worldPlace(2, "Boone")});
  Console c{w};
  // The place goes the moment the local mute is stored, before the account is told.
  QMetaObject::Connection gone =
      w.settings.addListener(&w.settings, [&] { ovSpawn(&w.locations, w.locations.remove(1)); });
  OvLogCapture log;
  // The mute is stored, the listener removes the place, and the sending step then finds it gone.
  // The call still has to end without an exception: no PATCH goes out and one line is logged.
  ovRunTask(c.console.setPlaceMute(w.locations.places()[0], type("tornado"), true));
  // Later settings changes would otherwise start the removal again.
  QObject::disconnect(gone);
  EXPECT_TRUE(w.patches().isEmpty());
  EXPECT_EQ(log.matching("Sending the place mutes failed").size(), 1);
}

TEST(SettingsConsoleMutes, AFailedSettingsWriteIsLoggedAndTheMuteShown) {
  OvMemoryPrefs prefs;
  SettingsWorld w({worldPlace(1, "Ames")}, false);
  // A settings object of its own over a store whose writes can be made to fail. Console is always
  // tied to w.settings, so the console below is built and disposed by hand.
  OvSettings settings(&prefs);
  ovRunTask(settings.load());
  SettingsConsole console(&w.alerts, &w.auth, &w.device, &w.locations, &settings, w.clock);
  // Switched on only after load(), so just the saving of the mute is hit.
  prefs.setFailWrites(true);
  OvLogCapture log;
  // Unlike setUnits on a broken store, setPlaceMute does not pass the write error on; it logs it
  // and the mute stays in memory.
  ovRunTask(console.setPlaceMute(w.locations.places()[0], type("marine"), true));
  EXPECT_TRUE(settings.typeMutedAt(1, type("marine")));
  EXPECT_EQ(log.matching("Saving the place mutes failed").size(), 1);
  console.dispose();
}

TEST(SettingsConsoleDevice, TheLivePositionIsTheDevicePlaceTheAlertsWatch) {
  SettingsWorld w({worldPlace(1, "Ames")}, false);
  Console c{w};
  int notified = 0;
  c.console.addListener(&c.console, [&] { ++notified; });
  OvPtyGps gps(w.dir.filePath(QStringLiteral("ttyGPS0")));
  QCoro::waitFor(w.receiver.use(gps.port()));
  EXPECT_GT(notified, 0) << "the receiver's changes reach the console";
  // A fix at 5 N, 95 W.
  const QByteArray body = "GPRMC,1,A,0500.000,N,09500.000,W,0.0,0.0,x,,";
  // An NMEA sentence carries the XOR of the bytes between "$" and "*" as two hex digits, hence the
  // padding: a sum of 7 is sent as "07". The position is in degrees and minutes, so 0500.000 means
  // 5 degrees and 0 minutes.
  unsigned sum = 0;
  for (unsigned char ch : body) sum ^= ch;
  ASSERT_TRUE(gps.write("$" + body + "*" +
                        QByteArray::number(sum, 16).rightJustified(2, '0').toUpper() + "\r\n"));
  // The bytes travel through a real pseudo-terminal, so this waits in real time with the event
  // loop running; the world's clock has no part in it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.device.point().has_value(); }, 5000));
  w.refresh();
  // The fix has already arrived, so it is the sharing setting alone that holds the place back.
  EXPECT_FALSE(c.console.livePosition()) << "not watched while sharing is off";
  ovRunTask(w.settings.setLocationSharing());
  w.refresh();
  const std::optional<SavedLocation> live = c.console.livePosition();
  ASSERT_TRUE(live);
  EXPECT_EQ(live->id, kOvDevicePlaceId);
  EXPECT_NEAR(live->position.latitude, 5, 1e-6);
  // Ames and the device's place are watched, but the live position is not added to the saved
  // places, which stay at one.
  EXPECT_EQ(c.console.watching().size(), 2u);
  EXPECT_EQ(c.console.places().size(), 1);
}
