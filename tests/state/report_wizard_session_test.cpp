// The wizard filing through a real spotter session over the loopback fake: an accepted
// report, and refused notes whose spans come back onto the notes as typed.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/prefs.h"
#include "core/secure_store.h"
#include "data/auth.h"
#include "core/geo.h"
#include "data/spotter_session.h"
#include "fixture_server.h"
#include "state/report_wizard.h"
#include "support/print.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

using namespace std::chrono_literals;

namespace {

// Files wizard reports through a real session and a local HTTP server, so the wizard, the session
// and the wire format are checked together. The fixture stores a token, loads the auth state and
// builds the session on it. A test sets the server's answer first, then fills a wizard and submits
// it with file(), which passes the draft to the session. It then checks the outcome, the wizard's
// state and the request that the server received.
const QString kReports = QStringLiteral("/spotter/reports");
const LatLng kSpotter{35.2, -97.4};

class WizardSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listen());
    // The token has to be stored before auth->load() reads the store.
    ovRunTask(secure.write(OvAuth::kAccessTokenKey, QStringLiteral("tok")));
    auth = std::make_unique<OvAuth>(&secure, ovAuthFlow(), clock);
    ovRunTask(auth->load());
    OvSpotterSessionParts parts;
    parts.apiBase = server.baseUrl();
    parts.clock = &clock;
    parts.prefs = &prefs;
    session = std::make_unique<OvSpotterSession>(auth.get(), nullptr, false, std::move(parts));
    session->api().http().setTimeouts({2s, 300ms, 2s});
  }
  // Runs before the members are destroyed, so the session is disposed while its auth, clock and
  // prefs still exist.
  void TearDown() override { session->dispose(); }

  // A complete own report of hail with the given notes, standing on the send step. The
  // photo is never uploaded: the notes are refused first.
  std::unique_ptr<OvReportWizard> hailReport(const QString& notes) {
    auto w = std::make_unique<OvReportWizard>(std::nullopt, OvReportMode::self, std::nullopt,
                                              session->typeOrder(), clock);
    w->chooseType(OvEventType::hail);
    w->setMagnitude(1.0);
    // 2000 metres to the north-east of the spotter.
    w->setEventPoint(*geodesy::destination(kSpotter, 2000, 45));
    w->setPhoto(OvSpotterPhoto{dir.filePath("hail.jpg"), clock.now(), {}, {}, false});
    w->setNotes(notes);
    EXPECT_TRUE(w->goTo(OvReportStep::send));
    return w;
  }

  // Binds the wizard's filing step to the session. The function captures the fixture, so it must
  // not outlive the test.
  OvReportWizard::FileFunction file() {
    return [this](OvSpotterDraft d) { return session->file(std::move(d)); };
  }

  // Members are destroyed in reverse order: dir comes before prefs, whose path it supplies, and
  // session comes last because it points to auth, clock and prefs.
  QTemporaryDir dir;
  OvFakeClock clock;
  FixtureServer server;
  OvMemorySecureStore secure;
  OvIniPrefs prefs{dir.filePath("prefs.ini")};
  std::unique_ptr<OvAuth> auth;
  std::unique_ptr<OvSpotterSession> session;
};

}  // namespace

TEST_F(WizardSessionTest, RefusedNotesComeBackOntoTheNotes) {
  // The remarks are the notes alone for hail ("Stones piling up, see example.com").
  server.setResponse(
      "POST", kReports,
      FixtureResponse::json(
          R"({"detail":{"message":"Those notes cannot be posted.","reason":"remarks_rejected",)"
          R"("problems":[{"code":"link","start":22,"end":33,"message":"No links."}]}})",
          400));
  // Without its two leading blanks the text has "example.com" at 22 to 33, the span in the answer.
  // On the notes as typed that is 24 to 35.
  auto w = hailReport("  Stones piling up, see example.com");
  const auto outcome = ovRunTask(w->submit(file()));
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->remarksRejected());
  EXPECT_FALSE(outcome->queued);
  EXPECT_EQ(w->refusalMessage(), "Those notes cannot be posted.");
  ASSERT_EQ(w->notesProblems().size(), 1u);
  EXPECT_EQ(w->notesProblems()[0].start, 24);  // moved past the notes' leading blanks
  EXPECT_EQ(w->notesProblems()[0].end, 35);
  EXPECT_EQ(w->blockersFor(OvReportStep::send), QStringList{"notes without the marked words"});
  ASSERT_EQ(server.requestsTo("POST", kReports).size(), 1);
  // A refusal is final for this draft: it is not left waiting to be sent again.
  EXPECT_TRUE(session->queue().waiting().empty());
}

TEST_F(WizardSessionTest, AcceptedReportCarriesTheWizardsKey) {
  server.setResponse("POST", kReports,
                     FixtureResponse::json(R"({"ref":"r-9","visibility":"public"})", 201));
  auto w = std::make_unique<OvReportWizard>(std::nullopt, OvReportMode::self, std::nullopt,
                                            session->typeOrder(), clock);
  w->chooseType(OvEventType::funnelCloud);
  // With this answer a funnel cloud needs no more details, and it can go without a photo.
  w->answer("rotating", true);
  w->setEventPoint(kSpotter);
  ASSERT_TRUE(w->goTo(OvReportStep::send));
  const auto outcome = ovRunTask(w->submit(file()));
  ASSERT_TRUE(outcome && outcome->filed);
  EXPECT_EQ(outcome->filed->ref, "r-9");
  EXPECT_EQ(outcome->photo, OvPhotoOutcome::none);
  const auto sent = server.requestsTo("POST", kReports);
  ASSERT_EQ(sent.size(), 1);
  const auto body = nlohmann::json::parse(sent[0].body.toStdString());
  // The key in the body must be the wizard's own, not one made while filing.
  EXPECT_EQ(body.value("submission_key", ""), w->submissionKey().toStdString());
  // No fix was taken, so the place counts as picked on the map.
  EXPECT_EQ(body.value("location_method", ""), "map_pin");
  EXPECT_FALSE(w->sending());
}
