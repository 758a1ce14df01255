/*
 * Builds the settings section for theme, measurements, clock and Level II GPU use, where a
 * segmented control on each card writes to OvSettings. A press starts a setter task through
 * ovSpawn and leaves the card's note alone. The shown state comes back by another path:
 * UnitsSection::sync() reads the stored settings, while Level2GpuCard::sync() reads the tier
 * session and runs whenever that session signals a change. Both select a segment by the integer
 * value of its enum, so the order in which segments are listed must match the enum order.
 */
#include "screens/settings/units_section.h"

#include <QBoxLayout>
#include <QLabel>
#include <QTime>

#include "core/spawn.h"
#include "core/time_text.h"
#include "data/level2/gpu/tier_session.h"
#include "data/settings.h"
#include "models/theme_choice.h"
#include "screens/settings/settings_rows.h"
#include "state/settings_console.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/palette.h"
#include "theme/significance.h"
#include "theme/theme_host.h"
#include "widgets/layout_kit.h"
#include "widgets/settings_controls.h"

namespace {
constexpr char32_t kTierIcon = 58720;
constexpr char32_t kProbeIcon = 59064;


// Compact cards get a taller control that spreads over the full width, because it sits on its own
// row under the text. Callers with many segments can pass a smaller padding.
OvSegmentedOptions cardOptions(bool compact, int padding = 13) {
  OvSegmentedOptions o;
  o.height = compact ? 34 : 29;
  o.gap = 4;
  o.padding = padding;
  o.expand = compact;
  return o;
}

// Fixed themes use their stock description. The system choice reports what is on screen at the
// moment, so its note goes stale when the palette changes and has to be set again.
QString themeNote(OvThemeChoice c) {
  if (c != OvThemeChoice::system) return description(c);
  // Compares addresses, not colours: the answer is dark when the current palette is the
  // OvPalette::dark object itself.
  const bool dark = &OvColors::current() == &OvPalette::dark;
  return QStringLiteral("Follows this device, which is ") +
         (dark ? QStringLiteral("dark") : QStringLiteral("light")) + QStringLiteral(" now");
}

// The sample is an evening time so that the two styles look different: the hour is 7 on a 12-hour
// clock and 19 on a 24-hour one.
QString clockNote(bool use24h) {
  return QStringLiteral("Times are drawn as ") + ovTimeOfDay(QTime(19, 24), use24h);
}

// A string_view need not end in a null character, so the length is passed along with the pointer.
QString gpuNote(Level2GpuSetting s) {
  const std::string_view d = description(s);
  return QString::fromUtf8(d.data(), qsizetype(d.size()));
}

QString text(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

// ---- _UnitCard

_UnitCard::_UnitCard(const QString& title, const QString& note, OvSegmented* control,
                     bool compact, QWidget* parent)
    : QWidget(parent), _control(control) {
  _title = ovTextLabel(OvText::rowTitle(), title, true);
  _note = ovTextLabel(OvText::note(), note, true);
  auto* inside = new QWidget;
  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(3);
  texts->addWidget(_title);
  texts->addWidget(_note);
  // Compact stacks the control under the texts. Otherwise they share a row, where the texts take
  // the spare width and the control keeps its own.
  if (compact) {
    auto* col = new QVBoxLayout(inside);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    col->addLayout(texts);
    col->addWidget(control);
  } else {
    auto* row = new QHBoxLayout(inside);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addLayout(texts, 1);
    row->addWidget(control, 0, Qt::AlignVCenter);
  }
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(new OvSettingsCard(inside, 16));
}

// Skips equal text, so a repeated sync does not touch the label.
void _UnitCard::setNote(const QString& note) {
  if (_note->text() != note) _note->setText(note);
}
QString _UnitCard::note() const { return _note->text(); }

// The styles were applied with the colours of the palette in force at construction, so they are
// applied again when the theme changes.
bool _UnitCard::event(QEvent* e) {
  if (e->type() == OvThemeEvent::type()) {
    OvText::rowTitle().applyTo(_title);
    OvText::note().applyTo(_note);
  }
  return QWidget::event(e);
}

// ---- Level2GpuCard

Level2GpuCard::Level2GpuCard(OvSettings* settings, bool compact, Level2TierSession* session,
                             QWidget* parent)
    : QWidget(parent),
      _settings(settings),
      _session(session ? session : &Level2TierSession::instance()) {
  setObjectName(QStringLiteral("level2-gpu-card"));
  QList<OvSegment<Level2GpuSetting>> segments;
  // The position in this list must equal int(setting), since sync() selects by that number.
  for (Level2GpuSetting s :
       {Level2GpuSetting::automatic, Level2GpuSetting::forcedOn, Level2GpuSetting::forcedOff}) {
    segments << OvSegment<Level2GpuSetting>{s, label(s)};
  }
  // The callback holds a guarded pointer, so a press after the settings object is gone does
  // nothing.
  QPointer<OvSettings> store = settings;
  auto* control = ovSegmented<Level2GpuSetting>(
      segments, _session->choice().setting,
      [store](Level2GpuSetting s) {
        if (!store) return;
        // Stores the choice and no more. The note and the lines below the card follow the
        // session's choice, through sync().
        auto task = store->setLevel2Gpu(s);
        ovSpawn(store, std::move(task));
      },
      cardOptions(compact));
  _card = new _UnitCard(QStringLiteral("Level II on the GPU"), {}, control, compact);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  col->addWidget(_card);
  // Adds one row of icon and wrapped text under the card and hands back the row, so the caller can
  // hide it whole. The label goes to textOut, and the icon also joins _icons for tinting in
  // sync().
  auto line = [&](char32_t icon, QLabel*& textOut, QLabel** iconOut = nullptr) {
    auto* w = new QWidget;
    auto* r = new QHBoxLayout(w);
    r->setContentsMargins(4, 0, 0, 0);
    r->setSpacing(8);
    auto* i = new QLabel(Ph::glyph(icon));
    i->setFont(Ph::font(14));
    i->setFixedWidth(18);
    r->addWidget(i, 0, Qt::AlignTop);
    textOut = ovTextLabel(OvText::note(), {}, true);
    r->addWidget(textOut, 1);
    _icons << i;
    if (iconOut) *iconOut = i;
    col->addWidget(w);
    return w;
  };
  line(kTierIcon, _reason);
  line(kProbeIcon, _probe);
  _warningRow = line(Ph::kWarning, _warning, &_warningIcon);
  // With this card as the receiver, Qt drops the connection when the card is destroyed.
  connect(_session.data(), &OvNotifier::changed, this, &Level2GpuCard::sync);
  // The line labels and the note are still empty here, so the first fill happens before the card
  // is shown.
  sync();
}

// Redraws everything from one copy of the session's choice, so that note, reason, probe line and
// warning agree with each other. It also sets the inks again, which makes it the way to recolour
// the card.
void Level2GpuCard::sync() {
  if (!_session) return;
  const Level2TierChoice choice = _session->choice();
  const int i = int(choice.setting);
  if (control()->selected() != i) control()->setSelected(i);
  _card->setNote(gpuNote(choice.setting));
  _reason->setText(text(choice.reason()));
  _probe->setText(text(choice.probeLine()));
  const std::optional<std::string> warning = choice.warning();
  // Hiding the row takes its icon and spacing away with it, so no gap is left when there is no
  // warning.
  _warningRow->setVisible(warning.has_value());
  _warning->setText(warning ? text(*warning) : QString());
  // _icons includes the warning icon, so this neutral pass must come before the warning ink is set
  // below.
  for (QLabel* l : std::as_const(_icons)) ovSetInk(l, OvColors::neutral500());
  for (QLabel* l : {_reason, _probe}) ovSetInk(l, OvText::note().ink());
  ovSetInk(_warning, OvSignificance::warningInk());
  ovSetInk(_warningIcon, OvSignificance::warningInk());
}

QString Level2GpuCard::note() const { return _card->note(); }
QStringList Level2GpuCard::lines() const {
  QStringList out{_reason->text(), _probe->text()};
  // isVisibleTo asks whether the row would show if this card did, so the answer is right even
  // before the card is on screen.
  if (_warningRow->isVisibleTo(this)) out << _warning->text();
  return out;
}
bool Level2GpuCard::warned() const { return _warningRow->isVisibleTo(this); }
QColor Level2GpuCard::warningColor() const {
  return _warning->palette().color(QPalette::WindowText);
}

// ---- UnitsSection

UnitsSection::UnitsSection(SettingsConsole* console, bool compact, QWidget* parent)
    : OvSettingsSectionView(parent), _console(console) {
  setObjectName(QStringLiteral("units-section"));
  // The constructor reads the settings straight away, so both the console and its settings must
  // exist by now.
  OvSettings* settings = console->settings();
  QPointer<OvSettings> store = settings;
  auto col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(compact ? 12 : 14);

  QList<OvSegment<OvThemeChoice>> themes;
  // Listed in enum order, because sync() selects by int(themeChoice()).
  for (OvThemeChoice c : {OvThemeChoice::system, OvThemeChoice::light, OvThemeChoice::dark})
    themes << OvSegment<OvThemeChoice>{c, label(c)};
  _theme = new _UnitCard(
      QStringLiteral("Theme"), themeNote(settings->themeChoice()),
      ovSegmented<OvThemeChoice>(
          themes, settings->themeChoice(),
          [store](OvThemeChoice c) {
            if (!store) return;
            auto task = store->setThemeChoice(c);
            ovSpawn(store, std::move(task));
          },
          cardOptions(compact)),
      compact);
  _theme->setObjectName(QStringLiteral("units-theme"));
  col->addWidget(_theme);

  QList<OvSegment<OvUnitSystem>> systems;
  for (OvUnitSystem u :
       {OvUnitSystem::automatic, OvUnitSystem::us, OvUnitSystem::metric, OvUnitSystem::uk})
    systems << OvSegment<OvUnitSystem>{u, label(u)};
  // Four segments have to fit here, so compact mode trims the padding from 13 to 6.
  _units = new _UnitCard(
      QStringLiteral("Measurements"), description(settings->units()),
      ovSegmented<OvUnitSystem>(
          systems, settings->units(),
          [store](OvUnitSystem u) {
            if (!store) return;
            auto task = store->setUnits(u);
            ovSpawn(store, std::move(task));
          },
          cardOptions(compact, compact ? 6 : 13)),
      compact);
  _units->setObjectName(QStringLiteral("units-measurements"));
  col->addWidget(_units);

  // 12 h is index 0 and 24 h is index 1, the same mapping sync() uses for the flag.
  const QList<OvSegment<bool>> clocks{{false, QStringLiteral("12 h")}, {true, QStringLiteral("24 h")}};
  _clock = new _UnitCard(
      QStringLiteral("Clock"), clockNote(settings->clock24()),
      ovSegmented<bool>(
          clocks, settings->clock24(),
          [store](bool on) {
            if (!store) return;
            auto task = store->setClock24(on);
            ovSpawn(store, std::move(task));
          },
          cardOptions(compact)),
      compact);
  _clock->setObjectName(QStringLiteral("units-clock"));
  col->addWidget(_clock);

  col->addSpacing(compact ? 8 : 10);
  col->addWidget(new OvSettingsHeading(QStringLiteral("Radar rendering"),
                                       QStringLiteral("How Level II sweeps are drawn on this machine"),
                                       &OvColors::neutral500, compact));
  _gpu = new Level2GpuCard(settings, compact);
  col->addWidget(_gpu);
  // Takes up the spare height, which keeps the cards together at the top.
  col->addStretch(1);
}

// Brings controls and notes back in line with the stored settings, including changes made
// elsewhere. It does nothing once the console is gone.
void UnitsSection::sync() {
  if (!_console) return;
  const OvSettings* s = _console->settings();
  _theme->control()->setSelected(int(s->themeChoice()));
  _theme->setNote(themeNote(s->themeChoice()));
  _units->control()->setSelected(int(s->units()));
  _units->setNote(description(s->units()));
  _clock->control()->setSelected(s->clock24() ? 1 : 0);
  _clock->setNote(clockNote(s->clock24()));
  // The GPU card has no theme handling of its own, so this call is what recolours its icons and
  // lines when the palette changes.
  _gpu->sync();
}

bool UnitsSection::event(QEvent* e) {
  // The system choice names the brightness of the palette that has just come in.
  if (e->type() == OvThemeEvent::type()) sync();
  return QWidget::event(e);
}
