/*
 * Shows the account row of the settings and, once someone is signed in, a second group of rows
 * under it. The constructor lays out fixed widgets, then sync() reads the console's auth state and
 * writes the title, note or error, and button from it. sync() also rebuilds the lower group when
 * the sign-in state or the presence of a spotter session calls for different rows, and refreshes
 * the outbox line from the queue. Taps on the button run a coroutine that signs in or out; the
 * row's wording comes from the auth state, not from the tap itself.
 */
#include "screens/settings/account_section.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>

#include "core/spawn.h"
#include "data/auth.h"
#include "data/spotter_session.h"
#include "screens/settings/settings_rows.h"
#include "screens/spotter/outbox_screen.h"
#include "screens/spotter/profile_screen.h"
#include "state/settings_console.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/significance.h"
#include "theme/theme_host.h"
#include "widgets/focus_ring.h"
#include "widgets/keyboard_reach.h"
#include "widgets/layout_kit.h"
#include "widgets/line_text.h"
#include "widgets/navigator.h"
#include "widgets/scopes.h"
#include "widgets/settings_controls.h"

namespace {
constexpr char32_t kSignInIcon = 58564;
constexpr char32_t kSignOutIcon = 58614;
constexpr char32_t kProfileIcon = 58148;
constexpr char32_t kCheckIcon = 57774;

}  // namespace

// Joins only the counts that are not zero, with singular wording for one. With 3 waiting, 1 stuck
// and 2 refused it gives "3 waiting to send, 1 has stopped retrying, 2 were not sent".
QString AccountSection::outboxText(const OvSpotterQueue& queue) {
  const auto w = qsizetype(queue.waiting().size());
  const auto s = qsizetype(queue.stuck().size());
  const auto r = qsizetype(queue.refusals().size());
  // Nothing is said to wait before the store has been read.
  if (!queue.loaded()) return QStringLiteral("Reports saved on this phone until they send.");
  if (w == 0 && r == 0)
    return QStringLiteral("Reports saved on this phone until they send. Nothing is waiting.");
  QStringList parts;
  if (w == 1) parts << QStringLiteral("1 report waiting to send");
  if (w > 1) parts << QString::number(w) + QStringLiteral(" waiting to send");
  if (s == 1) parts << QStringLiteral("1 has stopped retrying");
  if (s > 1) parts << QString::number(s) + QStringLiteral(" have stopped retrying");
  if (r == 1) parts << QStringLiteral("1 was not sent");
  if (r > 1) parts << QString::number(r) + QStringLiteral(" were not sent");
  return parts.join(QStringLiteral(", "));
}

AccountSection::AccountSection(SettingsConsole* console, bool compact, QWidget* parent)
    : OvSettingsSectionView(parent), _console(console), _compact(compact) {
  setObjectName(QStringLiteral("account-section"));
  _column = new QVBoxLayout(this);
  _column->setContentsMargins(0, 0, 0, 0);
  _column->setSpacing(compact ? 12 : 14);

  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("account-row"));
  auto* r = new QHBoxLayout(row);
  r->setContentsMargins(16, 14, 14, 14);
  r->setSpacing(12);
  _icon = new QLabel(Ph::glyph(kSignInIcon));
  _icon->setFont(Ph::font(22));
  _icon->setFixedWidth(26);
  r->addWidget(_icon, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(3);
  _title = new OvLineText(OvText::rowTitle());
  // An ignored width hint keeps a long email address from widening the section; the line takes
  // whatever width the row leaves it.
  _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  texts->addWidget(_title);
  _note = ovTextLabel(OvText::note(), {}, true);
  texts->addWidget(_note);
  _error = new OvLineText(OvText::note());
  _error->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  texts->addWidget(_error);
  r->addLayout(texts, 1);
  _button = new OvIconToggle(kSignInIcon, QStringLiteral("Sign in to Orvanta"), false, {}, {}, 30,
                             QStringLiteral("Sign in"));
  r->addWidget(_button, 0, Qt::AlignVCenter);
  _column->addWidget(new OvSettingsGroup({row}));
  // The stretch stays last, so the groups keep to the top; _buildMore() relies on this order when
  // it inserts at index 1, between the account group and the stretch.
  _column->addStretch(1);
  sync();
}

// Can be called again at any time: it derives everything from the current state and replaces
// widgets only when they no longer match. Without a console or auth it leaves the row as it was.
void AccountSection::sync() {
  OvAuth* auth = _console ? _console->auth() : nullptr;
  if (!auth) return;
  const bool in = auth->signedIn();
  const bool busy = auth->busy();
  ovSetInk(_icon, in ? OvColors::accent300() : OvColors::neutral700());
  if (busy)
    _title->setText(QStringLiteral("Signing in\u2026"));
  else if (in)
    _title->setText(auth->email().value_or(QStringLiteral("Signed in")));
  else
    _title->setText(QStringLiteral("Not signed in"));
  _title->setStyle(OvText::rowTitle().withColor(in ? OvColors::text() : OvColors::neutral500()));
  // An error left from an earlier attempt is held back while a new one is running. The error and
  // the note take turns in the same place, so one of the two is always hidden.
  const std::optional<QString> error = busy ? std::nullopt : auth->error();
  _error->setVisible(error.has_value());
  _note->setVisible(!error);
  if (error) {
    _error->setText(*error);
    _error->setStyle(OvText::note().withColor(OvSignificance::warningInk()));
  } else if (busy) {
    _note->setText(QStringLiteral("Finish in the browser, then come back"));
  } else if (!in) {
    _note->setText(QStringLiteral(
        "Your saved places stay on this device. Sign in to put them on your account"));
  } else {
    _note->setText(QStringLiteral("Your saved places follow this account"));
  }
  ovSetInk(_note, OvText::note().ink());

  // The button is made again only when what it says changes.
  const QString text = in ? QStringLiteral("Sign out") : QStringLiteral("Sign in");
  bool reordered = false;
  if (_button->text() != text || _button->value() != in || _button->inert() != busy) {
    auto* next = new OvIconToggle(
        in ? kSignOutIcon : kSignInIcon,
        in ? QStringLiteral("Sign out of Orvanta") : QStringLiteral("Sign in to Orvanta"), in, {},
        {}, 30, text);
    // A busy button gets no tap handler, so a second sign-in cannot be started from it; when busy
    // ends, the inert() comparison above brings in a button that has one.
    if (!busy)
      next->setOnTap([this] {
        auto task = _tap();
        ovSpawn(this, std::move(task));
      });
    // The layout hands back the old button's item for us to free.
    delete _button->parentWidget()->layout()->replaceWidget(_button, next);
    // In the old button's place in the Tab order too, above the rows under it.
    QWidget::setTabOrder(_button, next);
    reordered = true;
    ovPassFocus(_button, next);
    // Deletion waits for the event loop, so a swap set off from within the old button's own tap
    // does not destroy it while its handler is still running.
    _button->deleteLater();
    _button = next;
  }

  OvSpotterSession* spotter = OvSpotterScope::maybeOf(this);
  // Compares the kind of group wanted with the kind last built, so ordinary state changes keep the
  // existing rows and their focus.
  if (_moreWanted() != _moreFor) {
    _buildMore();
    reordered = true;
  }
  // Tab goes as the rows are drawn: the button at the top, then the rows made after it.
  if (reordered && _more) ovTabOrderAfter(_button, {_more});
  if (_outbox && spotter) {
    OvSpotterQueue& queue = spotter->queue();
    _outbox->setText(outboxText(queue));
    const bool stuck = !queue.stuck().empty();
    _outbox->setIcon(stuck ? Ph::kWarning : kCheckIcon,
                     stuck ? OvSignificance::watchInk() : OvColors::neutral600());
  }
}

bool AccountSection::event(QEvent* e) {
  // The section is made before it joins the app's scopes: the spotter session is only found
  // once it is in the tree, so the outbox row is added then rather than at the next change.
  if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show) {
    if (_moreWanted() != _moreFor) sync();
  }
  return OvSettingsSectionView::event(e);
}

// 0 means signed out, so no rows; 1 is the profile row alone; 2 adds the outbox row, which needs a
// spotter session in scope.
int AccountSection::_moreWanted() const {
  const bool in = _console && _console->auth() && _console->auth()->signedIn();
  return !in ? 0 : OvSpotterScope::maybeOf(this) ? 2 : 1;
}

void AccountSection::_buildMore() {
  // Recorded before anything is built: if sync() is entered again from here, it finds no
  // difference and does not build a second group.
  _moreFor = _moreWanted();
  const bool in = _moreFor > 0, spotter = _moreFor == 2;
  if (_more) {
    // Hidden at once because deleteLater() acts only later, and the old group would otherwise stay
    // on view beside the new one. The row pointers are cleared below since those rows go with it.
    _more->hide();
    _more->deleteLater();
  }
  _more = nullptr;
  _profile = _outbox = nullptr;
  if (!in) return;
  QList<QWidget*> rows;
  _profile = new SettingsListRow(
      kProfileIcon, QStringLiteral("Spotter profile"),
      QStringLiteral("Your handle, callsign and the contact details a forecast office would use "
                     "to call you back about a report. Filled in once, attached to everything "
                     "you file."),
      [this] {
        auto page = ovPushPage(this, new SpotterProfileScreen);
        ovSpawn(this, std::move(page));
      });
  _profile->setObjectName(QStringLiteral("settings-spotter-profile"));
  rows << _profile;
  if (spotter) {
    _outbox = new SettingsListRow(kCheckIcon, QStringLiteral("Report outbox"), {}, [this] {
      auto page = ovPushPage(this, new SpotterOutboxScreen);
      ovSpawn(this, std::move(page));
    });
    _outbox->setObjectName(QStringLiteral("settings-spotter-outbox"));
    rows << _outbox;
  }
  _more = new OvSettingsGroup(rows);
  _column->insertWidget(1, _more);
  if (spotter) {
    // The row reads the outbox itself: loaded here (a read of this machine's store, which
    // the session otherwise leaves until its first answer) and followed as it changes.
    OvSpotterQueue& queue = OvSpotterScope::maybeOf(this)->queue();
    // The group is the connection's context, so the connection ends when the group is deleted and
    // rebuilding does not pile up calls to sync().
    connect(&queue, &OvNotifier::changed, _more, [this] { sync(); });
    ovSpawn(this, queue.load());
  }
}

QCoro::Task<void> AccountSection::_tap() {
  // A guarded pointer, because auth may be destroyed while the coroutine is suspended; it is
  // tested again after the wait for the beacon. From then on only this local is used, not the
  // section's members.
  QPointer<OvAuth> auth = _console ? _console->auth() : nullptr;
  if (!auth || auth->busy()) co_return;
  if (auth->signedIn()) {
    // The spotter's position leaves the shared map before the tokens go.
    if (OvSpotterSession* spotter = OvSpotterScope::maybeOf(this)) {
      auto leaving = spotter->beacon().leaveMap();
      co_await leaving;
    }
    if (!auth) co_return;
    auto out = auth->signOut();
    co_await out;
    co_return;
  }
  auto in = auth->signIn();
  co_await in;
}

QString AccountSection::titleText() const { return _title->text(); }
// Asks about visibility relative to the section, so the answer is right even while the section
// itself is not on screen.
QString AccountSection::noteText() const {
  return _error->isVisibleTo(this) ? _error->text() : _note->text();
}
// Picks its label by the same test as noteText(), so the colour belongs to the text returned
// there.
QColor AccountSection::noteColor() const {
  return _error->isVisibleTo(this) ? _error->style().color
                                   : _note->palette().color(QPalette::WindowText);
}
