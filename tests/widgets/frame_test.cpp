// The UI frame: routes awaited on the navigator, the back request, snack bars, the
// shown guard, after-frame calls and the 900-pixel switch of the scaffold.

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "core/http.h"
#include "fixture_server.h"
#include "state/radar_console.h"
#include "support/placeholder_screen.h"
#include "support/fake_clock.h"
#include "support/log_capture.h"
#include "theme/colors.h"
#include "theme/text_scale.h"
#include "theme/theme.h"
#include "widgets/drawer.h"
#include "widgets/nav_scaffold.h"
#include "widgets/navigator.h"
#include "widgets/rail.h"
#include "widgets/screen.h"
#include "widgets/snack_bar.h"

using namespace std::chrono_literals;

namespace {

// A screen that counts the back requests it was asked about.
class CountingScreen : public OvScreen {
 public:
  // `takes` is the fixed answer handleBack() gives. Frame passes false by default, so the screen
  // then reports the request as not handled.
  explicit CountingScreen(bool takes) : _takes(takes) {}
  bool handleBack() override {
    ++asked;
    return _takes;
  }
  // Tests read this to tell who was asked: it must stay 0 while a route above the screen takes the
  // back request.
  int asked = 0;

 private:
  bool _takes;
};

// A dialog body: a title and two buttons, `width` wide and `height` high.
QWidget* body(int width = 320, int height = 160, const QString& title = "Delete this place?") {
  auto* w = new QWidget;
  w->setObjectName("body");
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(24, 24, 24, 16);
  auto* t = new QLabel(title, w);
  // Plain text keeps a title holding markup from being drawn as rich text.
  t->setTextFormat(Qt::PlainText);
  t->setWordWrap(true);
  col->addWidget(t);
  // The stretch takes up the spare height, so the buttons sit at the foot however high the body
  // is.
  col->addStretch(1);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* no = new QPushButton("Keep", w);
  no->setObjectName("keep");
  auto* yes = new QPushButton("Remove", w);
  yes->setObjectName("remove");
  row->addWidget(no);
  row->addWidget(yes);
  col->addLayout(row);
  // The minimum is what forces scrolling: a body 2000 high in a window of 620 may not be squeezed
  // to fit, so the route's scroll area has to take the excess.
  w->setMinimumSize(width, height);
  w->resize(width, height);
  return w;
}

// The window, its navigator and a counting screen with one focusable button, shown and active. The
// navigator is a child of `window` and dies with it, so destroying a Frame also tests what happens
// to routes still open.
struct Frame {
  explicit Frame(QSize size = {1280, 860}, bool takesBack = false)
      : screen(new CountingScreen(takesBack)) {
    auto* col = new QVBoxLayout(screen);
    col->setContentsMargins(0, 0, 0, 0);
    under = new QPushButton("Under", screen);
    under->setFocusPolicy(Qt::StrongFocus);
    col->addWidget(under);
    nav = new OvNavigator(screen, clock, &window);
    window.resize(size);
    // The window has no layout, so resizing it does not resize the navigator; both are set by
    // hand.
    nav->resize(size);
    window.show();
    // Qt reports no focus widget while no window of the application is active, and the hasFocus()
    // checks and backBy() rely on one.
    QApplication::setActiveWindow(&window);
  }
  // Lets queued completions run.
  static void turn() {
    // Several passes, since work done in one may post more for the next. No time is waited for:
    // timed things need the fake clock or QTest::qWaitFor.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  // Declared before `window` so that it is destroyed after it: the navigator holds on to this
  // clock and goes with the window.
  OvFakeClock clock;
  QWidget window;
  CountingScreen* screen;
  QPushButton* under;
  OvNavigator* nav;
};

template <class R>
struct Awaited {
  // The inner optional is the route's own answer. After pop(7) this holds a present 7; after
  // Escape it is present but holds nullopt; while the route is open it is empty.
  std::optional<std::optional<R>> result;  // outer: completed at all
};

// Awaits `task` in the background; the record outlives a test that ends before it completes.
template <class R>
std::shared_ptr<Awaited<R>> await(QCoro::Task<std::optional<R>> task) {
  auto out = std::make_shared<Awaited<R>>();
  // The lambda captures nothing on purpose. Parameters are moved into the coroutine's frame and
  // live across the suspension, while captures would die with the temporary lambda at the end of
  // this statement.
  [](std::shared_ptr<Awaited<R>> a, QCoro::Task<std::optional<R>> t) -> QCoro::Task<void> {
    a->result = co_await std::move(t);
  }(out, std::move(task));
  // The coroutine has already run up to its first real wait, so a task that finishes at once has
  // its result set before the caller sees the record.
  return out;
}

// Sends one back request: 0 is Escape, 1 the mouse's back button, anything else Alt+Left. Tests
// loop over {0, 1, 2} so that each way must behave alike.
void backBy(QWidget* window, int how) {
  // Keys go to the widget with the focus, as real ones would, and to the window only when nothing
  // has it.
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

QString shotPath(const QString& name) {
  const QString dir = QStringLiteral(ORVANTA_BINARY_DIR) + "/screenshots";
  // Saving an image does not create its folder. mkpath makes missing parents too and succeeds when
  // the folder is already there.
  QDir().mkpath(dir);
  return dir + "/" + name;
}

}  // namespace

TEST(Navigator, PageCompletesWithItsValueOrNone) {
  for (int how : {0, 1, 2}) {
    // Held by pointer so that the third round can destroy the whole window in the middle of the
    // test.
    auto f = std::make_unique<Frame>();
    auto page = await(ovPushPage<int>(f->screen, body()));
    ASSERT_EQ(f->nav->routes().size(), 1);
    OvRoute* route = f->nav->top();
    EXPECT_EQ(route->kind(), OvRouteKind::page);
    EXPECT_EQ(route->geometry(), f->nav->rect()) << "the whole window, rail included";
    if (how == 0) f->nav->pop(7);
    if (how == 1) QTest::keyClick(&f->window, Qt::Key_Escape);
    if (how == 2) f.reset();  // the navigator goes with its window
    EXPECT_FALSE(page->result) << "completes on the next turn, never inside the close";
    // turn() is static, so it can still run here after the Frame is gone.
    Frame::turn();
    ASSERT_TRUE(page->result) << how;
    EXPECT_EQ(*page->result, how == 0 ? std::optional<int>(7) : std::nullopt) << how;
    if (f) {
      EXPECT_FALSE(f->nav->canPop());
    }
  }
}

TEST(Navigator, WithoutANavigatorCompletesWithNoneAtOnce) {
  OvLogCapture log;
  QWidget alone;
  auto shown = await(ovShowDialog<bool>(&alone, body()));
  // No turn() in between: without a navigator the task must finish inside the call itself.
  ASSERT_TRUE(shown->result);
  EXPECT_EQ(*shown->result, std::nullopt);
  EXPECT_EQ(log.matching("no navigator").size(), 1);
  EXPECT_EQ(OvSnackBarHost::of(&alone), nullptr);
}

TEST(Navigator, BackRequestGoesToTheTopRouteThenTheScreen) {
  for (int how : {0, 1, 2}) {
    Frame f;
    int asked = 0;
    auto* route = new OvRoute(OvRouteKind::page, body());
    route->setBackHandler([&] { ++asked; });  // a wizard that steps back instead
    auto page = await(f.nav->push(route));
    backBy(&f.window, how);
    // The second request shows that the handler stays in place after being used once.
    backBy(&f.window, how);
    EXPECT_EQ(asked, 2) << how;
    EXPECT_EQ(f.nav->top(), route) << "it refused: the route stays";
    EXPECT_EQ(f.screen->asked, 0);
    // close() is called on the route itself and does not consult the back handler, so it ends even
    // a route that refuses back requests.
    route->close();
    Frame::turn();
    // Nothing above the screen: it is asked, and the window stays whatever it says.
    backBy(&f.window, how);
    EXPECT_EQ(f.screen->asked, 1) << how;
    EXPECT_TRUE(f.window.isVisible());
  }
}

TEST(Navigator, BackClosesAnOpenDrawerFirst) {
  RadarConsole console;
  for (int how : {0, 1, 2}) {
    auto* screen = new OvPlaceholderScreen("Home", &console, 0);
    QWidget window;
    auto* nav = new OvNavigator(screen, &window);
    // 600 is below the 900-pixel switch, so the scaffold is narrow and has a drawer to open.
    window.resize(600, 620);
    nav->resize(window.size());
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_FALSE(screen->nav()->wide());
    screen->nav()->openDrawer();
    screen->nav()->drawer()->settle();
    ASSERT_TRUE(screen->nav()->drawer()->isOpen());
    backBy(&window, how);
    EXPECT_FALSE(screen->nav()->drawer()->isOpen()) << how;
    // Closing the drawer must not count as choosing an entry in it: the destination is unchanged.
    EXPECT_EQ(console.destination(), OvDestination::home);
    EXPECT_TRUE(window.isVisible());
    backBy(&window, how);  // nothing left to close: nothing happens
    EXPECT_TRUE(window.isVisible());
  }
}

TEST(Navigator, BarrierTapClosesOnlyWhenDismissible) {
  for (bool dismissible : {true, false}) {
    Frame f;
    OvDialogOptions options;
    options.dismissible = dismissible;
    options.barrier = QColor(10, 20, 30, 128);
    auto shown = await(ovShowDialog<int>(f.screen, body(), options));
    OvRoute* route = f.nav->top();
    route->settle();
    // A 320 by 160 body centred in 1280 by 860 leaves this corner far outside the panel, so the
    // tap lands on the barrier.
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
    Frame::turn();
    EXPECT_EQ(shown->result.has_value(), dismissible);
    if (dismissible) {
      EXPECT_EQ(*shown->result, std::nullopt);
    }
    EXPECT_EQ(f.nav->canPop(), !dismissible);
    // A tap inside the dialog never closes it.
    if (!dismissible) {
      // Tried only where the route is still open; after a tap that dismissed it, `route` must not
      // be used again.
      QTest::mouseClick(route, Qt::LeftButton, {}, route->panelGeometry().center());
      EXPECT_TRUE(f.nav->canPop());
    }
  }
}

TEST(Navigator, KeyboardStaysInTheTopDialog) {
  Frame f;
  f.under->setFocus();
  auto shown = await(ovShowDialog(f.screen, body()));
  OvRoute* route = f.nav->top();
  ASSERT_TRUE(route->hasFocus());
  // Three steps forward and four back are more than the body's two buttons, so the focus has to
  // wrap round in both directions without leaving the route.
  for (const auto key : {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Backtab,
                         Qt::Key_Backtab, Qt::Key_Backtab}) {
    QTest::keyClick(QApplication::focusWidget(), key);
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_TRUE(route->isAncestorOf(QApplication::focusWidget()))
        << QApplication::focusWidget()->objectName().toStdString();
  }
  f.nav->pop();
  // No turn() before this: the focus returns within pop(), unlike the awaited result, which comes
  // later.
  EXPECT_TRUE(f.under->hasFocus()) << "the keyboard returns where it was";
}

TEST(Navigator, SheetDraggedPastHalfCloses) {
  // The two shares lie either side of one half, well away from the limit itself.
  for (const auto& [share, closes] : {std::pair{0.4, false}, std::pair{0.6, true}}) {
    Frame f;
    auto sheet = await(ovShowSheet<int>(f.screen, body(600, 300)));
    OvRoute* route = f.nav->top();
    route->settle();
    const QRect panel = route->panelGeometry();
    EXPECT_EQ(panel.bottom(), f.nav->height() - 1) << "at the foot";
    EXPECT_LE(std::abs(panel.center().x() - f.nav->width() / 2), 1);
    const QPoint from(panel.center().x(), panel.top() + 6);
    // The drag is measured against the scroll area's height: for an area 300 high, 0.4 moves 120
    // px and 0.6 moves 180 px, either side of the 150 that is half.
    const QPoint to = from + QPoint(0, int(share * route->findChild<QScrollArea*>()->height()));
    QTest::mousePress(route, Qt::LeftButton, {}, from);
    QTest::mouseMove(route, to);
    // A move event has no button of its own, so the held left button is given in the buttons()
    // state, which is how a drag is told from a plain hover.
    QMouseEvent move(QEvent::MouseMove, to, route->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     {});
    QApplication::sendEvent(route, &move);
    QTest::mouseRelease(route, Qt::LeftButton, {}, to);
    Frame::turn();
    EXPECT_EQ(sheet->result.has_value(), closes) << share;
    if (!closes) {
      EXPECT_EQ(route->panelGeometry(), panel) << "snaps back";
    }
  }
}

TEST(Navigator, SheetIsAtMostNineSixteenthsHighUnlessAllowed) {
  for (bool full : {false, true}) {
    Frame f({420, 620});
    OvSheetOptions options;
    options.fullHeight = full;
    auto sheet = await(ovShowSheet(f.screen, body(300, 2000), options));
    f.nav->top()->settle();
    const QRect panel = f.nav->top()->panelGeometry();
    // Whole-number division: 620 * 9 / 16 is 5580 / 16, cut from 348.75 to 348.
    EXPECT_EQ(panel.height(), full ? 620 : 620 * 9 / 16);
    EXPECT_EQ(panel.width(), 420);
  }
}

TEST(Navigator, TallDialogScrollsAndSizesNeverGoNegative) {
  Frame f({420, 620});
  auto shown = await(ovShowDialog(f.screen, body(600, 2000)));
  OvRoute* route = f.nav->top();
  route->settle();
  const QRect panel = route->panelGeometry();
  // A margin of 24 px remains on each side: 420 - 48 = 372 wide and 620 - 48 = 572 high, although
  // the body asks for 600 by 2000.
  EXPECT_EQ(panel, QRect(24, 24, 372, 572));
  auto* frame = route->findChild<QScrollArea*>();
  EXPECT_TRUE(frame->verticalScrollBar()->isVisible());
  EXPECT_GT(frame->verticalScrollBar()->maximum(), 0);
  // Smaller than the margins alone: 10 - 48 would give -38, so the sizes have to be held at zero
  // or more.
  f.nav->resize(10, 10);
  EXPECT_GE(route->panelGeometry().width(), 0);
  EXPECT_GE(route->panelGeometry().height(), 0);
  f.nav->resize(1280, 860);
  EXPECT_EQ(route->panelGeometry().center(), QRect(0, 0, 1280, 860).center())
      << "re-placed on resize";
}

TEST(SnackBar, TimesQueueAndClose) {
  Frame f;
  OvSnackBarHost* host = OvSnackBarHost::of(f.screen);
  ASSERT_TRUE(host);
  // An empty string stands for no bar showing, so the checks need no null test of their own.
  const auto text = [&] { return host->current() ? host->current()->text() : QString(); };

  host->show({"Saved"});
  EXPECT_EQ(text(), "Saved");
  f.clock.advance(3900ms);
  EXPECT_EQ(text(), "Saved");
  // 3900 ms and 100 ms add up to exactly 4 s on the fake clock, so the limit is tested to the
  // millisecond without waiting.
  f.clock.advance(100ms);
  EXPECT_EQ(text(), QString()) << "gone at 4 s";

  host->show({"Longer", 6s});
  f.clock.advance(5900ms);
  EXPECT_EQ(text(), "Longer");
  f.clock.advance(100ms);
  EXPECT_EQ(text(), QString());

  OvSnackBar sticky{"Sticky"};
  sticky.sticky = true;
  host->show(sticky);
  host->show({"Second"});
  f.clock.advance(60s);
  EXPECT_EQ(text(), "Sticky");
  // queued() counts only the bars waiting, not the one on show.
  EXPECT_EQ(host->queued(), 1) << "a second waits";
  QTest::mouseClick(host->current()->closeButton(), Qt::LeftButton);
  EXPECT_EQ(text(), "Second");
  host->show({"Third"});
  host->hideCurrent();
  EXPECT_EQ(text(), "Third") << "the next shows at once";
  int pressed = 0;
  // Empties the host first; otherwise "Removed" would wait behind "Third" and current() would be
  // the wrong bar.
  host->clear();
  host->show({"Removed", 4s, OvSnackBarAction{"Undo", [&] { ++pressed; }}});
  host->show({"After"});
  QTest::mouseClick(host->current()->action(), Qt::LeftButton);
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(text(), "After") << "the action dismisses";
  host->clear();
  EXPECT_EQ(text(), QString());
  EXPECT_EQ(host->queued(), 0);
}

TEST(SnackBar, TextIsPlainAndCutWithItsWholeInTheTooltip) {
  Frame f({420, 620});
  QPointer<OvSnackBarHost> host = OvSnackBarHost::of(f.screen);
  host->show({"<b>x</b>"});
  QLabel* label = host->current()->label();
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text(), "<b>x</b>");
  // Nothing was cut, so there is no tooltip repeating the text.
  EXPECT_EQ(label->toolTip(), QString());
  host->hideCurrent();
  // 33 characters twelve times make 396, far more than two lines hold in a window 420 px wide.
  const QString longText = QString("Storm report sent to the office. ").repeated(12);
  host->show({longText});
  // Fetched again, since the former pointer belonged to the bar just hidden.
  label = host->current()->label();
  EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
  EXPECT_EQ(label->toolTip(), longText);
  // Allows two lines of text, plus 40 px for the rest of the bar.
  EXPECT_LE(host->current()->height(), 2 * QFontMetrics(label->font()).lineSpacing() + 40);
}

TEST(SnackBar, HostTakenBeforeAPagePopsStillShows) {
  Frame f;
  auto* content = body();
  auto page = await(ovPushPage(f.screen, content));
  // Looked up through the page's content while the page is open. The QPointer would turn null if
  // the host were destroyed along with the page.
  QPointer<OvSnackBarHost> host = OvSnackBarHost::of(content);
  f.nav->pop();
  Frame::turn();
  ASSERT_TRUE(host);
  host->show({"Report queued"});
  ASSERT_TRUE(host->current());
  EXPECT_TRUE(host->current()->isVisible());
}

TEST(ShownGuard, LateAnswerAppliesOnlyWhileShown) {
  FixtureServer server;
  ASSERT_TRUE(server.listen());
  FixtureResponse late = FixtureResponse::json(R"({"name":"Ames"})");
  // The delay lets each round pop, hide or drop before the answer arrives.
  late.delay = 50ms;
  server.setResponse("/place", late);
  OvHttp http(server.baseUrl());

  // Applies the answer to `label` only while it is shown.
  struct Apply {
    static QCoro::Task<std::optional<bool>> run(OvHttp* http, QLabel* label) {
      // Made before the wait, while `label` surely exists; afterwards only the guard may be asked,
      // as the label can be gone.
      OvShownGuard shown(label);
      const OvHttpResponse answer = co_await http->get("/place");
      if (!shown) co_return false;
      label->setText(QString::fromUtf8(answer.body));
      co_return true;
    }
  };
  for (int how : {0, 1, 2}) {  // popped, window hidden, screen dropped
    Frame f;
    auto* label = new QLabel("waiting");
    auto page = await(ovPushPage(f.screen, label));
    // Dropping the screen is tested on a label that belongs to the screen, not to the page above
    // it.
    auto* inScreen = new QLabel("waiting", f.screen);
    QLabel* target = how == 2 ? inScreen : label;
    auto applied = await(Apply::run(&http, target));
    if (how == 0) f.nav->pop();
    if (how == 1) f.window.hide();
    if (how == 2) f.screen->drop();
    // The answer comes from a real local server, so this waits in real time, unlike the tests on
    // the fake clock.
    ASSERT_TRUE(QTest::qWaitFor([&] { return applied->result.has_value(); }));
    // Only the hidden window gives true: hiding does not end being shown in the guard's sense,
    // while a popped page or a dropped screen does.
    EXPECT_EQ(**applied->result, how == 1) << how;
    Frame::turn();
  }
}

TEST(AfterFrame, RunsLaterNeverOnceTheContextIsGoneAndMergesATurn) {
  int runs = 0;
  auto* context = new QObject;
  ovAfterFrame(context, [&] { ++runs; });
  EXPECT_EQ(runs, 0) << "not inside the event being handled";
  Frame::turn();
  EXPECT_EQ(runs, 1);
  ovAfterFrame(context, [&] { ++runs; });
  // Deleted while the call is still pending, so the next turn must leave the count at 1.
  delete context;
  Frame::turn();
  EXPECT_EQ(runs, 1);

  QObject owner;
  OvAfterFrameOnce once(&owner, [&] { ++runs; });
  for (int i = 0; i < 5; ++i) once.request();
  Frame::turn();
  EXPECT_EQ(runs, 2) << "one per turn";
  // A request after the merged run must arm it again, not be swallowed.
  once.request();
  Frame::turn();
  EXPECT_EQ(runs, 3);
}

TEST(NavScaffold, SwitchesAt900WithOneFactoryCallPerCrossing) {
  RadarConsole console;
  QList<bool> calls;
  QList<bool> crossings;
  auto* shared = new QLabel("map");
  OvNavScaffold scaffold(&console, std::nullopt, [&](bool wide) {
    calls << wide;
    auto* content = new QWidget;
    shared->setParent(content);  // one view shared by both layouts
    // Qt hides a widget when its parent changes, so the label has to be shown again after each
    // move.
    shared->show();
    return content;
  });
  QObject::connect(&scaffold, &OvNavScaffold::wideChanged, [&](bool w) { crossings << w; });
  scaffold.resize(900, 620);
  scaffold.show();
  const struct {
    int width;
    bool wide;
    int calls;
  } cases[] = {{900, true, 1}, {1280, true, 1}, {899, false, 2}, {420, false, 2}, {900, true, 3}};
  for (const auto& c : cases) {
    scaffold.resize(c.width, 620);
    Frame::turn();
    EXPECT_EQ(scaffold.wide(), c.wide) << c.width;
    EXPECT_EQ(scaffold.compact(), !c.wide) << c.width;
    EXPECT_EQ(scaffold.rail()->isVisible(), c.wide) << c.width;
    EXPECT_EQ(calls.size(), c.calls) << c.width;
    EXPECT_EQ(scaffold.content()->x(), c.wide ? scaffold.rail()->width() : 0) << c.width;
    EXPECT_EQ(scaffold.content()->y(), 0) << "no top bar unless asked";
    EXPECT_TRUE(shared->isVisible()) << "the shared view survives the crossing";
  }
  // Three layouts were built but only two crossings are heard: the first layout is no change of
  // width class.
  EXPECT_EQ(crossings, (QList<bool>{false, true}));
  scaffold.openDrawer();
  EXPECT_FALSE(scaffold.drawer()->isOpen()) << "wide: no drawer";
  scaffold.resize(600, 620);
  scaffold.openDrawer();
  EXPECT_TRUE(scaffold.drawer()->isOpen());
}

TEST(TextScale, OneFactorWithASaneDefault) {
  EXPECT_EQ(ovTextScale(), 1.0);
  ovSetTextScale(1.3);
  EXPECT_EQ(ovTextScale(), 1.3);
  // A negative factor falls back to 1.0, which also leaves the shared setting at its default for
  // later tests.
  ovSetTextScale(-2);
  EXPECT_EQ(ovTextScale(), 1.0);
}

// Screenshots for a person to look at, with the geometry that matters asserted.
TEST(FrameShots, DialogSheetSnackBarAndPageAtBothSizes) {
  const OvTheme theme = ovTheme(OvPalette::dark);
  RadarConsole console;
  for (const QSize size : {QSize(1280, 860), QSize(420, 620)}) {
    const QString tag = QString("%1x%2").arg(size.width()).arg(size.height());
    auto* screen = new OvPlaceholderScreen("Home", &console, 2);
    OvFakeClock clock;
    QWidget window;
    window.setPalette(theme.palette);  // the standard widgets as the app draws them
    window.setFont(theme.font);
    auto* nav = new OvNavigator(screen, clock, &window);
    window.resize(size);
    nav->resize(size);
    window.show();

    auto dialog = await(ovShowDialog(screen, body(360, 170, "Remove Ames, IA from your places?")));
    nav->top()->settle();
    const QRect panel = nav->top()->panelGeometry();
    // One pixel is allowed for rounding when the spare width or height is odd.
    EXPECT_LE(std::abs(panel.center().x() - size.width() / 2), 1) << tag.toStdString();
    EXPECT_LE(std::abs(panel.center().y() - size.height() / 2), 1) << tag.toStdString();
    window.grab().save(shotPath("frame-dialog-" + tag + ".png"));
    nav->pop();

    auto sheet = await(ovShowSheet(screen, body(360, 260, "Layers")));
    nav->top()->settle();
    window.grab().save(shotPath("frame-sheet-" + tag + ".png"));
    nav->pop();

    // The fake clock is not advanced here, so this 4 s bar is still up when the page is pushed
    // below.
    nav->snackBars()->show(
        {"Report sent. The office has it now.", 4s, OvSnackBarAction{"View", [] {}}});
    const QRect bar = nav->snackBars()->current()->geometry();
    EXPECT_EQ(bar.left(), 16);
    // QRect::right() is left + width - 1, hence the extra 1. In a window 420 wide the bar runs
    // from 16 to 403, leaving 16 px on both sides.
    EXPECT_EQ(size.width() - 1 - bar.right(), 16);
    EXPECT_EQ(size.height() - 1 - bar.bottom(), 16);
    window.grab().save(shotPath("frame-snackbar-" + tag + ".png"));

    auto* pageBody = body(300, 200, "Outbox");
    auto page = await(ovPushPage(screen, pageBody));
    nav->top()->settle();
    EXPECT_TRUE(nav->snackBars()->current()->geometry() == bar);
    window.grab().save(shotPath("frame-page-" + tag + ".png"));
    // The page covers the rail; the bar floats over it.
    EXPECT_EQ(window.childAt(QPoint(20, 200))->window(), &window);
    EXPECT_TRUE(nav->top()->isAncestorOf(window.childAt(QPoint(20, 200))) ||
                window.childAt(QPoint(20, 200)) == nav->top());
    nav->pop();
    Frame::turn();
  }
}
