/*
 * Shows one of three views under a page bar: a spinner until the first load ends, a training card
 * when the server asks for training, or the profile form. Switch handlers and the load, verify and
 * save coroutines change member fields and then call _sync(), which writes those fields into the
 * widgets. The typed text is kept in the input widgets themselves: _load() fills them, and
 * _verify() and _save() read them back. Those three coroutines test an OvShownGuard after waiting
 * for the token or the server, because the page may have gone meanwhile. The training card at the
 * top stands alone and is used in two places.
 */
#include "screens/spotter/profile_screen.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "core/endpoints.h"
#include "core/spawn.h"
#include "core/text_trim.h"
#include "data/spotter_api.h"
#include "screens/spotter/page_bar.h"
#include "theme/colors.h"
#include "theme/text_styles.h"
#include "theme/theme_host.h"
#include "widgets/focus_controls.h"
#include "widgets/location_purpose_notice.h"
#include "widgets/navigator.h"
#include "widgets/scopes.h"
#include "widgets/settings_controls.h"
#include "widgets/snack_bar.h"
#include "widgets/spinner.h"

namespace {

const QString kLoadFailed = QStringLiteral("Could not load your profile. Check your connection.");
// Used both when a profile loads with a verified callsign and after a fresh check in _verify(), so
// the wording has to fit both moments.
const QString kLicenceFound = QStringLiteral("Licence verified against the FCC record.");

// A function and not a constant, so each call reads the colour of the theme in force; a stored
// colour would stay behind after a theme change.
QColor muted() { return OvColors::neutral400(); }

OvTextStyle helpStyle() { return OvText::note().withSize(13).withColor(muted()); }

// Gives a label without a parent; the layout it is added to must take it over. Plain text is
// forced because some labels show messages from the server, and Qt would otherwise render anything
// that looks like markup.
QLabel* plainLabel(const QString& text = {}) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  return l;
}

// A scrolling page whose content is a column at most 680 wide, centred.
QScrollArea* scrollingColumn(QWidget* column, const QString& name) {
  auto* scroll = new QScrollArea;
  scroll->setObjectName(name);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* outer = new QHBoxLayout(content);
  outer->setContentsMargins(16, 12, 16, 32);
  // The column takes the width first, up to its maximum, and the two stretches share what is left.
  // A viewport 1000 wide leaves 968 inside the margins: 680 for the column and 144 on each side.
  // At 400 the column gets all 368.
  column->setMaximumWidth(680);
  outer->addStretch(0);
  outer->addWidget(column, 1);
  outer->addStretch(0);
  // The content must already have its layout here: Qt does not show a scroll area's widget
  // properly when the layout is added after setWidget(). The scroll area owns the content from now
  // on.
  scroll->setWidget(content);
  scroll->viewport()->setAutoFillBackground(false);
  return scroll;
}

}  // namespace

// ---- training card ----

QString SpotterTrainingCard::title(SpotterTrainingNeed need) {
  switch (need) {
    case SpotterTrainingNeed::profile:
      return QStringLiteral("Complete the spotter training to set up your profile");
    case SpotterTrainingNeed::lockedProfile:
      return QStringLiteral("This profile is locked until you complete the spotter training");
    case SpotterTrainingNeed::certification:
      return QStringLiteral("Get certified to file spotter reports");
    case SpotterTrainingNeed::renewal:
      return QStringLiteral("Renew your certification to file reports");
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
  // when a new need is added without a text.
  return {};
}

QString SpotterTrainingCard::explanation(SpotterTrainingNeed need) {
  switch (need) {
    case SpotterTrainingNeed::profile:
      return QStringLiteral(
          "A spotter profile is what your reports are filed under, so it opens once you have "
          "passed the exam at the end of the course. The course is free and self paced, and "
          "the exam takes about ninety minutes.");
    case SpotterTrainingNeed::lockedProfile:
      return QStringLiteral(
          "It is kept as it is and you can still read it below. Pass the exam at the end of "
          "the course and it opens again.");
    case SpotterTrainingNeed::certification:
      return QStringLiteral(
          "Reports are accepted only from certified spotters. The course is free and self "
          "paced, and the exam at the end takes about ninety minutes.");
    case SpotterTrainingNeed::renewal:
      return QStringLiteral(
          "Your spotter certification has expired, so reports cannot be filed until you sit "
          "the exam again. Your profile is still yours to keep up to date.");
  }
  return {};
}

// Renewal goes straight to the exam, the other needs to the course. The path is appended to the
// site as it stands, so a site address ending in a slash would give two in a row.
QString SpotterTrainingCard::link(SpotterTrainingNeed need) {
  const QString site = OvEndpoints::current().website;
  return site + (need == SpotterTrainingNeed::renewal ? QStringLiteral("/training/exam/")
                                                      : QStringLiteral("/training/"));
}

// Tests for renewal just as link() does. The label, the link and the snack bar text must keep the
// same split, or the button would promise one page and copy another.
QString SpotterTrainingCard::buttonLabel(SpotterTrainingNeed need) {
  return need == SpotterTrainingNeed::renewal ? QStringLiteral("Copy the exam link")
                                              : QStringLiteral("Copy the training link");
}

// The need is fixed for the life of the card, so the texts are set once here. _restyle() comes
// last because it writes to all four labels without checking for null.
SpotterTrainingCard::SpotterTrainingCard(SpotterTrainingNeed need, QWidget* parent)
    : QWidget(parent), _need(need) {
  setObjectName(QStringLiteral("spotter-training-card"));
  setAccessibleName(title(need));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 14, 16, 16);
  col->setSpacing(8);
  _heading = plainLabel(QStringLiteral("Spotter training").toUpper());
  _heading->setObjectName(QStringLiteral("heading"));
  _title = plainLabel(title(need));
  _title->setObjectName(QStringLiteral("title"));
  _explanation = plainLabel(explanation(need));
  _explanation->setObjectName(QStringLiteral("explanation"));
  _link = plainLabel(link(need));
  _link->setObjectName(QStringLiteral("link"));
  // The address can be selected with mouse or keyboard, so it can be taken by hand as well as
  // through the button.
  _link->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  _link->setCursor(Qt::IBeamCursor);
  // The button's callback holds a guarded pointer, which turns null when the card is destroyed, so
  // a late call returns at once and does not touch a dead card.
  QPointer<SpotterTrainingCard> self(this);
  _copy = new ReportOutlineButton(buttonLabel(need), [self] {
    if (!self) return;
    // The bar first: the clipboard may take the focus away for a moment.
    QPointer<OvSnackBarHost> bar = OvSnackBarHost::of(self);
    // The link is built again from the need and not read from the label, so what is copied does
    // not depend on how the address is displayed.
    QGuiApplication::clipboard()->setText(link(self->_need));
    if (bar)
      bar->show(OvSnackBar{self->_need == SpotterTrainingNeed::renewal
                               ? QStringLiteral("Exam link copied.")
                               : QStringLiteral("Training link copied.")});
  });
  _copy->setObjectName(QStringLiteral("copy"));
  col->addWidget(_heading);
  col->addWidget(_title);
  col->addWidget(_explanation);
  col->addSpacing(2);
  col->addWidget(_link);
  auto* row = new QHBoxLayout;
  row->addWidget(_copy);
  row->addStretch(1);
  col->addSpacing(2);
  col->addLayout(row);
  _restyle();
}

// Reads every text colour from the current theme. It runs once from the constructor and again on
// each theme event, so it must not rely on anything set by an earlier run.
void SpotterTrainingCard::_restyle() {
  OvText::sectionLabel().withColor(OvColors::accent300()).applyTo(_heading);
  OvTextStyle bold = OvText::body().withSize(16).withColor(OvColors::text());
  bold.weight = 700;
  bold.height = 1.3;
  bold.applyTo(_title);
  OvTextStyle body = OvText::note().withSize(14).withColor(OvColors::neutral300());
  body.height = 1.45;
  body.applyTo(_explanation);
  OvText::mono({.color = OvColors::accent200(), .size = 13}).applyTo(_link);
}

// The labels need new styles, while the frame and fill are read from the theme inside paintEvent()
// and need just a repaint. The event still goes on to QWidget, which has its own handling to do.
bool SpotterTrainingCard::event(QEvent* e) {
  if (e->type() == OvThemeEvent::type()) {
    _restyle();
    update();
  }
  return QWidget::event(e);
}

void SpotterTrainingCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(OvColors::accent700(), 1));
  p.setBrush(ovWithAlpha(OvColors::accent(), 0.10));
  // A pen one pixel wide is centred on its path, so the half pixel inset puts it exactly on the
  // outermost pixels. For a width of 300 the path runs from 0.5 to 299.5 and the stroke covers 0
  // to 1 and 299 to 300. Without it the edge would be blurred and half cut off.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// ---- the switches of the form ----

// A switch with its title and explanation; the whole row reads as off while disabled.
class SpotterProfileScreen::_SwitchRow : public QWidget {
 public:
  // The switch starts off and the explanation empty; the row shows nothing true about the profile
  // until the first sync(). The new widgets have no parent until the layouts take them.
  _SwitchRow(const QString& name, const QString& title, std::function<void(bool)> onChanged)
      : _toggle(new OvToggle(false, std::move(onChanged), title)) {
    setObjectName(name);
    _toggle->setObjectName(QStringLiteral("switch"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(16);
    auto* col = new QVBoxLayout;
    col->setSpacing(4);
    _title = plainLabel(title);
    _title->setObjectName(QStringLiteral("title"));
    _explanation = plainLabel();
    _explanation->setObjectName(QStringLiteral("explanation"));
    col->addWidget(_title);
    col->addWidget(_explanation);
    row->addLayout(col, 1);
    row->addWidget(_toggle, 0, Qt::AlignTop);
  }

  OvToggle* toggle() const { return _toggle; }
  QLabel* explanation() const { return _explanation; }

  // Writes the whole state of the row in one go. The row does not remember whether it is enabled,
  // so the caller passes it every time and restyle() gets the same flag; the switch and its text
  // cannot disagree.
  void sync(bool value, bool enabled, const QString& explanation) {
    _toggle->setValue(value);
    _toggle->setEnabled(enabled);
    ovDim(_toggle, enabled);
    _explanation->setText(explanation);
    restyle(enabled);
  }
  // Disabling moves both texts one step down: the title from the normal ink to the muted one, the
  // explanation from muted to a fainter grey. The title stays the stronger of the two in either
  // state.
  void restyle(bool enabled) {
    OvText::body().withSize(15).withColor(enabled ? OvColors::text() : muted()).applyTo(_title);
    OvTextStyle s = helpStyle();
    s.height = 1.4;
    if (!enabled) s.color = OvColors::neutral500();
    s.applyTo(_explanation);
  }

 private:
  OvToggle* _toggle;
  QLabel* _title;
  QLabel* _explanation;
};

// The live-map switch: a spotter known to be uncertified may turn it off, never on.
class SpotterProfileScreen::_ShareLocationSwitch {
 public:
  // A read-only page locks the switch whatever its value. Otherwise only the pair off and known
  // uncertified is locked: such a spotter who has it on can switch it off, and the _sync() that
  // follows then locks it. An unknown standing does not lock it.
  static bool enabled(bool readOnly, bool on, bool knownUncertified) {
    if (readOnly) return false;
    return on || !knownUncertified;
  }
  // Uses the same condition as the lock above, so the text about renewing appears just when
  // certification is what stops the switch. With the switch still on, an uncertified spotter reads
  // the ordinary text about what is shared.
  static QString explanation(bool on, bool knownUncertified) {
    if (knownUncertified && !on)
      return QStringLiteral(
          "Only a spotter with a current certification can appear on the live map. Renew your "
          "certification to turn this on.");
    return QStringLiteral(
        "Off by default. With it on, this app sends your approximate position (to about 100 "
        "metres) while it is open and may use your location, and you appear on the public live "
        "map under your handle, and your callsign if you show it. Nothing else about you is "
        "shown. You drop off the map 30 minutes after the last update, and turning this off "
        "removes you at once. It shows where you are, so turn it off before you head home.");
  }
};

// ---- the page ----

SpotterProfileScreen::SpotterProfileScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("spotter-profile"));
  // The page paints its own background from the Window colour that _restyle() puts in the palette;
  // without this flag that colour would not be drawn for a child widget.
  setAutoFillBackground(true);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(new SpotterPageBar(QStringLiteral("Spotter profile")));

  _loadingView = new QWidget;
  _loadingView->setObjectName(QStringLiteral("profile-loading"));
  auto* centre = new QVBoxLayout(_loadingView);
  centre->addStretch(1);
  centre->addWidget(new OvSpinner(36, 3.5, [] { return OvColors::accent(); }), 0, Qt::AlignHCenter);
  centre->addStretch(1);
  col->addWidget(_loadingView, 1);

  auto* trainingColumn = new QWidget;
  auto* trainingCol = new QVBoxLayout(trainingColumn);
  trainingCol->setContentsMargins(0, 0, 0, 0);
  trainingCol->addWidget(new SpotterTrainingCard(SpotterTrainingNeed::profile));
  trainingCol->addStretch(1);
  _trainingView = scrollingColumn(trainingColumn, QStringLiteral("profile-training"));
  col->addWidget(_trainingView, 1);

  // Must come before _restyle() and _sync(), which use the form's widgets without null checks. All
  // three views exist from the start, and _sync() only changes which one is visible.
  _buildForm();
  col->addWidget(_formView, 1);
  _restyle();
  _sync();

  // The session and the sign-in are looked up from this widget, which may not have its place in
  // the window while the constructor runs, so the lookups wait for a frame. If the page is no
  // longer shown by then, nothing is connected and nothing is loaded.
  ovAfterFrame(this, [this] {
    if (!OvShownGuard(this)) return;
    // The live-map switch follows the standing the hub holds.
    if (OvSpotterSession* session = OvSpotterScope::maybeOf(this))
      _spotterListener = connect(session, &OvNotifier::changed, this, [this] { _sync(); });
    ovSpawn(this, _load());
  });
}

// The listener calls _sync() on this object. QObject would drop the connection only in its own
// destructor, after the members of this class are gone, so it is cut first. If no session was
// found this does nothing.
SpotterProfileScreen::~SpotterProfileScreen() { disconnect(_spotterListener); }

// Lays the form out from top to bottom in the order of the calls below and leaves every value
// empty. _load() fills the fields and _sync() sets visibility, enabled state and the changing
// texts.
void SpotterProfileScreen::_buildForm() {
  auto* column = new QWidget;
  auto* col = new QVBoxLayout(column);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  // Stores a function that makes the style, not the style itself, so _sync() can ask for it again
  // and get the colours of the theme in force. A label that skips this helper is not recoloured by
  // that loop.
  const auto styled = [this](QLabel* l, std::function<OvTextStyle()> style) {
    _styled.append({l, std::move(style)});
    return l;
  };
  const auto section = [&](const QString& text) {
    auto* l = styled(plainLabel(text.toUpper()), [] { return OvText::sectionLabel(); });
    col->addSpacing(14);
    col->addWidget(l);
  };
  const auto note = [&](const QString& text) {
    auto* l = styled(plainLabel(text), [] {
      OvTextStyle s = OvText::note().withSize(14).withColor(muted());
      s.height = 1.45;
      return s;
    });
    col->addWidget(l);
    return l;
  };
  // A field with its label above and its help text below.
  const auto field = [&](QWidget* input, const QString& label, const QString& name,
                         QLabel* help = nullptr, QLayout* inputRow = nullptr) {
    input->setObjectName(name);
    input->setAccessibleName(label);
    auto* box = new QVBoxLayout;
    box->setSpacing(6);
    box->addWidget(styled(plainLabel(label), [] {
      return OvText::note().withSize(13).withColor(OvColors::neutral300());
    }));
    // A given row already contains the input, as the callsign shares its row with the Verify
    // button. Adding the input here too would pull it out of that row.
    if (inputRow)
      box->addLayout(inputRow);
    else
      box->addWidget(input);
    if (help) {
      styled(help, [] { return helpStyle(); });
      box->addWidget(help);
    }
    col->addSpacing(4);
    col->addLayout(box);
  };
  const auto line = [](Qt::InputMethodHints hints = Qt::ImhNone) {
    auto* f = new QLineEdit;
    f->setInputMethodHints(hints);
    return f;
  };

  _errorTop = styled(plainLabel(), [] { return OvText::note().withSize(14).withColor(
                                            OvColors::current().warningInk); });
  _errorTop->setObjectName(QStringLiteral("profile-load-error"));
  col->addWidget(_errorTop);
  // Built for every profile and shown by _sync() only when the profile is read-only. The card's
  // own object name is replaced, which tells it apart from the one in the training view.
  _lockedCard = new SpotterTrainingCard(SpotterTrainingNeed::lockedProfile);
  _lockedCard->setObjectName(QStringLiteral("profile-locked-card"));
  col->addWidget(_lockedCard);
  note(QStringLiteral("Filled in once, attached to everything you report. The short form on "
                      "the map then asks only what changes."));

  section(QStringLiteral("Shown publicly"));
  _handle = line();
  _handleHelp = plainLabel();
  _handleHelp->setObjectName(QStringLiteral("profile-handle-help"));
  field(_handle, QStringLiteral("Spotter handle"), QStringLiteral("profile-handle"), _handleHelp);

  _callsign = line(Qt::ImhUppercaseOnly);
  _callsignHelp = plainLabel();
  _callsignHelp->setObjectName(QStringLiteral("profile-callsign-help"));
  // Shared by the Verify and Save callbacks, which check it before they start a coroutine on the
  // page.
  QPointer<SpotterProfileScreen> self(this);
  _verifyButton = new ReportOutlineButton(QStringLiteral("Verify"), [self] {
    if (self) ovSpawn(self.data(), self->_verify());
  });
  _verifyButton->setObjectName(QStringLiteral("profile-verify"));
  _verifyButton->setFixedHeight(50);
  // As wide as its busy label, so the row does not shift while it checks.
  _verifyButton->setLabel(QStringLiteral("Checking…"));
  _verifyButton->setMinimumWidth(_verifyButton->sizeHint().width() + 16);
  _verifyButton->setLabel(QStringLiteral("Verify"));
  auto* callsignRow = new QHBoxLayout;
  callsignRow->setSpacing(10);
  callsignRow->addWidget(_callsign, 1);
  callsignRow->addWidget(_verifyButton);
  field(_callsign, QStringLiteral("Amateur callsign (optional)"),
        QStringLiteral("profile-callsign"), _callsignHelp, callsignRow);

  // Like the other two switches, this stores the choice and calls _sync(), so that enabled states
  // and explanations that depend on it follow at once. _save() later copies the stored value into
  // the profile it sends.
  _showCallsignRow = new _SwitchRow(QStringLiteral("profile-show-callsign"),
                                    QStringLiteral("Show my callsign on my reports"),
                                    [this](bool on) {
                                      _showCallsign = on;
                                      _sync();
                                    });
  col->addSpacing(6);
  col->addWidget(_showCallsignRow);
  _shareRow = new _SwitchRow(QStringLiteral("profile-share-location"),
                             QStringLiteral("Show me on the live map while sharing my location"),
                             [this](bool on) {
                               _shareLocation = on;
                               _sync();
                             });
  col->addWidget(_shareRow);

  section(QStringLiteral("Never shown publicly"));
  note(QStringLiteral("These exist so a forecast office can call you back about a report. They "
                      "are not on the map, not in the placefile, and not in any public "
                      "response."));
  _fullName = line();
  field(_fullName, QStringLiteral("Full name"), QStringLiteral("profile-full-name"));
  _email = line(Qt::ImhEmailCharactersOnly);
  field(_email, QStringLiteral("Email"), QStringLiteral("profile-email"));
  _phone = line(Qt::ImhDialableCharactersOnly);
  field(_phone, QStringLiteral("Phone (optional)"), QStringLiteral("profile-phone"),
        plainLabel(QStringLiteral("How a forecaster reaches you quickly about a tornado report.")));

  section(QStringLiteral("Training and availability"));
  _trainingNotes = new QPlainTextEdit;
  // Tab moves on to the next control. By default a text box would take it as a character, and a
  // keyboard user could not tab out.
  _trainingNotes->setTabChangesFocus(true);
  field(_trainingNotes, QStringLiteral("Spotter training (optional)"),
        QStringLiteral("profile-training-notes"),
        plainLabel(QStringLiteral("SKYWARN Basic 2019, Advanced 2021, county ARES.")));
  _discoverableRow = new _SwitchRow(QStringLiteral("profile-discoverable"),
                                    QStringLiteral("Let verified emergency management find me"),
                                    [this](bool on) {
                                      _discoverable = on;
                                      _sync();
                                    });
  col->addSpacing(6);
  col->addWidget(_discoverableRow);

  // The outcome of Save appears right above its button, where the user is looking on a long form.
  // Both lines are hidden by _sync() while they have nothing to say.
  _errorLine = styled(plainLabel(), [] {
    return OvText::note().withSize(14).withColor(OvColors::current().warningInk);
  });
  _errorLine->setObjectName(QStringLiteral("profile-error"));
  _confirmationLine =
      styled(plainLabel(), [] { return OvText::note().withSize(14).withColor(OvColors::okBright()); });
  _confirmationLine->setObjectName(QStringLiteral("profile-confirmation"));
  col->addSpacing(8);
  col->addWidget(_errorLine);
  col->addWidget(_confirmationLine);
  _saveButton = new OvFocusPushButton(QStringLiteral("Save profile"));
  _saveButton->setObjectName(QStringLiteral("profile-save"));
  _saveButton->setFixedHeight(52);
  _saveButton->setCursor(Qt::PointingHandCursor);
  connect(_saveButton, &QPushButton::clicked, this, [self] {
    if (self) ovSpawn(self.data(), self->_save());
  });
  col->addSpacing(8);
  col->addWidget(_saveButton);
  col->addStretch(1);
  _formView = scrollingColumn(column, QStringLiteral("profile-form"));
}

// Both calls are needed: _restyle() covers the page, the inputs and the Save button, while the
// labels and switch rows get their colours in _sync().
bool SpotterProfileScreen::event(QEvent* e) {
  if (e->type() == OvThemeEvent::type()) {
    _restyle();
    _sync();
  }
  return QWidget::event(e);
}

void SpotterProfileScreen::_restyle() {
  QPalette pal = palette();
  pal.setColor(QPalette::Window, OvColors::bg());
  setPalette(pal);
  for (QLineEdit* f : {_handle, _callsign, _fullName, _email, _phone}) ovReportInput(f, {});
  OvTextStyle input = OvText::note().withSize(15).withColor(OvColors::text());
  _trainingNotes->setFont(input.font());
  _trainingNotes->setStyleSheet(ovReportInputSheet(QStringLiteral("QPlainTextEdit")) +
                                QStringLiteral(" QPlainTextEdit { padding: 6px 6px; }"));
  // Two lines of text in the box.
  const int lines = QFontMetrics(input.font()).lineSpacing() * 2;
  // The height follows the font, so a larger font still fits two lines. With a line spacing of 20
  // the box is 2 * 20 + 34 = 74 high.
  _trainingNotes->setFixedHeight(lines + 34);
  _saveButton->setFont(OvText::control().withSize(15).font());
  // The two colours for the disabled state are partly transparent, so they are written with
  // HexArgb; the plain name() leaves out the alpha and would draw them solid.
  _saveButton->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 10px;"
                     " font-weight: 600; }"
                     "QPushButton:hover { background: %3; }"
                     "QPushButton:disabled { background: %4; color: %5; }")
          .arg(OvColors::accent().name(), OvColors::onAccent().name(),
               OvColors::accent600().name(),
               ovWithAlpha(OvColors::accent(), 0.45).name(QColor::HexArgb),
               ovWithAlpha(OvColors::onAccent(), 0.7).name(QColor::HexArgb)));
  // The member is used here as the class that _buildForm() creates. The cast is not checked at run
  // time, so a different button type there has to be matched here.
  auto* save = static_cast<OvFocusPushButton*>(_saveButton);
  save->setFocusRingRadius(10);
  save->setFocusRingFill(OvColors::accent(), OvColors::onAccent());
}

// True only when a standing is at hand and says not certified. Without a session, or before its
// standing has arrived, the answer is false, so a spotter is not locked out on a guess.
bool SpotterProfileScreen::_knownUncertified() const {
  OvSpotterSession* session = OvSpotterScope::maybeOf(this);
  if (!session) return false;
  const auto standing = session->standing();
  return standing && !standing->certified;
}

// Brings every widget in line with the fields. It can run at any time after the form is built and
// any number of times, so code that changes a field just calls it instead of touching widgets one
// by one.
void SpotterProfileScreen::_sync() {
  // Inks are applied on every sync: a label's own palette set before the page was placed
  // in its window does not survive the move.
  for (const auto& [label, style] : _styled) style().applyTo(label);
  // Exactly one view is visible: loading wins over training required, and the form needs both to
  // be false.
  _loadingView->setVisible(_loading);
  _trainingView->setVisible(!_loading && _trainingRequired);
  _formView->setVisible(!_loading && !_trainingRequired);
  // The rest concerns the form alone and is skipped while it is hidden. Whoever clears one of
  // these flags must call _sync() again, or the form would appear with stale contents.
  if (_loading || _trainingRequired) return;

  _lockedCard->setVisible(_readOnly);
  if (_handleLocked && _handleChangeAllowedAt) {
    // The day is taken after the change to local time, so it is the spotter's own date. A moment
    // at 23:30 UTC on 1 March reads as 2 March for someone two hours ahead.
    const QDate date = ovToDateTime(*_handleChangeAllowedAt).toLocalTime().date();
    _handleHelp->setText(
        QStringLiteral("Your handle appears on every report you file, so it can only be changed "
                       "occasionally. Next change after ") +
        date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("."));
  } else {
    _handleHelp->setText(QStringLiteral("The name on every report you file."));
  }
  // The handle has a lock of its own on top of the read-only one: a profile that can be edited may
  // still have a handle that cannot.
  _handle->setEnabled(!_handleLocked && !_readOnly);
  for (QWidget* w : std::initializer_list<QWidget*>{_callsign, _fullName, _email, _phone,
                                                    _trainingNotes})
    w->setEnabled(!_readOnly);
  _callsignHelp->setText(_callsignNote.value_or(QString()));
  _callsignHelp->setVisible(_callsignNote.has_value());
  _verifyButton->setLabel(_verifying ? QStringLiteral("Checking…") : QStringLiteral("Verify"));
  _verifyButton->setEnabled(!_verifying && !_readOnly);

  _showCallsignRow->sync(_showCallsign, !_readOnly,
                         QStringLiteral("Leave this off unless you mean it. A callsign can be "
                                        "looked up in the public FCC record, which lists your "
                                        "name and address."));
  // Asked once and used for both the enabled state and the explanation, so the two rest on the
  // same standing.
  const bool uncertified = _knownUncertified();
  _shareRow->sync(_shareLocation,
                  _ShareLocationSwitch::enabled(_readOnly, _shareLocation, uncertified),
                  _ShareLocationSwitch::explanation(_shareLocation, uncertified));
  _discoverableRow->sync(
      _discoverable, !_readOnly,
      QStringLiteral("Off by default. With it on, an operator relaying a report from the net can "
                     "look you up by handle or callsign. They never see your name or contact "
                     "details, and you are told whenever a report is filed in your name."));

  // Without a loaded profile there is no Save at the foot: what went wrong shows on top.
  QLabel* errorAt = _loaded ? _errorLine : _errorTop;
  // An error can be set before the profile loads and another after it, so the line not in use is
  // hidden each time and the same message does not stand in two places.
  QLabel* other = _loaded ? _errorTop : _errorLine;
  errorAt->setText(_error.value_or(QString()));
  errorAt->setVisible(_error.has_value());
  other->hide();
  _confirmationLine->setText(_confirmation.value_or(QString()));
  _confirmationLine->setVisible(_confirmation.has_value());
  // A profile that never loaded is not saved over with an empty form.
  _saveButton->setVisible(_loaded && !_readOnly);
  _saveButton->setText(_saving ? QStringLiteral("Saving…") : QStringLiteral("Save profile"));
  _saveButton->setEnabled(!_saving);
}

// The client is made at the first request and then reused by load, verify and save.
OvSpotterApi& SpotterProfileScreen::_api() {
  if (!_client) _client = new OvSpotterApi({}, OvClock::system(), this);
  return *_client;
}

// Gives no value when there is no sign-in in reach or it yields no token. The callers do not tell
// the two apart: they make no request and keep their unreachable result.
QCoro::Task<std::optional<QString>> SpotterProfileScreen::_token() {
  QPointer<OvAuth> auth = OvAuthScope::maybeOf(this);
  if (!auth) co_return std::nullopt;
  auto task = auth->accessToken();
  co_return co_await task;
}

// Text made of white space alone counts as blank, just like an empty box.
bool SpotterProfileScreen::_blank(const QString& text) { return ovTrim(text).isEmpty(); }

QCoro::Task<void> SpotterProfileScreen::_load() {
  OvShownGuard shown(this);
  auto tokenTask = _token();
  const std::optional<QString> token = co_await tokenTask;
  if (!shown) co_return;
  // Starts as unreachable, so a missing token takes the same path as a failed connection and needs
  // no branch of its own.
  auto result = OvSpotterResult<OvSpotterProfile>::unreachableBy();
  if (token) {
    auto call = _api().profile(*token);
    result = co_await call;
  }
  if (!shown) co_return;
  // Cleared before any of the three outcomes below. If one of them missed it, _sync() would leave
  // the spinner up for good.
  _loading = false;
  // Checked before the missing value, because this answer has a view of its own and would
  // otherwise end up as an error line over an empty form.
  if (result.trainingRequired()) {
    _trainingRequired = true;
    _sync();
    co_return;
  }
  if (!result.value) {
    // A failed connection gets the fixed text. A refusal shows the server's message, or the
    // general sentence if it sent none. _loaded stays false in both cases, so the form comes up
    // without a Save button.
    _error = result.unreachable
                 ? kLoadFailed
                 : result.message.value_or(
                       QStringLiteral("This account cannot have a spotter profile yet."));
    _sync();
    co_return;
  }
  // A reference into result, which lives until this coroutine ends. Nothing below waits, so the
  // fields are filled in one go and no half-filled form is seen.
  const OvSpotterProfile& p = *result.value;
  _handle->setText(p.handle.value_or(QString()));
  _fullName->setText(p.fullName.value_or(QString()));
  _email->setText(p.contactEmail.value_or(QString()));
  _phone->setText(p.contactPhone.value_or(QString()));
  _callsign->setText(p.callsign.value_or(QString()));
  _trainingNotes->setPlainText(p.trainingNotes.value_or(QString()));
  _showCallsign = p.showCallsign;
  _discoverable = p.discoverable;
  _shareLocation = p.shareLocation;
  _handleChangeAllowedAt = p.handleChangeAllowedAt;
  // The presence of a date is what locks the handle; it is not compared with the clock here.
  _handleLocked = p.handleChangeAllowedAt.has_value();
  _readOnly = !p.editable;
  if (p.callsignVerified) _callsignNote = kLicenceFound;
  // Set once the fields hold the profile. It lets _save() run, brings up the Save button unless
  // the profile is read-only, and moves errors from the top of the form to its foot.
  _loaded = true;
  _sync();
}

QCoro::Task<void> SpotterProfileScreen::_verify() {
  const QString callsign = ovTrim(_callsign->text());
  if (callsign.isEmpty()) {
    _error = QStringLiteral("Enter a callsign first.");
    _sync();
    co_return;
  }
  // A second call during a running check ends here. The flag is set below with no wait in between,
  // so two checks cannot both get past this line.
  if (_verifying) co_return;
  OvShownGuard shown(this);
  _verifying = true;
  _error.reset();
  _sync();
  auto tokenTask = _token();
  const std::optional<QString> token = co_await tokenTask;
  // The busy flag stays set on this exit, which is taken only when the page is no longer shown and
  // has no button left to free.
  if (!shown) co_return;
  auto result = OvSpotterResult<nlohmann::json>::unreachableBy();
  if (token) {
    auto call = _api().verifyCallsign(callsign, *token);
    result = co_await call;
  }
  if (!shown) co_return;
  _verifying = false;
  if (result.unreachable) {
    _error = QStringLiteral(
        "The licence lookup is unavailable right now. Your callsign is saved either way; try "
        "verifying again later.");
  } else if (!result.value) {
    _error = result.message.value_or(QStringLiteral("That callsign could not be verified."));
    // Training can turn out to be required after the page has loaded. The profile then becomes
    // read-only, and _sync() disables the inputs, hides Save and shows the locked card.
    if (result.trainingRequired()) _readOnly = true;
  } else {
    // Each member is looked up and its type tested before it is read, since nlohmann::json throws
    // on a wrong type. If the callsign is missing or not a string, the trimmed text the user typed
    // stays.
    const nlohmann::json& answer = *result.value;
    QString written = callsign;
    const auto it = answer.find("callsign");
    if (it != answer.end() && it->is_string())
      written = QString::fromStdString(it->get<std::string>());
    _callsign->setText(written);
    const auto mismatch = answer.find("name_mismatch");
    // Only a literal true counts as a mismatch; a missing member, null or a string reads as no
    // mismatch. Either way the callsign is confirmed, and only the note below the field differs.
    const bool differs = mismatch != answer.end() && mismatch->is_boolean() && mismatch->get<bool>();
    _callsignNote = differs ? QStringLiteral(
                                  "Licence found, but the name on it does not match your "
                                  "profile. That still counts, just for less.")
                            : kLicenceFound;
    _confirmation = QStringLiteral("Callsign verified.");
  }
  _sync();
}

QCoro::Task<void> SpotterProfileScreen::_save() {
  // Repeats the conditions under which the button is hidden or disabled, because the coroutine may
  // be started before the button has caught up. An unloaded profile must not be overwritten with
  // empty fields.
  if (_saving || !_loaded || _readOnly) co_return;
  OvShownGuard shown(this);
  _saving = true;
  _error.reset();
  _confirmation.reset();
  _sync();
  // Turns a box into an optional value: "   " becomes no value, and "  county net " becomes
  // "county net".
  const auto orNone = [](const QString& text) -> std::optional<QString> {
    if (_blank(text)) return std::nullopt;
    return ovTrim(text);
  };
  // The form is read before the first wait, so the request holds what stood there when Save was
  // pressed. The boxes stay editable meanwhile, and later typing is not part of this save.
  OvSpotterProfile profile;
  // The handle does not go through orNone: a blank box gives an empty string here, not an absent
  // value.
  profile.handle = ovTrim(_handle->text());
  profile.fullName = orNone(_fullName->text());
  profile.contactEmail = orNone(_email->text());
  profile.contactPhone = orNone(_phone->text());
  profile.trainingNotes = orNone(_trainingNotes->toPlainText());
  profile.showCallsign = _showCallsign;
  profile.discoverable = _discoverable;
  profile.shareLocation = _shareLocation;
  if (_handleLocked) profile.handleChangeAllowedAt = _handleChangeAllowedAt;

  auto tokenTask = _token();
  const std::optional<QString> token = co_await tokenTask;
  if (!shown) co_return;
  auto result = OvSpotterResult<OvSpotterProfile>::unreachableBy();
  if (token) {
    auto call = _api().saveProfile(profile, *token);
    result = co_await call;
  }
  if (!shown) co_return;
  _saving = false;
  if (!result.value) {
    // The server's own message comes first; the sentence about not reaching it stands in whenever
    // there is none, which includes the case without a token.
    _error = result.message.value_or(QStringLiteral("Could not reach the server."));
    if (result.trainingRequired()) _readOnly = true;
    _sync();
    co_return;
  }
  QPointer<OvSpotterSession> session = OvSpotterScope::maybeOf(this);
  // This is the standing held before the refresh below. With no session or no standing the
  // ordinary confirmation is used; the hint about renewal needs a standing that says certification
  // is blocked.
  const auto standing = session ? session->standing() : nullptr;
  _confirmation = standing && standing->certificationBlocked()
                      ? QStringLiteral("Saved. Renew your certification to file reports again.")
                      : QStringLiteral("Saved. You can file reports from the map now.");
  // The confirmation goes up before the refresh, so the user does not wait for a second request to
  // learn that the save worked.
  _sync();
  if (!session) co_return;
  // The refresh must finish before the notice is considered, because that decision reads the
  // standing. With the order turned round it would rest on the standing from before the save.
  auto refresh = session->refresh();
  co_await refresh;
  if (!shown) co_return;
  auto tell = _tellAboutTheOtherPurpose();
  co_await tell;
}

// Runs at the end of a successful save. It looks up settings and session itself, after the
// refresh, and ends quietly when there are no settings or no notice is due.
QCoro::Task<void> SpotterProfileScreen::_tellAboutTheOtherPurpose() {
  OvSettings* settings = OvSettingsScope::maybeOf(this);
  OvSpotterSession* session = OvSpotterScope::maybeOf(this);
  if (!settings) co_return;
  // Left empty when no standing is known, so due() can tell unknown from uncertified. Otherwise it
  // holds a copy, which does not change if the session's standing does.
  std::optional<OvSpotterStanding> standing;
  if (session && session->standing()) standing = *session->standing();
  const std::optional<OvLocationNotice> notice = LocationPurposeNotice::due(*settings, standing);
  if (!notice) co_return;
  // Here shown is the task of the notice, not an OvShownGuard as in the other coroutines. Waiting
  // for it keeps _save() from ending before the notice is done.
  auto shown = LocationPurposeNotice::show(this, *notice, settings);
  co_await shown;
}
