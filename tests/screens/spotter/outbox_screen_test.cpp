// The outbox page over the real outbox of a real spotter session (loopback fake, INI file,
// fake clock): its texts, sections, Send now with each answer, delete and the refusal cards.
#include "screens/spotter/outbox_screen.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>

#include "screens/spotter/notice_host.h"
#include "screens/spotter/report_kit.h"
#include "support/local_zone.h"
#include "widgets/snack_bar.h"
#include "support/wizard_views.h"

using namespace std::chrono_literals;

namespace {

// Exercises the outbox page and the notices about unsent reports against a real queue, with a
// loopback server giving the answers and a fake clock deciding what is too old. The text tests
// call the page's wording functions directly. The page tests put drafts in the queue, press the
// buttons found by object name, and check the snack bar, the cards and the number of requests. The
// notice tests build on the same fixture and follow the dialogs one after another, into the outbox
// page and across a restart over the same stored data.
const QString kReports = QStringLiteral("/spotter/reports");

// The answer to an accepted report; with it the queue lets the report go.
FixtureResponse filed() { return FixtureResponse::json(R"({"ref":"r1"})", 201); }

TEST(OutboxTexts, WhenCountsCalendarDays) {
  // Fixes the zone because two of the rows depend on its change to summer time on 9 March 2025.
  OvScopedZone zone("America/Chicago");
  const auto at = [](int y, int m, int d, int h, int min) {
    return ovFromDateTime(QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime));
  };
  struct Case {
    OvInstant time, now;
    bool use24h;
    QString text;
  };
  // Days are counted by the calendar, not by hours passed. From 14:05 to 00:30 is under half a
  // day, yet it is "yesterday". From 01:00 on 9 March to 00:30 on 10 March only 23.5 hours pass,
  // and that day itself has 23, so dividing by 24 hours would wrongly give the same day. A time on
  // a later day gets its date.
  const Case cases[] = {
      {at(2025, 3, 5, 14, 5), at(2025, 3, 5, 23, 0), true, "14:05"},
      {at(2025, 3, 5, 14, 5), at(2025, 3, 5, 23, 0), false, "2:05 PM"},
      {at(2025, 3, 4, 14, 5), at(2025, 3, 5, 0, 30), true, "yesterday 14:05"},
      {at(2025, 3, 7, 14, 5), at(2025, 3, 9, 9, 0), true, "3/7 14:05"},
      {at(2025, 3, 9, 14, 5), at(2025, 3, 7, 9, 0), true, "3/9 14:05"},  // a later day
      // The day after spring-forward: midnight to midnight is 23 hours.
      {at(2025, 3, 8, 14, 5), at(2025, 3, 9, 23, 30), true, "yesterday 14:05"},
      {at(2025, 3, 9, 1, 0), at(2025, 3, 10, 0, 30), true, "yesterday 01:00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SpotterOutboxScreen::_when(c.time, c.now, c.use24h), c.text) << c.text.toStdString();
}

TEST(OutboxTexts, AttemptsAndStatus) {
  const OvInstant now = ovFromDateTime(QDateTime(QDate(2025, 3, 5), QTime(14, 0), Qt::LocalTime));
  OvOutboxDelivery none;
  EXPECT_EQ(SpotterOutboxScreen::_attemptsText(none), "Not tried yet.");
  EXPECT_EQ(ovOutboxStatus(none, now, true).text, "It will send itself when you are back online.");
  OvOutboxDelivery once = none.failed(OvSendFailure::offline, now);
  EXPECT_EQ(SpotterOutboxScreen::_attemptsText(once), "Tried once. No signal on the last try.");
  // failed() returns a new record with one more attempt, so calls can be chained. One offline try
  // and two signed-out ones make three, and only the last reason is told.
  OvOutboxDelivery out =
      once.failed(OvSendFailure::signedOut, now).failed(OvSendFailure::signedOut, now);
  EXPECT_EQ(SpotterOutboxScreen::_attemptsText(out),
            "Tried 3 times. Your sign-in had run out on the last try.");
  EXPECT_EQ(ovOutboxStatus(out, now, true).text, "It will go once you sign in.");

  OvOutboxDelivery server;
  // Fills the record by hand so that the retry time is known: 14:00 plus 5 minutes gives the 14:05
  // expected below.
  server.attempts = 5;
  server.serverErrors = 5;
  server.lastFailure = OvSendFailure::serverError;
  server.nextTryAt = now + 5min;
  EXPECT_EQ(SpotterOutboxScreen::_attemptsText(server),
            "Tried 5 times. The server had a problem on the last try.");
  EXPECT_EQ(ovOutboxStatus(server, now, true).text, "Trying again at 14:05.");
  EXPECT_FALSE(ovOutboxStatus(server, now, true).flagged);
  // A retry time already past falls back to the last failure's sentence.
  EXPECT_EQ(ovOutboxStatus(server, now + 6min, true).text, "Trying again shortly.");
  // Six errors in a row is where automatic sending stops. nextTryAt is still set here, so the stop
  // has to win over the retry time.
  server.serverErrors = 6;
  const OvOutboxStatusLine stopped = ovOutboxStatus(server, now, true);
  EXPECT_EQ(stopped.text,
            "Stopped trying after 6 server errors in a row. Send it now, or delete it.");
  EXPECT_TRUE(stopped.flagged);
}

class OutboxScreenTest : public WizardViewTest {
 protected:
  // Holds the clock at 14:00 on 10 May 2024 with 24-hour times; the fixed times in the expected
  // texts all rest on this.
  void SetUp() override {
    WizardViewTest::SetUp();
    clock.setNow(ovLocalTime(QDate(2024, 5, 10), 14, 0));
    OvSettings::resetMirrors();
    use24HourClock();
  }

  // Asks the session on each call, because a test may replace the session; do not keep the
  // reference across that.
  OvSpotterQueue& queue() { return session->queue(); }

  // With the clock at 14:00 the report was seen at 13:40 and saved at 13:45. The key also names
  // the report's card on the page. The blanks around the remarks are there to show that copying
  // trims them.
  OvSpotterDraft draft(const QString& key, OvEventType type = OvEventType::hail) {
    OvSpotterDraft d;
    d.eventType = type;
    d.occurredAt = clock.now() - 20min;
    d.queuedAt = clock.now() - 15min;
    d.submissionKey = key;
    d.remarks = QStringLiteral("  Quarter hail, covering the road.  ");
    return d;
  }

  SpotterOutboxScreen* open(int width = 1280, int height = 720) {
    auto* screen = host(new SpotterOutboxScreen(nullptr, clock), width, height);
    settle();
    return screen;
  }

  // Searches the window anew each time, as cards come and go with the queue, and gives null when
  // there is no such widget.
  template <class W = QWidget>
  W* find(const QString& name) const {
    return window->findChild<W*>(name);
  }
  // Returns a marker text for a missing card or label, so that a comparison fails with a readable
  // message instead of a null pointer.
  QString textOf(const QString& card, const QString& label) const {
    QWidget* c = find(card);
    if (!c) return QStringLiteral("(no card)");

    auto* l = c->findChild<QLabel*>(label);
    return l ? l->text() : QStringLiteral("(no label)");
  }
  // Null means either no card or no button on it, so check the card first before expecting a
  // button to be absent.
  QPushButton* button(const QString& card, const QString& name) const {
    QWidget* c = find(card);
    return c ? c->findChild<QPushButton*>(name) : nullptr;
  }
  QString snack() const {
    OvSnackBarView* v = navigator->snackBars()->current();
    return v ? v->text() : QString();
  }
  // Counts what actually reached the server, which tells a report held back on the device from one
  // that was sent and turned down.
  int posts() const { return int(server.requestsTo("POST", kReports).size()); }
  // Keeps events running for up to 4 seconds while it waits, so the server's answer can arrive. A
  // miss is reported with the text then shown, and the test goes on.
  void waitSnack(const QString& text) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return snack() == text; }, 4000)) << snack().toStdString();
  }
  // Clears the bar so that a later wait cannot match an old text.
  void dropSnack() { navigator->snackBars()->clear(); }
};

TEST_F(OutboxScreenTest, EmptyAndRefusalsOnly) {
  // Opened before anything is queued, so the page has to follow the queue while it is shown.
  open();
  ASSERT_TRUE(find("outbox-empty"));
  EXPECT_EQ(find<QLabel>("empty")->text(), "Nothing waiting. Every report you filed has gone.");
  grab("outbox-empty");

  // A report waiting over a day is refused as expired when sent.
  OvSpotterDraft old = draft("old");
  old.queuedAt = clock.now() - 25h;
  // A request would come back as a server error. The refusal and the count of 0 below show that
  // the age is checked before anything is sent.
  server.setResponse("POST", kReports, FixtureResponse::json("", 503));
  ovRunTask(queue().add(old, OvSendFailure::offline));
  settle();
  ASSERT_TRUE(find("outbox-queued-old"));
  QTest::mouseClick(button("outbox-queued-old", "send"), Qt::LeftButton);
  waitSnack("It was not sent. The reason is under Not sent.");
  EXPECT_EQ(posts(), 0);
  settle();
  EXPECT_FALSE(find("outbox-queued-old"));
  ASSERT_TRUE(find("outbox-refused-old"));
  EXPECT_FALSE(find("note"));
  EXPECT_FALSE(find("waiting-heading"));
  EXPECT_EQ(find<QLabel>("refused-heading")->text(), "NOT SENT");
  // Nothing above the heading: no note and no gap.
  EXPECT_LT(find("refused-heading")->y(), 12);
  EXPECT_EQ(textOf("outbox-refused-old", "refused"), "Refused 14:00. Nothing was published.");

  // Copy the notes: the trimmed remarks.
  dropSnack();
  // The remarks were stored with blanks around them; only the trimmed text may reach the
  // clipboard.
  QTest::mouseClick(button("outbox-refused-old", "copy"), Qt::LeftButton);
  waitSnack("Notes copied.");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Quarter hail, covering the road.");
  grab("outbox-refused");

  QTest::mouseClick(button("outbox-refused-old", "dismiss"), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return find("outbox-empty") != nullptr; }, 2000));
  EXPECT_TRUE(queue().refusals().empty());
}

TEST_F(OutboxScreenTest, BlankNotesOfferNoCopy) {
  OvSpotterDraft d = draft("blank");
  d.remarks = QStringLiteral("   ");
  d.queuedAt = clock.now() - 25h;
  // The report is refused before the page opens, so its card has to come from what the queue
  // already holds.
  ovRunTask(queue().add(d, OvSendFailure::offline));
  ovRunTask(queue().sendNow("blank"));
  open();
  ASSERT_TRUE(find("outbox-refused-blank"));
  EXPECT_FALSE(button("outbox-refused-blank", "copy"));
  EXPECT_TRUE(button("outbox-refused-blank", "dismiss"));
}

TEST_F(OutboxScreenTest, ServerErrorsThenSent) {
  server.setResponse("POST", kReports, FixtureResponse::json("", 503));
  // Being added with a failure counts as the first try. The three sends that follow make four
  // tries but only three requests, which is why the count below is 4 after the fifth try.
  ovRunTask(queue().add(draft("a"), OvSendFailure::serverError));
  for (int i = 0; i < 3; ++i) ovRunTask(queue().sendNow("a"));
  OvSpotterDraft photo = draft("b", OvEventType::tornado);
  photo.photoPath = dir.filePath("b.jpg");
  ovRunTask(queue().add(photo, OvSendFailure::offline));
  SpotterOutboxScreen* screen = open();
  ASSERT_TRUE(find("outbox-queued-a"));
  EXPECT_EQ(find<QLabel>("waiting-heading")->text(), "WAITING TO SEND (2)");
  EXPECT_EQ(textOf("outbox-queued-a", "seen"), "Seen 13:40 · saved 13:45");
  EXPECT_EQ(textOf("outbox-queued-a", "attempts"),
            "Tried 4 times. The server had a problem on the last try.");

  // The fifth server error, pressed twice: one request.
  QTest::mouseClick(button("outbox-queued-a", "send"), Qt::LeftButton);
  // Looked at before events run again, so the request is still under way. The button is searched
  // for anew, as the card may have been rebuilt.
  ASSERT_TRUE(button("outbox-queued-a", "send"));
  EXPECT_EQ(button("outbox-queued-a", "send")->text(), "Sending…");
  EXPECT_FALSE(button("outbox-queued-a", "delete")->isEnabled());
  ovRunTask(screen->_sendNow("a"));  // already sending: returns at once
  waitSnack("The server could not take it just now. It stays saved and will be sent again.");
  EXPECT_EQ(posts(), 4);
  const OvOutboxDelivery rec = queue().deliveryOf("a");
  ASSERT_TRUE(rec.nextTryAt);
  settle();
  EXPECT_EQ(
      textOf("outbox-queued-a", "status"),
      "Trying again at " + SpotterOutboxScreen::_when(*rec.nextTryAt, clock.now(), true) + ".");
  // The fake clock has not moved from 14:00, so after the fifth error the next try is an hour
  // away.
  EXPECT_EQ(textOf("outbox-queued-a", "status"), "Trying again at 15:00.");
  dropSnack();
  grab("outbox-1280x720");

  // The sixth: stopped, amber.
  QTest::mouseClick(button("outbox-queued-a", "send"), Qt::LeftButton);
  waitSnack(
      "The server could not take it again. It stays saved here; try again later or "
      "delete it.");
  settle();
  EXPECT_EQ(textOf("outbox-queued-a", "status"),
            "Stopped trying after 6 server errors in a row. Send it now, or delete it.");
  EXPECT_EQ(static_cast<ReportCard*>(find("outbox-queued-a"))->borderColor(),
            ovWithAlpha(OvColors::current().watchInk, 0.6));
  dropSnack();
  grab("outbox-stopped");

  // Only the automatic tries have stopped: pressing Send now still works, and a success removes
  // this card and leaves the other report alone.
  server.setResponse("POST", kReports, filed());
  QTest::mouseClick(button("outbox-queued-a", "send"), Qt::LeftButton);
  waitSnack("Sent.");
  settle();
  EXPECT_FALSE(find("outbox-queued-a"));
  EXPECT_TRUE(find("outbox-queued-b"));
}

// Filed offline and signed out while the outbox cannot be written (a folder where its file
// goes): the sentences and every waiting card say the reports are not kept on this device;
// the first write that holds keeps them all, and the usual texts come back.
TEST_F(OutboxScreenTest, ReportsTheDeviceCouldNotKeepSaySo) {
  // The short 300 ms limit makes the stalled server count as no signal quickly, so the test does
  // not have to wait long.
  session->api().http().setTimeouts({2s, 300ms, 2s});
  server.setResponse("POST", kReports, FixtureResponse::stalled());
  ASSERT_TRUE(QDir().mkpath(prefs.path()));
  const OvFileOutcome offline = ovRunTask(session->file(draft("a")));
  EXPECT_EQ(offline.message,
            "Your report could not be saved on this device. Keep Orvanta open until it sends.");
  ovRunTask(auth->signOut());
  const OvFileOutcome signedOut = ovRunTask(session->file(draft("b", OvEventType::tornado)));
  EXPECT_EQ(signedOut.message,
            "Your report could not be saved on this device. Keep Orvanta open and sign in to "
            "send it.");
  // Signs in again by storing a token and loading it, so that the next send is really tried
  // instead of stopping at the missing sign-in.
  ovRunTask(secure.write(OvAuth::kAccessTokenKey, QStringLiteral("tok")));
  ovRunTask(auth->load());

  open();
  // The first report was filed while signed in and the second while signed out; both exist only in
  // memory and must say so.
  for (const char* card : {"outbox-queued-a", "outbox-queued-b"})
    EXPECT_EQ(textOf(card, "not-kept"), "Not saved on this device.") << card;
  QTest::mouseClick(button("outbox-queued-a", "send"), Qt::LeftButton);
  waitSnack(
      "Still no signal. It could not be saved on this device. Keep Orvanta open until it sends.");
  grab("outbox-not-saved");
  dropSnack();

  // Frees the path for the file. The server still stalls, so the next send fails again, but its
  // new record can now be written.
  ASSERT_TRUE(QDir(prefs.path()).removeRecursively());
  QTest::mouseClick(button("outbox-queued-a", "send"), Qt::LeftButton);
  waitSnack("Still no signal. It stays saved and will send itself when you are back online.");
  settle();
  // Only "a" was sent again, but the write stores the whole outbox, so the note must go from both
  // cards.
  for (const char* card : {"outbox-queued-a", "outbox-queued-b"}) {
    ASSERT_TRUE(find(card)) << card;
    EXPECT_FALSE(find(card)->findChild<QLabel*>("not-kept")) << card;
  }
  // Reads through a separate prefs object on the same path, so the check rests on the file and not
  // on what the session holds in memory.
  const QString stored =
      OvIniPrefs(prefs.path()).getString(OvSpotterQueue::kOutboxKey).value_or(QString());
  EXPECT_TRUE(stored.contains("\"a\"") && stored.contains("\"b\"")) << stored.toStdString();
  const OvFileOutcome later = ovRunTask(session->file(draft("c")));
  EXPECT_EQ(later.message,
            "No signal. Your report is saved and will send itself when you are back online.");
}

TEST_F(OutboxScreenTest, SignedOutSendsNothing) {
  ovRunTask(queue().add(draft("a"), OvSendFailure::offline));
  ovRunTask(auth->signOut());
  open();
  QTest::mouseClick(button("outbox-queued-a", "send"), Qt::LeftButton);
  waitSnack("Sign in to send it. It stays saved.");
  // Without a sign-in the queue must not even contact the server, and the report stays where it
  // was.
  EXPECT_EQ(posts(), 0);
  EXPECT_TRUE(find("outbox-queued-a"));
}

TEST_F(OutboxScreenTest, DeleteAsksAndDeletesOnlyTheAppsPhoto) {
  const QString picked = dir.filePath("picked.jpg");
  const QString taken = dir.filePath("taken.jpg");
  // The files have to exist on disk, because the test tells the two cases apart by which one is
  // gone at the end.
  for (const QString& path : {picked, taken}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("jpeg");
  }
  OvSpotterDraft a = draft("a");
  a.photoPath = picked;
  OvSpotterDraft b = draft("b", OvEventType::funnelCloud);
  b.photoPath = taken;
  // Live capture marks a photo taken in the app, which goes with its report. The picked one
  // belongs to the user and must outlive it.
  b.photoLiveCapture = true;
  ovRunTask(queue().add(a, OvSendFailure::offline));
  ovRunTask(queue().add(b, OvSendFailure::offline));
  open();

  // Null when nothing is open or when the top route holds something else, so assert it before use.
  const auto dialog = [&] {
    OvRoute* top = navigator->top();
    return top ? qobject_cast<SpotterNoticeDialog*>(top->content()) : nullptr;
  };
  // Leaves out labels that have an object name and texts of one or two characters, so that only
  // the dialog's sentences remain. It needs an open dialog.
  const auto paragraphs = [&] {
    QStringList out;
    for (QLabel* l : dialog()->findChildren<QLabel*>())
      if (l->objectName().isEmpty() && l->text().size() > 2) out << l->text();
    return out;
  };
  QTest::mouseClick(button("outbox-queued-a", "delete"), Qt::LeftButton);
  settle();
  ASSERT_TRUE(dialog());
  EXPECT_EQ(dialog()->title(), "Delete this hail report?");
  EXPECT_EQ(paragraphs(),
            QStringList{"It has not been sent, and it never will be. This cannot be undone."});
  QTest::mouseClick(dialog()->actions()[0], Qt::LeftButton);  // Keep it
  settle();
  EXPECT_EQ(queue().waiting().size(), 2u);

  QTest::mouseClick(button("outbox-queued-a", "delete"), Qt::LeftButton);
  settle();
  // The second action confirms; the first one, used above, only closes the dialog and leaves both
  // reports waiting.
  QTest::mouseClick(dialog()->actions()[1], Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return queue().waiting().size() == 1; }, 2000));
  EXPECT_TRUE(QFile::exists(picked));

  QTest::mouseClick(button("outbox-queued-b", "delete"), Qt::LeftButton);
  settle();
  ASSERT_TRUE(dialog());
  EXPECT_EQ(dialog()->objectName(), "outbox-delete-dialog");
  // Lets the routes finish opening, so that the picture shows the dialog in its final state.
  for (auto* r : navigator->routes()) r->settle();
  EXPECT_TRUE(paragraphs().contains("The photo taken for it is deleted too."));
  grab("outbox-delete");
  QTest::mouseClick(dialog()->actions()[1], Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return queue().waiting().empty(); }, 2000));
  // Waited for separately, since the file may go a little later than the report leaves the queue.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(taken); }, 2000));
}

}  // namespace

namespace {

// Takes over the fixed clock, the drafts and the queue helpers, and adds ways to bring a report
// into a state that calls for a notice.
class NoticeHostTest : public OutboxScreenTest {
 protected:
  // A report kept waiting past a day, refused as expired at the next try.
  void expire(const QString& key, OvEventType type = OvEventType::hail) {
    // Sets the saving time back to 25 hours, past the one-day limit; the send then turns the
    // report into a refusal.
    OvSpotterDraft d = draft(key, type);
    d.queuedAt = clock.now() - 25h;
    ovRunTask(queue().add(d, OvSendFailure::offline));
    ovRunTask(queue().sendNow(key));
  }
  // The add counts as one server error and the five sends bring it to six, the number at which
  // automatic sending stops. The 503 answer stays set afterwards.
  void stick(const QString& key) {
    server.setResponse("POST", kReports, FixtureResponse::json("", 503));
    ovRunTask(queue().add(draft(key, OvEventType::wallCloud), OvSendFailure::serverError));
    for (int i = 0; i < 5; ++i) ovRunTask(queue().sendNow(key));
  }
  SpotterNoticeDialog* top() const {
    OvRoute* route = navigator->top();
    return route ? qobject_cast<SpotterNoticeDialog*>(route->content()) : nullptr;
  }
  // Goes by the label, so it does not depend on the order of the buttons. It needs a dialog on top
  // and gives null when no label matches.
  QPushButton* action(const QString& label) const {
    for (QPushButton* b : top()->actions())
      if (b->text() == label) return b;
    return nullptr;
  }
  // The next dialog of ours on top, after the host's check ran.
  SpotterNoticeDialog* next() {
    EXPECT_TRUE(QTest::qWaitFor([&] { return top() != nullptr; }, 2000));
    settle();
    // Finishes the opening of the route, so that clicks and pictures meet a dialog at rest.
    if (OvRoute* route = navigator->top()) route->settle();
    return top();
  }
};

TEST_F(NoticeHostTest, NoticesInTurnThenTheOutbox) {
  expire("r1");
  // Sets the refusals a minute apart and moves later drafts too: the stuck one is seen at 14:01
  // less 20 minutes, the 13:41 in its title.
  clock.advance(1min);
  expire("r2", OvEventType::tornado);
  stick("s1");
  // Built only after all three reports are in trouble, so the host must also find what happened
  // before it existed. The local name hides the fixture's function, hence this->host.
  auto* host = this->host(new SpotterNoticeHost(session.get(), new QWidget), 1280, 720);
  Q_UNUSED(host);

  SpotterNoticeDialog* d = next();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->objectName(), "outbox-refusal-dialog");
  EXPECT_EQ(d->title(), "Your hail report from 13:40 was not sent.");
  QStringList texts;
  for (QLabel* l : d->findChildren<QLabel*>()) texts << l->text();
  EXPECT_TRUE(texts.contains("It waited in the outbox and never went. Nothing was published."));
  EXPECT_TRUE(
      texts.contains("It could not be sent within a day, so it was dropped. A report that "
                     "old would not be taken."));
  ASSERT_TRUE(action("Copy the notes"));
  grab("notice-refusal");
  QTest::mouseClick(action("Copy the notes"), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Quarter hail, covering the road.");

  // Copying also counts as an answer: the first notice gives way to the tornado refusal without
  // another click.
  ASSERT_TRUE(QTest::qWaitFor([&] { return top() && top()->title().contains("tornado"); }, 2000));
  navigator->top()->close();  // a tap outside counts as seen too

  ASSERT_TRUE(
      QTest::qWaitFor([&] { return top() && top()->objectName() == "outbox-stuck-dialog"; }, 2000));
  d = next();
  EXPECT_EQ(d->title(), "Your wall cloud report from 13:41 has not gone");
  grab("notice-stuck");
  // The notice about the stuck report comes only after both refusals have been seen.
  EXPECT_TRUE(queue().unseenRefusals().empty());
  QTest::mouseClick(action("Open the outbox"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return navigator->top() && navigator->top()->kind() == OvRouteKind::page; }, 2000));
  EXPECT_TRUE(queue().unnoticedStuck().empty());
  settle();
  // Having been notified does not take a report off the page; the stuck and the refused one are
  // still listed.
  EXPECT_TRUE(window->findChild<QWidget*>("outbox-queued-s1"));
  EXPECT_TRUE(window->findChild<QWidget*>("outbox-refused-r1"));

  // A refusal due while the page is shown opens over it.
  expire("r3");
  ASSERT_TRUE(QTest::qWaitFor([&] { return top() != nullptr; }, 2000));
  navigator->top()->close();
  settle();
  ASSERT_TRUE(navigator->top());
  navigator->top()->close();  // the page
  settle();
  EXPECT_FALSE(navigator->top());

  // Restart over the same file: nothing repeats; a report that ran out of time while the app
  // was closed is shown after the start.
  OvSpotterDraft late = draft("late");
  // Still within the day when it is saved at 23 hours; the two hours added while nothing runs
  // bring it to 25.
  late.queuedAt = clock.now() - 23h;
  ovRunTask(queue().add(late, OvSendFailure::offline));
  // The window goes first, because its widgets still use the session that is disposed of next.
  window.reset();
  session->dispose();
  clock.advance(2h);
  // The new session gets the same prefs and clock, so it finds both the waiting report and the
  // record of what was already shown.
  OvSpotterSessionParts parts;
  parts.apiBase = server.baseUrl();
  parts.clock = &clock;
  parts.prefs = &prefs;
  session = std::make_unique<OvSpotterSession>(auth.get(), nullptr, false, std::move(parts));
  this->host(new SpotterNoticeHost(session.get(), new QWidget), 1280, 720);
  ovRunTask(queue().load());
  d = next();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->objectName(), "outbox-refusal-dialog");
  // The dialog is open but not yet answered, so "late" still counts as unseen. The three earlier
  // refusals are not in the list, so their seen marks outlived the restart.
  EXPECT_EQ(queue().unseenRefusals().size(), 1u);
  EXPECT_EQ(queue().unseenRefusals().front().draft.submissionKey, "late");
  QTest::mouseClick(action("OK"), Qt::LeftButton);
  settle();
  // There is no event to wait for when nothing should happen, so this gives a repeated notice time
  // to appear before the check.
  QTest::qWait(50);
  EXPECT_FALSE(top());
}

}  // namespace
