// The account's places over the loopback fake: the place and position calls, the places
// backend, and the saved places store adding, removing and syncing through them.
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QTest>

#include "core/prefs.h"
#include "data/api.h"
#include "data/places_backend.h"
#include "data/saved_locations.h"
#include "fixture_server.h"
#include "support/log_capture.h"

using namespace std::chrono_literals;

namespace {

// Runs three layers against a local HTTP server: OvApi turns calls into requests,
// OvApiPlacesBackend adds the account's token, and SavedLocations keeps the places and syncs them
// through the backend. Tests first set the server's answers, then wait for a task and compare
// results, stored places and recorded requests. The account is read through callbacks at call
// time, so a test can sign in or out midway by changing the fixture's members. A store must be
// loaded before places are added or synced. The token coroutine here finishes at once and takes
// its value by copy, so the coroutine owns it.
QCoro::Task<std::optional<QString>> tokenOf(std::optional<QString> token) { co_return token; }

const QString kPlaces = "/notifications/places";

// QCoro::waitFor needs a default-constructible result.
OvPlaceWrite waitWrite(QCoro::Task<OvPlaceWrite> task) {
  // The task is passed as a parameter and not captured, so it lives in the coroutine's own frame.
  // The result can be dereferenced unchecked because the wrapper returns a value whenever it
  // completes.
  auto wrapped = [](QCoro::Task<OvPlaceWrite> t) -> QCoro::Task<std::optional<OvPlaceWrite>> {
    co_return co_await std::move(t);
  };
  return *QCoro::waitFor(wrapped(std::move(task)));
}

// The backend holds a plain pointer to the api, and its callbacks point back at the fixture.
// Members are destroyed in reverse order, so the backend goes before the api it uses.
struct PlacesAccountTest : ::testing::Test {
  FixtureServer server;
  std::unique_ptr<OvApi> api;
  // Token and signed-in state are separate because an account can be present while no token can be
  // had for it.
  std::optional<QString> token = QStringLiteral("tok-1");
  bool signedIn = true;
  std::unique_ptr<OvApiPlacesBackend> backend;
  OvMemoryPrefs prefs;

  void SetUp() override {
    // The address for the api is taken from the server once it listens. A fatal failure in SetUp
    // also keeps the test body from running.
    ASSERT_TRUE(server.listen());
    api = std::make_unique<OvApi>(server.baseUrl(), OvHttpTimeouts{5s, 5s});
    backend = std::make_unique<OvApiPlacesBackend>(
        OvPlacesAccount{[this] { return signedIn; }, [this] { return tokenOf(token); }}, api.get());
  }

  // Sets the answer for one method and path. Setting it again replaces the earlier one, which the
  // loops below rely on.
  void answer(const QByteArray& method, const QString& path, int status, QByteArray body = {}) {
    server.setResponse(method, path, FixtureResponse::json(std::move(body), status));
  }
  QStringList methods() const {
    QStringList out;
    for (const FixtureRequest& r : server.requests()) out << r.method + " " + r.path;
    return out;
  }
};

// A place as the user would add it, without an account id. The display name falls back to the
// name, and both coordinates have exact binary forms, so they print short in the request bodies.
SavedLocation accountPlace(qint64 id, QString name, QString displayName = {}) {
  SavedLocation p;
  p.id = id;
  p.name = name;
  p.displayName = displayName.isEmpty() ? name : displayName;
  p.position = {35.5, -97.25};
  return p;
}

// One line per place: name, local id, account id, with 0 for a place the account does not know
// yet. "Norman 1 501" is local place 1, known to the account as 501.
QStringList namesAndIds(const SavedLocations& store) {
  QStringList out;
  for (const SavedLocation& p : store.places())
    out << QString("%1 %2 %3").arg(p.name).arg(p.id).arg(p.remoteId ? *p.remoteId : 0);
  return out;
}

}  // namespace

TEST_F(PlacesAccountTest, EachCallSendsItsRequestWithTheAccountHeaders) {
  answer("POST", kPlaces, 201);
  // The display name comes before the label in this call, while the body holds the label first.
  waitWrite(api->createPlace("tok-1", "Home, Springfield", "Home", 35.5, -97.25));
  // Mutes are sent in capitals whatever their case here, and a missing display name leaves its key
  // out of the body.
  QCoro::waitFor(api->updatePlaceMutes("tok-1", {"to", "SV"},
                                       OvRemotePlace{42, "Home", {35.5, -97.25}, std::nullopt, {}}));
  // An empty list is sent as [] and not left out, so the request states that nothing is muted.
  QCoro::waitFor(api->updatePlaceMutes("tok-1", {}, OvRemotePlace{42, "Home", {1, 2}, "H", {}}));
  QCoro::waitFor(api->deletePlace("tok-1", 42));
  QCoro::waitFor(api->fetchPlaces("tok-1"));
  const QList<FixtureRequest>& r = server.requests();
  ASSERT_EQ(r.size(), 5);
  EXPECT_EQ(methods(),
            (QStringList{"POST /notifications/places", "PATCH /notifications/places/42",
                         "PATCH /notifications/places/42", "DELETE /notifications/places/42",
                         "GET /notifications/places"}));
  // Bodies are compared as exact text, so the order of the keys counts too.
  EXPECT_EQ(r[0].body,
            R"({"label":"Home","lat":35.5,"lon":-97.25,"display_name":"Home, Springfield"})");
  EXPECT_EQ(r[1].body,
            R"({"label":"Home","lat":35.5,"lon":-97.25,"muted_phenomena":["TO","SV"]})");
  EXPECT_EQ(r[2].body,
            R"({"label":"Home","lat":1.0,"lon":2.0,"display_name":"H","muted_phenomena":[]})");
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r[i].header("authorization"), "Bearer tok-1") << i;
    EXPECT_EQ(r[i].header("accept"), "application/json") << i;
  }
}

// The kind tells the caller what to do with the place: a refusal is final and carries a text for
// the user, while offline means the place may be tried again. A refusal without a usable detail
// gets the fallback sentence.
TEST_F(PlacesAccountTest, CreateAnswers) {
  struct Case {
    int status;
    QByteArray body;
    OvPlaceWriteKind kind;
    QString detail;
  } cases[] = {
      {201, "", OvPlaceWriteKind::saved, {}},
      {400, "{}", OvPlaceWriteKind::refused, "Could not save that place."},
      {409, R"({"detail":"You already saved Home."})", OvPlaceWriteKind::refused,
       "You already saved Home."},
      {422, R"({"detail":null})", OvPlaceWriteKind::refused, "Could not save that place."},
      // A stale token or a rate limit is no verdict on the place.
      {401, R"({"detail":"expired"})", OvPlaceWriteKind::offline, {}},
      {429, "", OvPlaceWriteKind::offline, {}},
      {503, "", OvPlaceWriteKind::offline, {}},
      {400, R"({"detail":5})", OvPlaceWriteKind::offline, {}},  // the reader fails
  };
  for (const Case& c : cases) {
    answer("POST", kPlaces, c.status, c.body);
    // A new capture for each case, so the count below covers that case alone.
    OvLogCapture log;
    const OvPlaceWrite w = waitWrite(api->createPlace("t", "D", "L", 1, 2));
    EXPECT_EQ(text(w.kind()), text(c.kind)) << c.status << " " << c.body.constData();
    EXPECT_EQ(w.detail().value_or(QString()), c.detail) << c.status;
    // A server error and an unreadable answer are logged. A stale token and a rate limit also give
    // offline, but without a log line.
    EXPECT_EQ(log.matching("Saving a place failed: ").size(),
              c.status >= 500 || c.body == R"({"detail":5})" ? 1 : 0)
        << c.status;
  }
  // Success is judged by the status. With no body the place is still saved, and the record holds
  // placeholders: id -1, an empty label and position 0, 0.
  answer("POST", kPlaces, 201, "");
  const OvPlaceWrite empty = waitWrite(api->createPlace("t", "D", "L", 1, 2));
  ASSERT_TRUE(empty.place());
  EXPECT_EQ(empty.place()->id, -1);
  EXPECT_EQ(empty.place()->label, "");
  EXPECT_EQ(empty.place()->position, (LatLng{0, 0}));
  EXPECT_FALSE(empty.place()->displayName);
  EXPECT_TRUE(empty.place()->mutedPhenomena.isEmpty());
}

TEST_F(PlacesAccountTest, DeleteFetchAndMuteAnswers) {
  // A place the account no longer has counts as gone, so 404 and 410 are as good as a deletion.
  // With 403 or 500 it may still be there.
  for (const auto& [status, gone] : std::vector<std::pair<int, bool>>{
           {200, true}, {204, true}, {404, true}, {410, true}, {403, false}, {500, false}}) {
    answer("DELETE", kPlaces + "/7", status);
    EXPECT_EQ(QCoro::waitFor(api->deletePlace("t", 7)), gone) << status;
  }
  answer("PATCH", kPlaces + "/7", 200);
  EXPECT_TRUE(QCoro::waitFor(api->updatePlaceMutes("t", {}, OvRemotePlace{7, "A", {}, {}, {}})));
  answer("PATCH", kPlaces + "/7", 404);
  EXPECT_FALSE(QCoro::waitFor(api->updatePlaceMutes("t", {}, OvRemotePlace{7, "A", {}, {}, {}})));

  // Mutes are put in capitals before duplicates are dropped, so "to" and "TO" become one, and the
  // number among them is skipped. The 7 in the list is no record and is passed over, while a
  // record with just an id is kept.
  answer("GET", kPlaces, 200,
         R"({"places":[{"id":3,"label":"Home","lat":35.5,"lon":-97.25,"display_name":"Home, OK",)"
         R"("muted_phenomena":["to","sv",5,"TO"]},7,{"id":4}]})");
  const auto page = QCoro::waitFor(api->fetchPlaces("t"));
  ASSERT_TRUE(page);
  ASSERT_EQ(page->places.size(), 2u);
  EXPECT_EQ(page->places[0].mutedPhenomena, (QStringList{"TO", "SV"}));
  EXPECT_EQ(page->places[0].displayName, "Home, OK");
  EXPECT_EQ(page->places[1].id, 4);

  OvLogCapture log;
  // An answer that is not an object, a refused token and an id of the wrong type each give no
  // page, so a caller cannot take them for an empty account.
  for (const auto& [status, body] : std::vector<std::pair<int, QByteArray>>{
           {200, "[]"}, {401, "{}"}, {200, R"({"places":[{"id":"x"}]})"}}) {
    answer("GET", kPlaces, status, body);
    EXPECT_FALSE(QCoro::waitFor(api->fetchPlaces("t"))) << status << body.constData();
  }
  EXPECT_EQ(log.matching("Fetching places failed: ").size(), 1);  // only the refused reader

  // An answer without a list of places is no answer, and says so; an empty list is one.
  for (const QByteArray body : {"{}", R"({"places":null})", R"({"places":"x"})"}) {
    answer("GET", kPlaces, 200, body);
    EXPECT_FALSE(QCoro::waitFor(api->fetchPlaces("t"))) << body.constData();
  }
  // The capture is still the one made above. The longer text matches just the three answers
  // without a list.
  EXPECT_EQ(log.matching("Fetching places failed: the answer holds no list of places").size(), 3);
  answer("GET", kPlaces, 200, R"({"places":[]})");
  const auto none = QCoro::waitFor(api->fetchPlaces("t"));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->places.empty());
  // A record says nothing about its mutes without a list of them.
  answer("GET", kPlaces, 200,
         R"({"places":[{"id":1,"muted_phenomena":[]},{"id":2},{"id":3,"muted_phenomena":"TO"}]})");
  const auto listed = QCoro::waitFor(api->fetchPlaces("t"));
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->places.size(), 3u);
  // This flag separates "nothing is muted" from "the answer does not say", which an empty list
  // alone could not show.
  EXPECT_TRUE(listed->places[0].mutesListed);
  EXPECT_FALSE(listed->places[1].mutesListed);
  EXPECT_FALSE(listed->places[2].mutesListed);
}

// Each call gives its own failure value, and create gives offline, not refused, so a store keeps
// the place for a later sync.
TEST_F(PlacesAccountTest, BackendWithoutATokenSendsNothing) {
  token.reset();
  signedIn = false;
  EXPECT_FALSE(backend->available());
  EXPECT_FALSE(QCoro::waitFor(backend->list()));
  EXPECT_EQ(waitWrite(backend->create(accountPlace(1, "Home"))).kind(), OvPlaceWriteKind::offline);
  EXPECT_FALSE(QCoro::waitFor(backend->forget(4)));
  EXPECT_FALSE(QCoro::waitFor(backend->setMutes(OvRemotePlace{4, "A", {}, {}, {}}, {"TO"})));
  EXPECT_TRUE(server.requests().isEmpty());
  // A refresh token alone is an account; its failed refresh reads as signed out.
  signedIn = true;
  EXPECT_TRUE(backend->available());
  EXPECT_FALSE(QCoro::waitFor(backend->list()));
  EXPECT_TRUE(server.requests().isEmpty());

  // The same backend picks up the new token, since it asks the callback on each call.
  token = "tok-2";
  answer("DELETE", kPlaces + "/4", 403);
  OvLogCapture log;
  EXPECT_FALSE(QCoro::waitFor(backend->forget(4)));
  // A failed deletion is logged with the id of the place that remains.
  EXPECT_EQ(log.matching("Place 4 stayed on the account").size(), 1);
  answer("POST", kPlaces, 201, R"({"id":9,"label":"Home"})");
  waitWrite(backend->create(accountPlace(1, "Home", "Home, Springfield")));
  // The place's name becomes the label, and its display name goes along separately. The local id
  // is not sent.
  EXPECT_EQ(server.requests().constLast().body,
            R"({"label":"Home","lat":35.5,"lon":-97.25,"display_name":"Home, Springfield"})");
}

TEST_F(PlacesAccountTest, AddWhileSignedInStoresTheAccountIdOrWaitsForTheNextSync) {
  SavedLocations store(backend.get(), &prefs);
  QCoro::waitFor(store.load());
  EXPECT_EQ(store.maxPlaces(), 12);
  EXPECT_EQ(store.limitLabel(), "12 places is your limit");

  answer("POST", kPlaces, 201, R"({"id":501,"label":"Norman","lat":35.5,"lon":-97.25})");
  EXPECT_EQ(QCoro::waitFor(store.add(accountPlace(1, "Norman"))).outcome, OvAddOutcome::added);
  // The account's id is stored beside the local one and does not replace it. Later calls to the
  // account use it.
  EXPECT_EQ(store.places()[0].remoteId, 501);

  // Both statuses read as offline, so the place is kept without an account id. The local ids come
  // out as 505 and 403, which the check after the sync expects.
  for (int status : {503, 401}) {
    answer("POST", kPlaces, status);
    const qint64 id = 2 + status;
    EXPECT_EQ(QCoro::waitFor(store.add(accountPlace(id, QString("P%1").arg(status)))).outcome,
              OvAddOutcome::addedPendingSync);
    EXPECT_FALSE(store.places().constLast().remoteId) << status;
  }
  // A refusal is the account's verdict on the place, so it is not stored and the count stays at
  // three. Its text reaches the user unchanged.
  answer("POST", kPlaces, 409, R"({"detail":"Already saved as Home."})");
  const OvAddResult refused = QCoro::waitFor(store.add(accountPlace(3, "Moore")));
  EXPECT_EQ(refused.outcome, OvAddOutcome::duplicate);
  EXPECT_EQ(refused.detail, "Already saved as Home.");
  EXPECT_EQ(store.places().size(), 3);

  // The next sync uploads the pending places.
  answer("GET", kPlaces, 200,
         R"({"places":[{"id":501,"label":"Norman","lat":35.5,"lon":-97.25}]})");
  // Two answers for two uploads. They are given out in order, so the place added first gets 601
  // and the next 602. The first place already carries 501 and is matched to the list, not uploaded
  // again.
  server.setSequence(
      "POST", kPlaces,
      {FixtureResponse::json(R"({"id":601})", 201), FixtureResponse::json(R"({"id":602})", 201)});
  QCoro::waitFor(store.syncNow());
  EXPECT_EQ(namesAndIds(store), (QStringList{"Norman 1 501", "P503 505 601", "P401 403 602"}));
  // A second store over the same preferences shows that the new account ids were written out and
  // not just held in memory.
  SavedLocations again(backend.get(), &prefs);
  QCoro::waitFor(again.load());
  EXPECT_EQ(namesAndIds(again), namesAndIds(store));

  // Full: no request is sent.
  for (int i = 0; i < 9; ++i) {
    // Nine more on top of the three stored make the limit of 12.
    answer("POST", kPlaces, 201, QString(R"({"id":%1})").arg(700 + i).toUtf8());
    QCoro::waitFor(store.add(accountPlace(10 + i, QString("X%1").arg(i))));
  }
  // Counted before the attempt, so that equality afterwards proves the limit is checked before the
  // account is asked.
  const qsizetype sent = server.requests().size();
  const OvAddResult full = QCoro::waitFor(store.add(accountPlace(99, "Y")));
  EXPECT_EQ(full.outcome, OvAddOutcome::atLimit);
  EXPECT_EQ(full.detail, "You are watching the maximum of 12 places. Remove one to add another.");
  EXPECT_EQ(store.localLimitMessage(), full.detail);
  EXPECT_EQ(server.requests().size(), sent);
}

// A tombstone is the account id of a place removed here whose deletion the account has not
// confirmed.
TEST_F(PlacesAccountTest, TombstoneOutlivesARestartAndGoesBeforeTheList) {
  answer("POST", kPlaces, 201, R"({"id":77})");
  {
    // The inner block ends this store's life while the preferences live on, which stands in for a
    // restart.
    SavedLocations store(backend.get(), &prefs);
    QCoro::waitFor(store.load());
    QCoro::waitFor(store.add(accountPlace(1, "Cabin")));
    answer("DELETE", kPlaces + "/77", 503);
    // The place leaves the local list at once even though the request fails. Its account id 77 is
    // kept so the deletion can be repeated.
    QCoro::waitFor(store.remove(1));
    EXPECT_TRUE(store.isEmpty());
    EXPECT_EQ(store.tombstones(), QList<qint64>{77});
  }
  // Drops the requests of the first store, so the comparison below sees the sync's own and their
  // order.
  server.clearRequests();
  answer("DELETE", kPlaces + "/77", 204);
  answer("GET", kPlaces, 200, R"({"places":[]})");
  SavedLocations store(backend.get(), &prefs);
  QCoro::waitFor(store.load());
  EXPECT_EQ(store.tombstones(), QList<qint64>{77});
  QCoro::waitFor(store.syncNow());
  // The deletion has to go first. Fetched before it, the list would still hold the place, and the
  // merge would add it back as an unknown one.
  EXPECT_EQ(methods(),
            (QStringList{"DELETE /notifications/places/77", "GET /notifications/places"}));
  EXPECT_TRUE(store.tombstones().isEmpty());
  // The emptied list is written as well, or a later start would load 77 again.
  EXPECT_EQ(*prefs.getStringList(SavedLocations::kTombstonesKey), QStringList{});
}

// Four outcomes in one merge: a place known only to the account is added, a never-synced one is
// joined to its namesake, one whose account id is missing from the answer is dropped, and another
// never-synced one is uploaded.
TEST_F(PlacesAccountTest, SyncMergesWithTheAccount) {
  SavedLocations store(backend.get(), &prefs);
  {
    // What this machine holds: a never-synced Home, a place deleted on the account
    // elsewhere, and one more never synced.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    SavedLocation home = accountPlace(1, "Home", "Home, Springfield");
    home.alertRadiusMi = 25;
    list.push_back(home.toJson());
    // Makes this the primary place and gives it account id 20, which the answer below does not
    // contain.
    list.push_back(accountPlace(2, "Gone").copyWith(std::nullopt, true, std::nullopt, 20).toJson());
    list.push_back(accountPlace(3, "Lake").toJson());
    // Written straight to the preferences, so load() finds it as the state of an earlier run and
    // no request is needed.
    prefs.setString(SavedLocations::kKey, QString::fromStdString(list.dump()));
  }
  QCoro::waitFor(store.load());
  answer("GET", kPlaces, 200,
         R"({"places":[{"id":30,"label":"Cabin","lat":36.0,"lon":-95.0,"muted_phenomena":["to"]},)"
         R"({"id":10,"label":"home","lat":1,"lon":2,"display_name":"elsewhere"}]})");
  answer("POST", kPlaces, 400, R"({"detail":"No."})");  // Lake is refused: dropped
  QCoro::waitFor(store.syncNow());
  // Cabin is new here and gets its account id negated, -30, as its local id. "Home" and "home"
  // match without regard to case although their positions differ, so the place keeps local id 1
  // and takes account id 10.
  EXPECT_EQ(namesAndIds(store), (QStringList{"Cabin -30 30", "Home 1 10"}));
  const SavedLocation cabin = store.places()[0];
  // With the old primary place dropped, the first of those left takes over the role.
  EXPECT_TRUE(cabin.primary);  // the primary place went with Gone
  EXPECT_EQ(cabin.kind, "city");
  EXPECT_EQ(cabin.alertRadiusMi, 8);
  EXPECT_EQ(cabin.displayName, "Cabin");
  const SavedLocation home = store.places()[1];
  EXPECT_EQ(home.displayName, "Home, Springfield");  // the local fields win
  EXPECT_EQ(home.alertRadiusMi, 25);
  EXPECT_EQ(home.position, (LatLng{35.5, -97.25}));
  // Mutes are kept under the local id, so Cabin's are found at -30 and not at 30.
  EXPECT_EQ(store.remoteMutes().value(-30), QStringList{"TO"});
  EXPECT_EQ(store.remoteMutes().value(1), QStringList{});

  // Mutes go to the account under the place's own name and position.
  answer("PATCH", kPlaces + "/10", 200);
  // The argument is the account's id, 10, while the result is filed under local id 1.
  EXPECT_TRUE(QCoro::waitFor(store.pushMutes(10, {"sv"})));
  EXPECT_EQ(server.requests().constLast().body,
            R"({"label":"Home","lat":35.5,"lon":-97.25,"display_name":"Home, Springfield",)"
            R"("muted_phenomena":["SV"]})");
  EXPECT_EQ(store.remoteMutes().value(1), QStringList{"SV"});
}

// The answer to the list request is held back while the user edits a place and removes another. It
// describes the state before those changes, so merging it must not undo them.
TEST_F(PlacesAccountTest, ChangesWhileTheSyncWaitsAreKept) {
  SavedLocations store(backend.get(), &prefs);
  QCoro::waitFor(store.load());
  answer("POST", kPlaces, 201, R"({"id":11})");
  QCoro::waitFor(store.add(accountPlace(1, "A")));
  answer("POST", kPlaces, 201, R"({"id":12})");
  QCoro::waitFor(store.add(accountPlace(2, "B")));

  // Both places are in this answer, including the one that will be removed before it arrives.
  FixtureResponse slow =
      FixtureResponse::json(R"({"places":[{"id":11,"label":"A"},{"id":12,"label":"B"}]})", 200);
  slow.delay = 300ms;
  server.setResponse("GET", kPlaces, slow);
  answer("DELETE", kPlaces + "/12", 204);
  bool done = false;
  // Store and flag come in as parameters, so they are copied into the coroutine's frame. The task
  // starts when called and gives control back at its first wait.
  auto run = [](SavedLocations* s, bool* flag) -> QCoro::Task<void> {
    co_await s->syncNow();
    *flag = true;
  };
  auto task = run(&store, &done);
  // Two uploads and the list request make three. Once the third has arrived, the sync is waiting
  // for its delayed answer, and the changes below fall into that gap.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 3; }, 5000));
  QCoro::waitFor(store.setRadius(1, 40));
  QCoro::waitFor(store.remove(2));  // its deletion waits for the sync to end
  // Waiting this way keeps the event loop running, without which neither the delayed answer nor
  // the sync could make progress.
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return server.requestsTo(kPlaces + "/12").size() == 1; }, 5000));
  // The removed place stays away although the late answer still listed it, and the new radius is
  // kept.
  EXPECT_EQ(namesAndIds(store), QStringList{"A 1 11"});
  EXPECT_EQ(store.places()[0].alertRadiusMi, 40);
  // The tombstone goes only after the answer to the deletion is handled, which is later than the
  // moment the server records the request, so this too has to be waited for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return store.tombstones().isEmpty(); }, 5000));
}
