// The saved places on this machine: the stored document and its damage, and the rules
// for adding, removing, reordering, the primary place and the radius (signed out).
#include "data/saved_locations.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QTemporaryDir>

#include "core/prefs.h"

namespace {

// Checks one saved place as JSON and as label text, then the store that keeps the list in prefs.
// Helpers build places, write them to prefs as stored text, and turn a store's list into short
// names. A typical test prepares the stored text, calls load(), makes a change, and compares the
// list in memory with what prefs now hold. Several open a second store on the same prefs to prove
// that the change was written and not just held in memory.
SavedLocation place(qint64 id, QString name, std::optional<QString> state = std::nullopt,
                    QString displayName = {}) {
  SavedLocation p;
  p.id = id;
  p.name = name;
  p.displayName = displayName.isEmpty() ? name : displayName;
  p.position = {35.0 + double(id) / 100, -97.0};
  p.state = state;
  return p;
}

// The primary place gets a star, so one comparison such as {"A", "B*"} checks order and primary
// together.
QStringList names(const SavedLocations& store) {
  QStringList out;
  for (const SavedLocation& p : store.places()) out << p.name + (p.primary ? "*" : "");
  return out;
}

// Puts places in the store the way a user would have, one load from stored text.
void plant(OvMemoryPrefs& prefs, std::initializer_list<SavedLocation> places) {
  // The list is dumped twice: once to its own text, then again as a JSON string, because the raw
  // pref value is an encoded string. So [] is planted as "[]" with the quotes. Writing prefs
  // directly also avoids add() and its limit of one place.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const SavedLocation& p : places) list.push_back(p.toJson());
  prefs.setRaw(SavedLocations::kKey, QString::fromStdString(nlohmann::json(list.dump()).dump()));
}

}  // namespace

TEST(SavedLocation, JsonFormLabelsAndTheDevicePlace) {
  SavedLocation p = place(4, "Norman", "OK", "Norman, Cleveland County, Oklahoma");
  p.position = {35.25, -97.5};
  // Compared as text, so the key order and the written-out null of remote_id are part of the
  // stored form.
  EXPECT_EQ(p.toJson().dump(),
            R"({"id":4,"name":"Norman","display_name":"Norman, Cleveland County, Oklahoma",)"
            R"("lat":35.25,"lon":-97.5,"kind":"city","state":"OK","primary":false,)"
            R"("alert_radius_mi":8,"remote_id":null})");
  const SavedLocation synced = p.copyWith(std::nullopt, true, 20, 99);
  EXPECT_EQ(SavedLocation::fromJson(nlohmann::json::parse(synced.toJson().dump())), synced);
  // copyWith cannot clear the account id.
  EXPECT_EQ(synced.copyWith("N").remoteId, 99);

  EXPECT_EQ(place(1, "Norman", "OK").chipLabel(), "Norman, OK");
  // The state is not appended when the name already ends with it, and an empty state counts as
  // none.
  EXPECT_EQ(place(1, "Norman, OK", "OK").chipLabel(), "Norman, OK");
  EXPECT_EQ(place(1, "Norman", "").chipLabel(), "Norman");
  EXPECT_EQ(place(1, "Norman").chipLabel(), "Norman");
  EXPECT_EQ(place(1, "Norman", "ok").chipLabel(), "Norman, ok");  // case counts

  const SavedLocation here = SavedLocation::device({35.2, -97.4});
  EXPECT_EQ(here.id, -2147483647);
  EXPECT_EQ(here.name, "Where I am");
  EXPECT_EQ(here.displayName, "The position this device is reporting");
  EXPECT_EQ(here.kind, "device");
  EXPECT_FALSE(here.state || here.remoteId || here.primary);
  EXPECT_EQ(here.alertRadiusMi, 8);
}

TEST(SavedLocation, ReadingTakesDefaultsAndRefusesUnplaceableElements) {
  const auto read = [](const char* text) {
    return SavedLocation::fromJson(nlohmann::json::parse(text));
  };
  // Only id, lat and lon are needed to place an element. The id 3.9 is cut to 3, not rounded, and
  // the missing display name is taken from the name.
  const auto bare = read(R"({"id":3.9,"name":"Ada","lat":34.7,"lon":-96.6})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->id, 3);
  EXPECT_EQ(bare->displayName, "Ada");
  EXPECT_EQ(bare->kind, "city");
  EXPECT_EQ(bare->alertRadiusMi, 8);
  EXPECT_FALSE(bare->state || bare->remoteId || bare->primary);

  // Starts as true so that the false below can only come from fromJson, which reports that it
  // replaced an unreadable field by its default.
  bool complete = true;
  const auto odd = SavedLocation::fromJson(
      nlohmann::json::parse(R"({"id":5,"name":7,"lat":1,"lon":2,"primary":"yes"})"), &complete);
  ASSERT_TRUE(odd);
  EXPECT_FALSE(complete);
  EXPECT_EQ(odd->name, "");
  EXPECT_FALSE(odd->primary);

  // Numbers written as text are not converted, 1e30 does not fit a 64-bit id, and a list is no
  // place at all. Each of these refuses the whole element.
  for (const char* text :
       {R"({"id":"5","lat":1,"lon":2})", R"({"id":5,"lat":"1","lon":2})",
        R"({"id":5,"lat":1,"lon":[2]})", R"({"id":1e30,"lat":1,"lon":2})", R"([1,2])"})
    EXPECT_FALSE(read(text)) << text;
}

TEST(SavedLocations, HandDamagedDocumentKeepsEveryReadablePlaceAndTheText) {
  QTemporaryDir dir;
  const QString ini = dir.filePath("orvanta.ini");
  // Valid JSON with bad elements: 42 and the place with a text id are dropped, while Edmond stays
  // and only its unreadable display_name falls back to the name.
  const QString damaged =
      R"([{"id":1,"name":"Norman","lat":35.2,"lon":-97.4,"primary":true},)"
      R"(42,{"id":"two","name":"Moore","lat":35.3,"lon":-97.5},)"
      R"({"id":3,"name":"Edmond","display_name":["x"],"lat":35.6,"lon":-97.5,"alert_radius_mi":15}])";
  {
    // The inner scope ends this prefs object before the same file is opened again, so the second
    // half reads what reached the disk.
    OvIniPrefs prefs(ini);
    prefs.setString(SavedLocations::kKey, damaged);
    prefs.setStringList(SavedLocations::kTombstonesKey, {"12", "not a number", "7"});
    SavedLocations store(nullptr, &prefs);
    QCoro::waitFor(store.load());
    EXPECT_EQ(names(store), (QStringList{"Norman*", "Edmond"}));
    EXPECT_EQ(store.places()[1].displayName, "Edmond");
    EXPECT_EQ(store.places()[1].alertRadiusMi, 15);
    EXPECT_EQ(store.tombstones(), (QList<qint64>{12, 7}));
    EXPECT_EQ(*prefs.getString(SavedLocations::kKey), damaged);  // load writes nothing
    // The first write after a damaged load replaces the stored text, so the old text has to be
    // kept under the ".bad" key by then.
    QCoro::waitFor(store.setRadius(3, 20));
    EXPECT_EQ(*prefs.getString(SavedLocations::kKey + ".bad"), damaged);
  }
  OvIniPrefs prefs(ini);
  SavedLocations again(nullptr, &prefs);
  QCoro::waitFor(again.load());
  EXPECT_EQ(names(again), (QStringList{"Norman*", "Edmond"}));
  EXPECT_EQ(again.places()[1].alertRadiusMi, 20);
  EXPECT_EQ(again.tombstones(), (QList<qint64>{12, 7}));
  QCoro::waitFor(again.setRadius(3, 25));
  // The kept copy is the first damaged text, not overwritten by clean writes.
  EXPECT_EQ(*prefs.getString(SavedLocations::kKey + ".bad"), damaged);
}

TEST(SavedLocations, UnreadableValuesAtLoad) {
  struct Case {
    const char* stored;
    QStringList expected;
  } cases[] = {
      {"not json [", {}},          // nothing readable: empty
      {R"({"id":1})", {"Kept*"}},  // JSON but no list: the places stay
      {R"("text")", {"Kept*"}},
  };
  for (const auto& c : cases) {
    OvMemoryPrefs prefs;
    // Loaded first, so that the second load has a place in memory to keep or to lose.
    plant(prefs, {place(9, "Kept").copyWith(std::nullopt, true)});
    SavedLocations store(nullptr, &prefs);
    QCoro::waitFor(store.load());
    // Encoded once here, because the stored text is already the inner document. Even "not json ["
    // is a proper string pref; only its content fails to parse.
    prefs.setRaw(SavedLocations::kKey, QString::fromStdString(nlohmann::json(c.stored).dump()));
    QCoro::waitFor(store.load());
    EXPECT_EQ(names(store), c.expected) << c.stored;
    EXPECT_TRUE(store.loaded());
    QCoro::waitFor(store.reorder(9, 5));  // changes nothing, writes nothing
    EXPECT_FALSE(prefs.contains(SavedLocations::kKey + ".bad")) << c.stored;
    // The kept copy appears with the first real write, so each branch picks a call that does
    // write: add() on an empty list, or setPrimary(), which writes even when the place is primary
    // already.
    if (store.isEmpty())
      QCoro::waitFor(store.add(place(11, "New")));
    else
      QCoro::waitFor(store.setPrimary(9));
    EXPECT_EQ(prefs.getString(SavedLocations::kKey + ".bad"), QString(c.stored)) << c.stored;
  }
}

TEST(SavedLocations, AddingWithLabelsDuplicatesAndTheSignedOutLimit) {
  OvMemoryPrefs prefs;
  SavedLocations store(nullptr, &prefs);
  QCoro::waitFor(store.load());
  EXPECT_EQ(store.maxPlaces(), 1);
  EXPECT_EQ(store.limitLabel(), "1 place is your limit while signed out");

  auto r = QCoro::waitFor(store.add(place(1, "springfield", std::nullopt, "Springfield, MO")));
  EXPECT_EQ(r.outcome, OvAddOutcome::added);
  EXPECT_FALSE(r.detail);
  EXPECT_TRUE(store.isFull());

  // The list is full, yet the answer is duplicate and not atLimit: the id is checked before the
  // limit. The equal id 1 is enough, although the names differ.
  r = QCoro::waitFor(store.add(place(1, "Other", std::nullopt, "Other Place")));
  EXPECT_EQ(r.outcome, OvAddOutcome::duplicate);
  EXPECT_EQ(r.detail, "Other Place is already on your list.");

  r = QCoro::waitFor(store.add(place(2, "Moore")));
  EXPECT_EQ(r.outcome, OvAddOutcome::atLimit);
  EXPECT_EQ(r.detail, "1 place is your limit while signed out. Sign in to watch up to 12.");
  EXPECT_EQ(r.detail, store.localLimitMessage());

  // Labels: the name is taken (case aside), so the chip label is used.
  const SavedLocation il = place(3, "Springfield", "IL", "Springfield, Sangamon County, Illinois");
  EXPECT_EQ(store.labelFor(il), "Springfield, IL");
  // With no state the chip label is again "Springfield", and the display name differs only in
  // case, so each candidate is taken and no label is left.
  const SavedLocation plain = place(4, "Springfield", std::nullopt, "springfield");
  EXPECT_EQ(store.labelFor(plain), std::nullopt);
  EXPECT_EQ(store.duplicateReason(plain),
            "You already watch springfield, which is this same place under a name it already "
            "answers to.");
  // duplicateReason() only words the sentence from the display name; it does not search the list,
  // where no "Nowhere" exists.
  EXPECT_EQ(store.duplicateReason(place(5, "Nowhere")),
            "You already watch Nowhere, which is this same place under a name it already "
            "answers to.");
  // The place's own entry does not block its name.
  EXPECT_EQ(store.labelFor(place(1, "Springfield")), "Springfield");

  // Names over 80 characters are labels only when nothing else is.
  const QString long81(81, QChar('a'));
  // The name has 81 characters and the chip label is longer still, so the display name alone
  // remains.
  EXPECT_EQ(ovLabelCandidates(place(6, long81, "OK", "Short")), QStringList{"Short"});
  // All candidates are too long here, so the name is cut to its first 80 characters.
  EXPECT_EQ(ovLabelCandidates(place(6, long81, std::nullopt, long81 + "b")),
            QStringList{QString(80, QChar('a'))});
  // The chip label and the display name are both "Ada, OK", which is listed once.
  EXPECT_EQ(ovLabelCandidates(place(6, "Ada", "OK", "Ada, OK")), (QStringList{"Ada", "Ada, OK"}));
}

TEST(SavedLocations, AddedPlaceTakesItsLabelAndSurvivesARestart) {
  OvMemoryPrefs prefs;
  plant(prefs, {place(1, "springfield")});
  {
    SavedLocations store(nullptr, &prefs);
    QCoro::waitFor(store.load());
    // Signed out the limit is one: make room by removing, then add under the chip label.
    QCoro::waitFor(store.remove(1));
    EXPECT_TRUE(store.isEmpty());
  }
  SavedLocations store(nullptr, &prefs);
  QCoro::waitFor(store.load());
  EXPECT_TRUE(store.isEmpty());
  // The earlier "springfield" is gone from the stored list, so the bare name is free again and no
  // state is needed in the label; the state is kept in its own field.
  EXPECT_EQ(QCoro::waitFor(store.add(place(3, "Springfield", "IL"))).outcome, OvAddOutcome::added);
  SavedLocations again(nullptr, &prefs);
  QCoro::waitFor(again.load());
  EXPECT_EQ(names(again), QStringList{"Springfield"});
  EXPECT_EQ(again.places()[0].state, "IL");
}

TEST(SavedLocations, RemoveReorderPrimaryAndRadius) {
  OvMemoryPrefs prefs;
  // Four places are loaded although a signed-out user may add only one: the limit applies to
  // adding, and load() does not shorten a longer list.
  plant(prefs,
        {place(1, "A"), place(2, "B").copyWith(std::nullopt, true), place(3, "C"), place(4, "D")});
  SavedLocations store(nullptr, &prefs);
  QCoro::waitFor(store.load());
  int notified = 0;
  store.addListener(&store, [&] { ++notified; });
  const QList<SavedLocation> before = store.places();

  // An index past the end is clamped to the last position, so A moves from 0 to 3; the -3 below is
  // clamped to 0 and brings it back.
  QCoro::waitFor(store.reorder(1, 99));
  EXPECT_EQ(names(store), (QStringList{"B*", "C", "D", "A"}));
  EXPECT_EQ(before.size(), 4);  // a list handed out earlier never changes
  EXPECT_EQ(before[0].name, "A");
  QCoro::waitFor(store.reorder(1, -3));
  EXPECT_EQ(names(store), (QStringList{"A", "B*", "C", "D"}));
  EXPECT_EQ(notified, 2);
  // Read while the list still has places, so that the last check can show that "[]" came from the
  // removals.
  const QString stored = *prefs.getString(SavedLocations::kKey);
  QCoro::waitFor(store.reorder(2, 1));    // its own index
  QCoro::waitFor(store.reorder(77, 0));   // no such place
  QCoro::waitFor(store.setRadius(3, 8));  // unchanged
  EXPECT_EQ(notified, 2);

  QCoro::waitFor(store.setRadius(3, 30));
  EXPECT_EQ(store.places()[2].alertRadiusMi, 30);
  QCoro::waitFor(store.setPrimary(2));  // already primary: still written
  EXPECT_EQ(notified, 4);
  QCoro::waitFor(store.setPrimary(4));
  EXPECT_EQ(names(store), (QStringList{"A", "B", "C", "D*"}));
  EXPECT_EQ(store.primary()->id, 4);

  QCoro::waitFor(store.remove(4));  // the primary: the first becomes primary
  EXPECT_EQ(names(store), (QStringList{"A*", "B", "C"}));
  // B and C go before the primary A, so the last removal finds no place to hand the primary mark
  // to.
  QCoro::waitFor(store.remove(2));
  QCoro::waitFor(store.remove(3));
  QCoro::waitFor(store.remove(1));
  EXPECT_TRUE(store.isEmpty());
  EXPECT_FALSE(store.primary());
  EXPECT_TRUE(store.tombstones().isEmpty());  // never on an account
  EXPECT_EQ(*prefs.getString(SavedLocations::kKey), "[]");
  EXPECT_NE(stored, "[]");
}
