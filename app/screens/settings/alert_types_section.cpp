/*
 * Builds the list where alert types are switched on or off, given a level and marked critical. The
 * section walks the catalogue group by group and makes a _TypeRow for each type it finds there. A
 * tap on a control starts a spawned setType() task on the console's settings, and the row takes
 * the stored preference back through prefFor() in sync(). Rows do not register with the console
 * themselves: the section's sync() passes the call on to them. A theme event is handled by the
 * row, which then redoes its colours.
 */
#include "screens/settings/alert_types_section.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>

#include "core/spawn.h"
#include "data/settings.h"
#include "models/alert_catalogue.h"
#include "screens/settings/settings_rows.h"
#include "state/settings_console.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/record_colors.h"
#include "theme/significance.h"
#include "theme/theme_host.h"
#include "widgets/layout_kit.h"
#include "widgets/line_text.h"
#include "widgets/settings_controls.h"

namespace {
constexpr char32_t kCriticalIcon = 58596;
// A fixed width for the level and critical controls in the wide layout, so they line up down the
// list even where a row lacks one or both of them.
constexpr int kWideBlock = 244;


// The index follows the order in which the constructor adds the segments: warning first (0), both
// second (1). Reorder one and the other has to follow, or sync() selects the wrong segment.
int levelIndex(OvAlertLevel level) { return level == OvAlertLevel::warning ? 0 : 1; }
}  // namespace

// ---- _TypeRow

AlertTypesSection::_TypeRow::_TypeRow(SettingsConsole* console, const OvAlertType& type,
                                      bool compact, QWidget* parent)
    : QWidget(parent), _console(console), _type(type), _compact(compact) {
  setObjectName(QStringLiteral("type-") + type.keyText());
  const OvTypePref pref = console->settings()->prefFor(type.keyText());
  const QString key = type.keyText();
  // The callbacks hold a guarded pointer and their own copy of the key, so a tap that arrives
  // after the console is gone does nothing.
  QPointer<SettingsConsole> c = console;
  // Each caller fills in only the field its control owns and passes std::nullopt for the other
  // two. The switch, for instance, sends (on, nullopt, nullopt).
  auto set = [c, key](std::optional<bool> on, std::optional<OvAlertLevel> level,
                      std::optional<bool> critical) {
    if (!c) return;
    auto task = c->settings()->setType(key, on, level, critical);
    ovSpawn(c, std::move(task));
  };

  _icon = new QLabel(Ph::glyph(type.icon));
  _icon->setFont(Ph::font(compact ? 22 : 20));
  _icon->setFixedWidth(compact ? 26 : 24);
  _icon->setAlignment(Qt::AlignCenter);
  _title = new OvLineText(OvText::rowTitle(), QString::fromUtf8(type.label));
  _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  _line = ovTextLabel(OvText::note(), {}, true);
  _toggle = new OvToggle(pref.on, [set](bool on) { set(on, std::nullopt, std::nullopt); },
                         QString::fromUtf8(type.label), compact ? 44 : 34, compact ? 26 : 20);
  // A type without the level choice leaves _levels null, so the layout code below and sync() test
  // the pointer before using it.
  if (type.hasLevels) {
    QList<OvSegment<OvAlertLevel>> segments;
    for (OvAlertLevel l : {OvAlertLevel::warning, OvAlertLevel::both}) {
      if (compact)
        segments << OvSegment<OvAlertLevel>{l, shortLabel(l)};
      else
        segments << OvSegment<OvAlertLevel>{l, label(l), std::nullopt, shortLabel(l)};
    }
    OvSegmentedOptions o;
    o.height = compact ? 30 : 26;
    o.padding = 9;
    o.iconSize = 13;
    o.gap = 4;
    o.expand = compact;
    o.enabled = pref.on;
    _levels = ovSegmented<OvAlertLevel>(
        segments, pref.level,
        [set](OvAlertLevel l) { set(std::nullopt, l, std::nullopt); }, o);
    _levels->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  // The critical button is made with an empty tap action. The sync() at the end of the constructor
  // supplies it if the type is on. A local type gets no button and _critical stays null.
  if (!type.isLocal()) {
    OvIconToggleColors colors{OvSignificance::warningInk(), QColor::fromRgba(0x80F04A46),
                              QColor::fromRgba(0x24F04A46)};
    _critical = new OvIconToggle(kCriticalIcon, QStringLiteral("Critical: always shown by the phone"),
                                 pref.critical, {}, colors, compact ? 30 : 26,
                                 compact ? QStringLiteral("Critical") : QString());
  }

  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(2);
  texts->addWidget(_title);
  texts->addWidget(_line);
  if (compact) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(14, 12, 14, 12);
    col->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    top->addWidget(_icon, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    top->addWidget(_toggle, 0, Qt::AlignTop);
    col->addLayout(top);
    // The second line exists only if there is something to put on it. With no level choice, a
    // stretch takes its place and keeps the critical button at the right edge.
    if (_levels || _critical) {
      auto* second = new QHBoxLayout;
      second->setSpacing(8);
      if (_levels) second->addWidget(_levels, 1);
      else second->addStretch(1);
      if (_critical) second->addWidget(_critical);
      col->addLayout(second);
    }
  } else {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(14);
    row->addWidget(_icon, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    auto* block = new QWidget;
    block->setFixedWidth(kWideBlock);
    auto* b = new QHBoxLayout(block);
    b->setContentsMargins(0, 0, 0, 0);
    b->setSpacing(8);
    // The stretch gets weight 0 beside a level choice, which then fills the block, and weight 1
    // without one, which pushes the critical button to the right.
    b->addStretch(_levels ? 0 : 1);
    if (_levels) b->addWidget(_levels, 1);
    if (_critical) b->addWidget(_critical);
    row->addWidget(block, 0, Qt::AlignVCenter);
    row->addWidget(_toggle, 0, Qt::AlignVCenter);
  }
  sync();
}

void AlertTypesSection::_TypeRow::sync() {
  if (!_console) return;
  const OvTypePref pref = _console->settings()->prefFor(_type.keyText());
  const bool on = pref.on;
  // _on is an optional, and an empty one differs from both true and false. The first call
  // therefore counts as a change even for a type that is off; a second call with the same value
  // does not.
  const bool changed = _on != on;
  _on = on;
  if (_toggle->value() != on) _toggle->setValue(on, isVisible());
  ovSetInk(_icon, on ? OvTone(tint(_type.group)) : OvColors::neutral700());
  _title->setColor(on ? OvColors::text() : OvColors::neutral500());
  _line->setText(QString::fromUtf8(_type.description) + QStringLiteral(" \u00B7 ") +
                 _console->countLine(_type));
  if (_levels) {
    // The selection is set only where it differs from the stored level. The level stays visible
    // while the type is off, but the control is made inactive.
    const int i = levelIndex(pref.level);
    if (_levels->selected() != i) _levels->setSelected(i);
    _levels->setActive(on);
  }
  if (_critical) {
    if (_critical->value() != pref.critical) _critical->setValue(pref.critical);
    // The tap action and the dimming depend only on whether the type is on, so they are redone
    // just when that flips. Switching a type off removes the action but leaves the stored critical
    // flag alone.
    if (changed) {
      if (on) {
        const QString key = _type.keyText();
        QPointer<SettingsConsole> c = _console;
        // The flag is read at the moment of the tap and then inverted. A value captured here would
        // be out of date after the first change, because the action is not replaced until the type
        // goes off and on again.
        _critical->setOnTap([c, key] {
          if (!c) return;
          auto task = c->settings()->setType(key, std::nullopt, std::nullopt,
                                             !c->settings()->prefFor(key).critical);
          ovSpawn(c, std::move(task));
        });
      } else {
        _critical->setOnTap({});
      }
      ovDim(_critical, on);
    }
  }
  if (changed) update();
}

void AlertTypesSection::_TypeRow::paintEvent(QPaintEvent*) {
  // Until sync() has stored a state the row paints as if it were on. Where ovRowFill() gives no
  // colour, nothing is painted and the background behind the row shows.
  const std::optional<QColor> fill = ovRowFill(_on.value_or(true));
  if (!fill) return;
  QPainter p(this);
  p.fillRect(rect(), *fill);
}

bool AlertTypesSection::_TypeRow::event(QEvent* e) {
  if (e->type() == OvThemeEvent::type()) _restyle();
  return QWidget::event(e);
}

void AlertTypesSection::_TypeRow::_restyle() {
  // sync() sets only the text of this label, so its style has to be applied again here. Clearing
  // _on then makes sync() see a change, which repeats the dimming and the repaint it would
  // otherwise skip.
  OvText::note().applyTo(_line);
  _on.reset();
  sync();
}

QString AlertTypesSection::_TypeRow::titleText() const { return _title->text(); }
QString AlertTypesSection::_TypeRow::lineText() const { return _line->text(); }

// ---- AlertTypesSection

AlertTypesSection::AlertTypesSection(SettingsConsole* console, bool compact, QWidget* parent)
    : OvSettingsSectionView(parent), _console(console) {
  setObjectName(QStringLiteral("alerts-section"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  bool first = true;
  for (OvAlertGroup g :
       {OvAlertGroup::lifeThreatening, OvAlertGroup::stormTracking, OvAlertGroup::conditions}) {
    if (!first) col->addSpacing(compact ? 20 : 24);
    first = false;
    col->addWidget(new OvSettingsHeading(label(g), description(g), [g] { return tint(g); }, compact));
    col->addSpacing(10);
    QList<QWidget*> rows;
    // Types keep their catalogue order within a group, and _rows ends up in the order shown on
    // screen. A type whose group is not in the list above gets no row.
    for (const OvAlertType& t : ovAlertTypes()) {
      if (t.group != g) continue;
      // The row keeps a reference to the catalogue entry instead of a copy, so the entry has to
      // outlive the row.
      auto* r = new _TypeRow(console, t, compact);
      rows << r;
      _rows << r;
    }
    col->addWidget(new OvSettingsGroup(rows));
  }
  col->addSpacing(compact ? 16 : 18);
  col->addWidget(new OvSettingsNote(
      QStringLiteral("A type has to be on here before any place can announce it. How much each "
                     "place says is set on the place itself, under Places. Off silences one "
                     "entirely, Basic sends warnings on issue, and Advance adds watches and storm "
                     "tracking."),
      compact ? 520 : 640));
  col->addStretch(1);
}

void AlertTypesSection::sync() {
  for (_TypeRow* r : std::as_const(_rows)) r->sync();
}

AlertTypesSection::_TypeRow* AlertTypesSection::row(const QString& typeKey) const {
  // The match is exact and case-sensitive. An unknown key gives null, which callers have to check.
  for (_TypeRow* r : _rows)
    if (r->type().keyText() == typeKey) return r;
  return nullptr;
}
