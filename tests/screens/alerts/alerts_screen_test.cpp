#include "screens/alerts/alerts_screen.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>

#include "core/prefs.h"
#include "data/device_location.h"
#include "data/saved_locations.h"
#include "data/serial_gps.h"
#include "screens/alerts/widgets/alert_cards.h"
#include "screens/alerts/widgets/product_view.h"
#include "state/radar_console.h"
#include "support/alerts_support.h"
#include "support/find_kind.h"
#include "support/label_fit.h"
#include "support/list_clock.h"
#include "support/port_settings.h"
#include "support/pty_serial_ports.h"
#include "support/run_task.h"
#include "support/text_lines.h"
#include "theme/colors.h"
#include "theme/significance.h"
#include "theme/theme.h"
#include "widgets/add_location_dialog.h"
#include "widgets/add_place_button.h"
#include "widgets/nav_scaffold.h"
#include "widgets/navigator.h"
#include "widgets/time_texts.h"

using namespace std::chrono;

namespace {

// A saved place at latitude `id` (where the backend answers for it), named `name` + `region`.
void addPlaceAt(SavedLocations& store, int id, const QString& name, const QString& region) {
  SavedLocation l;
  l.id = id;
  l.name = name;
  l.displayName = name + region;
  l.position = LatLng{double(id), -95};
  QCoro::waitFor(store.add(l));
}

std::string s(const QString& q) { return q.toStdString(); }
std::string str(const QString& q) { return q.toStdString(); }

class AlertsScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ovApplyTheme(ovTheme(OvPalette::dark));  // the grabs show what the program shows
    recorded = recordedAlerts(clock.now());
    QCoro::waitFor(store.load());
    console = consoleOverStore(store, clock);
  }
  void TearDown() override {
    screen.reset();
    console->dispose();
  }

  void addPlace(int id, const QString& name) {
    addPlaceAt(store, id, name, QStringLiteral(", Story County, Iowa"));
  }
  nlohmann::json pick(std::initializer_list<int> which) const {
    nlohmann::json out = nlohmann::json::array();
    for (int i : which) out.push_back(recorded[i]);
    return out;
  }
  long long id(int i) const { return recorded[i]["id"].get<long long>(); }

  AlertsScreen* show(int width) {
    radar.go(OvDestination::alerts);  // as the root does before it builds the screen
    screen = std::make_unique<AlertsScreen>(
        console.get(), &radar, [this] { return clock.now(); },
        [this](const ScopedAlert& a) { shownOnMap << a.alert.id; });
    screen->resize(width, 860);
    screen->show();
    settle();
    return screen.get();
  }
  void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  // The first card's detail opened and its raw product text expanded; null when it has none.
  RawProductText* openFirstRaw(_AlertList* list, _AlertDetail* detail) {
    QTest::mouseClick(list->cards()[0], Qt::LeftButton);
    settle();
    RawProductText* raw = detail->raw();
    if (!raw) return nullptr;
    QTest::mouseClick(raw->header(), Qt::LeftButton);
    settle();
    return raw;
  }
  void grab(const QString& name) {
    settle();
    screen->grab().save(QStringLiteral(ORVANTA_BINARY_DIR "/%1.png").arg(name));
  }

  OvFakeClock clock;
  OvListClockPin listPin{[this] { return clock.now(); }};  // one clock, as in the program
  AlertsBackend backend;
  nlohmann::json recorded;
  OvMemoryPrefs prefs;
  SavedLocations store{nullptr, &prefs};
  RadarConsole radar;
  std::unique_ptr<AlertsConsole> console;
  std::unique_ptr<AlertsScreen> screen;
  QList<long long> shownOnMap;
};

// An account that is there but never reached: a place added stays on the device, past the
// signed-out limit of one.
class AwayAccount final : public OvPlacesBackend {
 public:
  bool available() const override { return true; }
  QCoro::Task<std::optional<OvPlacesPage>> list() override { co_return std::nullopt; }
  QCoro::Task<OvPlaceWrite> create(SavedLocation) override { co_return OvPlaceWrite::offline(); }
  QCoro::Task<bool> forget(qint64) override { co_return false; }
  QCoro::Task<bool> setMutes(OvRemotePlace, QStringList) override { co_return false; }
};

// Saved places of a signed-in user, and a receiver whose fix makes the device a watched place.
struct AlertsWorld {
  explicit AlertsWorld(OvFakeClock& clock) : receiver(ports, clock), device(receiver, settings, clock) {
    QCoro::waitFor(store.load());
    console = std::make_unique<AlertsConsole>(
        &device, &store,
        [this] {
          std::vector<OvAlertPlace> out;
          for (const SavedLocation& l : store.places())
            out.push_back({l.id, l.position, l.chipLabel(), l.displayName});
          return out;
        },
        [] { return true; }, []() -> QCoro::Task<void> { co_return; }, clock);
  }
  ~AlertsWorld() { console->dispose(); }
  // A place at latitude `id`, where the backend answers for it.
  void add(int id, const QString& name) { addPlaceAt(store, id, name, QStringLiteral(", Iowa")); }
  void refresh() { ovRunTask(console->refresh()); }
  // The receiver reports a fix at latitude 5: the device becomes a watched place.
  void fixAtFive() {
    QCoro::waitFor(receiver.use(gps.port()));
    ASSERT_TRUE(gps.write(nmea("GPRMC,1,A,0500.000,N,09500.000,W,0.0,0.0,x,,")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return device.point().has_value(); }, 5000));
  }

  OvMemoryPrefs prefs;
  AwayAccount account;
  SavedLocations store{&account, &prefs};
  QTemporaryDir dir;
  OvPtySerialPorts ports;
  OvPtyGps gps{dir.filePath(QStringLiteral("ttyGPS0"))};
  OvSerialGps receiver;
  PortSettings settings;
  OvDeviceLocation device;
  std::unique_ptr<AlertsConsole> console;
};

// The label that shows `text` in `list`, for its colour.
QColor inkOf(const _AlertList* list, const QString& text) {
  for (const QLabel* l : list->findChildren<QLabel*>())
    if (l->text() == text) return l->palette().color(QPalette::WindowText);
  return {};
}

}  // namespace

TEST_F(AlertsScreenTest, WideStatesFromNoPlaceToExpiredOpen) {
  show(1280);
  ASSERT_TRUE(screen->wide());
  AlertsDesktopLayout* d = screen->desktop();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->list()->isVisibleTo(d)) << "no saved place: the empty state";
  EXPECT_EQ(s(d->header()->subline()), "No places watched");
  EXPECT_TRUE(d->detail()->hint());
  grab(QStringLiteral("alerts-wide-no-place"));

  addPlace(1, QStringLiteral("Ames"));
  settle();
  EXPECT_TRUE(d->list()->isVisibleTo(d));
  // Signed out, one place fills the list: the header's add button says which limit.
  auto* add = d->header()->findChild<OvAddPlaceBase*>();
  ASSERT_NE(add, nullptr);
  EXPECT_TRUE(add->full());
  EXPECT_EQ(s(add->toolTip()),
            "1 place is your limit while signed out. Sign in to watch up to 12.");
  EXPECT_EQ(s(d->list()->noteText()), "Loading…");
  EXPECT_EQ(s(d->header()->subline()), "Checking alerts · all locations");
  EXPECT_EQ(d->list()->footText().indexOf(QStringLiteral(" Updated ")), -1);
  EXPECT_EQ(d->list()->expiredHeader()->count(), 0);
  grab(QStringLiteral("alerts-wide-loading"));

  backend.answer(1, pick({0, 1, 2, 3, 4}));
  ovRunTask(console->refresh());
  settle();
  EXPECT_EQ(s(d->header()->subline()), "5 in effect · 3 warnings · all locations");
  EXPECT_EQ(d->list()->groupHeaders(), (QStringList{"WARNINGS", "WATCHES"}));
  ASSERT_EQ(d->list()->cards().size(), 5);
  EXPECT_TRUE(d->list()->footText().endsWith(" Updated " + clockZ(clock.now()) + "."));
  for (AlertCard* c : d->list()->cards())
    EXPECT_EQ(c->emphasis(), c->scoped().alert.kind() == AlertKind::warning) << s(c->chipText());
  grab(QStringLiteral("alerts-wide-alerts"));

  // Open the tornado warning: the card is selected and read, the pane holds its product.
  QTest::mouseClick(d->list()->cards()[0], Qt::LeftButton);
  settle();
  EXPECT_EQ(console->selectedId(), id(0));
  AlertCard* first = d->list()->cards()[0];
  EXPECT_TRUE(first->selected());
  EXPECT_FALSE(first->unread());
  EXPECT_EQ(d->detail()->shownId(), id(0));
  const QStringList texts = d->detail()->texts();
  EXPECT_TRUE(texts.contains("Tornado Warning"));
  EXPECT_TRUE(texts.contains("VALID WINDOW"));
  EXPECT_TRUE(texts.contains("WATCHED FOR"));
  EXPECT_TRUE(texts.contains("Ames, Story County, Iowa"));
  ASSERT_NE(d->detail()->raw(), nullptr);
  EXPECT_FALSE(d->detail()->raw()->expanded());
  grab(QStringLiteral("alerts-wide-selected"));
  QTest::mouseClick(d->detail()->raw()->header(), Qt::LeftButton);
  settle();
  EXPECT_TRUE(d->detail()->raw()->view()->isVisibleTo(d));
  grab(QStringLiteral("alerts-wide-raw"));

  // The 20 s tick refreshes the cards in place and keeps the detail and its raw block.
  AlertCard* before = d->list()->cards()[1];
  RawProductText* raw = d->detail()->raw();
  clock.advance(AlertsConsole::kTickPeriod);
  settle();
  EXPECT_EQ(d->list()->cards()[1], before);
  EXPECT_EQ(d->detail()->raw(), raw);

  // A kind filter matching nothing.
  console->setKind(AlertKind::advisory);
  settle();
  EXPECT_EQ(s(d->list()->noteText()), "Nothing in effect for this filter.");
  EXPECT_TRUE(d->list()->groupHeaders().isEmpty());
  EXPECT_EQ(d->list()->expiredHeader()->count(), 0);
  grab(QStringLiteral("alerts-wide-filter-empty"));
  console->setKind(std::nullopt);

  // The feed fails: the list stays, the foot note turns stale.
  backend.fail(1);
  ovRunTask(console->refresh());
  settle();
  EXPECT_EQ(d->list()->cards().size(), 5);
  EXPECT_TRUE(d->list()->footText().startsWith("The alert feed stopped answering"));
  grab(QStringLiteral("alerts-wide-stale"));

  // Two watches leave the feed: they show under the open expired header.
  backend.answer(1, pick({0, 1, 4}));
  ovRunTask(console->refresh());
  console->toggleExpired();
  settle();
  EXPECT_EQ(d->list()->expiredHeader()->count(), 2);
  ASSERT_EQ(d->list()->expiredCards().size(), 2);
  QTest::mouseClick(d->list()->expiredCards()[0], Qt::LeftButton);
  settle();
  for (AlertCard* c : d->list()->cards()) EXPECT_FALSE(c->selected());
  EXPECT_FALSE(d->detail()->hint());
  EXPECT_TRUE(QTest::qWaitFor([&] { return d->list()->expiredHeader()->turn() == 1.0; }, 2000))
      << "the open header's chevron ends pointing down";
  grab(QStringLiteral("alerts-wide-expired"));
}

// Started with no place (an answer for none), a place is added and its first refresh fails:
// no endless "Loading…", no "Nothing in effect", no count, no "last set that reached the
// device", for nothing about it did. After an empty answer the list says none; a later
// failure keeps that answer under the stale foot note.
TEST_F(AlertsScreenTest, AFirstRefreshThatFailsClaimsNoList) {
  ovRunTask(console->refresh());
  show(1280);
  AlertsDesktopLayout* d = screen->desktop();
  ASSERT_NE(d, nullptr);
  backend.fail(1);
  addPlace(1, QStringLiteral("Ames"));
  ovRunTask(console->refresh());
  settle();
  const QString nws = QStringLiteral(
      "Alerts come from the National Weather Service, for the points you watch. Expired "
      "products stay listed for an hour, this session only.");
  const QString staleFoot = QStringLiteral(
      "The alert feed stopped answering; this list is the last set that reached the device.");
  const struct {
    const char* state;
    const char* note;
    bool counted;
    bool staleFooted;
  } states[] = {
      {"never reached", "Alerts could not be reached yet. Trying again.", false, false},
      {"answered, none", "Nothing in effect for this filter.", true, false},
      {"failed after an answer", "Nothing in effect for this filter.", true, true},
  };
  for (const auto& st : states) {
    SCOPED_TRACE(st.state);
    if (st.counted) {
      if (st.staleFooted)
        backend.fail(1);
      else
        backend.answer(1, nlohmann::json::array());
      ovRunTask(console->refresh());
      settle();
    }
    EXPECT_EQ(s(d->list()->noteText()), st.note);
    EXPECT_EQ(d->list()->expiredHeader()->known(), st.counted);
    EXPECT_EQ(s(d->header()->subline()), st.counted ? "0 in effect · 0 warnings · all locations"
                                                    : "Alerts not reached · all locations");
    if (st.staleFooted)
      EXPECT_EQ(d->list()->footText(), staleFoot);
    else if (st.counted)
      EXPECT_EQ(d->list()->footText(), nws + " Updated " + clockZ(clock.now()) + ".");
    else
      EXPECT_EQ(d->list()->footText(), nws);
  }
}

// Once a set of alerts reached the device, the list stays the last set, counted and said to be
// so while a refresh fails, also while a place added since (a saved one, or the device's own) has
// had no answer: only that place's chip has no count. Before any set, and after the refresh
// that answers, the texts are the plain ones. Wide and narrow.
TEST_F(AlertsScreenTest, TheLastSetStaysCountedAndSaidToBeTheLast) {
  using Chips = std::vector<std::optional<int>>;
  const QString redOak = QStringLiteral("Red Oak");
  const auto firstSet = [&](AlertsWorld& w) {
    backend.answer(1, pick({0, 2}));
    w.add(1, redOak);
    w.refresh();
  };
  const auto secondPlaceFails = [&](AlertsWorld& w) {
    firstSet(w);
    backend.fail(2);
    w.add(2, QStringLiteral("Ames"));
    w.refresh();
  };
  const struct {
    const char* state;
    std::function<void(AlertsWorld&)> steps;
    int cards;
    const char* note;  // empty while the list has rows
    bool staleFoot;
    std::optional<int> all;
    Chips places;
    std::optional<int> kindAll;
    const char* subline;
  } cases[] = {
      {"a first place added while the service is away",
       [&](AlertsWorld& w) {
         w.refresh();
         backend.fail(1);
         w.add(1, redOak);
         w.refresh();
       },
       0, "Alerts could not be reached yet. Trying again.", false, std::nullopt, {std::nullopt},
       std::nullopt, "Alerts not reached · all locations"},
      {"a set with every place answered", firstSet, 2, "", false, 2, {2}, 2,
       "2 in effect · 1 warning · all locations"},
      {"a place added, the next refresh failed", secondPlaceFails, 2, "", true, 2,
       {2, std::nullopt}, 2, "Alerts not reached · all locations"},
      {"every refresh failing after a set",
       [&](AlertsWorld& w) {
         firstSet(w);
         backend.fail(1);
         w.refresh();
         w.refresh();
       },
       2, "", true, 2, {2}, 2, "2 in effect · 1 warning · all locations"},
      {"the device joining after the first answer",
       [&](AlertsWorld& w) {
         firstSet(w);
         backend.fail(5);
         w.fixAtFive();
         w.refresh();
       },
       2, "", true, 2, {2, std::nullopt}, 2, "2 in effect · 1 warning · all locations"},
      {"a place removed while stale",
       [&](AlertsWorld& w) {
         backend.answer(2, pick({3}));
         w.add(2, QStringLiteral("Ames"));
         firstSet(w);
         backend.fail(1);
         backend.fail(2);
         w.refresh();
         QCoro::waitFor(w.store.remove(2));
         w.refresh();
       },
       3, "", true, 3, {2}, 3, "3 in effect · 1 warning · all locations"},
      {"the refresh that answers after the failure",
       [&](AlertsWorld& w) {
         secondPlaceFails(w);
         backend.answer(2, nlohmann::json::array());
         w.refresh();
       },
       2, "", false, 2, {2, 0}, 2, "2 in effect · 1 warning · all locations"},
  };
  const QString staleFoot = QStringLiteral(
      "The alert feed stopped answering; this list is the last set that reached the device.");
  radar.go(OvDestination::alerts);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    backend.answers.clear();
    AlertsWorld w(clock);
    c.steps(w);
    screen = std::make_unique<AlertsScreen>(w.console.get(), &radar, [this] { return clock.now(); },
                                            [](const ScopedAlert&) {});
    screen->show();
    for (const int width : {1280, 420}) {
      SCOPED_TRACE(width);
      screen->resize(width, 860);
      settle();
      const bool wide = width > 900;
      ASSERT_EQ(screen->wide(), wide);
      _AlertList* list = wide ? screen->desktop()->list() : screen->phone()->list();
      _AlertsHeader* header = wide ? screen->desktop()->header() : screen->phone()->header();
      EXPECT_EQ(list->cards().size(), c.cards);
      EXPECT_EQ(s(list->noteText()), c.note);
      EXPECT_EQ(list->footText() == staleFoot, c.staleFoot) << s(list->footText());
      if (!wide) {
        EXPECT_EQ(s(inkOf(list, list->footText()).name()),
                  s((c.staleFoot ? OvSignificance::watchInk() : OvColors::neutral600()).name()));
      }
      const QList<_ScopeChip*> chips = header->chips()->chips();
      ASSERT_EQ(chips.size(), 1 + int(c.places.size()));
      EXPECT_EQ(chips[0]->count(), c.all);
      for (size_t i = 0; i < c.places.size(); ++i)
        EXPECT_EQ(chips[int(i) + 1]->count(), c.places[i]) << s(chips[int(i) + 1]->label());
      EXPECT_EQ(header->kinds()->buttons()[0]->count(), c.kindAll);
      EXPECT_EQ(list->expiredHeader()->known(), c.all.has_value());
      EXPECT_EQ(s(header->subline()), c.subline);
    }
    screen.reset();
  }
}

// Red Oak answered with its alerts, then a second place added and the next refresh failed: Red
// Oak's rows stay, said to be the last set that reached the device. Scoped on the new place,
// nothing is counted and nothing said to be in effect there.
TEST_F(AlertsScreenTest, RedOaksRowsStayWhenTheNextPlaceIsNotReached) {
  radar.go(OvDestination::alerts);
  AlertsWorld w(clock);
  backend.answer(1, pick({0, 2, 3}));
  w.add(1, QStringLiteral("Red Oak"));
  w.refresh();
  backend.fail(2);
  w.add(2, QStringLiteral("Ames"));
  w.refresh();
  screen = std::make_unique<AlertsScreen>(w.console.get(), &radar, [this] { return clock.now(); },
                                          [](const ScopedAlert&) {});
  screen->resize(1280, 860);
  screen->show();
  settle();
  AlertsDesktopLayout* d = screen->desktop();
  ASSERT_NE(d, nullptr);
  const QList<AlertCard*> cards = d->list()->cards();
  ASSERT_EQ(cards.size(), 3);
  for (AlertCard* card : cards) EXPECT_EQ(s(card->scoped().place->label), "Red Oak");
  const QString staleFoot = QStringLiteral(
      "The alert feed stopped answering; this list is the last set that reached the device.");
  EXPECT_EQ(s(d->list()->footText()), s(staleFoot));
  EXPECT_EQ(s(d->list()->noteText()), "");
  QStringList shown;
  for (const QLabel* l : screen->findChildren<QLabel*>())
    if (l->isVisibleTo(screen.get())) shown << l->text();
  EXPECT_FALSE(shown.join('\n').contains("could not be reached")) << s(shown.join('|'));

  // The grab shows it: the cards' colour bars, and the stale note's ink under them.
  grab(QStringLiteral("alerts-last-set-kept"));
  const QImage image(QStringLiteral(ORVANTA_BINARY_DIR "/alerts-last-set-kept.png"));
  ASSERT_FALSE(image.isNull());
  const qreal dpr = screen->devicePixelRatioF();
  for (AlertCard* card : cards) {
    const QPoint bar = card->mapTo(screen.get(), QPoint(1, card->height() / 2)) * dpr;
    EXPECT_EQ(s(image.pixelColor(bar).name()), s(card->barColor().name()))
        << s(card->scoped().alert.event);
  }
  QLabel* foot = nullptr;
  for (QLabel* l : d->list()->findChildren<QLabel*>())
    if (l->text() == staleFoot) foot = l;
  ASSERT_NE(foot, nullptr);
  const QRect footRect(foot->mapTo(screen.get(), QPoint(0, 0)) * dpr, foot->size() * dpr);
  ASSERT_TRUE(image.rect().contains(footRect)) << "the note is in view";
  const QColor background = image.pixelColor(footRect.topLeft());
  int inked = 0;
  for (int y = footRect.top(); y <= footRect.bottom(); ++y)
    for (int x = footRect.left(); x <= footRect.right(); ++x)
      if (image.pixelColor(x, y) != background) ++inked;
  EXPECT_GT(inked, 200) << "the stale note is drawn";

  w.console->setScope(2);
  settle();
  EXPECT_EQ(s(d->list()->noteText()), "Alerts could not be reached yet. Trying again.");
  EXPECT_FALSE(d->list()->expiredHeader()->known());
  EXPECT_EQ(d->header()->kinds()->buttons()[0]->count(), std::nullopt);
  EXPECT_EQ(s(d->list()->footText()), s(staleFoot));
}

// Tab walks the screen as it is shown, wide and narrow: the location chips (made anew on each
// refresh), the kind boxes, then the list's cards, also after a warning joins at its top while the
// screen is open and with the expired header built before any card.
TEST_F(AlertsScreenTest, TabWalksTheChipsTheKindBoxesThenTheCardsInTheirShownOrder) {
  addPlace(1, QStringLiteral("Ames"));
  for (const int width : {1280, 420}) {
    SCOPED_TRACE(width);
    backend.answer(1, pick({1, 2, 3, 4}));
    ovRunTask(console->refresh());
    show(width);
    backend.answer(1, pick({0, 1, 2, 3, 4}));
    ovRunTask(console->refresh());
    settle();
    const bool wide = width > 600;
    _AlertList* list = wide ? screen->desktop()->list() : screen->phone()->list();
    _AlertsHeader* header = wide ? screen->desktop()->header() : screen->phone()->header();
    const QList<AlertCard*> cards = list->cards();
    ASSERT_EQ(cards.size(), 5);
    ASSERT_EQ(cards.front()->scoped().alert.id, id(0)) << "the joining warning is shown first";
    QList<QWidget*> shown;
    for (QWidget* chip : header->chips()->chips()) shown << chip;
    ASSERT_EQ(shown.size(), 2);
    for (QWidget* kind : header->kinds()->buttons()) shown << kind;
    shown << QList<QWidget*>(cards.begin(), cards.end()) << list->expiredHeader();
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    // From the stop before the first chip, once round the screen.
    QList<QWidget*> walked;
    for (int i = 0; i < 40 && !walked.contains(shown.front()); ++i) {
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : screen.get(),
                      Qt::Key_Tab);
      walked = {QApplication::focusWidget()};
    }
    for (qsizetype i = 1; i < shown.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      walked << QApplication::focusWidget();
    }
    EXPECT_EQ(walked, shown);
  }
}

TEST_F(AlertsScreenTest, SublineAndBannerTexts) {
  show(1280);
  addPlace(1, QStringLiteral("Ames"));
  // No count, and no zero, before an answer: a failed first one says so.
  EXPECT_EQ(s(alertsSubline(*console)), "Checking alerts · all locations");
  backend.fail(1);
  ovRunTask(console->refresh());
  EXPECT_EQ(s(alertsSubline(*console)), "Alerts not reached · all locations");
  backend.answer(1, pick({0, 2, 3}));
  ovRunTask(console->refresh());
  EXPECT_EQ(s(alertsSubline(*console)), "3 in effect · 1 warning · all locations");
  EXPECT_EQ(s(alertsBanner(1)), "1 active warning for your places");
  EXPECT_EQ(s(alertsBanner(2)), "2 active warnings for your places");
  console->setScope(OvAlertPlace::kDeviceId);
  EXPECT_TRUE(alertsSubline(*console).endsWith(" · "));
  console->setScope(1);
  EXPECT_TRUE(alertsSubline(*console).endsWith(" · Ames"));
}

TEST_F(AlertsScreenTest, ScopeChipsCountEveryAlertKindButtonsTheScope) {
  addPlace(1, QStringLiteral("Ames"));
  {  // Before the first answer nothing is counted, not even zero.
    ScopeChips chips(console.get(), false);
    KindFilter kinds(console.get());
    ASSERT_EQ(chips.chips().size(), 2);
    EXPECT_EQ(chips.chips()[1]->count(), std::nullopt);
    EXPECT_EQ(kinds.buttons()[0]->count(), std::nullopt);
  }
  backend.answer(1, pick({0, 2}));
  ovRunTask(console->refresh());
  // An alert fetched by id has no place: no chip and no kind button counts it.
  console->setFetched(ScopedAlert{OvAlert::fromProperties(recorded[1]), std::nullopt});
  ScopeChips chips(console.get(), false);
  KindFilter kinds(console.get());
  ASSERT_EQ(chips.chips().size(), 2);
  EXPECT_EQ(chips.chips()[0]->count(), 2);
  EXPECT_TRUE(chips.chips()[0]->selected());
  EXPECT_EQ(chips.chips()[1]->count(), 2);
  EXPECT_EQ(kinds.buttons()[0]->count(), 2);
  EXPECT_EQ(kinds.buttons()[1]->count(), 1);
  EXPECT_EQ(s(kinds.buttons()[4]->label()), "Stmts");
  // A scope on a place no longer watched: "All locations" still counts everything.
  console->setScope(99);
  chips.refresh();
  kinds.refresh();
  EXPECT_EQ(chips.chips()[0]->count(), 2);
  EXPECT_FALSE(chips.chips()[0]->selected());
  EXPECT_EQ(kinds.buttons()[0]->count(), 0);
  QTest::mouseClick(kinds.buttons()[1], Qt::LeftButton);
  EXPECT_EQ(console->kind(), AlertKind::warning);
}

TEST_F(AlertsScreenTest, NarrowListDetailAndWidening) {
  addPlace(1, QStringLiteral("Ames"));
  backend.answer(1, pick({0, 2, 3}));
  ovRunTask(console->refresh());
  show(899);
  ASSERT_FALSE(screen->wide());
  AlertsPhoneLayout* p = screen->phone();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(s(p->list()->bannerText()), "1 active warning for your places");
  EXPECT_EQ(p->list()->cards().size(), 3);
  EXPECT_TRUE(p->list()->groupHeaders().isEmpty());
  screen->resize(600, 860);
  grab(QStringLiteral("alerts-narrow-list"));

  QTest::mouseClick(p->list()->cards()[0], Qt::LeftButton);
  settle();
  EXPECT_TRUE(p->detail()->isVisible());
  EXPECT_FALSE(p->list()->cards()[0]->selected());
  EXPECT_TRUE(p->detail()->texts().contains(
      QStringLiteral("KOAX.TO.W.0076 · Ames, Story County, Iowa · CAP")));
  grab(QStringLiteral("alerts-narrow-detail"));

  // Widening keeps the alert, now in the pane with its card selected.
  screen->resize(900, 860);
  settle();
  ASSERT_TRUE(screen->wide());
  AlertsDesktopLayout* d = screen->desktop();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->detail()->shownId(), id(0));
  EXPECT_TRUE(d->list()->cards()[0]->selected());

  // Back on the narrow page clears the selection.
  screen->resize(600, 860);
  settle();
  EXPECT_TRUE(screen->handleBack());
  EXPECT_FALSE(console->selectedId());
}

// The detail is built anew as its time texts move; it keeps its place meanwhile: the pane's
// offset, and the raw text open with its own offsets and selection. Another alert opens at the
// top, its raw text closed. In the wide pane and on the narrow page.
TEST_F(AlertsScreenTest, TheDetailKeepsItsPlaceWhileTimeMoves) {
  addPlace(1, QStringLiteral("Ames"));
  backend.answer(1, pick({0, 1}));
  ovRunTask(console->refresh());
  for (int width : {1280, 420}) {
    SCOPED_TRACE(width);
    show(width);
    const bool wide = screen->wide();
    ASSERT_EQ(wide, width >= 900);
    _AlertList* list = wide ? screen->desktop()->list() : screen->phone()->list();
    _AlertDetail* detail = wide ? screen->desktop()->detail() : screen->phone()->detail();
    ASSERT_EQ(list->cards().size(), 2);
    const ScopedAlert other = list->cards()[1]->scoped();
    RawProductText* raw = openFirstRaw(list, detail);
    ASSERT_NE(raw, nullptr);
    ASSERT_TRUE(raw->view() && raw->view()->isVisibleTo(screen.get()));

    // A word of the raw text selected; down to its end, and a page into it each way, as the
    // user scrolls (sideways surely on the narrow page, where its lines are wider than the
    // view).
    detail->area()->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    settle();
    auto* view = raw->view();
    QTextCursor word(view->document()->begin());
    word.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    view->setTextCursor(word);
    view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    view->horizontalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    settle();
    const int offset = detail->area()->verticalScrollBar()->value();
    const int rawDown = view->verticalScrollBar()->value();
    const int rawAcross = view->horizontalScrollBar()->value();
    ASSERT_GT(offset, 0);
    if (!wide) {
      ASSERT_GT(rawAcross, 0);
    }

    // The clock on past the next minute and the console's tick: a countdown changes, the
    // pane is built anew.
    const QPointer<QScrollArea> before = detail->area();
    clock.advance(minutes(1));
    console->notifyListeners();
    settle();
    ASSERT_TRUE(!before || !before->isVisibleTo(screen.get())) << "built anew";
    EXPECT_EQ(detail->area()->verticalScrollBar()->value(), offset);
    ASSERT_EQ(detail->raw(), raw);
    EXPECT_TRUE(raw->isVisibleTo(screen.get()));
    EXPECT_TRUE(raw->expanded());
    ASSERT_TRUE(view->isVisibleTo(screen.get()));
    EXPECT_EQ(view->verticalScrollBar()->value(), rawDown);
    EXPECT_EQ(view->horizontalScrollBar()->value(), rawAcross);
    EXPECT_EQ(view->textCursor().selectedText(), word.selectedText());

    // The office amends the text under the same id: the new text opens as the last one was.
    nlohmann::json amended = recorded[0];
    amended["description"] = amended["description"].get<std::string>() + "\nAMENDED.";
    backend.answer(1, nlohmann::json::array({amended, recorded[1]}));
    ovRunTask(console->refresh());
    settle();
    ASSERT_NE(detail->raw(), nullptr);
    EXPECT_TRUE(detail->raw()->text().endsWith("AMENDED."));
    EXPECT_TRUE(detail->raw()->expanded());
    EXPECT_EQ(detail->area()->verticalScrollBar()->value(), offset);

    console->open(other);
    settle();
    EXPECT_EQ(detail->shownId(), other.alert.id);
    EXPECT_EQ(detail->area()->verticalScrollBar()->value(), 0);
    EXPECT_FALSE(detail->raw()->expanded());
    console->close();
    settle();
  }
}

// The raw product text keeps the product's own lines, in the wide pane and on the narrow
// page: no line of the view starts inside a product line; where the view is narrower than
// the longest line it scrolls sideways, and a line selected with the keyboard copies whole.
TEST_F(AlertsScreenTest, RawTextKeepsTheProductsOwnLines) {
  addPlace(1, QStringLiteral("Ames"));
  backend.answer(1, pick({0}));
  ovRunTask(console->refresh());
  const struct {
    int width;
    const char* grab;
  } cases[] = {{1280, "alert-raw-text-wide"}, {420, "alert-raw-text"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    show(c.width);
    const bool wide = screen->wide();
    _AlertList* list = wide ? screen->desktop()->list() : screen->phone()->list();
    _AlertDetail* detail = wide ? screen->desktop()->detail() : screen->phone()->detail();
    ASSERT_EQ(list->cards().size(), 1);
    RawProductText* raw = openFirstRaw(list, detail);
    ASSERT_NE(raw, nullptr);
    auto* view = raw->view();
    ASSERT_TRUE(view && view->isVisibleTo(screen.get()));
    // The whole box in sight for the grab (the page scrolls to its bottom edge).
    for (QWidget* up = view->parentWidget(); up; up = up->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(up))
        area->ensureVisible(0, view->mapTo(area->widget(), QPoint(0, view->height())).y(), 0, 16);
    QTest::qWait(RawProductText::kTurnMs + 60);  // the chevron's turn, for the grab only
    grab(QString::fromLatin1(c.grab));

    const QString text = OvAlert::fromProperties(recorded[0]).product().raw;
    const QStringList lines = RawProductText::folded(text).split(QLatin1Char('\n'));
    QTextDocument* doc = view->document();
    ASSERT_EQ(doc->blockCount(), lines.size());
    int longest = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
      doc->documentLayout()->blockBoundingRect(b);  // lays out a block not yet scrolled to
      EXPECT_EQ(b.text(), lines[b.blockNumber()]);
      EXPECT_EQ(b.layout()->lineCount(), 1) << "broken again: " << str(b.text());
      longest = std::max(longest, qCeil(b.layout()->lineAt(0).naturalTextWidth()));
    }
    // Monospaced 14 with line height 1.7: the lines lie 23.8 apart on screen.
    const std::vector<int> steps = ovLineSteps(view);
    ASSERT_EQ(int(steps.size()), doc->blockCount() - 1);
    for (std::size_t i = 0; i < steps.size(); ++i)
      EXPECT_NEAR(steps[i], 14 * 1.7, 1) << "line " << i + 1;
    QScrollBar* across = view->horizontalScrollBar();
    if (c.width < 900) {
      ASSERT_GT(longest, view->viewport()->width()) << "the page is narrow";
    }
    EXPECT_EQ(across->maximum() > 0, longest > view->viewport()->width());

    // The first line's start clicked, Shift+End and the copy keys: the whole line, and a
    // narrow view scrolled sideways to its end.
    QTextCursor start(doc->begin());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->cursorRect(start).center() + QPoint(1, 0));
    QTest::keyClick(view, Qt::Key_Home);
    QTest::keyClick(view, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(str(view->textCursor().selectedText()), str(lines[0]));
    QApplication::clipboard()->clear();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(str(QApplication::clipboard()->text()), str(lines[0]));
    EXPECT_EQ(across->value() > 0, across->maximum() > 0);
  }
}

// Under a navigator as in the window: the header's button ("List full" when wide, the "+"
// when narrow) and the empty state's "Add a place" open the add-place dialog, the full list
// with the limit prompt.
TEST_F(AlertsScreenTest, EveryAddButtonOpensTheDialog) {
  QWidget window;
  auto* box = new QVBoxLayout(&window);
  box->setContentsMargins(0, 0, 0, 0);
  radar.go(OvDestination::alerts);
  auto* shown = new AlertsScreen(
      console.get(), &radar, [this] { return clock.now(); }, [](const ScopedAlert&) {});
  auto* nav = new OvNavigator(shown);
  box->addWidget(nav);
  window.show();
  const auto opensTheDialog = [&](QAbstractButton* button, const QString& prompt) {
    if (!button) return ::testing::AssertionFailure() << "no button";
    QTest::mouseClick(button, Qt::LeftButton);
    AddLocationDialog* dialog = nullptr;
    if (!QTest::qWaitFor([&] {
          dialog = nav->top() ? qobject_cast<AddLocationDialog*>(nav->top()->content()) : nullptr;
          return dialog != nullptr;
        }))
      return ::testing::AssertionFailure() << "no dialog";
    const QString text = dialog->promptText();
    nav->top()->close();
    settle();
    if (text != prompt) return ::testing::AssertionFailure() << s(text);
    return ::testing::AssertionSuccess();
  };
  const QString open = QStringLiteral("Alerts covering this point will appear in the list.");

  const struct {
    int width;
    bool full;
  } cases[] = {{1280, false}, {600, false}, {1280, true}, {600, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    if (c.full && store.isEmpty()) addPlace(1, QStringLiteral("Ames"));
    window.resize(c.width, 860);
    settle();
    if (!c.full) {
      auto* empty = shown->findChild<NoLocationsState*>();
      ASSERT_NE(empty, nullptr);
      ASSERT_TRUE(empty->isVisible());
      EXPECT_TRUE(opensTheDialog(empty->button(), open));
    }
    OvAddPlaceBase* add = nullptr;
    for (auto* b : shown->findChildren<OvAddPlaceBase*>())
      if (b->isVisible()) add = b;
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->full(), c.full);
    if (c.width >= 900) {
      EXPECT_EQ(s(static_cast<OvAddPlaceButton*>(add)->label()),
                c.full ? "List full" : "Add a place");
    }
    EXPECT_TRUE(opensTheDialog(add, c.full ? store.localLimitMessage() : open));
  }
}

TEST_F(AlertsScreenTest, OpenedByIdWithoutKeyEndsInCap) {
  addPlace(1, QStringLiteral("Ames"));
  show(600);
  nlohmann::json a = recorded[2];
  a.erase("vtec_key");
  console->setFetched(ScopedAlert{OvAlert::fromProperties(a), std::nullopt});
  console->setSelectedId(console->fetched()->alert.id);
  console->notifyListeners();
  settle();
  const QStringList texts = screen->phone()->detail()->texts();
  ASSERT_FALSE(texts.isEmpty());
  EXPECT_EQ(s(texts.last()), "CAP");
}

TEST(AlertProductView, FactsWindowAndBlocks) {
  const OvInstant now = *ovParseIso8601(std::string_view("2025-05-03T14:57:00Z"));
  const OvListClockPin today(now);
  OvAlert a;
  a.office = QString();
  a.area = QString();
  a.description = QStringLiteral("* SOURCE...Radar indicated.\n\n\n\nRest.");
  ScopedAlert s{a, std::nullopt};
  auto rows = ProductMeta::_rows(s, now);
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(str(rows[0].second), "No Data");
  EXPECT_EQ(str(rows[1].second), "\u2013");
  EXPECT_EQ(str(rows[2].second), "No Data");
  EXPECT_EQ(str(ValidWindowCard::windowText(a)), "");
  EXPECT_EQ(str(remainingLabel(a, now)), "No end time");
  EXPECT_EQ(HazardTriplet::rows(a.product()).size(), 1);
  EXPECT_EQ(str(HazardTriplet::rows(a.product())[0].first), "Source");

  a.issued = *ovParseIso8601(std::string_view("2025-05-03T13:52:00Z"));
  a.ends = *ovParseIso8601(std::string_view("2025-05-03T15:00:00Z"));
  EXPECT_EQ(str(ValidWindowCard::windowText(a)), "13:52Z \u2192 15:00Z");
  rows = ProductMeta::_rows({a, std::nullopt}, now);
  EXPECT_EQ(str(rows[0].second), "13:52Z · 1h 5m ago");
  EXPECT_EQ(str(rows[1].second), "15:00Z");

  EXPECT_EQ(str(RawProductText::folded("A\n\n\nB\nC\n\nD")), "A\nB\nC\nD");
  // A long product opens with a screenful laid out; the rest follows as it is needed.
  QStringList many;
  for (int i = 0; i < 5000; ++i) many << QStringLiteral("LINE %1 OF A LONG PRODUCT").arg(i);
  RawProductText longOne(many.join(QLatin1Char('\n')));
  longOne.resize(420, 400);
  longOne.show();
  longOne.toggle();
  QApplication::processEvents();
  ASSERT_NE(longOne.view(), nullptr);
  const QTextDocument* longDoc = longOne.view()->document();
  ASSERT_EQ(longDoc->blockCount(), 5000);
  EXPECT_EQ(longDoc->firstBlock().layout()->lineCount(), 1);
  EXPECT_EQ(longDoc->lastBlock().layout()->lineCount(), 0) << "laid out whole at once";
  RawProductText blank(QStringLiteral("  \n\t "));
  EXPECT_EQ(blank.header(), nullptr);
  EXPECT_EQ(blank.sizeHint().height() <= 0 || blank.isHidden(), true);
}

// The window's ends and the Ends fact name their day when it is not today by the list clock;
// the Issued fact keeps its clock and span.
TEST(AlertProductView, TimesNameTheirDayWhenNotToday) {
  const auto at = [](const char* iso) { return *ovParseIso8601(std::string_view(iso)); };
  const struct {
    const char *clock, *issued, *end, *window, *ends, *issuedFact;
  } cases[] = {
      {"2024-12-17T06:22:00Z", "2024-12-17T04:29:00Z", "2024-12-17T18:22:00Z",
       "04:29Z \u2192 18:22Z", "18:22Z", "04:29Z · 1h 53m ago"},
      {"2024-12-17T06:22:00Z", "2024-12-17T04:29:00Z", "2024-12-19T18:22:00Z",
       "04:29Z \u2192 12/19 18:22Z", "12/19 18:22Z", "04:29Z · 1h 53m ago"},
      {"2024-12-17T23:50:00Z", "2024-12-17T22:40:00Z", "2024-12-18T00:10:00Z",
       "22:40Z \u2192 12/18 00:10Z", "12/18 00:10Z", "22:40Z · 1h 10m ago"},
      {"2024-12-17T06:22:00Z", "2024-12-16T23:10:00Z", "2024-12-17T18:22:00Z",
       "12/16 23:10Z \u2192 18:22Z", "18:22Z", "23:10Z · 7h 12m ago"},
      // Expired before midnight and still listed after it: both ends on the day before.
      {"2024-12-18T00:20:00Z", "2024-12-17T20:00:00Z", "2024-12-17T23:50:00Z",
       "12/17 20:00Z \u2192 12/17 23:50Z", "12/17 23:50Z", "20:00Z · 4h 20m ago"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.clock) + " " + c.end);
    const OvListClockPin today(at(c.clock));
    OvAlert a;
    a.issued = at(c.issued);
    a.ends = at(c.end);
    EXPECT_EQ(str(ValidWindowCard::windowText(a)), c.window);
    const auto rows = ProductMeta::_rows({a, std::nullopt}, at(c.clock));
    ASSERT_GE(rows.size(), 2);
    EXPECT_EQ(str(rows[0].second), c.issuedFact);
    EXPECT_EQ(str(rows[1].first), "Ends");
    EXPECT_EQ(str(rows[1].second), c.ends);
    // Without an end time the expiry stands in, its day named the same way.
    a.ends.reset();
    a.expires = at(c.end);
    EXPECT_EQ(str(ProductMeta::_rows({a, std::nullopt}, at(c.clock))[1].second), c.ends);
  }
}

// The longest times, an issue on the day before and an end days on, stay whole at the least
// width and in the wide pane: every text of the window card and of the facts inside its box,
// the window and the times of the facts on one line, the window beside the countdown.
TEST_F(AlertsScreenTest, DayNamedTimesStayWhole) {
  const auto at = [](const char* iso) { return *ovParseIso8601(std::string_view(iso)); };
  clock.setNow(at("2024-12-17T06:27:00Z"));
  nlohmann::json far = recorded[4];  // a Flood Warning with an instruction and a long area
  far["issued_at"] = "2024-12-16T23:10:00Z";
  far["ends"] = "2024-12-19T18:22:00Z";
  far["expires"] = "2024-12-19T18:22:00Z";
  addPlace(1, QStringLiteral("Ames"));
  backend.answer(1, nlohmann::json::array({far}));
  ovRunTask(console->refresh());
  for (int width : {420, 1280}) {
    SCOPED_TRACE(width);
    show(width);
    _AlertList* list = screen->wide() ? screen->desktop()->list() : screen->phone()->list();
    _AlertDetail* detail = screen->wide() ? screen->desktop()->detail() : screen->phone()->detail();
    ASSERT_EQ(list->cards().size(), 1);
    QTest::mouseClick(list->cards()[0], Qt::LeftButton);
    settle();
    auto* card = ovFindKind<ValidWindowCard>(detail);
    auto* meta = ovFindKind<ProductMeta>(detail);
    ASSERT_TRUE(card && meta);
    EXPECT_EQ(s(card->remainingText()), "Ends in 59h 55m");
    const QRect pane(QPoint(0, 0), detail->area()->viewport()->size());
    for (QWidget* block : {static_cast<QWidget*>(card), static_cast<QWidget*>(meta)})
      EXPECT_TRUE(pane.contains(
          QRect(block->mapTo(detail->area()->viewport(), QPoint(0, 0)), block->size())));
    QLabel* window = nullptr;
    QLabel* remaining = nullptr;
    for (QLabel* l : card->findChildren<QLabel*>()) {
      if (l->text().contains(QStringLiteral("\u2192"))) window = l;
      if (l->text() == card->remainingText()) remaining = l;
      EXPECT_EQ(s(ovLabelCut(l, card, l == window)), "");
    }
    ASSERT_TRUE(window && remaining);
    EXPECT_EQ(s(window->text()), "12/16 23:10Z \u2192 12/19 18:22Z");
    EXPECT_FALSE(QRect(window->mapTo(card, QPoint(0, 0)), window->size())
                     .intersects(QRect(remaining->mapTo(card, QPoint(0, 0)), remaining->size())));
    QStringList facts;
    static const QRegularExpression time(QStringLiteral("\\d\\d:\\d\\dZ"));
    for (QLabel* l : meta->findChildren<QLabel*>()) {
      facts << l->text();
      // Each fact whole in its own box, and the box in the facts.
      const QWidget* fact = l->parentWidget();
      EXPECT_EQ(s(ovLabelCut(l, fact, l->text().contains(time))), "");
      EXPECT_TRUE(meta->rect().contains(QRect(fact->mapTo(meta, QPoint(0, 0)), fact->size())));
    }
    EXPECT_TRUE(facts.contains(QStringLiteral("23:10Z · 7h 17m ago"))) << s(facts.join('|'));
    EXPECT_TRUE(facts.contains(QStringLiteral("12/19 18:22Z"))) << s(facts.join('|'));
    grab(width < 900 ? QStringLiteral("alert-detail-day-named")
                     : QStringLiteral("alert-detail-day-named-wide"));
    console->close();
    settle();
  }
}
