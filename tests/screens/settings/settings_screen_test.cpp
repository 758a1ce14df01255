// The settings screen over the real settings console: the 900-pixel switch, the back
// request, the section shown when none is open, the saved notices, grabs of every section
// wide and narrow, and the sections themselves: the account's browser sign-in against the
// recorded world's provider and its sign-out, the outbox line, the alert types, the
// tracking mode and the device position's card, the units and the GPU card, the data
// section and its licences.
#include "screens/settings/settings_screen.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include "core/licenses.h"
#include "data/level2/gpu/tier_session.h"
#include "data/spotter_session.h"
#include "screens/settings/account_section.h"
#include "screens/settings/alert_types_section.h"
#include "screens/settings/data_section.h"
#include "screens/settings/delivery_section.h"
#include "screens/settings/place_alert_card.h"
#include "screens/settings/serial_gps_card.h"
#include "screens/settings/settings_rows.h"
#include "screens/settings/units_section.h"
#include "screens/spotter/outbox_screen.h"
#include "screens/spotter/profile_screen.h"
#include "sign_in_provider.h"
#include "state/radar_console.h"
#include "support/consenting_browser.h"
#include "support/settings_world.h"
#include "theme/colors.h"
#include "theme/palette.h"
#include "theme/platform_brightness.h"
#include "theme/significance.h"
#include "theme/theme.h"
#include "theme/theme_host.h"
#include "widgets/licenses_page.h"
#include "widgets/nav_scaffold.h"
#include "widgets/navigator.h"
#include "widgets/scopes.h"
#include "widgets/settings_controls.h"
#include "widgets/tap_box.h"

using namespace std::chrono_literals;

namespace {

// Runs four passes of the event loop, since work done in one pass can post events that only a
// later pass delivers, such as a layout request after a text change. It does not wait for real
// time to go by: processEvents returns once nothing is pending, so anything that depends on a
// socket or a slow write goes through QTest::qWaitFor instead.
void turn() {
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
}

// The macro has to be a string literal, because the compiler joins it to the slash before
// QStringLiteral sees it.
QString shotPath(const QString& name) { return QStringLiteral(ORVANTA_BINARY_DIR "/") + name; }

// A section shown alone, grabbed as the program draws it: the theme in force, the page's
// background behind it and the height its content asks for at its width.
void sectionShot(QWidget& section, const QString& name) {
  ovApplyTheme(ovTheme(OvColors::current()));
  // Makes the section fill itself with its palette's Window colour, which is set just below, so
  // the grab does not depend on a parent to paint behind it.
  section.setAutoFillBackground(true);
  QPalette pal = section.palette();
  pal.setColor(QPalette::Window, OvColors::bg());
  section.setPalette(pal);
  turn();
  // A section with wrapping text gets taller as it gets narrower and answers through
  // heightForWidth; the others give a fixed hint. The larger of this and the minimum hint is used
  // below, so the resize never asks for less than the content's minimum.
  const int height = section.hasHeightForWidth() ? section.heightForWidth(section.width())
                                                 : section.sizeHint().height();
  section.resize(section.width(), std::max(height, section.minimumSizeHint().height()));
  turn();
  section.grab().save(shotPath(name));
}

// The screen in a window with the navigator over it and the root's scopes above.
struct ScreenWorld {
  // Both scopes are provided on the window before the screen is built and placed under it, so they
  // are already there when the screen's widgets join the tree. The layout makes the navigator a
  // child of the window, which ties its life to the window's.
  explicit ScreenWorld(std::vector<SavedLocation> places = {}, bool signedIn = false,
                       QSize size = {1280, 860})
      : w(places, signedIn) {
    ovApplyTheme(ovTheme(OvColors::current()));  // the grabs show what the program shows
    auto* col = new QVBoxLayout(&window);
    col->setContentsMargins(0, 0, 0, 0);
    OvAuthScope::provide(&window, &w.auth);
    OvSettingsScope::provide(&window, &w.settings);
    screen = new SettingsScreen(&console, &radar, 0);
    nav = new OvNavigator(screen, w.clock);
    col->addWidget(nav);
    window.resize(size);
    window.show();
    // QApplication::focusWidget() answers only for the active window, and backBy sends its keys to
    // that widget.
    QApplication::setActiveWindow(&window);
    turn();
  }
  // The window is hidden and the console disposed while every member still exists; the members are
  // destroyed only after this body ends.
  ~ScreenWorld() {
    window.hide();
    console.dispose();
  }
  // Keeps the height, so the width alone decides the layout. Ask for desktop() or phone() again
  // after each call: crossing 900 pixels swaps one for the other, and desktop() is null once the
  // window is narrow.
  void resize(int width) {
    window.resize(width, window.height());
    turn();
  }
  // Each route is settled before the grab so that the image shows pages at rest and not part way
  // through a transition. The turns on either side let pending work arrive first and the settled
  // geometry be laid out after.
  QImage shot(const QString& name) {
    turn();
    for (OvRoute* r : nav->routes()) r->settle();
    turn();
    const QImage image = window.grab().toImage();
    image.save(shotPath(name));
    return image;
  }

  // The order of these members matters: they are destroyed from the last to the first, so the
  // window and its widgets go before the consoles, and the consoles before the world whose stores
  // and clock they point to. The two raw pointers own nothing.
  SettingsWorld w;
  SettingsConsole console{&w.alerts, &w.auth, &w.device, &w.locations, &w.settings, w.clock};
  RadarConsole radar;
  QWidget window;
  SettingsScreen* screen;
  OvNavigator* nav;
};

// Looks in whichever layout is up and returns null when the open section is of another type, so a
// non-null result also proves which section is shown.
template <class T>
T* bodyOf(const SettingsScreen& s) {
  if (SettingsDesktopLayout* d = s.desktop()) return qobject_cast<T*>(d->body());
  if (SettingsPhoneLayout* p = s.phone()) return qobject_cast<T*>(p->body());
  return nullptr;
}

// The three ways to ask for going back: 0 is Escape, 1 the mouse's back button and any other
// number Alt with the left arrow. Keys go to the focused widget, as from a real keyboard, and must
// travel up from there; the mouse button is pressed on the window itself.
void backBy(QWidget* window, int how) {
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
  switch (how) {
    case 0:
      QTest::keyClick(target, Qt::Key_Escape);
      break;
    case 1:
      QTest::mouseClick(window, Qt::BackButton, {}, QPoint(3, 3));
      break;
    default:
      QTest::keyClick(target, Qt::Key_Left, Qt::AltModifier);
  }
}

}  // namespace

// 899 is the last narrow width and 900 the first wide one. The open section is kept in the console
// and not in a layout, which is why a section chosen at 900 is still open after the switch to 420.
TEST(SettingsScreen, NineHundredPixelsDecideTheLayoutAndTheOpenSectionCarriesOver) {
  ScreenWorld s;
  s.resize(899);
  ASSERT_TRUE(s.screen->phone());
  EXPECT_FALSE(s.screen->phone()->page());
  EXPECT_EQ(s.screen->phone()->titleText(), "Settings");
  EXPECT_EQ(s.screen->phone()->subtitleText(), "0 places \u00B7 8 alert types on");
  s.resize(900);
  ASSERT_TRUE(s.screen->desktop());
  // Nothing opened: the Alert types pane, its row highlighted, the console untouched.
  EXPECT_EQ(s.screen->desktop()->highlighted(), OvSettingsSection::alerts);
  EXPECT_EQ(s.screen->desktop()->paneTitle(), "Alert types");
  EXPECT_FALSE(s.console.section());
  EXPECT_EQ(s.screen->desktop()->list()->width(), SettingsDesktopLayout::kListWidth);
  // Eight of the twelve types are on, the same eight that the narrow subtitle counted above.
  EXPECT_EQ(s.screen->desktop()->rowMeta(OvSettingsSection::alerts), "8/12");
  EXPECT_EQ(s.screen->desktop()->rowMeta(OvSettingsSection::account), "signed out");

  QTest::mouseClick(s.screen->desktop()->sectionRow(OvSettingsSection::delivery), Qt::LeftButton);
  turn();
  EXPECT_EQ(s.console.section(), OvSettingsSection::delivery);
  EXPECT_EQ(s.screen->desktop()->paneSubtitle(),
            "Your GPS receiver, and how closely your position is tracked");
  s.resize(420);
  ASSERT_TRUE(s.screen->phone());
  EXPECT_EQ(s.screen->phone()->page(), OvSettingsSection::delivery);
  EXPECT_NE(bodyOf<DeliverySection>(*s.screen), nullptr);
  EXPECT_EQ(s.screen->phone()->titleText(), "Delivery");
  EXPECT_EQ(s.screen->phone()->headerButton()->toolTip(), "Back to settings");
}

TEST(SettingsScreen, BackReturnsToTheMenuOnlyFromANarrowSectionPage) {
  for (int how : {0, 1, 2}) {
    // Each way of going back gets a world of its own, so the section left open at the end of one
    // pass cannot help the next.
    ScreenWorld s({}, false, {420, 860});
    s.console.open(OvSettingsSection::units);
    turn();
    ASSERT_EQ(s.screen->phone()->page(), OvSettingsSection::units);
    backBy(&s.window, how);
    turn();
    EXPECT_FALSE(s.console.section()) << how;
    EXPECT_FALSE(s.screen->phone()->page()) << how;
    // At the root menu, and in a wide window, the request is not the screen's.
    EXPECT_FALSE(s.screen->handleBack());
    // The same section is opened again and the window widened: the list now stands beside the
    // pane, so there is no menu to return to. handleBack must refuse and leave the section open.
    s.console.open(OvSettingsSection::units);
    s.resize(1280);
    EXPECT_FALSE(s.screen->handleBack());
    EXPECT_EQ(s.console.section(), OvSettingsSection::units);
  }
}

TEST(SettingsScreen, AChangeRaisesTheSavedNoticeOfTheLayoutFor2200Ms) {
  ScreenWorld s;
  // waitFor runs the event loop until the setting's task has finished, so the change is complete
  // before the notice is looked for.
  QCoro::waitFor(s.w.settings.setClock24(true));
  turn();
  EXPECT_TRUE(s.screen->desktop()->flash()->shown());
  EXPECT_EQ(s.screen->desktop()->flash()->text(), "Saved to this device");
  // Tests the edge exactly: the notice is still up at 2199 ms and gone when one more makes 2200.
  // The world's clock is moved by hand, so the test does not sleep for that time.
  s.w.clock.advance(2199ms);
  turn();
  EXPECT_TRUE(s.screen->desktop()->flash()->shown());
  s.w.clock.advance(1ms);
  turn();
  EXPECT_FALSE(s.screen->desktop()->flash()->shown());

  s.resize(420);
  // The first notice has already run out, so the one seen here was raised by this second change,
  // under the narrow layout.
  QCoro::waitFor(s.w.settings.setClock24(false));
  turn();
  EXPECT_TRUE(s.screen->phone()->flash()->shown());
  EXPECT_EQ(s.screen->phone()->flash()->text(), "Saved");
  s.w.clock.advance(2200ms);
  turn();
  EXPECT_FALSE(s.screen->phone()->flash()->shown());
}

TEST(SettingsScreen, EverySectionWideAndNarrowIsGrabbed) {
  ScreenWorld s({worldPlace(35, "Norman")});
  // One port with all its texts and one with two of them absent, so that the delivery section is
  // grabbed with both kinds. They are set before any section is opened.
  s.w.ports.choices = {
      {QStringLiteral("/dev/ttyACM0"), QStringLiteral("u-blox 7 - GPS/GNSS Receiver"),
       QStringLiteral("u-blox AG"), QStringLiteral("u-blox 7 - GPS/GNSS Receiver"), true},
      {QStringLiteral("/dev/ttyS0"), QStringLiteral("ttyS0"), std::nullopt, std::nullopt, false}};
  // Each pass ends narrow, so the next section is opened in the narrow layout and then carried
  // over to the wide one. Only the first section is opened wide.
  for (const auto& i : kOvSettingsSections) {
    // The name is read by pointer and length, so it need not end in a null character.
    const QString n = QString::fromUtf8(i.name.data(), qsizetype(i.name.size()));
    s.console.open(i.value);
    s.resize(1280);
    SettingsDesktopLayout* d = s.screen->desktop();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->list()->width(), 232);
    EXPECT_EQ(d->paneTitle(), title(i.value));
    EXPECT_EQ(d->paneSubtitle(), SettingsConsole::subtitleOf(i.value));
    // At 1280 pixels the pane has room for the section's full width. One pixel less is accepted:
    // with a maximum of 700, both 699 and 700 pass.
    EXPECT_LE(d->body()->width(), SettingsDesktopLayout::maxWidthOf(i.value)) << n.toStdString();
    EXPECT_GE(d->body()->width(), SettingsDesktopLayout::maxWidthOf(i.value) - 1)
        << n.toStdString();
    s.shot("settings-" + n + "-1280.png");
    s.resize(420);
    ASSERT_TRUE(s.screen->phone());
    EXPECT_EQ(s.screen->phone()->titleText(), title(i.value));
    // The body has to leave at least 28 pixels of the width free, so it may be 392 wide at most.
    EXPECT_LE(s.screen->phone()->body()->width(), 420 - 28);
    s.shot("settings-" + n + "-420.png");
  }
  EXPECT_EQ(s.screen->desktop(), nullptr);
  // The Account pane has no subtitle line.
  EXPECT_TRUE(SettingsConsole::subtitleOf(OvSettingsSection::account).isEmpty());
  // Closing the section in the console brings the narrow layout back to its menu. The world holds
  // one place here, which also checks the singular against the "0 places" of the first test.
  s.console.back();
  turn();
  ASSERT_FALSE(s.screen->phone()->page());
  EXPECT_EQ(s.screen->phone()->menuMeta(OvSettingsSection::delivery), "Basic");
  EXPECT_EQ(s.screen->phone()->subtitleText(), "1 place \u00B7 8 alert types on");
  s.shot("settings-root-420.png");
}

// ---- Account

namespace {

// The account section alone in a holder with the spotter scope when given.
struct AccountWorld {
  explicit AccountWorld(bool signedIn = false) : w({}, signedIn) {}
  // The holder goes first because the section inside it points to a console. The console that
  // make() built belongs to holderOwner, which is destroyed after this body and before the world.
  ~AccountWorld() {
    holder.reset();
    console.dispose();
  }
  // Builds a second console bound to the given account, because the sign-in tests bring an OvAuth
  // of their own while the console member is tied to the world's. Both the account and the spotter
  // session are borrowed. A null spotter means no session in scope, and then there is no outbox
  // row.
  AccountSection& make(OvAuth* account, OvSpotterSession* spotter = nullptr) {
    auto* c = new SettingsConsole(&w.alerts, account, &w.device, &w.locations, &w.settings, w.clock,
                                  &holderOwner);
    consoleOf = c;
    holder = std::make_unique<QWidget>();
    OvSpotterScope::provide(holder.get(), spotter);
    auto* col = new QVBoxLayout(holder.get());
    section = new AccountSection(c, false);
    col->addWidget(section);
    // Syncs first and records afterwards, so each entry of seen is what the section shows after
    // that change. This keeps passing states, such as the wait for the browser, that are gone
    // before a test can look. With the section as context, the connection ends when the section is
    // deleted.
    QObject::connect(c, &OvNotifier::changed, section, [this] {
      section->sync();
      seen << section->titleText() + " | " + section->noteText() + " | " +
                  (section->button()->inert() ? "inert" : "live");
    });
    holder->resize(620, 400);
    holder->show();
    // Fills the section without waiting for a change. This first state is not added to seen, which
    // only the connection above writes to.
    section->sync();
    return *section;
  }
  SettingsWorld w;
  SettingsConsole console{&w.alerts, &w.auth, &w.device, &w.locations, &w.settings, w.clock};
  QObject holderOwner;
  SettingsConsole* consoleOf = nullptr;
  std::unique_ptr<QWidget> holder;
  AccountSection* section = nullptr;
  QStringList seen;
};

// Builds a sign-in flow aimed at the test server, with the test's browser in place of the
// system's. Port 0 leaves the choice of a free port to the system, so parallel runs do not
// collide. The tests declare the server, browser and clock before the OvAuth that takes the flow,
// so that they outlive it.
std::unique_ptr<OvLoopbackFlow> flowTo(const FixtureServer& server, ConsentingBrowser& browser,
                                       OvClock& clock) {
  OvLoopbackFlow::Config config;
  config.signInBase = server.baseUrl();
  config.port = 0;
  config.timeouts = {5s, 5s};
  auto flow = std::make_unique<OvLoopbackFlow>(config, clock);
  flow->setBrowserOpener(browser.opener());
  return flow;
}

}  // namespace

TEST(AccountSection, SignInGoesThroughTheBrowserToTheAccountsEmail) {
  AccountWorld a;
  SignInProvider provider;
  provider.attach(a.w.backend.server);
  ConsentingBrowser browser;
  OvMemorySecureStore store;
  OvAuth auth(&store, flowTo(a.w.backend.server, browser, a.w.clock), a.w.clock);
  AccountSection& s = a.make(&auth);
  EXPECT_EQ(s.titleText(), "Not signed in");
  EXPECT_TRUE(s.noteText().startsWith("Your saved places stay on this device."));
  EXPECT_EQ(s.button()->text(), "Sign in");
  EXPECT_EQ(s.profileRow(), nullptr);

  QTest::mouseClick(s.button(), Qt::LeftButton);
  // Waits for the session to be both signed in and no longer busy, since the texts checked below
  // belong to the finished state. On a timeout the session's own error is printed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return auth.signedIn() && !auth.busy(); }, 10000))
      << auth.error().value_or("").toStdString();
  turn();
  // This state is over by now, so it is looked up in the recorded changes and not on the widget.
  EXPECT_TRUE(a.seen.contains("Signing in\u2026 | Finish in the browser, then come back | inert"))
      << a.seen.join('\n').toStdString();
  EXPECT_EQ(s.titleText(), "spotter@example.org");
  EXPECT_EQ(s.noteText(), "Your saved places follow this account");
  EXPECT_EQ(s.button()->text(), "Sign out");
  EXPECT_TRUE(s.button()->value());
  ASSERT_NE(s.profileRow(), nullptr);
  EXPECT_EQ(s.profileRow()->title(), "Spotter profile");
  EXPECT_EQ(s.outboxRow(), nullptr);  // no spotter session in scope
  a.holder->grab().save(shotPath("settings-account-signed-in.png"));
}

TEST(AccountSection, NoEmailClaimReadsSignedInARefusedTokenReadsItsSentenceInRed) {
  {
    // The world's ready-made sign-in carries no email, so the title falls back to a general one.
    // The block destroys this world before the next is built.
    AccountWorld a(true);
    AccountSection& s = a.make(&a.w.auth);
    EXPECT_EQ(s.titleText(), "Signed in");
  }
  AccountWorld a;
  FixtureServer refusing;
  ASSERT_TRUE(refusing.listen());
  // Only the token request is answered here, with a 400. For every other request the responder
  // gives no answer, which leaves the earlier steps of the sign-in to the provider, so the failure
  // comes at the exchange of the code.
  refusing.setResponder([](const FixtureRequest& r) -> std::optional<FixtureResponse> {
    if (r.method == "POST" && r.path == QLatin1String(SignInProvider::kTokenPath))
      return FixtureResponse::json(R"({"error":"invalid_grant"})", 400);
    return std::nullopt;
  });
  SignInProvider provider;
  provider.attach(refusing);
  ConsentingBrowser browser;
  OvMemorySecureStore store;
  OvAuth auth(&store, flowTo(refusing, browser, a.w.clock), a.w.clock);
  AccountSection& s = a.make(&auth);
  QTest::mouseClick(s.button(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return auth.error().has_value() && !auth.busy(); }, 10000));
  turn();
  EXPECT_FALSE(auth.signedIn());
  EXPECT_EQ(s.titleText(), "Not signed in");
  // The note is the session's error word for word. The optional can be dereferenced because the
  // wait above ended only once it held a value.
  EXPECT_EQ(s.noteText(), *auth.error());
  EXPECT_EQ(s.noteColor(), OvSignificance::warningInk());
  EXPECT_EQ(s.button()->text(), "Sign in");
}

TEST(AccountSection, SignOutTakesThePositionOffTheMapBeforeTheTokensGo) {
  AccountWorld a(true);
  FixtureServer& server = a.w.backend.server;
  server.setResponse(
      "/spotter/me",
      FixtureResponse::json(R"({"can_submit":true,"certified":true,"share_location":true})"));
  server.setResponse("POST", "/spotter/position", FixtureResponse::json("{}"));
  server.setResponse("DELETE", "/spotter/position", FixtureResponse::json("", 204));
  server.setResponse("/spotter/event-types/popularity", FixtureResponse::json("{}", 404));
  OvSpotterSessionParts parts;
  parts.apiBase = server.baseUrl();
  parts.clock = &a.w.clock;
  parts.prefs = &a.w.prefs;
  // Two coroutines that finish at once: the first answers yes and the second gives a fixed
  // position, so the beacon needs no receiver.
  parts.beaconFix = OvBeaconFix{[]() -> QCoro::Task<bool> { co_return true; },
                                []() -> QCoro::Task<std::optional<LatLng>> {
                                  co_return LatLng{35.2226, -97.4395};
                                }};
  OvSpotterSession spotter(&a.w.auth, nullptr, false, std::move(parts));
  // The session's answers are fetched before the beacon starts. The wait that follows makes sure
  // that a position is on the map, for without one the sign-out would have nothing to take off.
  ovRunTask(spotter.refresh());
  spotter.beacon().start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return spotter.beacon().onMap(); }, 5000));
  AccountSection& s = a.make(&a.w.auth, &spotter);
  ASSERT_NE(s.outboxRow(), nullptr);
  EXPECT_EQ(s.outboxRow()->text(),
            "Reports saved on this phone until they send. Nothing is waiting.");

  QTest::mouseClick(s.button(), Qt::LeftButton);
  // No further wait comes before the requests are read, so the DELETE must have reached the server
  // by the time the account reads as signed out. Its authorization header shows that the access
  // token was still held when it was sent.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !a.w.auth.signedIn(); }, 5000));
  // The running beacon posts to the same path; the sign-out's request is the DELETE.
  const auto deletes = server.requestsTo("DELETE", "/spotter/position");
  ASSERT_EQ(deletes.size(), 1);
  EXPECT_EQ(deletes.last().header("authorization"), "Bearer A1");
  turn();
  EXPECT_EQ(s.titleText(), "Not signed in");
  EXPECT_EQ(s.profileRow(), nullptr);
  // Stops the beacon while the clock and the account it was given still exist.
  spotter.beacon().dispose();
}

// As the settings pane makes it: built before it joins the holder of the app's scopes. The
// outbox row is there once it is shown, with no change of the account to rebuild it, and
// counts what the store held before anything else read the outbox, and what joins it later.
TEST(AccountSection, TheOutboxRowIsThereTheFirstTimeItIsShown) {
  AccountWorld a(true);
  OvSpotterDraft stored;
  stored.eventType = OvEventType::hail;
  stored.occurredAt = a.w.clock.now();
  stored.queuedAt = a.w.clock.now();
  stored.submissionKey = QStringLiteral("kept");
  // Writes one report straight into the preferences, in the queue's own stored form, before any
  // session is built. Adding it through a queue would have read the store first and hidden the
  // case under test.
  ASSERT_TRUE(a.w.prefs.setString(
      QString::fromLatin1(OvSpotterQueue::kOutboxKey),
      QString::fromStdString(nlohmann::ordered_json::array({stored.toStored()}).dump())));
  OvSpotterSessionParts parts;
  parts.apiBase = a.w.backend.server.baseUrl();
  parts.clock = &a.w.clock;
  parts.prefs = &a.w.prefs;
  OvSpotterSession spotter(&a.w.auth, nullptr, false, std::move(parts));
  // Done by hand and not through make(), which calls sync() itself: here the row must appear from
  // showing the section alone.
  auto* console = new SettingsConsole(&a.w.alerts, &a.w.auth, &a.w.device, &a.w.locations,
                                      &a.w.settings, a.w.clock, &a.holderOwner);
  a.holder = std::make_unique<QWidget>();
  OvSpotterScope::provide(a.holder.get(), &spotter);
  auto* section = new AccountSection(console, false);
  EXPECT_EQ(section->outboxRow(), nullptr) << "no scope above it yet";
  EXPECT_EQ(AccountSection::outboxText(spotter.queue()),
            "Reports saved on this phone until they send.")
      << "nothing said to wait before the store is read";
  // Only now does the section come under the holder and its scope. Nothing below calls sync(), so
  // the row and its count of 1 come from the section itself.
  auto* col = new QVBoxLayout(a.holder.get());
  col->addWidget(section);
  a.holder->resize(620, 400);
  a.holder->show();
  QCoreApplication::processEvents();
  ASSERT_NE(section->profileRow(), nullptr);
  ASSERT_NE(section->outboxRow(), nullptr);
  EXPECT_TRUE(section->outboxRow()->isVisible());
  EXPECT_EQ(section->outboxRow()->text(), "1 report waiting to send");
  // A copy with a key of its own, so that it counts as a second report beside the stored one.
  OvSpotterDraft later = stored;
  later.submissionKey = QStringLiteral("later");
  // The row has to follow the queue directly: the account does not change, and no one calls
  // sync().
  ovRunTask(spotter.queue().add(later, OvSendFailure::offline));
  QCoreApplication::processEvents();
  EXPECT_EQ(section->outboxRow()->text(), "2 waiting to send");
  // The section must go before the spotter session it reads. The session is declared after the
  // world and so is destroyed first, which makes the world's own destructor too late for this.
  a.holder.reset();
  spotter.beacon().dispose();
}

TEST(AccountSection, TheOutboxLineCountsWaitingStuckAndRefusedReports) {
  // waiting, stuck, refused -> text
  const struct {
    // Stuck reports are a part of the waiting ones, while refused ones are counted apart. So {3,
    // 2, 0} adds three reports and lets two of them stop retrying, and the text says 3 waiting,
    // not 1 or 5.
    int waiting, stuck, refused;
    const char* text;
  } cases[] = {
      {0, 0, 0, "Reports saved on this phone until they send. Nothing is waiting."},
      {1, 0, 1, "1 report waiting to send, 1 was not sent"},
      {3, 2, 0, "3 waiting to send, 2 have stopped retrying"},
      {0, 0, 2, "2 were not sent"},
  };
  for (const auto& c : cases) {
    SettingsWorld w({}, true);
    // A 503 is a failure that keeps the report in the queue, so the sends below can fail again and
    // again without the report being refused.
    w.backend.server.setResponse("POST", "/spotter/reports", FixtureResponse::json("", 503));
    w.backend.server.setResponse("/spotter/event-types/popularity",
                                 FixtureResponse::json("{}", 404));
    OvSpotterSessionParts parts;
    parts.apiBase = w.backend.server.baseUrl();
    parts.clock = &w.clock;
    parts.prefs = &w.prefs;
    OvSpotterSession spotter(&w.auth, nullptr, false, std::move(parts));
    OvSpotterQueue& q = spotter.queue();
    // The stored outbox is read before anything is added, since an unread queue gives a different
    // text, as the test above shows.
    ovRunTask(q.load());
    for (int i = 0; i < c.waiting; ++i) {
      OvSpotterDraft d;
      d.eventType = OvEventType::hail;
      d.occurredAt = w.clock.now();
      d.queuedAt = w.clock.now();
      d.submissionKey = QStringLiteral("w%1").arg(i);
      ovRunTask(q.add(d, OvSendFailure::serverError));
      // Five failed sends are enough to make a report stop retrying. With {3, 2, 0}, w0 and w1 are
      // sent five times each and w2 is left alone.
      if (i < c.stuck)
        for (int k = 0; k < 5; ++k) ovRunTask(q.sendNow(d.submissionKey));
    }
    // From here on the server turns reports down for good: a 422 moves a report from waiting to
    // refused with a single send. The answer is changed only after the loop above, or the reports
    // meant to get stuck would be refused instead.
    w.backend.server.setResponse("POST", "/spotter/reports",
                                 FixtureResponse::json(R"({"detail":"No."})", 422));
    for (int i = 0; i < c.refused; ++i) {
      OvSpotterDraft d;
      d.eventType = OvEventType::hail;
      d.occurredAt = w.clock.now();
      d.queuedAt = w.clock.now();
      d.submissionKey = QStringLiteral("r%1").arg(i);
      ovRunTask(q.add(d, OvSendFailure::offline));
      ovRunTask(q.sendNow(d.submissionKey));
    }
    // The counts are checked before the text, so a wrong setup is not mistaken for a wrong
    // sentence.
    ASSERT_EQ(int(q.waiting().size()), c.waiting);
    ASSERT_EQ(int(q.stuck().size()), c.stuck);
    ASSERT_EQ(int(q.refusals().size()), c.refused);
    EXPECT_EQ(AccountSection::outboxText(q), c.text);
    spotter.beacon().dispose();
  }
}

// ---- Alert types

TEST(AlertTypesSection, RowsCarryTheirControlsCountsAndDimming) {
  SettingsWorld w({worldPlace(1, "Ames")}, false);
  SettingsConsole console{&w.alerts, &w.auth, &w.device, &w.locations, &w.settings, w.clock};
  AlertTypesSection section(&console, false);
  // The section does not follow the console by itself here; each change has to be passed on. The
  // same wiring is made in the other tests that show a section alone.
  QObject::connect(&console, &OvNotifier::changed, &section, [&] { section.sync(); });
  section.resize(780, 1200);
  section.show();
  turn();
  // Three rows with different controls: lightning has neither levels nor a critical switch,
  // special has only the switch, and tornado has both.
  auto* lightning = section.row("lightning");
  auto* special = section.row("special");
  auto* tornado = section.row("tornado");
  ASSERT_TRUE(lightning && special && tornado);
  EXPECT_EQ(lightning->levels(), nullptr);
  EXPECT_EQ(lightning->critical(), nullptr);
  EXPECT_TRUE(lightning->lineText().endsWith(" \u00B7 not raised yet"));
  EXPECT_EQ(special->levels(), nullptr);
  EXPECT_NE(special->critical(), nullptr);
  // The store's change may already have brought the first (empty) answer in.
  EXPECT_EQ(tornado->lineText().endsWith(" \u00B7 checking"), !w.alerts.loaded())
      << tornado->lineText().toStdString();
  // Place 1 now has one tornado warning, and the refresh fetches it, so the row's line must turn
  // to a count of 1.
  w.answer(1, nlohmann::json::array({worldAlert(w.clock.now(), 11, "Tornado Warning", "TO", "W")}));
  w.refresh();
  turn();
  EXPECT_TRUE(tornado->lineText().endsWith(" \u00B7 1 in effect now"))
      << tornado->lineText().toStdString();

  // Off: the choices are kept, drawn at 0.35 and deaf to taps.
  QCoro::waitFor(w.settings.setType("tornado", std::nullopt, OvAlertLevel::both, true));
  QTest::mouseClick(tornado->toggle(), Qt::LeftButton);
  // The switch writes the setting in a task, so the test waits for the stored value and not for
  // the look of the switch.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.settings.prefFor("tornado").on; }, 2000));
  turn();
  EXPECT_FALSE(tornado->levels()->options().enabled);
  EXPECT_TRUE(tornado->critical()->inert());
  EXPECT_TRUE(tornado->critical()->value());
  EXPECT_EQ(tornado->levels()->selected(), 1);
  // Taps both controls while the type is off. If they were live, the first would change the level
  // from index 1 to 0 and the second would clear the critical flag.
  QTest::mouseClick(tornado->levels()->buttons()[0], Qt::LeftButton);
  QTest::mouseClick(tornado->critical(), Qt::LeftButton);
  turn();
  EXPECT_EQ(w.settings.prefFor("tornado").level, OvAlertLevel::both);
  EXPECT_TRUE(w.settings.prefFor("tornado").critical);
  sectionShot(section, "settings-alert-types-tornado-off.png");
  console.dispose();
}

// ---- Delivery

TEST(DeliverySection, TheDefaultModeAgainIsQuietAndAFixBringsTheDevicesCard) {
  SettingsWorld w({worldPlace(1, "Ames")}, false);
  SettingsConsole console{&w.alerts, &w.auth, &w.device, &w.locations, &w.settings, w.clock};
  DeliverySection section(&console, false);
  QObject::connect(&console, &OvNotifier::changed, &section, [&] { section.sync(); });
  section.resize(700, 1000);
  section.show();
  turn();
  EXPECT_EQ(section.liveCard(), nullptr);
  // Reads the mode in force instead of naming one, so the first press is sure to repeat the
  // current choice. The enum's value serves as the button's index, so the picker's order has to
  // match the enum's.
  const OvLocationMode mode = w.settings.defaultMode();
  QTest::mouseClick(section.tracking()->picker()->buttons()[int(mode)], Qt::LeftButton);
  turn();
  // Pressing the mode already chosen must not raise the saved notice; the press on another mode
  // below must.
  EXPECT_FALSE(console.saved());
  QTest::mouseClick(section.tracking()->picker()->buttons()[int(OvLocationMode::advance)],
                    Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return console.saved(); }, 2000));
  EXPECT_EQ(w.settings.defaultMode(), OvLocationMode::advance);

  OvPtyGps gps(w.dir.filePath("ttyGPS1"));
  QCoro::waitFor(w.device.useSerialPort(gps.port()));
  // The position is in degrees and minutes: 3513.356 N is 35 + 13.356 / 60 = 35.2226, and
  // 09726.370 W is 97 + 26.370 / 60 = 97.4395 west. The two digits after the star are a checksum
  // of the characters between $ and *, so any edit of the sentence needs a new one. The port is
  // opened first, so there is a reader when it is written.
  ASSERT_TRUE(gps.write("$GPGGA,192400,3513.356,N,09726.370,W,1,08,1.2,357.0,M,-26.0,M,,*77\r\n"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.device.available(); }, 5000));
  w.refresh();
  turn();
  ASSERT_NE(section.liveCard(), nullptr);
  EXPECT_TRUE(section.liveCard()->showsDeviceIcon());
  EXPECT_EQ(section.receiver()->pillText(), "FIX");
  sectionShot(section, "settings-delivery-live.png");
  console.dispose();
}

// ---- Units and display

TEST(UnitsSection, ThemeClockAndTheGpuWarningFollowTheChoices) {
  SettingsWorld w({}, false);
  SettingsConsole console{&w.alerts, &w.auth, &w.device, &w.locations, &w.settings, w.clock};
  OvFixedBrightness light(OvBrightness::light);
  OvColors::setCurrent(OvPalette::light);  // built as the program builds it under a light device
  auto* section = new UnitsSection(&console, false);
  // The builder returns the same section on every call, so a change of theme does not make new
  // widgets: the colours of the existing ones have to follow.
  auto* host = new OvThemeHost(
      OvThemeChoice::system, [section](OvThemeHost*, const OvPalette&) { return section; }, &light);
  QObject::connect(&w.settings, &OvNotifier::changed, host,
                   [&] { host->setTheme(w.settings.themeChoice()); });
  QObject::connect(&console, &OvNotifier::changed, section, [&] { section->sync(); });
  host->resize(620, 800);
  host->show();
  turn();
  section->sync();
  EXPECT_EQ(section->theme()->note(), "Follows this device, which is light now");
  // Reads the colour from the label's palette on each call, so the same lambda serves before and
  // after the switch to dark.
  auto headingInk = [section] {
    return section->findChild<OvSettingsHeading*>()->titleLabel()->palette().color(
        QPalette::WindowText);
  };
  EXPECT_EQ(headingInk(), OvPalette::light.neutral500);
  QTest::mouseClick(section->theme()->control()->buttons()[2], Qt::LeftButton);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return w.settings.themeChoice() == OvThemeChoice::dark; }, 2000));
  turn();
  EXPECT_EQ(section->theme()->note(), "Dark, whatever the device says");
  // Compares addresses: the palette in force must be the dark one itself, not one with equal
  // colours.
  EXPECT_EQ(&OvColors::current(), &OvPalette::dark);
  EXPECT_EQ(headingInk(), OvPalette::dark.neutral500);  // the heading's own colour follows too

  QCoro::waitFor(w.settings.setClock24(true));
  turn();
  // Both notes show the same moment, 19:24 and 7:24 PM, so only the form follows the setting.
  EXPECT_EQ(section->clock()->note(), "Times are drawn as 19:24");
  QTest::mouseClick(section->clock()->control()->buttons()[0], Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.settings.clock24(); }, 2000));
  turn();
  EXPECT_EQ(section->clock()->note(), "Times are drawn as 7:24 PM");

  Level2TierSession& tier = Level2TierSession::instance();
  Level2GpuVerdict refused;
  refused.at = w.clock.now();
  refused.usable = false;
  // The warning needs both halves: a verdict that the GPU is not usable, and the setting that
  // forces it on. Back on automatic, the same verdict gives no warning.
  tier.recordVerdict(refused);
  QCoro::waitFor(w.settings.setLevel2Gpu(Level2GpuSetting::forcedOn));
  turn();
  EXPECT_TRUE(section->gpu()->warned());
  EXPECT_EQ(section->gpu()->warningColor(), OvSignificance::warningInk());
  EXPECT_EQ(section->gpu()->note(), "Use the GPU even where the probe refused it");
  host->grab().save(shotPath("settings-units-dark-forced-gpu.png"));
  QCoro::waitFor(w.settings.setLevel2Gpu(Level2GpuSetting::automatic));
  turn();
  EXPECT_FALSE(section->gpu()->warned());
  // The host goes while the brightness, the settings and the console that it and its section refer
  // to are still there.
  delete host;
  QCoro::waitFor(w.settings.setThemeChoice(OvThemeChoice::dark));
  console.dispose();
}

// ---- Data and sources

TEST(DataSection, LooksTheSameSignedInAndOutAndListsTheLicences) {
  QImage shots[2];
  for (bool signedIn : {false, true}) {
    ScreenWorld s({}, signedIn);
    s.console.open(OvSettingsSection::data);
    turn();
    auto* data = bodyOf<DataSection>(*s.screen);
    ASSERT_TRUE(data);
    // Grabs only the section and not the window, whose list shows whether the account is signed in
    // and would differ. The bool is the index: 0 is signed out and 1 signed in.
    shots[signedIn] = data->grab().toImage();
  }
  EXPECT_EQ(shots[0], shots[1]);

  // The registry is shared by the whole process, so it is emptied before use and again afterwards;
  // entries left by another test would otherwise join the lists checked here.
  OvLicenseRegistry::reset();
  OvLicenseRegistry::addLicense(bundledLicenses);
  OvLicenseRegistry::addLicense(libraryLicenses);
  ScreenWorld s;
  s.console.open(OvSettingsSection::data);
  turn();
  auto* data = bodyOf<DataSection>(*s.screen);
  QTest::mouseClick(data->licencesRow(), Qt::LeftButton);
  turn();
  auto* page = qobject_cast<OvLicensesPage*>(s.nav->top() ? s.nav->top()->content() : nullptr);
  ASSERT_TRUE(page);
  const QStringList packages = page->packages();
  for (const char* p : {"Newsreader", "IBM Plex Sans", "Phosphor Icons", "Qt", "QCoro",
                        "libserialport", "Eclipse Paho MQTT C"})
    EXPECT_TRUE(packages.contains(QString::fromUtf8(p))) << p;
  s.shot("settings-licences-1280.png");
  page->open("Qt");
  turn();
  // Opening a package puts another page on the navigator, so the top route is asked for again.
  auto* text = qobject_cast<OvLicenseTextPage*>(s.nav->top()->content());
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->text().contains("LGPL")) << text->text().left(200).toStdString();
  OvLicenseRegistry::reset();

  // A licence whose asset is missing reads as an empty text.
  OvLicenseRegistry::addLicense([](const auto& sink) { sink({{"Gone"}, QString()}); });
  const auto byPackage = ovLicensesByPackage(OvLicenseRegistry::collect());
  ASSERT_EQ(byPackage.size(), 1);
  // The package stays in the list with one text that is empty, and is not dropped. QString counts
  // a null and an empty string as equal, so either passes.
  EXPECT_EQ(byPackage[0].second, QStringList{QString()});
  OvLicenseRegistry::reset();
}
