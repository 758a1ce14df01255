/*
 * Builds the card for picking a USB GPS receiver's port and baud rate and shows what the serial
 * reader is doing with it. The constructor lays the widgets out once; after that sync() reads the
 * reader and the settings and writes the result into those widgets, with _syncPorts() handling the
 * port rows. Taps start device or settings tasks through ovSpawn and keep no copy of their
 * outcome, so a result appears only when sync() next runs. The one piece of progress the card
 * holds itself is _detecting, which blocks rate changes and a second detection until it is
 * cleared.
 */
#include "screens/settings/serial_gps_card.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimeZone>
#include <cmath>

#include "core/after_frame.h"
#include "core/spawn.h"
#include "data/device_location.h"
#include "data/serial_gps.h"
#include "data/settings.h"
#include "screens/settings/settings_rows.h"
#include "state/settings_console.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/palette.h"
#include "theme/significance.h"
#include "theme/text_styles.h"
#include "theme/theme_host.h"
#include "widgets/layout_kit.h"
#include "widgets/line_text.h"
#include "widgets/navigator.h"
#include "widgets/settings_controls.h"
#include "widgets/tap_box.h"

namespace {

constexpr char32_t kReceiverIcon = 0xE1D6;
constexpr char32_t kAlertIcon = 0xE4E0;
constexpr char32_t kRescanIcon = 0xE094;
constexpr char32_t kChosenIcon = 0xE184;
constexpr char32_t kPortIcon = 0xE602;
constexpr char32_t kDetectIcon = 0xE30C;
constexpr char32_t kStopIcon = 0xE4F6;

const QString kNoPorts = QStringLiteral(
    "No serial devices found. Plug in a USB GPS receiver and press Rescan. On Linux your "
    "account also has to be in the \"dialout\" group to see one.");


// The fixed width, four pixels over the glyph size (a 20 px icon takes 24), keeps the text beside
// an icon at the same offset whichever glyph is drawn. The character must be drawn with Ph::font,
// since other fonts have no such glyph at these code points.
QLabel* glyph(char32_t icon, double size) {
  auto* l = new QLabel(Ph::glyph(icon));
  l->setFont(Ph::font(size));
  l->setFixedWidth(int(size) + 4);
  l->setAlignment(Qt::AlignCenter);
  return l;
}

// Plain text is forced because QLabel otherwise guesses the format, and a reader error or port
// name holding angle brackets could be taken for markup.
QLabel* wrapped(const QString& text = {}) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  return l;
}

OvTextStyle countsStyle() {
  OvTextStyle s = OvText::note().withSize(14);
  s.height = 1.4;
  return s;
}

OvTextStyle cardLabelStyle() { return OvText::sectionLabel(); }

QString rateText(int baud) { return QString::number(baud); }

// "4.8k" … "115k": what a rate segment shows when the six full numbers do not fit the row.
QString rateShortText(int baud) {
  // Integer division drops the remainder, so 115200 gives "115k". Below 100000 one decimal is
  // kept, so 9600 gives "9.6k" and 38400 gives "38.4k".
  if (baud >= 100000) return QString::number(baud / 1000) + u'k';
  return QString::number(baud / 1000.0, 'f', 1) + u'k';
}

}  // namespace

// A small outlined tag whose text and colour follow the reader.
class SerialGpsCard::_StatePill : public QWidget {
 public:
  // Called on every sync(), so an unchanged text and colour return early without a repaint. The
  // layout is asked to measure again only when the text changes, because colour has no effect on
  // the size.
  void set(const QString& text, const QColor& color) {
    if (text == _text && color == _color) return;
    const bool wider = text != _text;
    _text = text;
    _color = color;
    setAccessibleName(text);
    if (wider) updateGeometry();
    update();
  }
  const QString& text() const { return _text; }
  const QColor& color() const { return _color; }
  QSize sizeHint() const override {
    const QFontMetricsF fm(font());
    // Eight pixels of padding on each side and three above and below; the text is rounded up first
    // so a fractional advance is not clipped.
    return {int(std::ceil(fm.horizontalAdvance(_text))) + 16, int(std::ceil(fm.height())) + 6};
  }

 protected:
  // Hides QWidget::font() so that sizeHint() and paintEvent() use the same font. Changing one to
  // the widget's own font would make the measured width disagree with the drawn text.
  QFont font() const {
    OvTextStyle s = OvText::sectionLabel().withSize(14);
    s.letterSpacing = 0.8;
    return s.font();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ovWithAlpha(_color, 0.5), 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside the
    // widget; on the bare rect half of the stroke would be cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.setFont(font());
    p.setPen(_color);
    p.drawText(rect(), Qt::AlignCenter, _text);
  }

 private:
  QString _text;
  QColor _color;
};

// One listed port: its label over its name, the chosen one marked in accent.
class SerialGpsCard::_PortRow : public OvTapBox {
 public:
  // The height is fixed here from the two fonts plus padding. With line heights of 18.2 and 16.5
  // and the inset of 9, that is 18 + 35 + 2 = 55. The extra 2 leaves room for paintEvent(), which
  // rounds each line up separately and so needs 19 + 17 = 36 rather than 35.
  _PortRow(const OvSerialPortChoice& port, bool compact, std::function<void()> onTap)
      : OvTapBox(std::move(onTap)), _port(port), _inset(compact ? 11 : 9) {
    setObjectName(QStringLiteral("serial-port-") + port.name);
    setAccessibleName(port.label());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QFontMetricsF title(titleFont()), name(nameFont());
    setFixedHeight(2 * _inset + int(std::ceil(title.height() + name.height())) + 2);
  }
  const OvSerialPortChoice& port() const { return _port; }
  bool chosen() const { return _chosen; }
  // The chosen row drops its tag, so likelyPorts() leaves out the port in use even when it looks
  // like a GPS receiver.
  bool tagged() const { return !_chosen && _port.likelyGps(); }
  void setChosen(bool chosen) {
    if (chosen == _chosen) return;
    _chosen = chosen;
    update();
  }

 protected:
  static QFont titleFont() { return OvText::rowTitle().withSize(15).font(); }
  static QFont nameFont() { return OvText::mono().font(); }
  OvRingShape focusRingShape() const override { return {QRectF(rect()), 8}; }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(_chosen ? OvColors::accent600() : OvColors::neutral900(), 1));
    p.setBrush(_chosen ? ovWithAlpha(OvColors::accent(), 0.08) : QColor(Qt::transparent));
    p.drawRoundedRect(box, 8, 8);
    // Hover is painted after the fill and before the icon and text, so it tints the row without
    // covering what is written on it.
    paintHover(p, box, 8);
    const int x0 = 12;
    p.setFont(Ph::font(18));
    p.setPen(_chosen ? OvColors::accent300() : OvColors::neutral700());
    p.drawText(QRect(x0, 0, 20, height()), Qt::AlignCenter,
               Ph::glyph(_chosen ? kChosenIcon : kPortIcon));
    // The right edge of the free space. The tag, when there is one, takes its width plus a 12 px
    // gap from it: in a 300 px row with a 50 px tag it moves from 288 to 226, and the labels
    // starting at 42 get 184 px instead of 246.
    int right = width() - 12;
    if (tagged()) {
      OvTextStyle s = OvText::sectionLabel();
      s.letterSpacing = 0.8;
      const QFont f = s.font();
      const QString tag = QStringLiteral("LIKELY");
      const int w = int(std::ceil(QFontMetricsF(f).horizontalAdvance(tag)));
      p.setFont(f);
      p.setPen(OvColors::neutral600());
      p.drawText(QRect(right - w, 0, w, height()), Qt::AlignRight | Qt::AlignVCenter, tag);
      right -= w + 12;
    }
    const int x = x0 + 20 + 10;
    // Clamped at zero because a very narrow row can put the right edge left of the text start, and
    // the elision and the text rectangle below need a width that is not negative.
    const int w = std::max(0, right - x);
    const QFont tf = titleFont(), nf = nameFont();
    const QFontMetricsF tm(tf), nm(nf);
    const int th = int(std::ceil(tm.height())), nh = int(std::ceil(nm.height()));
    // Centres the two lines as one block, so the spare pixels are split above and below instead of
    // opening a gap between label and name.
    const int top = (height() - th - nh) / 2;
    p.setFont(tf);
    p.setPen(_chosen ? OvColors::text() : OvColors::neutral400());
    p.drawText(QRect(x, top, w, th), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               tm.elidedText(_port.label(), Qt::ElideRight, w));
    p.setFont(nf);
    p.setPen(OvColors::neutral500());
    p.drawText(QRect(x, top + th, w, nh), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               nm.elidedText(_port.name, Qt::ElideRight, w));
  }

 private:
  OvSerialPortChoice _port;
  int _inset;
  bool _chosen = false;
};

SerialGpsCard::SerialGpsCard(SettingsConsole* console, bool compact, QWidget* parent)
    : QWidget(parent), _console(console), _compact(compact) {
  setObjectName(QStringLiteral("serial-gps-card"));
  auto* outer = ovBareLayout<QVBoxLayout>(this, compact ? 12 : 14);

  auto* inside = new QWidget;
  auto* col = ovBareLayout<QVBoxLayout>(inside, 0);
  col->setContentsMargins(16, 14, 16, 16);

  // Header: icon, title over the note, the pill at the right.
  auto* header = new QWidget;
  auto* hrow = ovBareLayout<QHBoxLayout>(header, 12);
  _icon = glyph(kReceiverIcon, 20);
  hrow->addWidget(_icon, 0, Qt::AlignTop);
  auto* texts = ovBareLayout<QVBoxLayout>(nullptr, 3);
  _title = new OvLineText(OvText::rowTitle().withSize(15), QStringLiteral("Alert me where I am"));
  // An ignored horizontal policy stops the title's text width from setting the card's minimum
  // width; the line takes whatever the column gives it. The position line in the status well is
  // set up the same way.
  _title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  texts->addWidget(_title);
  _note = wrapped();
  texts->addWidget(_note);
  hrow->addLayout(texts, 1);
  _pill = new _StatePill;
  hrow->addWidget(_pill, 0, Qt::AlignTop);
  col->addWidget(header);
  col->addSpacing(11);

  // Status well: the error sentence alone, or the position, counts and warning lines.
  auto* status = new QWidget;
  auto* scol = ovBareLayout<QVBoxLayout>(status, 0);
  _errorRow = new QWidget;
  auto* erow = ovBareLayout<QHBoxLayout>(_errorRow, 8);
  _errorIcon = glyph(kAlertIcon, 16);
  erow->addWidget(_errorIcon, 0, Qt::AlignTop);
  _error = wrapped();
  erow->addWidget(_error, 1);
  scol->addWidget(_errorRow);
  _lines = new QWidget;
  auto* lcol = ovBareLayout<QVBoxLayout>(_lines, 4);
  _first = new OvLineText(OvText::mono());
  _first->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  lcol->addWidget(_first);
  _counts = wrapped();
  lcol->addWidget(_counts);
  _warning = wrapped();
  lcol->addWidget(_warning);
  scol->addWidget(_lines);
  col->addWidget(new OvSettingsWell(status, 12));
  col->addSpacing(12);

  // Ports: the label with Rescan, then the rows or the empty well.
  auto* portsHead = new QWidget;
  auto* phrow = ovBareLayout<QHBoxLayout>(portsHead, 8);
  auto* portsLabel = new QLabel(QStringLiteral("GPS receiver port"));
  portsLabel->setObjectName(QStringLiteral("section-label"));
  phrow->addWidget(portsLabel, 1);
  // The handler calls sync() itself after scan(), so the rows reflect the new list as soon as the
  // tap is handled.
  _rescan = new OvIconToggle(kRescanIcon, QStringLiteral("Look for receivers again"), false,
                             [this] {
                               if (OvSerialGps* s = _serial()) s->scan();
                               sync();
                             },
                             {}, 26, QStringLiteral("Rescan"));
  phrow->addWidget(_rescan);
  col->addWidget(portsHead);
  col->addSpacing(8);
  _noPortsText = wrapped(kNoPorts);
  _noPorts = new OvSettingsWell(_noPortsText, 12);
  col->addWidget(_noPorts);
  _portColumn = ovBareLayout<QVBoxLayout>(nullptr, 6);
  col->addLayout(_portColumn);
  col->addSpacing(12);

  // Speed: the label with Detect, then the rates in a deep well.
  auto* speedHead = new QWidget;
  auto* shrow = ovBareLayout<QHBoxLayout>(speedHead, 8);
  auto* speedLabel = new QLabel(QStringLiteral("Speed"));
  speedLabel->setObjectName(QStringLiteral("section-label"));
  shrow->addWidget(speedLabel, 1);
  // Built without a tap handler; sync() installs it once the button is idle and takes it away
  // while a detection runs.
  _detectButton = new OvIconToggle(kDetectIcon, QStringLiteral("Try every baud rate until one works"),
                             false, {}, {}, 26, QStringLiteral("Detect"));
  shrow->addWidget(_detectButton);
  speedHead->setMinimumHeight(26);
  col->addWidget(speedHead);
  col->addSpacing(8);
  QList<OvSegment<int>> rates;
  for (int baud : OvSerialGps::kBaudRates)
    rates << OvSegment<int>{baud, rateText(baud), std::nullopt, rateShortText(baud)};
  OvSegmentedOptions o;
  o.height = compact ? 32 : 28;
  o.fontSize = 14;
  o.padding = 8;
  o.iconSize = 13;
  o.gap = 4;
  o.expand = !compact;
  _rates = ovSegmented<int>(rates, OvSerialGps::kDefaultBaud,
                            [this](int baud) { _chooseRate(baud); }, o);
  _rates->setObjectName(QStringLiteral("serial-rates"));
  auto* rateBox = new QWidget;
  auto* rrow = ovBareLayout<QHBoxLayout>(rateBox, 0);
  // In the compact form the control keeps its own width and the stretch after it takes the rest of
  // the row. Otherwise it gets all the stretch, matching the expand option set above.
  rrow->addWidget(_rates, compact ? 0 : 1);
  if (compact) rrow->addStretch(1);
  col->addWidget(new OvSettingsWell(rateBox, 6, true));

  _stop = new OvIconToggle(kStopIcon, QStringLiteral("Stop reading the receiver"), false,
                           [this] { _disconnect(); }, {}, 26, QStringLiteral("Disconnect"));
  col->addSpacing(12);
  col->addWidget(_stop, 0, Qt::AlignLeft);

  outer->addWidget(new OvSettingsGroup({inside}));
  outer->addWidget(new OvSettingsNote(
      QStringLiteral("A receiver is watched as well as the places you saved, never instead of "
                     "one. Turn it off and your saved places carry on exactly as they were."),
      640));

  // The section labels have no members of their own. They are found by object name here and again
  // in event(), so a new one needs only that name to be styled and to follow theme changes.
  for (QLabel* l : findChildren<QLabel*>(QStringLiteral("section-label")))
    cardLabelStyle().applyTo(l);
  OvText::note().applyTo(_note);
  countsStyle().applyTo(_counts);
  OvText::note().applyTo(_warning);
  OvText::note().applyTo(_error);
  OvText::note().applyTo(_noPortsText);
  // Runs after the styles are applied, so the warning inks and state colours it sets are the last
  // word on each label.
  sync();

  // A fresh port list once the card has been on screen for a frame.
  ovAfterFrame(this, [this] {
    const OvShownGuard guard(this);
    if (!guard) return;
    if (OvSerialGps* s = _serial()) s->scan();
  });
}

// Returns a pointer into the device object, or null when there is no console or no device. It is
// looked up on each use and not stored, so the card never holds on to a reader whose device has
// gone.
OvSerialGps* SerialGpsCard::_serial() const {
  return _console && _console->device() ? &_console->device()->serial() : nullptr;
}

// On means the settings allow it and a port is set; the reader's state plays no part. A receiver
// that failed to open therefore still counts as on, which keeps Disconnect and Detect within
// reach.
bool SerialGpsCard::on() const {
  const OvSerialGps* s = _serial();
  return s && _console->settings() && _console->settings()->locationSharing() &&
         _console->settings()->serialGpsEnabled() && s->port().has_value();
}

// Can be called at any time and repeatedly, since it derives everything from the current reader
// and settings. Without a reader it returns at once and leaves the widgets as they were.
void SerialGpsCard::sync() {
  OvSerialGps* s = _serial();
  if (!s) return;
  const bool isOn = on();

  ovSetInk(_icon, isOn ? OvColors::accent300() : OvColors::neutral700());
  _title->setColor(isOn ? OvColors::text() : OvColors::neutral500());
  _note->setText(isOn ? QStringLiteral("This machine reports its position from a GPS receiver, "
                                       "so warnings find you away from your saved places")
                      : QStringLiteral("Off. You will still be told about your saved places, "
                                       "just not about wherever you are. Choose the port your "
                                       "USB GPS receiver is on below to turn it on"));

  const OvSerialState state = s->state();
  const OvTone warn = OvSignificance::warningInk();
  // Silence outranks the reader's state, so a port that had a fix and then went quiet reads SILENT
  // and not FIX. Only a failure outranks silence.
  if (s->silent() && state != OvSerialState::failed) {
    _pill->set(QStringLiteral("SILENT"), warn);
  } else {
    // There is no default branch: a state added to the enum needs its own case here, or the pill
    // keeps the text of the previous sync().
    switch (state) {
      case OvSerialState::closed:
        _pill->set(QStringLiteral("OFF"), OvColors::neutral600());
        break;
      case OvSerialState::opening:
        _pill->set(QStringLiteral("OPENING"), OvColors::neutral400());
        break;
      case OvSerialState::searching:
        _pill->set(QStringLiteral("SEARCHING"), warn);
        break;
      case OvSerialState::fixed:
        _pill->set(QStringLiteral("FIX"), OvColors::accent300());
        break;
      case OvSerialState::failed:
        _pill->set(QStringLiteral("FAILED"), warn);
        break;
    }
  }

  // Status well.
  const std::optional<QString>& error = s->error();
  // The error and the lines are never visible together. When there is an error the lines are not
  // updated and keep their old text, which is why the text accessors check visibility first.
  _errorRow->setVisible(error.has_value());
  _lines->setVisible(!error.has_value());
  if (error) {
    _error->setText(*error);
    ovSetInk(_error, warn);
    ovSetInk(_errorIcon, warn);
  } else {
    const std::optional<OvNmeaFix> fix = s->fix();
    const QString port = s->port().value_or(QString());
    if (fix) {
      // Five decimals are always written, so 52.1 shows as 52.10000; the last digit is worth about
      // a metre of latitude.
      _first->setText(QString::number(fix->point.latitude, 'f', 5) + QStringLiteral(", ") +
                      QString::number(fix->point.longitude, 'f', 5));
    } else if (isOn) {
      _first->setText(QStringLiteral("Listening on ") + port + QStringLiteral(" at ") +
                      rateText(s->baud()) + QStringLiteral(" baud"));
    } else {
      _first->setText(QStringLiteral("No receiver chosen"));
    }
    _first->setColor(OvColors::neutral300());
    const OvNmeaStats& stats = s->stats();
    // Parts that are not known are left out, while bytes and sentences are always listed, even at
    // zero, to show whether anything arrives. A full line reads like "7 satellites · ±5 m ·
    // updated … · 2048 bytes · 31 sentences", where an accuracy of 4.6 was rounded to 5.
    QStringList items;
    if (fix && fix->sats) items << QString::number(*fix->sats) + QStringLiteral(" satellites");
    if (fix && fix->accuracyM)
      items << QStringLiteral("\u00B1") + QString::number(std::lround(*fix->accuracyM)) +
                   QStringLiteral(" m");
    // The time is tested on its own and not under the fix, so it is listed whenever the reader has
    // one.
    if (const auto at = s->fixAt())
      items << QStringLiteral("updated ") +
                   ovTimeOfDay(ovToDateTime(*at, QTimeZone::systemTimeZone()));
    items << QString::number(stats.bytes) + QStringLiteral(" bytes");
    items << QString::number(stats.sentences) +
                 (stats.sentences == 1 ? QStringLiteral(" sentence") : QStringLiteral(" sentences"));
    if (stats.checksumRejected > 0)
      items << QString::number(stats.checksumRejected) + QStringLiteral(" corrupt");
    _counts->setText(items.join(QStringLiteral(" \u00B7 ")));
    QString warning;
    // Silence is checked before the wrong-speed hint, so 300 bytes without a sentence followed by
    // silence gives the stopped-talking message and not the advice to try Detect. The byte count
    // separates a receiver that stopped from one that never spoke.
    if (s->silent()) {
      warning = stats.bytes > 0
                    ? QStringLiteral("The receiver on ") + port +
                          QStringLiteral(" was talking and has stopped. Unplugging it and "
                                         "plugging it back in usually brings it back.")
                    : QStringLiteral("Nothing has arrived from ") + port +
                          QStringLiteral(". Check that this is the GPS receiver, then unplug it "
                                         "and plug it back in.");
    } else if (stats.bytes > 0 && stats.sentences == 0) {
      warning = QStringLiteral("Bytes are arriving but none of them is NMEA. That is almost "
                               "always the wrong baud rate: try Detect.");
    }
    _warning->setText(warning);
    _warning->setVisible(!warning.isEmpty());
    ovSetInk(_warning, warn);
  }

  // Runs on the error path too, so another port can be chosen while the current one is failing.
  _syncPorts();

  // Speed: Detect only while on; the rates held while a detection runs.
  _detectButton->setVisible(isOn);
  _detectButton->setValue(_detecting);
  _detectButton->setText(_detecting ? QStringLiteral("Trying\u2026") : QStringLiteral("Detect"));
  if (_detecting) {
    _detectButton->setOnTap({});
  } else if (_detectButton->inert()) {
    // Installed only while the button is inert, so repeated sync() calls do not keep replacing the
    // handler.
    _detectButton->setOnTap([this] {
      // Checked again at tap time because the settings may have changed since the last sync(). It
      // also guarantees that _serial() is not null and that a port is set for the line below.
      if (!on()) return;
      auto task = _detect(_serial()->port().value_or(QString()));
      ovSpawn(this, std::move(task));
    });
  }
  // A baud rate that is not in the list falls back to index 0, so the first segment is then
  // highlighted although the reader runs at another speed.
  int index = 0;
  for (int i = 0; i < int(std::size(OvSerialGps::kBaudRates)); ++i)
    if (OvSerialGps::kBaudRates[i] == s->baud()) index = i;
  if (_rates->selected() != index) _rates->setSelected(index);
  _rates->setActive(!_detecting);

  _stop->setVisible(isOn);
}

// Must be called from sync() after its null check, since the reader is used here without another
// one.
void SerialGpsCard::_syncPorts() {
  OvSerialGps* s = _serial();
  const QList<OvSerialPortChoice>& ports = s->ports();
  _noPorts->setVisible(ports.isEmpty());
  // Rows are rebuilt only when the list differs from the one they were made from. Otherwise the
  // same widgets stay, keeping their focus and hover, and only the chosen mark is updated.
  if (ports != _rowsFrom || _rows.size() != ports.size()) {
    for (_PortRow* r : std::as_const(_rows)) {
      // Hidden at once because deleteLater() waits for the event loop, and until then the old rows
      // would stand beside the new ones. The delay also keeps a row alive if its own tap handler
      // led here.
      r->hide();
      r->deleteLater();
    }
    _rows.clear();
    _rowsFrom = ports;
    for (const OvSerialPortChoice& p : ports) {
      // The name is captured by value: the loop variable refers to the reader's list, which a
      // later scan may replace while the row is still on screen.
      auto* row = new _PortRow(p, _compact, [this, name = p.name] { _connect(name); });
      _portColumn->addWidget(row);
      _rows << row;
    }
    // Counts rebuilds and not rows: a new list of three ports adds 1, and a sync() with an
    // unchanged list adds nothing.
    ++_portRowsMade;
  }
  const bool isOn = on();
  const QString port = s->port().value_or(QString());
  // A port the reader still holds is not marked while the receiver is off, so chosenPort() is
  // empty then.
  for (_PortRow* r : std::as_const(_rows)) r->setChosen(isOn && r->port().name == port);
}

void SerialGpsCard::_connect(const QString& port) {
  if (!_console || !_console->device()) return;
  auto task = _console->device()->useSerialPort(port);
  ovSpawn(this, std::move(task));
}

// While on, the current port is used again at the new rate. Ignored during a detection, which is
// trying rates on the same port itself.
void SerialGpsCard::_chooseRate(int baud) {
  if (!_console || !_console->device() || _detecting) return;
  OvSerialGps* s = _serial();
  if (on()) {
    // The port can be dereferenced because on() has just confirmed that it has a value.
    auto task = _console->device()->useSerialPort(*s->port(), baud);
    ovSpawn(this, std::move(task));
    return;
  }
  // Off: the rate waits for the next port chosen, nothing opens.
  s->holdBaud(baud);
  auto task = _console->settings()->setSerialGps(baud, std::nullopt);
  ovSpawn(this, std::move(task));
}

// The port is taken by value because the coroutine outlives the tap handler that passes it. The
// _detecting test at the top turns a second start into a no-op.
QCoro::Task<void> SerialGpsCard::_detect(QString port) {
  if (_detecting || !_console || !_console->device()) co_return;
  // Set and shown before the first suspension, so the button reads "Trying…" and the rates are
  // locked for as long as the detection is awaited.
  _detecting = true;
  sync();
  // The card may be destroyed while the task is suspended. After the await no member may be
  // touched until this pointer has been checked, on both the normal and the failing path.
  QPointer<SerialGpsCard> self(this);
  const OvShownGuard guard(this);
  OvDeviceLocation* device = _console->device();
  try {
    auto task = device->detectSerialBaud(port);
    co_await task;
  } catch (...) {
    // A failed detection must clear the flag as well, or Detect and the rates would stay locked.
    // The exception is then passed on to whoever runs the task.
    if (self && guard) {
      _detecting = false;
      sync();
    }
    throw;
  }
  if (!self || !guard) co_return;
  _detecting = false;
  sync();
}

void SerialGpsCard::_disconnect() {
  if (!_console || !_console->device()) return;
  // Disconnect ends a running detection with the port.
  _detecting = false;
  auto task = _console->device()->stopSerial();
  ovSpawn(this, std::move(task));
  // The flag is already false here, so the button goes back to "Detect" at once instead of waiting
  // for the suspended detection to return.
  sync();
}

bool SerialGpsCard::event(QEvent* e) {
  // Styles applied to labels do not follow a theme change by themselves, so each is applied again,
  // followed by sync() for the colours that depend on state. The event still goes on to QWidget.
  if (e->type() == OvThemeEvent::type()) {
    for (QLabel* l : findChildren<QLabel*>(QStringLiteral("section-label")))
      cardLabelStyle().applyTo(l);
    OvText::note().applyTo(_note);
    countsStyle().applyTo(_counts);
    OvText::note().applyTo(_warning);
    OvText::note().applyTo(_error);
    OvText::note().applyTo(_noPortsText);
    sync();
  }
  return QWidget::event(e);
}

QString SerialGpsCard::titleText() const { return _title->text(); }
QString SerialGpsCard::headerNote() const { return _note->text(); }
QString SerialGpsCard::pillText() const { return _pill->text(); }
QColor SerialGpsCard::pillColor() const { return _pill->color(); }
// Visibility is asked relative to the card, so these accessors answer correctly even while the
// card itself is not on screen. A hidden line reads as empty although its label may still hold
// older text.
QString SerialGpsCard::errorText() const { return !_errorRow->isVisibleTo(this) ? QString() : _error->text(); }
QString SerialGpsCard::firstLine() const { return !_lines->isVisibleTo(this) ? QString() : _first->text(); }
QString SerialGpsCard::countsLine() const { return !_lines->isVisibleTo(this) ? QString() : _counts->text(); }
QString SerialGpsCard::warningLine() const {
  return !_lines->isVisibleTo(this) || !_warning->isVisibleTo(this) ? QString() : _warning->text();
}
QString SerialGpsCard::noPortsText() const { return !_noPorts->isVisibleTo(this) ? QString() : kNoPorts; }
QStringList SerialGpsCard::portNames() const {
  QStringList out;
  for (const _PortRow* r : _rows) out << r->port().name;
  return out;
}
QString SerialGpsCard::chosenPort() const {
  for (const _PortRow* r : _rows)
    if (r->chosen()) return r->port().name;
  return {};
}
QStringList SerialGpsCard::likelyPorts() const {
  QStringList out;
  for (const _PortRow* r : _rows)
    if (r->tagged()) out << r->port().name;
  return out;
}
// Null while the button is hidden, which is whenever the receiver is off, so callers must check
// before using it. The same holds for disconnectButton().
OvIconToggle* SerialGpsCard::detectButton() const { return !_detectButton->isVisibleTo(this) ? nullptr : _detectButton; }
OvIconToggle* SerialGpsCard::disconnectButton() const { return !_stop->isVisibleTo(this) ? nullptr : _stop; }
// The row returned belongs to the card and lasts only until the port list changes, so it should
// not be kept across a sync(). An unlisted name gives null.
QWidget* SerialGpsCard::portRow(const QString& port) const {
  for (_PortRow* r : _rows)
    if (r->port().name == port) return r;
  return nullptr;
}
