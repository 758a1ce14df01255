// The home screen's small parts as pure functions of what they are given: the radar panel's
// framing and ring, the alert card's summary line, the lightning card's figures and ages, the
// place picker's texts and the header's freshness.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <cmath>

#include "core/geodesy.h"
#include "screens/home/alert_banner.h"
#include "screens/home/home_lightning_panel.h"
#include "screens/home/home_screen.h"
#include "screens/home/place_picker.h"
#include "support/saved_place.h"
#include "theme/significance.h"
#include "widgets/place_ring.h"

using namespace std::chrono_literals;

namespace {

// Gives UTF-8, so texts with a degree sign or middle dot compare byte for byte with the literals,
// and a failure prints readable text.
std::string s(const QString& q) { return q.toStdString(); }

// The area is filled by default because it is the last fallback of the summary line; a test that
// passes neither description nor headline should see it.
OvAlert alertWith(std::optional<QString> description, std::optional<QString> headline,
                  QString area = QStringLiteral("Cleveland, OK")) {
  OvAlert a;
  a.id = 1;
  a.event = QStringLiteral("Severe Thunderstorm Warning");
  a.description = std::move(description);
  a.headline = std::move(headline);
  a.area = std::move(area);
  return a;
}

// Distance and bearing are set directly rather than worked out from coordinates, so a test can put
// a strike exactly on the radius without rounding.
FlashFix fixAt(double miles, double bearing, OvInstant time) {
  FlashFix f;
  f.distanceMi = miles;
  f.bearing = bearing;
  f.flash.time = time;
  return f;
}

}  // namespace

// One zoom level is a factor of two, which ties the rows together: going from 400 to 230 points
// costs log2(400/230) = 0.798 levels (10.6015 to 9.8032), and going from 8 to 30 miles costs
// log2(30/8) = 1.907 (9.8032 to 7.8963). The remaining rows land on the limits 4 and 13.
TEST(HomeRadarFraming, ZoomFitsTheRingIntoTheShorterSide) {
  const struct {
    double side;
    double lat;
    int radius;
    double zoom;
  } cases[] = {
      {400, 35, 8, 10.6015},  {230, 35, 8, 9.8032},  {230, 35, 30, 7.8963},
      {900, 35, 1, 13},       // a tiny ring on a large panel: never past 13
      {100, 35, 300, 4},      // a huge ring on a small panel: never under 4
      {300, 89.99, 8, 4},     // near the pole cos φ is tiny
      {0, 35, 8, 4},          // before layout
  };
  // The expected zooms carry four decimals, so the tolerance is half a unit of the last one.
  for (const auto& c : cases)
    EXPECT_NEAR(_zoomFor(c.side, c.lat, c.radius), c.zoom, 5e-5) << c.side << " " << c.radius;
  // A radius of 0 or less from the account frames as 1 mile instead of going infinite.
  for (int radius : {0, -3}) {
    EXPECT_TRUE(std::isfinite(_zoomFor(230, 35, radius)));
    // Compared exactly, with no tolerance: a radius of 0 or -3 must give the very same zoom as 1
    // mile.
    EXPECT_EQ(_zoomFor(230, 35, radius), _zoomFor(230, 35, 1));
  }
}

// 64 steps around the circle plus the first point again make 65, so a quarter turn is 16 steps and
// due east sits at index 16.
TEST(HomeRadarFraming, RingIsSixtyFivePointsAtTheRadiusAndCloses) {
  const LatLng norman{35.22, -97.44};
  const std::vector<LatLng> ring = _ring(norman, 8);
  ASSERT_EQ(ring.size(), 65u);
  EXPECT_EQ(ring.front(), ring.back());
  // The distance is measured back with the geodesic solver: 8 miles are 12874.752 m, and a point
  // may be off by one metre.
  for (const LatLng& p : ring) EXPECT_NEAR(*geodesy::inverseM(norman, p), 8 * 1609.344, 1.0);
  // Due north first, due east a quarter round.
  EXPECT_NEAR(ring[0].longitude, norman.longitude, 1e-9);
  EXPECT_GT(ring[0].latitude, norman.latitude);
  // A geodesic that leaves due east drifts slightly off its parallel, so the latitude is only
  // close to the centre's, not equal.
  EXPECT_NEAR(ring[16].latitude, norman.latitude, 0.01);
  EXPECT_GT(ring[16].longitude, norman.longitude);
  // The ring takes the same one-mile floor as the zoom, so the framing and the drawn circle still
  // agree for a radius of 0.
  const std::vector<LatLng> none = _ring(norman, 0);
  ASSERT_EQ(none.size(), 65u);
  EXPECT_NEAR(*geodesy::inverseM(norman, none[10]), 1609.344, 1.0);
}

TEST(AlertBannerLine, HazardAndMovementElseHeadlineElseArea) {
  // The blank line ends the tagged paragraph. The summary drops the tag and the closing full stop
  // but keeps stops inside the text, as the rows with two sentences and with 1.5 in show.
  const QString hazard = QStringLiteral("HAZARD...60 mph wind gusts and quarter size hail.\n\n");
  // Only the movement is lifted out of this sentence, with a capital added, and it follows the
  // hazard when both are there. The row with a headline as well shows that movement alone still
  // beats the headline.
  const QString moving = QStringLiteral(
      "At 512 PM CDT, a severe thunderstorm was located near Norman, moving east at 35 mph.\n\n");
  const struct {
    std::optional<QString> description;
    std::optional<QString> headline;
    const char* line;
  } cases[] = {
      {hazard, QStringLiteral("Headline"), "60 mph wind gusts and quarter size hail"},
      {QStringLiteral("HAZARD...Golf ball size hail. Damaging winds.\n\n"), std::nullopt,
       "Golf ball size hail. Damaging winds"},
      {moving + QStringLiteral("HAZARD...Hail 1.5 in.\n\n"), std::nullopt,
       "Hail 1.5 in · Moving east at 35 mph"},
      {moving, QStringLiteral("Headline"), "Moving east at 35 mph"},
      {QStringLiteral("Nothing tagged here."), QStringLiteral("Warning until 6 PM"),
       "Warning until 6 PM"},
      {std::nullopt, std::nullopt, "Cleveland, OK"},
      {std::nullopt, QStringLiteral("  "), "Cleveland, OK"},
  };
  // The last two rows leave out the headline or give only spaces; both count as no headline, and
  // the line falls back to the area from alertWith.
  for (const auto& c : cases) EXPECT_EQ(s(_line(alertWith(c.description, c.headline))), c.line);
}

TEST(AlertBannerLayout, AllClearOneTintedCardFiveCompactThreeWide) {
  OvAlert warning = alertWith(std::nullopt, QStringLiteral("Headline"));
  warning.significance = QStringLiteral("W");
  warning.office = QStringLiteral("NWS Norman OK");
  // A fixed instant rather than the wall clock, so 65 minutes ahead reads as 1h 5m on every run.
  const OvInstant now = OvInstant(std::chrono::hours(480000));
  warning.ends = now + 65min;
  for (bool compact : {true, false}) {
    AlertBanner banner(compact);
    banner.resize(compact ? 396 : 760, 200);
    // With the state left out, an empty list means the service has answered and nothing is active.
    // The calls below pass a state to tell that apart from a list that is empty for want of an
    // answer.
    banner.set({}, now, {});
    EXPECT_TRUE(banner.cards().empty());
    // isHidden looks at the widget's own flag. The banner is never shown here, so isVisible would
    // be false for its children whatever set had done.
    EXPECT_FALSE(banner.clear()->isHidden());
    EXPECT_EQ(s(banner.clear()->text()), "No active NWS alerts for this place");
    // Not yet answered for the place: no all-clear.
    banner.set({}, now, {}, HomeAlertsState::checking);
    EXPECT_EQ(s(banner.clear()->text()), "Checking NWS alerts for this place…");
    banner.set({}, now, {}, HomeAlertsState::unreached);
    EXPECT_EQ(s(banner.clear()->text()), "NWS alerts could not be reached. Trying again.");
    // Back to the all-clear first, so the next call has to replace a label that is showing with a
    // card.
    banner.set({}, now, {});
    banner.set({warning}, now, {});
    ASSERT_EQ(banner.cards().size(), 1u);
    EXPECT_TRUE(banner.clear()->isHidden());
    _Card* card = banner.cards()[0];
    EXPECT_TRUE(card->first());
    EXPECT_EQ(card->color(), QColor::fromRgba(OvSignificance::kWarning));
    EXPECT_EQ(s(card->meta()), "Ends in 1h 5m · NWS Norman OK");
    std::vector<OvAlert> five(5, warning);
    // The copies get ids 0 to 4, so the id passed to the callback tells which card was clicked.
    for (int i = 0; i < 5; ++i) five[size_t(i)].id = i;
    std::vector<long long> opened;
    banner.set(five, now, [&](const OvAlert& a) { opened.push_back(a.id); });
    ASSERT_EQ(banner.cards().size(), compact ? 5u : 3u);
    EXPECT_FALSE(banner.cards()[1]->first());
    // The banner is not shown, so the card is given a size by hand that holds the click point (10,
    // 10).
    banner.cards()[1]->setGeometry(0, 0, 200, 80);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    // A release alone, with no press before it, is enough to open the alert. Id 1 from the card at
    // index 1 also shows that the cards keep the order of the list.
    QApplication::sendEvent(banner.cards()[1], &release);
    EXPECT_EQ(opened, std::vector<long long>{1});
  }
}

TEST(HomeLightningCard, FiguresOfTheView) {
  const OvInstant at = OvInstant(std::chrono::hours(480000));
  // A view with no site, coverage or strikes. The cells must still be complete, with the rate and
  // count at zero and the distance and last strike at No Data.
  LightningView none;
  none.at = at;
  EXPECT_EQ(s(HomeLightningPanel::statusOf(none)), "No place to measure from");
  auto cells = HomeLightningPanel::cellsOf(none, false);
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(s(cells[0].value), "No Data");
  EXPECT_EQ(s(cells[0].note), "Nothing in 10 min");
  EXPECT_EQ(s(cells[1].label), "FLASH RATE");
  EXPECT_EQ(s(cells[1].value), "0/min");
  EXPECT_EQ(s(cells[2].value), "0");
  EXPECT_EQ(s(cells[2].note), "8 mi ring");
  EXPECT_EQ(s(cells[3].value), "No Data");
  EXPECT_EQ(s(cells[3].note), "GLM-16");
  // The compact form drops the third cell, so the rate keeps index 1 and only its label gets
  // shorter.
  EXPECT_EQ(HomeLightningPanel::cellsOf(none, true).size(), 3u) << "no in-radius cell when compact";
  EXPECT_EQ(s(HomeLightningPanel::cellsOf(none, true)[1].label), "RATE");

  LightningView v = none;
  v.site = savedPlace(1, {35.22, -97.44}, true);
  // Nothing is claimed for longer than the feed has covered the place.
  EXPECT_EQ(s(HomeLightningPanel::statusOf(v)), "Waiting for the feed");
  EXPECT_EQ(s(HomeLightningPanel::cellsOf(v, false)[0].note), "Not watching yet");
  // Two minutes is less than the ten-minute window, so the quiet is claimed for those two minutes
  // only; at the full ten the qualifier goes away.
  v.coverage = 2min;
  EXPECT_EQ(s(HomeLightningPanel::statusOf(v)), "Nothing in range · watched 2 min");
  EXPECT_EQ(s(HomeLightningPanel::cellsOf(v, false)[0].note),
            "Nothing in the 2 min watched");
  v.coverage = 10min;
  EXPECT_EQ(s(HomeLightningPanel::statusOf(v)), "Nothing in range");
  EXPECT_EQ(s(HomeLightningPanel::cellsOf(v, false)[0].note), "Nothing in 10 min");
  // The nearest exactly at the radius is inside.
  v.fixes = {fixAt(12, 10, at - 200s), fixAt(8, 225, at - 95s)};
  v.nearest = v.fixes[1];
  v.latency = 42s;
  EXPECT_EQ(s(HomeLightningPanel::statusOf(v)), "Inside your radius");
  cells = HomeLightningPanel::cellsOf(v, false);
  EXPECT_EQ(s(cells[0].value), "8.0 mi");
  EXPECT_EQ(s(cells[0].note), "SW");
  EXPECT_TRUE(cells[0].watch);
  EXPECT_EQ(s(cells[1].value), "1/min");
  EXPECT_EQ(s(cells[2].value), "1");
  EXPECT_TRUE(cells[2].watch);
  EXPECT_EQ(s(cells[3].value), "1 min");
  EXPECT_EQ(s(cells[3].note), "GLM-16 · 42 s lag");
  // This moves only the copy held as nearest; the strike in fixes stays at 8 miles, so the status
  // turns to outside while the in-radius count below is still 1.
  v.nearest->distanceMi = 8.01;
  EXPECT_EQ(s(HomeLightningPanel::statusOf(v)), "Outside your radius");
  EXPECT_FALSE(HomeLightningPanel::cellsOf(v, false)[0].watch);

  // Watched for less than the window: outside only as far as the feed has watched, and the
  // counts are lower bounds; without coverage, only a strike inside is worth saying.
  v.coverage = 5s;
  // Status and counts are qualified separately: the status names the time watched, while the rate
  // and count take a plus because strikes from before the feed began may be missing.
  EXPECT_EQ(s(HomeLightningPanel::statusOf(v)), "Outside your radius · watched 5 s");
  cells = HomeLightningPanel::cellsOf(v, false);
  EXPECT_EQ(s(cells[1].value), "1+/min");
  EXPECT_EQ(s(cells[2].value), "1+");
  v.coverage = 4min;
  EXPECT_EQ(s(HomeLightningPanel::statusOf(v)), "Outside your radius · watched 4 min");
  // Strikes remain in the view, but with no coverage one outside the radius cannot show that
  // nothing came closer, so the status goes back to waiting.
  v.coverage.reset();
  EXPECT_EQ(s(HomeLightningPanel::statusOf(v)), "Waiting for the feed");
  // Inside, and nothing watched since: the strike stands, the quiet does not.
  v.nearest->distanceMi = 8;
  EXPECT_EQ(s(HomeLightningPanel::statusOf(v)), "Inside your radius · waiting for the feed");
  v.coverage = 5s;
  // Even five seconds of coverage brings back the plain text: a strike inside is a fact however
  // short the watch, so no watched time is added.
  EXPECT_EQ(s(HomeLightningPanel::statusOf(v)), "Inside your radius");
}

// Seconds run up to 89, minutes from 90 s and hours from 60 min, each cut down rather than
// rounded: 59 min 59 s is 59 min and 3 h 59 min is 3 h. An instant slightly in the future, -2 s,
// reads as 0 s.
TEST(HomeLightningCard, Ages) {
  const struct {
    std::chrono::microseconds age;
    const char* text;
  } cases[] = {{89s, "89 s"},   {90s, "1 min"}, {59min + 59s, "59 min"},
               {60min, "1 h"},  {-2s, "0 s"},   {0s, "0 s"}, {3h + 59min, "3 h"}};
  for (const auto& c : cases) EXPECT_EQ(s(_ago(c.age)), c.text);
}

// The failed flag matters only while there is no age, where it separates loading from not reached.
// Once data has arrived the age decides alone, as the 59 s row with a failure shows, and a
// negative age counts as just now.
TEST(HomeHeader, FreshnessAndSubtitle) {
  SavedLocation norman = savedPlace(1, {35.22, -97.44}, true);
  norman.displayName = QStringLiteral("Norman, Oklahoma");
  using Age = std::optional<std::chrono::microseconds>;
  const struct {
    Age age;
    bool failed;
    const char* wide;
    const char* narrow;
  } cases[] = {
      {std::nullopt, false, "Loading…", "loading…"},
      {std::nullopt, true, "Not reached", "not reached yet"},
      {-5s, false, "Updated just now", "updated just now"},
      {59s, true, "Updated just now", "updated just now"},
      {59min + 59s, false, "Updated 59 min ago", "updated 59 min ago"},
      {60min, false, "Updated 1 h ago", "updated 1 h ago"},
      {2h + 59min, false, "Updated 2 h ago", "updated 2 h ago"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s(_freshness(c.age, c.failed)), c.wide);
    // The subtitle puts the place's name in front and starts the phrase in lower case; not reached
    // also gains a word, so it is more than a change of case.
    EXPECT_EQ(s(_subtitle(norman, c.age, c.failed)), std::string("Norman, Oklahoma · ") + c.narrow);
  }
}

TEST(PlacePicker, TagsAndTheMakeHomeRow) {
  SavedLocation device = savedPlace(3, {35.3, -97.5});
  // The tag follows the kind, not the name, so a device place may be called anything.
  device.kind = QStringLiteral("device");
  device.name = QStringLiteral("Where I am");
  PlaceButton button;
  button.set(device, false, {}, false);
  EXPECT_EQ(s(button.tag()), "DEVICE");
  SavedLocation home = savedPlace(1, {35.22, -97.44}, true);
  home.name = QStringLiteral("Norman");
  button.set(home, true, {}, true);
  EXPECT_EQ(s(button.tag()), "HOME");

  int made = 0;
  // For the place that is already home the row only states the fact: it is inactive, and the click
  // below must leave the counter at 0.
  MakeHomeRow primary(home, [&] { ++made; }, false);
  EXPECT_EQ(s(primary.text()), "Norman is where the app opens");
  EXPECT_FALSE(primary.active());
  primary.resize(300, 44);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 20), QPointF(20, 20), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&primary, &release);
  EXPECT_EQ(made, 0);
  SavedLocation moore = savedPlace(2, {35.34, -97.49});
  moore.name = QStringLiteral("Moore");
  MakeHomeRow other(moore, [&] { ++made; }, true);
  EXPECT_EQ(s(other.text()), "Open the app on Moore");
  other.resize(300, 52);
  // The same release is sent again; its point (20, 20) lies inside both rows, so only the place
  // decides whether the callback runs.
  QApplication::sendEvent(&other, &release);
  EXPECT_EQ(made, 1);

  PlaceRow row(home, true, std::nullopt, {}, false);
  // Without conditions the temperature is an empty string, not a No Data text as on the larger
  // blocks.
  EXPECT_EQ(s(row.subtitle()), "Place 1 · opens here");
  EXPECT_EQ(s(row.temperature()), "");
  OvConditions c;
  c.temperature = 71.6;
  c.unitLabels.insert(QStringLiteral("temperature"), QStringLiteral("°F"));
  // 71.6 rounds to 72, and the unit label °F is cut to its degree sign.
  EXPECT_EQ(s(PlaceRow(moore, false, c, {}, true).temperature()), "72°");
}
