/*
 * Draws the reports still waiting to go and the ones the server refused, and runs the sends,
 * deletions and copies their buttons ask for. Nothing on the page is updated in place: rebuild()
 * reads the queue, drops the old body and makes new cards. A button starts a coroutine through
 * ovSpawn, the coroutine acts on the queue, and the queue's change signal leads back to rebuild().
 * The set of keys being sent belongs to the page and not to the cards, so a card made halfway
 * through a send still shows it. Queue, snack bar and page can go away during a wait, so they are
 * held weakly and checked again afterwards.
 */
#include "screens/spotter/outbox_screen.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/spawn.h"
#include "core/time_text.h"
#include "data/settings.h"
#include "screens/spotter/page_bar.h"
#include "screens/spotter/report_kit.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/shadow.h"
#include "theme/text_styles.h"
#include "theme/theme_host.h"
#include "widgets/focus_controls.h"
#include "widgets/navigator.h"
#include "widgets/scopes.h"
#include "widgets/snack_bar.h"

namespace {

QColor muted() { return OvColors::neutral400(); }
// Read from the current palette at each call, so cards made after a theme change get the new inks.
// A label already built keeps the colour it was given.
QColor watchInk() { return OvColors::current().watchInk; }
QColor warningInk() { return OvColors::current().warningInk; }

// Plain text keeps QLabel from reading markup into a title or a server's explanation. Word wrap
// makes the height depend on the width, which is why the notice dialog has to fit its paragraphs
// itself.
QLabel* textLabel(const QString& text, const OvTextStyle& style, QWidget* parent = nullptr) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  style.applyTo(l);
  return l;
}

// Aligned to the top so that the icon stays beside the first line when the title next to it wraps.
QLabel* glyphLabel(char32_t icon, const QColor& color, double size) {
  auto* l = new QLabel(Ph::glyph(icon));
  l->setFont(Ph::font(size));
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, color);
  l->setPalette(p);
  l->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  return l;
}

QString sectionText(const QString& text) { return text.toUpper(); }

// The two equal buttons of a card: an icon and a label in an outlined box, 44 pixels high.
class _CardButton : public OvFocusRinged<QPushButton> {
 public:
  // The label is stored as the QPushButton text, which paintEvent reads back, while the icon is
  // kept apart. An empty action is allowed: the click then does nothing.
  _CardButton(std::optional<char32_t> icon, const QString& label, QColor ink,
              std::function<void()> action)
      : OvFocusRinged<QPushButton>(label), _icon(icon), _ink(ink) {
    setMinimumHeight(44);
    setCursor(Qt::PointingHandCursor);
    setFont(OvText::control().withSize(14).font());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QObject::connect(this, &QPushButton::clicked, this, [action = std::move(action)] {
      if (action) action();
    });
  }

 protected:
  // Paints the whole button without calling the base class, so each state has to be drawn here:
  // grey ink when disabled, a tint under the mouse and a stronger one while pressed.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = isEnabled() ? _ink : OvColors::neutral500();
    // The half-pixel inset puts the edge on pixel centres, so a one-pixel outline comes out sharp
    // and is not cut at the widget's border.
    ovReportBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Qt::transparent,
                OvColors::neutral700(), 10);
    if (isEnabled() && (underMouse() || isDown()))
      ovReportHoverTint(p, QRectF(rect()), 10, isDown() ? 2 : 1);
    const QFontMetricsF fm(font());
    const QFont iconFont = Ph::font(16);
    const double gap = _icon ? 8 : 0, iconW = _icon ? 16 : 0;
    const double w = iconW + gap + fm.horizontalAdvance(text());
    // Centres icon, gap and label as one group. With a button 160 wide and a label of 60, w is 16
    // + 8 + 60 = 84, the icon starts at 38 and the label at 62. The lower bound of 8 means that a
    // label too long for the button loses its end and not its beginning.
    const double x = std::max(8.0, (width() - w) / 2);
    p.setPen(ink);
    if (_icon) {
      p.setFont(iconFont);
      p.drawText(QRectF(x, 0, iconW, height()), Qt::AlignCenter, Ph::glyph(*_icon));
    }
    p.setFont(font());
    p.drawText(QRectF(x + iconW + gap, 0, width() - x - iconW - gap, height()),
               Qt::AlignVCenter | Qt::AlignLeft, text());
  }
  // Same radius as the outline drawn in paintEvent; change the two together.
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 10}; }

 private:
  std::optional<char32_t> _icon;
  QColor _ink;
};

// A small outlined button of a refusal card.
QPushButton* smallButton(const QString& label, std::function<void()> action) {
  auto* b = new _CardButton(std::nullopt, label, OvColors::text(), std::move(action));
  // Replaces the expanding policy set by the constructor, so the buttons of a refusal card keep to
  // their labels and do not share out the row. A label 50 wide gives a button at least 90 wide, 20
  // on each side.
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  b->setMinimumWidth(QFontMetrics(b->font()).horizontalAdvance(label) + 40);
  return b;
}

// The tag of a report that carries a photo still to be uploaded.
QWidget* photoTag() {
  auto* tag = new QWidget;
  auto* row = new QHBoxLayout(tag);
  row->setContentsMargins(8, 2, 8, 2);
  row->setSpacing(4);
  row->addWidget(glyphLabel(0xE10E, muted(), 13));
  row->addWidget(textLabel(QStringLiteral("Photo waiting"), OvText::note().withSize(12)));
  tag->setStyleSheet(QStringLiteral("background: transparent;"));
  return tag;
}

// One waiting report. Every text is worked out here from the values passed in and there is no way
// to update it later, so a change shows only when the page makes a new card. `sending` locks the
// buttons, and `kept` false adds the warning that the report is not stored on the device.
class _QueuedCard : public ReportCard {
 public:
  _QueuedCard(const OvSpotterDraft& draft, const OvOutboxDelivery& delivery, bool sending,
              bool kept, OvInstant now, bool use24h, std::function<void()> sendNow,
              std::function<void()> remove)
      : ReportCard(nullptr) {
    setObjectName(QStringLiteral("outbox-queued-") + draft.submissionKey);
    // The same status feeds the icon, the status line, the border and the accessible name, so they
    // cannot disagree about whether the report has stopped.
    const OvOutboxStatusLine status = ovOutboxStatus(delivery, now, use24h);
    auto* col = new QVBoxLayout;
    col->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(status.flagged ? glyphLabel(0xE4E0, watchInk(), 18)
                                   : glyphLabel(0xE1AE, OvColors::accent(), 18));
    auto* type = textLabel(label(draft.eventType), OvText::rowTitle());
    type->setObjectName(QStringLiteral("type"));
    head->addWidget(type, 1);
    if (draft.photoPath) head->addWidget(photoTag());
    col->addLayout(head);
    QString seen =
        QStringLiteral("Seen ") + SpotterOutboxScreen::_when(draft.occurredAt, now, use24h);
    // The saving time is optional; without it the line ends after the time of the sighting.
    if (draft.queuedAt)
      seen +=
          QStringLiteral(" · saved ") + SpotterOutboxScreen::_when(*draft.queuedAt, now, use24h);
    auto* seenLine = textLabel(seen, OvText::note().withColor(muted()));
    seenLine->setObjectName(QStringLiteral("seen"));
    col->addWidget(seenLine);
    auto* attempts = textLabel(SpotterOutboxScreen::_attemptsText(delivery),
                               OvText::note().withColor(OvColors::text()));
    attempts->setObjectName(QStringLiteral("attempts"));
    col->addWidget(attempts);
    auto* statusLine =
        textLabel(status.text, OvText::note().withColor(status.flagged ? watchInk() : muted()));
    statusLine->setObjectName(QStringLiteral("status"));
    col->addWidget(statusLine);
    if (!kept) {
      auto* notKept = textLabel(QStringLiteral("Not saved on this device."),
                                OvText::note().withColor(watchInk()));
      notKept->setObjectName(QStringLiteral("not-kept"));
      col->addWidget(notKept);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* send =
        new _CardButton(0xE398, sending ? QStringLiteral("Sending…") : QStringLiteral("Send now"),
                        OvColors::text(), std::move(sendNow));
    send->setObjectName(QStringLiteral("send"));
    auto* del = new _CardButton(0xE4F6, QStringLiteral("Delete"), warningInk(), std::move(remove));
    del->setObjectName(QStringLiteral("delete"));
    // Both buttons are locked during a send, so the report cannot be deleted from this card while
    // it is on its way. A lock lasts until the page builds the card again.
    for (auto* b : {send, del}) {
      b->setEnabled(!sending);
      buttons->addWidget(b, 1);
    }
    col->addSpacing(4);
    col->addLayout(buttons);
    // The base class has already given the card its layout, so the content goes into it as one
    // inner widget; a second layout cannot be set on the card.
    auto* inner = new QWidget;
    inner->setLayout(col);
    layout()->addWidget(inner);
    setBorderColor(status.flagged ? std::optional(ovWithAlpha(watchInk(), 0.6)) : std::nullopt);
    // Spells out the status and the missing storage, which the card otherwise marks partly by icon
    // and colour that a screen reader does not convey.
    setAccessibleName(label(draft.eventType) + QStringLiteral(". ") + status.text +
                      (kept ? QString() : QStringLiteral(" Not saved on this device.")));
  }
};

// One refused report. The wording comes from the refusal itself, and copying and dismissing are
// left to the callbacks, so the card never touches the queue.
class _RefusalCard : public ReportCard {
 public:
  _RefusalCard(const OvOutboxRefusal& refusal, OvInstant now, bool use24h,
               std::function<void()> copy, std::function<void()> dismiss)
      : ReportCard(nullptr) {
    setObjectName(QStringLiteral("outbox-refused-") + refusal.draft.submissionKey);
    auto* col = new QVBoxLayout;
    col->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(glyphLabel(0xE4E4, warningInk(), 18));
    auto* headline = textLabel(refusal.headline(), OvText::rowTitle());
    headline->setObjectName(QStringLiteral("headline"));
    head->addWidget(headline, 1);
    col->addLayout(head);
    auto* explanation =
        textLabel(refusal.explanation(), OvText::note().withColor(OvColors::text()));
    explanation->setObjectName(QStringLiteral("explanation"));
    col->addWidget(explanation);
    auto* refused = textLabel(QStringLiteral("Refused ") +
                                  SpotterOutboxScreen::_when(refusal.refusedAt, now, use24h) +
                                  QStringLiteral(". Nothing was published."),
                              OvText::note().withColor(muted()));
    refused->setObjectName(QStringLiteral("refused"));
    col->addWidget(refused);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // Without remarks there is nothing to copy, so the button is left out and the `copy` callback
    // is dropped unused. Dismiss is there in either case.
    if (!refusal.sentRemarks().isEmpty()) {
      auto* b = smallButton(QStringLiteral("Copy the notes"), std::move(copy));
      b->setObjectName(QStringLiteral("copy"));
      buttons->addWidget(b);
    }
    auto* d = smallButton(QStringLiteral("Dismiss"), std::move(dismiss));
    d->setObjectName(QStringLiteral("dismiss"));
    buttons->addWidget(d);
    buttons->addStretch(1);
    col->addSpacing(4);
    col->addLayout(buttons);
    auto* inner = new QWidget;
    inner->setLayout(col);
    layout()->addWidget(inner);
    setAccessibleName(refusal.headline());
  }
};

}  // namespace

// Both times are turned into local time before their dates are compared. At 0:10, a report from
// 23:50 is only twenty minutes old, but its date is one day back, so it reads "yesterday".
QString SpotterOutboxScreen::_when(OvInstant time, OvInstant now, bool use24h) {
  const QDateTime local = ovToDateTime(time).toLocalTime();
  // Calendar days, not 24-hour steps: a day with a clock change is 23 or 25 hours long.
  const qint64 days = local.date().daysTo(ovToDateTime(now).toLocalTime().date());
  const QString clock = ovTimeOfDay(local.time(), use24h);
  if (days == 0) return clock;
  if (days == 1) return QStringLiteral("yesterday ") + clock;
  // Takes every other distance, times to come included: on the evening of 3/7 a next try just
  // after midnight has days == -1 and is shown with 3/8. The year is not shown.
  return QStringLiteral("%1/%2 %3").arg(local.date().month()).arg(local.date().day()).arg(clock);
}

// Builds the sentence about the last failure first and then puts the count in front of it. One
// attempt that ended in a server error gives "Tried once. The server had a problem on the last
// try."; a count of zero or less leaves the sentence alone.
QString SpotterOutboxScreen::_attemptsText(const OvOutboxDelivery& delivery) {
  QString sentence = QStringLiteral("Not tried yet.");
  if (delivery.lastFailure) {
    // There is no default branch, so the compiler can warn when OvSendFailure gains a value. A
    // value not handled here would leave the starting sentence in place.
    switch (*delivery.lastFailure) {
      case OvSendFailure::offline:
        sentence = QStringLiteral("No signal on the last try.");
        break;
      case OvSendFailure::serverError:
        sentence = QStringLiteral("The server had a problem on the last try.");
        break;
      case OvSendFailure::signedOut:
        sentence = QStringLiteral("Your sign-in had run out on the last try.");
        break;
    }
  }
  if (delivery.attempts <= 0) return sentence;
  const QString times = delivery.attempts == 1 ? QStringLiteral("once")
                                               : QStringLiteral("%1 times").arg(delivery.attempts);
  return QStringLiteral("Tried ") + times + QStringLiteral(". ") + sentence;
}

// The first matching rule wins, so the order matters. A report at the retry limit reads as stopped
// even if a next try is still noted for it, and this is the only case that sets the flag.
OvOutboxStatusLine ovOutboxStatus(const OvOutboxDelivery& delivery, OvInstant now, bool use24h) {
  if (delivery.serverErrors >= spotterServerRetryLimit)
    return {QStringLiteral("Stopped trying after %1 server errors in a row. Send it now, or "
                           "delete it.")
                .arg(delivery.serverErrors),
            true};
  // Strictly later than now: a next try that is due this moment or has passed is not announced
  // with a clock time but falls through to the lines chosen by the last failure.
  if (delivery.nextTryAt && *delivery.nextTryAt > now)
    return {QStringLiteral("Trying again at ") +
                SpotterOutboxScreen::_when(*delivery.nextTryAt, now, use24h) + QStringLiteral("."),
            false};
  // An empty lastFailure equals none of the values, so a report that was never tried passes both
  // comparisons and ends at the last line, together with the offline ones.
  if (delivery.lastFailure == OvSendFailure::signedOut)
    return {QStringLiteral("It will go once you sign in."), false};
  if (delivery.lastFailure == OvSendFailure::serverError)
    return {QStringLiteral("Trying again shortly."), false};
  return {QStringLiteral("It will send itself when you are back online."), false};
}

// --- the notice dialog frame ---

SpotterNoticeDialog::SpotterNoticeDialog(char32_t icon, QColor tint, const QString& title,
                                         QList<QWidget*> body, QList<QPushButton*> actions,
                                         const QString& key, QWidget* parent)
    : QWidget(parent), _tint(tint), _actions(actions) {
  setObjectName(key);
  setAccessibleName(title);
  // At most this wide: a narrow window's dialog frame gives less.
  setMaximumWidth(kWidth);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* content = new QWidget;
  auto* inner = new QVBoxLayout(content);
  inner->setContentsMargins(22, 20, 22, 16);
  inner->setSpacing(12);
  auto* head = new QHBoxLayout;
  head->setSpacing(10);
  head->addWidget(glyphLabel(icon, tint, 18));
  _title = textLabel(title, OvText::panelTitle().withSize(16));
  _title->setObjectName(QStringLiteral("title"));
  head->addWidget(_title, 1);
  inner->addLayout(head);
  // Labels are remembered so that _fit() can set their heights; other widgets must bring a usable
  // height of their own. Adding a widget to the layout also makes the dialog its owner.
  for (QWidget* w : body) {
    if (auto* l = qobject_cast<QLabel*>(w)) _paragraphs << l;
    inner->addWidget(w);
  }
  // Gives the paragraphs a first height before the frame has sized the dialog, so that sizeHint()
  // has something to go by. Later widths arrive through resizeEvent.
  _fit();
  // The navigator's dialog frame scrolls what is taller than the window.
  col->addWidget(content);
  auto* divider = new QWidget;
  divider->setObjectName(QStringLiteral("divider"));
  divider->setFixedHeight(1);
  divider->setAutoFillBackground(true);
  QPalette dp = divider->palette();
  dp.setColor(QPalette::Window, OvColors::neutral800());
  divider->setPalette(dp);
  col->addWidget(divider);
  auto* bar = new QWidget;
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(4);
  // The stretch in front pushes the actions to the right, in the order in which the caller listed
  // them.
  row->addStretch(1);
  for (QPushButton* b : actions) row->addWidget(b);
  col->addWidget(bar);
}

QString SpotterNoticeDialog::title() const { return _title->text(); }

// The width is fixed and only the height comes from the layout, which takes in the paragraph
// heights that _fit() has set.
QSize SpotterNoticeDialog::sizeHint() const { return {kWidth, QWidget::sizeHint().height()}; }

void SpotterNoticeDialog::_fit() {
  // Dialogs do not lay out height for width: the paragraphs get their height at the width
  // the frame gives.
  const int textWidth = std::max(0, std::min(width(), kWidth) - 44);
  for (QLabel* l : _paragraphs) l->setMinimumHeight(l->heightForWidth(textWidth));
}

void SpotterNoticeDialog::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Only a new width changes how the text wraps. Setting minimum heights can itself change the
  // dialog's height, and without this check that resize would start another fit.
  if (e->oldSize().width() != width()) _fit();
}

// The label is returned without a parent; it belongs to a dialog once it is passed in as part of
// the body.
QLabel* SpotterNoticeDialog::paragraph(const QString& text, bool secondary) {
  OvTextStyle s = OvText::note().withSize(14).withColor(secondary ? muted() : OvColors::text());
  s.height = 1.45;
  return textLabel(text, s);
}

// The button closes nothing by itself: whoever opens the dialog connects clicked. Its label is
// also its object name, so a new wording changes the name it is found by.
QPushButton* SpotterNoticeDialog::action(const QString& label, std::optional<QColor> color) {
  auto* b = new OvFocusPushButton(label);
  b->setFocusRingRadius(8);
  b->setObjectName(label);
  b->setFlat(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setFont(OvText::note().withSize(14).font());
  // The hover fill is written with its alpha, as #AARRGGBB; the plain name() used for the ink
  // would drop it and make a translucent fill solid.
  b->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent;"
                                  " color: %1; padding: 8px 12px; font-weight: 500; }"
                                  "QPushButton:hover { background: %2; border-radius: 8px; }")
                       .arg(color.value_or(muted()).name(),
                            OvColors::accentRow().name(QColor::HexArgb)));
  return b;
}

void SpotterNoticeDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // The shadows go first, so that the filled panel covers the part of them that falls inside its
  // outline.
  ovPaintShadows(p, r, 14, OvShadow::lg());
  p.setPen(QPen(ovWithAlpha(_tint, 0.6), 1));
  p.setBrush(OvColors::menuFill());
  p.drawRoundedRect(r, 14, 14);
}

bool SpotterNoticeDialog::event(QEvent* e) {
  // The frame reads its fill and shadow while painting, so a repaint is enough to bring them up to
  // date.
  if (e->type() == OvThemeEvent::type()) update();
  return QWidget::event(e);
}

// --- the page ---

SpotterOutboxScreen::SpotterOutboxScreen(OvSpotterQueue* queue, OvClock& clock, QWidget* parent)
    : QWidget(parent), _given(queue), _clock(clock), _refresh(this, [this] { rebuild(); }) {
  setObjectName(QStringLiteral("outbox"));
  setAutoFillBackground(true);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(new SpotterPageBar(QStringLiteral("Outbox")));
  // Runs before the page has been placed among other widgets, so without a given queue the scope
  // lookup may find none and the page starts out empty.
  _listen();
  rebuild();
  // By the next frame the page can have its place in the widget tree, where the spotter session
  // can be found, so the lookup and the build are repeated. Only then is load() started; it is not
  // waited for, and what it changes reaches the page through the queue's signal.
  ovAfterFrame(this, [this] {
    if (!OvShownGuard(this)) return;
    _listen();
    rebuild();
    if (OvSpotterQueue* q = _queue()) ovSpawn(this, q->load());
  });
}

// The given queue goes first. Its pointer is weak, so it is null both when none was passed and
// after that queue was destroyed; in both cases the session is asked. The result can be null, and
// each caller has to allow for that.
OvSpotterQueue* SpotterOutboxScreen::_queue() const {
  if (_given) return _given;
  OvSpotterSession* session = OvSpotterScope::maybeOf(this);
  return session ? &session->queue() : nullptr;
}

// Can be called again at no cost: the same queue returns early, so there is never a second
// connection. For a different queue the old connection is cut first, or the page would go on
// redrawing for a queue it no longer shows.
void SpotterOutboxScreen::_listen() {
  OvSpotterQueue* q = _queue();
  if (q == _listening) return;
  disconnect(_connection);
  _listening = q;
  // Goes through _refresh and not straight to rebuild(), so the cards are not replaced in the
  // middle of the queue call that sent the signal.
  if (q) _connection = connect(q, &OvNotifier::changed, this, [this] { _refresh.request(); });
}

bool SpotterOutboxScreen::event(QEvent* e) {
  // The cards fix their colours when they are made, so a theme change needs new cards and not just
  // a repaint.
  if (e->type() == OvThemeEvent::type()) rebuild();
  return QWidget::event(e);
}

// Replaces everything below the page bar, either with the empty notice or with a scrolling list.
// The scroll position belongs to the old body and goes with it.
void SpotterOutboxScreen::rebuild() {
  QPalette pal = palette();
  pal.setColor(QPalette::Window, OvColors::bg());
  setPalette(pal);
  if (_body) {
    // A button of the old body may be the one being pressed now: out of the page at once,
    // deleted on the next turn.
    _body->hide();
    _body->setParent(nullptr);
    _body->deleteLater();
    _body = nullptr;
  }
  OvSpotterQueue* q = _queue();
  // Held in local vectors, so the loops below do not depend on the queue's own storage. A null
  // queue gives two empty lists and so leads to the empty notice; past that point q is known to be
  // set.
  const std::vector<OvSpotterDraft> waiting = q ? q->waiting() : std::vector<OvSpotterDraft>{};
  const std::vector<OvOutboxRefusal> refusals = q ? q->refusals() : std::vector<OvOutboxRefusal>{};
  // Read once, so all cards of one build measure "yesterday" and "trying again at" against the
  // same moment.
  const OvInstant now = _clock.now();
  const bool use24h = OvSettings::displayClock24();

  if (waiting.empty() && refusals.empty()) {
    _body = new QWidget;
    _body->setObjectName(QStringLiteral("outbox-empty"));
    auto* col = new QVBoxLayout(_body);
    col->addStretch(1);
    auto* icon = glyphLabel(0xE184, OvColors::neutral500(), 40);
    icon->setAlignment(Qt::AlignCenter);
    col->addWidget(icon);
    auto* text = textLabel(QStringLiteral("Nothing waiting. Every report you filed has gone."),
                           OvText::body());
    text->setObjectName(QStringLiteral("empty"));
    text->setAlignment(Qt::AlignCenter);
    col->addWidget(text);
    col->addStretch(1);
    layout()->addWidget(_body);
    return;
  }

  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("outbox-list"));
  // Lets the content follow the width of the viewport. The cards wrap their text to fit, so the
  // horizontal bar can stay off.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* list = new QWidget;
  list->setObjectName(QStringLiteral("outbox-content"));
  list->setAutoFillBackground(false);
  auto* outer = new QHBoxLayout(list);
  outer->setContentsMargins(16, 8, 16, 24);
  // Cards at most 680 wide, centred on a wide window.
  auto* column = new QWidget;
  column->setMaximumWidth(680);
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(12);
  // The side spacers have no stretch, so the column grows first and they share what it cannot
  // take. In a viewport 1000 wide, 968 remain inside the margins; the column stops at 680 and each
  // side gets 144.
  outer->addStretch(0);
  outer->addWidget(column, 1);
  outer->addStretch(0);
  // A body that has been replaced lives on without a parent until the event loop deletes it, so
  // its buttons can outlast the page. Their callbacks therefore check this pointer first.
  QPointer<SpotterOutboxScreen> self(this);
  if (!waiting.empty()) {
    auto* note = textLabel(QStringLiteral("Saved on this phone and not sent yet. They send "
                                          "themselves; Send now tries one straight away."),
                           OvText::note().withColor(muted()));
    note->setObjectName(QStringLiteral("note"));
    col->addWidget(note);
    auto* heading =
        textLabel(sectionText(QStringLiteral("Waiting to send (%1)").arg(waiting.size())),
                  OvText::sectionLabel());
    heading->setObjectName(QStringLiteral("waiting-heading"));
    col->addWidget(heading);
    for (const OvSpotterDraft& d : waiting) {
      // Copied for the callbacks, because `d` refers to the local vector, which is gone by the
      // time a button is pressed. The delete callback takes a copy of the whole draft for the same
      // reason.
      const QString key = d.submissionKey;
      // _sending tells a fresh card whether its send is still running. outboxHeld() is about the
      // queue as a whole, so the storage warning appears on all waiting cards or on none.
      col->addWidget(new _QueuedCard(
          d, q->deliveryOf(key), _sending.contains(key), q->outboxHeld(), now, use24h,
          [self, key] {
            if (self) ovSpawn(self.data(), self->_sendNow(key));
          },
          [self, d] {
            if (self) ovSpawn(self.data(), self->_delete(d));
          }));
    }
  }
  if (!refusals.empty()) {
    if (!waiting.empty()) col->addSpacing(16);
    auto* heading = textLabel(sectionText(QStringLiteral("Not sent")), OvText::sectionLabel());
    heading->setObjectName(QStringLiteral("refused-heading"));
    col->addWidget(heading);
    for (const OvOutboxRefusal& r : refusals) {
      const QString key = r.draft.submissionKey;
      const QString remarks = r.sentRemarks();
      col->addWidget(new _RefusalCard(
          r, now, use24h,
          [self, remarks] {
            if (self) ovSpawn(self.data(), self->_copyNotes(remarks));
          },
          [self, key] {
            if (!self) return;
            // The queue is looked up at the press and not kept from the build, so the dismissal
            // goes to the one the page is using by then.
            if (OvSpotterQueue* q = self->_queue()) ovSpawn(self.data(), q->dismissRefusal(key));
          }));
    }
  }
  // Keeps a short list at the top; otherwise the spare height would be spread among the cards.
  col->addStretch(1);
  scroll->setWidget(list);
  scroll->viewport()->setAutoFillBackground(false);
  _body = scroll;
  layout()->addWidget(_body);
}

// Marks the key, redraws so that the card shows "Sending…", waits for the queue, then undoes the
// mark and reports the outcome. The key is taken by value because a reference could be dead once
// the coroutine resumes.
QCoro::Task<void> SpotterOutboxScreen::_sendNow(QString key) {
  // A second request for a key already on its way ends here, even if it comes from somewhere other
  // than the locked button.
  if (_sending.contains(key)) co_return;
  QPointer<OvSpotterQueue> queue = _queue();
  if (!queue) co_return;
  // Looked up before the wait, while the page still has its place, and held weakly in case the
  // host goes first.
  QPointer<OvSnackBarHost> bar = OvSnackBarHost::of(this);
  OvShownGuard shown(this);
  _sending.insert(key);
  rebuild();
  // The task is kept in a local, so it lives in the coroutine's frame for the whole wait.
  auto task = queue->sendNow(key);
  const OvOutboxSend outcome = co_await task;
  // After the wait no member may be touched until the guard has been asked, since the page can
  // have been closed during the send.
  if (!shown) co_return;
  _sending.remove(key);
  rebuild();
  if (!bar) co_return;
  QString text;
  switch (outcome) {
    case OvOutboxSend::sent:
      text = QStringLiteral("Sent.");
      break;
    case OvOutboxSend::offline:
      // A queue that has gone cannot be asked whether it stored the report; the text then is the
      // one for a stored report. Testing for null first also keeps outboxHeld() from being called
      // on it.
      text = !queue || queue->outboxHeld()
                 ? QStringLiteral(
                       "Still no signal. It stays saved and will send itself when you are back "
                       "online.")
                 : QStringLiteral(
                       "Still no signal. It could not be saved on this device. Keep Orvanta open "
                       "until it sends.");
      break;
    case OvOutboxSend::serverError: {
      // Read after the send and compared with the same limit as in ovOutboxStatus(), so the snack
      // bar does not promise another try while the card says it has stopped. A queue that has gone
      // counts as no errors.
      const int errors = queue ? queue->deliveryOf(key).serverErrors : 0;
      text = errors >= spotterServerRetryLimit
                 ? QStringLiteral(
                       "The server could not take it again. It stays saved here; try "
                       "again later or delete it.")
                 : QStringLiteral(
                       "The server could not take it just now. It stays saved and "
                       "will be sent again.");
      break;
    }
    case OvOutboxSend::signedOut:
      text = QStringLiteral("Sign in to send it. It stays saved.");
      break;
    case OvOutboxSend::refused:
      // Refers to the section by the heading that rebuild() gives it; keep the two wordings in
      // step.
      text = QStringLiteral("It was not sent. The reason is under Not sent.");
      break;
    case OvOutboxSend::gone:
      text = QStringLiteral("That report has already gone.");
      break;
  }
  bar->show(OvSnackBar{text});
}

// Asks first and discards only on a clear yes. It does not redraw anything: the card goes when the
// queue reports the change. The draft is a copy, so the question and the key stay valid however
// long the dialog is open.
QCoro::Task<void> SpotterOutboxScreen::_delete(OvSpotterDraft draft) {
  QPointer<OvSpotterQueue> queue = _queue();
  if (!queue) co_return;
  QList<QWidget*> body{SpotterNoticeDialog::paragraph(
      QStringLiteral("It has not been sent, and it never will be. This cannot be undone."))};
  // The extra warning needs both a stored path and a photo taken live; for a photo that was picked
  // as a file nothing is said about deletion.
  if (draft.photoPath && draft.photoLiveCapture)
    body << SpotterNoticeDialog::paragraph(QStringLiteral("The photo taken for it is deleted too."),
                                           true);
  auto* keep = SpotterNoticeDialog::action(QStringLiteral("Keep it"));
  auto* remove = SpotterNoticeDialog::action(QStringLiteral("Delete"), warningInk());
  auto* dialog =
      new SpotterNoticeDialog(0xE4E0, warningInk(),
                              QStringLiteral("Delete this ") + label(draft.eventType).toLower() +
                                  QStringLiteral(" report?"),
                              body, {keep, remove}, QStringLiteral("outbox-delete-dialog"));
  // The route is looked up at the click because the dialog is not on one until ovShowDialog() has
  // run. With the dialog as context, the connection ends together with it.
  connect(keep, &QPushButton::clicked, dialog, [dialog] {
    if (OvRoute* r = OvRoute::of(dialog)) r->close(false);
  });
  connect(remove, &QPushButton::clicked, dialog, [dialog] {
    if (OvRoute* r = OvRoute::of(dialog)) r->close(true);
  });
  auto shown = ovShowDialog<bool>(this, dialog);
  const std::optional<bool> answer = co_await shown;
  // An empty answer, from a dialog closed without either button, differs from true as well and so
  // keeps the report. The queue is checked again because it may have gone while the dialog was
  // open.
  if (answer != true || !queue) co_return;
  auto discard = queue->discard(draft.submissionKey);
  co_await discard;
}

// Waits for nothing; the co_return makes it a coroutine, so it can be started with ovSpawn like
// the other two. The text is copied even when there is no snack bar to say so.
QCoro::Task<void> SpotterOutboxScreen::_copyNotes(QString remarks) {
  QPointer<OvSnackBarHost> bar = OvSnackBarHost::of(this);
  QGuiApplication::clipboard()->setText(remarks);
  if (bar) bar->show(OvSnackBar{QStringLiteral("Notes copied.")});
  co_return;
}
