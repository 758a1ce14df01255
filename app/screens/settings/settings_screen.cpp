/*
 * Shows the settings sections in a wide or a narrow layout, both driven by the open section held
 * in the settings console. A tap on a row calls the console's open(); its notification requests a
 * sync, and the layout on screen then compares the console's section with the one it shows. If
 * they differ it builds a new view and schedules the old one for deletion, otherwise it refreshes
 * the existing widgets. Theme changes request the same sync, which also renews some colours. The
 * layouts hold the console through a QPointer and skip their sync once it is gone.
 */
#include "screens/settings/settings_screen.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

#include "core/after_frame.h"
#include "screens/settings/account_section.h"
#include "screens/settings/alert_types_section.h"
#include "screens/settings/data_section.h"
#include "screens/settings/delivery_section.h"
#include "screens/settings/units_section.h"
#include "state/radar_console.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/palette.h"
#include "theme/text_styles.h"
#include "theme/theme_host.h"
#include "widgets/elide.h"
#include "widgets/line_text.h"
#include "widgets/nav_scaffold.h"
#include "widgets/page_scroll.h"
#include "widgets/settings_controls.h"
#include "widgets/tap_box.h"

namespace {

constexpr char32_t kCheckIcon = 57774;
constexpr char32_t kChevron = 57658;
constexpr char32_t kMenuIcon = 58096;
constexpr char32_t kBackIcon = 57656;

// A string_view need not end in a null character, so its length is passed along. The result
// becomes part of object names.
QString sectionName(OvSettingsSection s) {
  const std::string_view n = name(s);
  return QString::fromUtf8(n.data(), qsizetype(n.size()));
}


// A row of the desktop list: icon, label, and the section's short state at the right.
class _SectionRow : public OvTapBox {
 public:
  _SectionRow(OvSettingsSection section, std::function<void()> onTap)
      : OvTapBox(std::move(onTap)), _section(section) {
    setObjectName(QStringLiteral("settings-row-") + sectionName(section));
    setAccessibleName(label(section));
    setFixedHeight(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  OvSettingsSection section() const { return _section; }
  bool selected() const { return _selected; }
  const QString& meta() const { return _meta; }
  void set(bool selected, const QString& meta) {
    // Every sync calls this for each row, so an unchanged row returns before asking for a repaint.
    if (selected == _selected && meta == _meta) return;
    _selected = selected;
    _meta = meta;
    update();
  }

 protected:
  OvRingShape focusRingShape() const override { return {QRectF(rect()).adjusted(8, 2, -8, -2), 8}; }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixels put the box edges mid-pixel: in a row 40 high the box runs from 2.5 to 37.5.
    const QRectF box = QRectF(rect()).adjusted(8.5, 2.5, -8.5, -2.5);
    if (_selected) {
      p.setPen(Qt::NoPen);
      p.setBrush(OvColors::accentRow());
      p.drawRoundedRect(box, 8, 8);
    }
    paintHover(p, box, 8);
    p.setFont(Ph::font(17));
    p.setPen(_selected ? OvColors::accent300() : OvColors::neutral500());
    p.drawText(QRect(18, 0, 22, height()), Qt::AlignCenter, Ph::glyph(info(_section).icon));
    // `right` is the edge the texts may reach, and it moves left once the state is drawn. In a row
    // 232 wide it starts at 212; a state 50 wide fills 162 to 212 and leaves `right` at 152, so
    // the label, which starts at 48, gets 104 pixels before it is elided.
    int right = width() - 20;
    if (!_meta.isEmpty()) {
      const OvTextStyle m = OvText::rowMeta();
      const QFontMetricsF fm(m.font());
      const int w = int(std::ceil(fm.horizontalAdvance(_meta)));
      p.setFont(m.font());
      p.setPen(_selected ? OvColors::accent200() : OvColors::neutral500());
      p.drawText(QRect(right - w, 0, w, height()), Qt::AlignRight | Qt::AlignVCenter, _meta);
      right -= w + 10;
    }
    const QFont f = OvText::control().font();
    const QFontMetricsF fm(f);
    const int x = 48;
    p.setFont(f);
    p.setPen(_selected ? OvColors::accent200() : OvColors::neutral300());
    p.drawText(QRect(x, 0, std::max(0, right - x), height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fm.elidedText(label(_section), Qt::ElideRight, std::max(0, right - x)));
  }

 private:
  OvSettingsSection _section;
  bool _selected = false;
  QString _meta;
};

// A row of the phone's root menu: icon, title over the note, the state, a chevron.
class _MenuRow : public OvTapBox {
 public:
  _MenuRow(SettingsConsole* console, OvSettingsSection section, std::function<void()> onTap)
      : OvTapBox(std::move(onTap)), _section(section) {
    setObjectName(QStringLiteral("settings-menu-") + sectionName(section));
    setAccessibleName(title(section));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 12, 12);
    row->setSpacing(12);
    _icon = new QLabel(Ph::glyph(info(section).icon));
    _icon->setFont(Ph::font(20));
    _icon->setFixedWidth(24);
    row->addWidget(_icon);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    _title = new OvLineText(OvText::rowTitle(), title(section));
    // An ignored width keeps a long title or note from widening the row; the texts take what the
    // icon, state and chevron leave, through the stretch given to their layout.
    _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    _note = new OvLineText(OvText::note(), SettingsConsole::noteOf(section));
    _note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    texts->addWidget(_title);
    texts->addWidget(_note);
    row->addLayout(texts, 1);
    _meta = new OvLineText(OvText::rowMeta());
    row->addWidget(_meta);
    _chevron = new QLabel(Ph::glyph(kChevron));
    _chevron->setFont(Ph::font(16));
    row->addWidget(_chevron);
    for (QLabel* l : {_icon, _chevron}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    restyle();
    sync(console);
  }
  void sync(SettingsConsole* console) {
    // A null console gives an empty state, and an empty state hides its label so that it takes no
    // room beside the chevron.
    const QString meta = console ? console->meta(_section) : QString();
    _meta->setText(meta);
    _meta->setVisible(!meta.isEmpty());
  }
  // isVisibleTo() asks whether the label would show if the row did, so the answer is right even
  // while the row itself is not on screen.
  QString meta() const { return _meta->isVisibleTo(this) ? _meta->text() : QString(); }
  void restyle() {
    // The copied palette is changed twice: the icon takes it with the accent colour, then the
    // chevron with the neutral one.
    QPalette p = _icon->palette();
    p.setColor(QPalette::WindowText, OvColors::accent300());
    _icon->setPalette(p);
    p.setColor(QPalette::WindowText, OvColors::neutral600());
    _chevron->setPalette(p);
    _title->setStyle(OvText::rowTitle().withColor(OvColors::text()));
    _note->setStyle(OvText::note());
    _meta->setStyle(OvText::rowMeta().withColor(OvColors::neutral500()));
  }

 protected:
  // Rounded as the corners of the group the rows stand in.
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 8}; }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    paintHover(p, rect(), 0);
  }
  bool event(QEvent* e) override {
    if (e->type() == OvThemeEvent::type()) restyle();
    return OvTapBox::event(e);
  }

 private:
  OvSettingsSection _section;
  QLabel* _icon;
  OvLineText* _title;
  OvLineText* _note;
  OvLineText* _meta;
  QLabel* _chevron;
};

// Up to two lines of a note, the second cut with an ellipsis.
class _TwoLines : public QWidget {
 public:
  _TwoLines() {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy sp(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The height depends on how the text wraps, so the policy has to announce height-for-width, or
    // the layout would not ask heightForWidth().
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
  }
  void setText(const QString& text) {
    if (text == _text) return;
    _text = text;
    // A new text may wrap to a different number of lines, so the layout has to ask for the height
    // again, not just repaint.
    updateGeometry();
    update();
  }
  const QString& text() const { return _text; }
  bool hasHeightForWidth() const override { return true; }
  // Cuts the text to two lines at this width first and then measures the cut text with the same
  // font and word wrap that paintEvent() uses, so the height matches what is drawn. An empty text
  // takes no height, and a width below 1 counts as 1.
  int heightForWidth(int w) const override {
    if (_text.isEmpty()) return 0;
    const QFont f = style().font();
    const QString shown = ovElideLines(_text, f, std::max(1, w), 2);
    const QRect r = QFontMetrics(f).boundingRect(QRect(0, 0, std::max(1, w), 1000),
                                                 Qt::TextWordWrap, shown);
    return r.height() + 1;
  }
  // The height is worked out for the current width, or for 300 while the width is still zero.
  QSize sizeHint() const override { return {200, heightForWidth(width() > 0 ? width() : 300)}; }

 protected:
  static OvTextStyle style() { return OvText::note().withColor(OvColors::neutral500()); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const OvTextStyle s = style();
    p.setFont(s.font());
    p.setPen(s.color);
    p.drawText(rect(), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
               ovElideLines(_text, s.font(), width(), 2));
  }

 private:
  QString _text;
};

// The column a section's view sits in, at most `maxWidth` wide, on the left.
QWidget* capped(QWidget* body, int maxWidth, QMargins margins) {
  auto* holder = new QWidget;
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(margins);
  row->setSpacing(0);
  body->setMaximumWidth(maxWidth);
  row->addWidget(body, 1);
  row->addStretch(0);
  return holder;
}

}  // namespace

OvSettingsSectionView* ovSettingsBody(OvSettingsSection section, SettingsConsole* console,
                                      bool compact) {
  switch (section) {
    case OvSettingsSection::account:
      return new AccountSection(console, compact);
    case OvSettingsSection::alerts:
      return new AlertTypesSection(console, compact);
    case OvSettingsSection::delivery:
      return new DeliverySection(console, compact);
    case OvSettingsSection::units:
      return new UnitsSection(console, compact);
    case OvSettingsSection::data:
      return new DataSection(compact);
  }
  // Reached for a value outside the listed cases, so that every path returns a view.
  return new DataSection(compact);
}

// ---- SavedFlash

SavedFlash::SavedFlash(SettingsConsole* console, const QString& text, QWidget* parent)
    : QWidget(parent), _console(console), _text(text), _fade(new QVariantAnimation(this)) {
  setObjectName(QStringLiteral("saved-flash"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  _fade->setDuration(kFadeMs);
  connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _t = v.toDouble();
    update();
  });
  // The widget is not visible yet, so a notice that is already up appears at full opacity here
  // instead of fading in.
  sync();
  _t = _on ? 1 : 0;
}

void SavedFlash::sync() {
  // A console that is gone counts as having no notice, which clears the flash.
  const bool on = _console && _console->saved();
  if (on == _on) return;
  _on = on;
  setAccessibleName(on ? _text : QString());
  // Only the appearance on a visible widget is animated. When the notice ends, or while the widget
  // is hidden, the opacity jumps to its end value, and the fade is stopped first so that a late
  // step cannot overwrite it.
  if (on && isVisible()) {
    _fade->stop();
    _fade->setStartValue(_t);
    _fade->setEndValue(1.0);
    _fade->start();
  } else {
    _fade->stop();
    _t = on ? 1 : 0;
    update();
  }
}

QSize SavedFlash::sizeHint() const {
  const QFontMetricsF fm(OvText::control().withSize(13).font());
  // 14 for the check and 6 for the gap match the 20 pixels at which paintEvent() starts the text;
  // the last 2 are slack. A text 130 wide asks for 152.
  return {14 + 6 + int(std::ceil(fm.horizontalAdvance(_text))) + 2, int(std::ceil(fm.height())) + 4};
}

void SavedFlash::paintEvent(QPaintEvent*) {
  if (_t <= 0) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(_t);
  p.setPen(OvColors::accent200());
  p.setFont(Ph::font(14));
  p.drawText(QRect(0, 0, 16, height()), Qt::AlignCenter, Ph::glyph(kCheckIcon));
  p.setFont(OvText::control().withSize(13).font());
  p.drawText(QRect(20, 0, width() - 20, height()), Qt::AlignLeft | Qt::AlignVCenter, _text);
}

// ---- SettingsDesktopLayout

int SettingsDesktopLayout::maxWidthOf(OvSettingsSection section) {
  switch (section) {
    case OvSettingsSection::account:
    case OvSettingsSection::units:
      return 620;
    case OvSettingsSection::alerts:
      return 780;
    case OvSettingsSection::delivery:
    case OvSettingsSection::data:
      return 700;
  }
  return 700;
}

SettingsDesktopLayout::SettingsDesktopLayout(SettingsConsole* console, RadarConsole*, int,
                                             QWidget* parent)
    : QWidget(parent), _console(console) {
  setObjectName(QStringLiteral("settings-desktop"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  _list = new QWidget;
  _list->setObjectName(QStringLiteral("settings-list"));
  _list->setFixedWidth(kListWidth);
  auto* lcol = new QVBoxLayout(_list);
  lcol->setContentsMargins(0, 18, 0, 18);
  lcol->setSpacing(2);
  auto* head = new OvLineText(OvText::panelTitle().withSize(19).withColor(OvColors::text()),
                              QStringLiteral("Settings"));
  auto* headBox = new QWidget;
  auto* hb = new QHBoxLayout(headBox);
  hb->setContentsMargins(20, 0, 16, 10);
  hb->addWidget(head);
  lcol->addWidget(headBox);
  for (const auto& i : kOvSettingsSections) {
    // The tap holds a guarded pointer, so it does nothing once the console has been destroyed.
    QPointer<SettingsConsole> c = console;
    auto* r = new _SectionRow(i.value, [c, s = i.value] {
      if (c) c->open(s);
    });
    lcol->addWidget(r);
    // sectionRow() and rowMeta() look rows up by the section's integer value, so
    // kOvSettingsSections has to list the sections in the order of those values, starting at zero.
    _rows << r;
  }
  lcol->addStretch(1);
  row->addWidget(_list);
  // Keeps the column at x = kListWidth free of child widgets; paintEvent() draws the line there.
  row->addSpacing(1);  // the hairline

  auto* pane = new QWidget;
  _paneColumn = new QVBoxLayout(pane);
  _paneColumn->setContentsMargins(0, 0, 0, 0);
  _paneColumn->setSpacing(0);
  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("settings-pane-header"));
  header->setFixedHeight(64);
  auto* hrow = new QHBoxLayout(header);
  hrow->setContentsMargins(28, 10, 24, 10);
  hrow->setSpacing(16);
  auto* names = new QVBoxLayout;
  names->setContentsMargins(0, 0, 0, 0);
  names->setSpacing(2);
  _title = new OvLineText(OvText::panelTitle().withSize(19).withColor(OvColors::text()));
  _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  _subtitle = new OvLineText(OvText::note().withSize(14));
  _subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // The stretches above and below centre the names in the header, also when the subtitle is hidden
  // and the title stands alone.
  names->addStretch(1);
  names->addWidget(_title);
  names->addWidget(_subtitle);
  names->addStretch(1);
  hrow->addLayout(names, 1);
  _flash = new SavedFlash(console, QStringLiteral("Saved to this device"));
  hrow->addWidget(_flash, 0, Qt::AlignVCenter);
  _paneColumn->addWidget(header);
  _paneColumn->addSpacing(1);  // the hairline under the header
  row->addWidget(pane, 1);

  // The pane must be made here and not left to sync(). `_shown` starts as alerts, so with that
  // section wanted sync() would see no change and build nothing. With a null console sync()
  // returns at once, and this call alone fills the pane.
  _show(console && console->section() ? *console->section() : OvSettingsSection::alerts);
  sync();
}

void SettingsDesktopLayout::_show(OvSettingsSection section) {
  _shown = section;
  if (_scroll) {
    // deleteLater() waits for the event loop, so the old pane is hidden now; otherwise it would
    // share the column with the new one until then. The old section view sits inside that pane and
    // goes with it.
    _scroll->hide();
    _scroll->deleteLater();
  }
  _body = ovSettingsBody(section, _console, false);
  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(0, 0, 0, 0);
  col->addWidget(capped(_body, maxWidthOf(section), QMargins(28, 22, 28, 32)));
  col->addStretch(1);
  _scroll = ovPageScroll(page);
  _scroll->setObjectName(QStringLiteral("settings-pane-") + sectionName(section));
  _paneColumn->addWidget(_scroll, 1);
  _title->setText(title(section));
  const QString sub = SettingsConsole::subtitleOf(section);
  _subtitle->setText(sub);
  _subtitle->setVisible(!sub.isEmpty());
}

void SettingsDesktopLayout::sync() {
  if (!_console) return;
  // No open section means alerts in this layout, the same fallback as in the constructor.
  const OvSettingsSection want = _console->section().value_or(OvSettingsSection::alerts);
  // A view made in this pass is not synced again; an existing one is refreshed in place, which
  // keeps its scroll position and widgets.
  if (want != _shown) _show(want);
  else if (_body) _body->sync();
  for (QWidget* w : std::as_const(_rows)) {
    auto* r = static_cast<_SectionRow*>(w);
    // The highlight follows `_shown`, so it has to come after a possible _show(), or it would mark
    // the section just left.
    r->set(r->section() == _shown, _console->meta(r->section()));
  }
  // The theme callback of the screen ends in this sync, so setting the colours again here is what
  // carries a new palette to the title and subtitle.
  _title->setColor(OvColors::text());
  _subtitle->setColor(OvColors::neutral500());
  _flash->sync();
}

std::optional<OvSettingsSection> SettingsDesktopLayout::highlighted() const {
  for (QWidget* w : _rows)
    if (static_cast<_SectionRow*>(w)->selected()) return static_cast<_SectionRow*>(w)->section();
  return std::nullopt;
}

QWidget* SettingsDesktopLayout::sectionRow(OvSettingsSection section) const {
  // value() gives null for an index outside the list.
  return _rows.value(int(section));
}

QString SettingsDesktopLayout::rowMeta(OvSettingsSection section) const {
  return static_cast<_SectionRow*>(_rows.value(int(section)))->meta();
}

QString SettingsDesktopLayout::paneTitle() const { return _title->text(); }
QString SettingsDesktopLayout::paneSubtitle() const {
  return _subtitle->isVisibleTo(this) ? _subtitle->text() : QString();
}

void SettingsDesktopLayout::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Both lines lie in the one-pixel spacings the constructor left: the first at x = 232, the
  // second from x = 233 at y = 64, just under the header of that height. Drawn elsewhere they
  // would be covered by child widgets.
  p.fillRect(QRect(kListWidth, 0, 1, height()), OvColors::neutral900());
  p.fillRect(QRect(kListWidth + 1, 64, width() - kListWidth - 1, 1), OvColors::neutral900());
}

// ---- SettingsPhoneLayout

SettingsPhoneLayout::SettingsPhoneLayout(SettingsConsole* console, std::function<void()> onMenu,
                                         QWidget* parent)
    : QWidget(parent), _console(console), _onMenu(std::move(onMenu)) {
  setObjectName(QStringLiteral("settings-phone"));
  _column = new QVBoxLayout(this);
  _column->setContentsMargins(0, 0, 0, 0);
  _column->setSpacing(0);
  // Needs `_column` and `_onMenu` in place, since the build adds its widgets to the column.
  _build();
}

void SettingsPhoneLayout::_build() {
  // A page opened or left with a key hands the focus, ringed, to the new view: a page to its back
  // button, the menu to the row of the page left.
  const std::optional<OvSettingsSection> left = _page;
  // Read before the old widgets are hidden, because hiding a widget that holds the focus moves the
  // focus away.
  QWidget* focus = QApplication::focusWidget();
  // The first build never takes the focus. Later ones do so after a key press, and only when the
  // focus is nowhere or inside this layout, so focus held elsewhere is not pulled away.
  const bool byKey = _built && ovLastInputWasKey() && (!focus || isAncestorOf(focus));
  _page = _console ? _console->section() : std::nullopt;
  _built = true;
  for (QWidget* w : {_header, static_cast<QWidget*>(_scroll)}) {
    if (!w) continue;
    // The old header and scroll area leave the screen at once and are deleted later by the event
    // loop. On the first build both pointers are null and are skipped.
    w->hide();
    w->deleteLater();
  }
  // These point into the view being deleted. They are cleared now because the sync() at the end of
  // the build walks the rows and the body, and a page makes no rows while the menu makes no body.
  _menuRows.clear();
  _body = nullptr;

  _header = new QWidget;
  _header->setObjectName(QStringLiteral("settings-phone-header"));
  auto* row = new QHBoxLayout(_header);
  row->setContentsMargins(14, 10, 14, 10);
  row->setSpacing(12);
  QPointer<SettingsConsole> c = _console;
  if (_page) {
    _button = new OvSquareButton(kBackIcon, QStringLiteral("Back to settings"), 32, [c] {
      if (c) c->back();
    });
  } else {
    // Unlike Back, this leaves the console alone and runs the callback given by the screen, which
    // may be empty.
    _button = new OvSquareButton(kMenuIcon, QStringLiteral("Menu"), 32, [this] {
      if (_onMenu) _onMenu();
    });
    ovMarkMenuButton(_button);
  }
  row->addWidget(_button, 0, Qt::AlignTop);
  auto* names = new QVBoxLayout;
  names->setContentsMargins(0, 0, 0, 0);
  names->setSpacing(2);
  _title = new OvLineText(OvText::panelTitle().withSize(20).withColor(OvColors::text()),
                          _page ? title(*_page) : QStringLiteral("Settings"));
  _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  names->addWidget(_title);
  _subtitle = new _TwoLines;
  names->addWidget(_subtitle);
  row->addLayout(names, 1);
  _flash = new SavedFlash(_console, QStringLiteral("Saved"));
  row->addWidget(_flash, 0, Qt::AlignTop);
  _column->addWidget(_header);

  auto* page = new QWidget;
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(14, 6, 14, 28);
  col->setSpacing(0);
  if (_page) {
    // The view's own sync() is called by this layout's sync(), so the pointer is kept as well as
    // added to the page.
    _body = ovSettingsBody(*_page, _console, true);
    col->addWidget(_body);
  } else {
    QList<QWidget*> rows;
    for (const auto& i : kOvSettingsSections) {
      auto* r = new _MenuRow(_console, i.value, [c, s = i.value] {
        if (c) c->open(s);
      });
      rows << r;
      // Kept in table order, because menuRow(), menuMeta() and the focus return below index this
      // list by the section's integer value.
      _menuRows << r;
    }
    col->addWidget(new OvSettingsGroup(rows));
  }
  col->addStretch(1);
  _scroll = ovPageScroll(page);
  _scroll->setObjectName(_page ? QStringLiteral("settings-page-") + sectionName(*_page)
                               : QStringLiteral("settings-root"));
  _column->addWidget(_scroll, 1);
  // Fills in the subtitle, states and flash of the new widgets. sync() calls _build() when the
  // console's section differs from `_page`, but `_page` was read from the console at the start of
  // this build, so with the section unchanged the two do not call each other again.
  sync();
  // A page lands on its Back button. The menu lands on the row of the page just left, and on
  // nothing when no page was left.
  QWidget* land = _page ? _button : left ? _menuRows.value(int(*left)) : nullptr;
  // Queued after the layout's own call that shows the new view.
  if (byKey && land)
    QMetaObject::invokeMethod(land, [land] { ovGiveKeyboardFocus(land); }, Qt::QueuedConnection);
}

void SettingsPhoneLayout::sync() {
  if (!_console) return;
  // Comparing the optionals covers opening, leaving and switching a page, as none stands for the
  // menu. The return is there because _build() ends with its own sync().
  if (_console->section() != _page) {
    _build();
    return;
  }
  const QString sub = _page ? SettingsConsole::subtitleOf(*_page) : _console->rootSubtitle();
  // The cast holds because _build() is the one place that sets `_subtitle`, and it makes a
  // _TwoLines.
  static_cast<_TwoLines*>(_subtitle)->setText(sub);
  _subtitle->setVisible(!sub.isEmpty());
  for (QWidget* r : std::as_const(_menuRows)) static_cast<_MenuRow*>(r)->sync(_console);
  // Null at the root menu, where there are rows to sync instead.
  if (_body) _body->sync();
  _flash->sync();
}

QString SettingsPhoneLayout::titleText() const { return _title ? _title->text() : QString(); }
QString SettingsPhoneLayout::subtitleText() const {
  return _subtitle && _subtitle->isVisibleTo(this) ? static_cast<_TwoLines*>(_subtitle)->text()
                                                    : QString();
}
QWidget* SettingsPhoneLayout::menuRow(OvSettingsSection section) const {
  // Null while a page is open, because the list is then empty.
  return _menuRows.value(int(section));
}
QString SettingsPhoneLayout::menuMeta(OvSettingsSection section) const {
  auto* r = static_cast<_MenuRow*>(_menuRows.value(int(section)));
  return r ? r->meta() : QString();
}

// ---- SettingsScreen

SettingsScreen::SettingsScreen(SettingsConsole* preferences, RadarConsole* radar, int warningCount,
                               QWidget* parent)
    : OvScreen(parent), preferences(preferences), radar(radar), _warningCount(warningCount) {
  setObjectName(QStringLiteral("settings-screen"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  // Made before the theme and console callbacks below, which both use it. Requests that come close
  // together end in one sync() instead of one for each.
  _syncOnce = std::make_unique<OvAfterFrameOnce>(this, [this] { sync(); });
  // The scaffold asks this function for its content, wide or narrow. Going through `this` reads
  // the members at that moment, so a layout made later gets the latest warning count, and a null
  // console if it has been destroyed. The inner callback uses `_scaffold` on a tap, when it has
  // long been assigned.
  _scaffold = new OvNavScaffold(radar, warningCount, [this](bool wide) -> QWidget* {
    if (wide) return new SettingsDesktopLayout(this->preferences, this->radar, _warningCount);
    return new SettingsPhoneLayout(this->preferences, [this] { _scaffold->openDrawer(); });
  });
  col->addWidget(_scaffold);
  setAutoFillBackground(true);
  // The background and the colours each refresh puts in the views follow the palette.
  ovOnTheme(this, "screen", [this] {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, OvColors::bg());
    setPalette(pal);
    // Views that take their colours during a sync would otherwise keep the old palette's until the
    // console next notified.
    _syncOnce->request();
  });
  // The listener is tied to this screen and only requests a sync, so the views are not rebuilt
  // inside the console's own notification.
  if (preferences) preferences->addListener(this, [this] { _syncOnce->request(); });
}

// Defaulted here because the header only forward-declares OvAfterFrameOnce, and the unique_ptr
// needs the full type to delete it.
SettingsScreen::~SettingsScreen() = default;

bool SettingsScreen::handleBack() {
  // Only a narrow page with a section open takes the back request: it returns to the menu.
  if (wide() || !preferences || !preferences->section()) return false;
  // Clears the way back through the console, so the phone layout changes at the sync that follows
  // and not inside this call.
  preferences->back();
  return true;
}

bool SettingsScreen::wide() const { return _scaffold->wide(); }

SettingsDesktopLayout* SettingsScreen::desktop() const {
  // Null while the scaffold holds the other layout, so at most one of desktop() and phone() gives
  // a widget.
  return qobject_cast<SettingsDesktopLayout*>(_scaffold->content());
}

SettingsPhoneLayout* SettingsScreen::phone() const {
  return qobject_cast<SettingsPhoneLayout*>(_scaffold->content());
}

void SettingsScreen::setWarningCount(int count) {
  // Stored as well as passed on, since the content function reads it when it builds a wide layout.
  _warningCount = count;
  _scaffold->setWarningCount(count);
}

void SettingsScreen::sync() {
  if (dropped() || !preferences) return;
  // Counted after the check above, so syncs() leaves out calls that returned early.
  ++_syncs;
  if (SettingsDesktopLayout* d = desktop()) d->sync();
  if (SettingsPhoneLayout* p = phone()) p->sync();
}
