/*
 * Builds the blocks of an alert's detail as plain Qt widgets that lay themselves out in their
 * constructors. The time-dependent blocks take an alert and one instant and work out colour, texts
 * and progress from them just once, so showing a later time means building them anew. ovPlainLabel
 * makes the text labels for all the blocks, and ovDetailColor picks the colour that the window and
 * instruction cards share. RawProductText is the one block with lasting state: its header button
 * calls toggle(), which drives the chevron animation and builds the text view on first opening.
 */
#include "screens/alerts/widgets/product_view.h"

#include <QEvent>
#include <QGridLayout>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/significance.h"
#include "theme/theme_host.h"
#include "widgets/flow_layout.h"
#include "widgets/time_texts.h"

namespace {

// The alpha has to be part of the name, because the style sheet below uses a nearly transparent
// background; the default form of name() drops it.
QString cssColor(const QColor& c) { return c.name(QColor::HexArgb); }

// Installs the layout on the widget, which can hold only one, so call this once per widget.
QVBoxLayout* column(QWidget* w, int margin, int spacing) {
  auto* col = new QVBoxLayout(w);
  col->setContentsMargins(margin, margin, margin, margin);
  col->setSpacing(spacing);
  return col;
}

// The small upper-cased label over a value or a block.
QLabel* smallLabel(const QString& text, const OvToneArg& color) {
  return ovPlainLabel(text.toUpper(), OvText::sectionLabel().withColor(OvTone(color)), false);
}

// A progress bar 3 high: track, and from the left the remaining share in its colour.
class Bar : public QWidget {
 public:
  // Clamping keeps the fill inside the track: 1.2 paints a full bar and -0.1 none.
  // ValidWindowCard::progress() still reports the value as it was before clamping.
  Bar(double progress, QColor color) : _p(std::clamp(progress, 0.0, 1.0)), _c(std::move(color)) {
    setFixedHeight(3);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), ovWithAlpha(OvColors::text(), 0.07));
    // At a width of 200 and a share of 0.25, the left 50 pixels are painted over the track.
    p.fillRect(QRectF(0, 0, width() * _p, height()), _c);
  }

 private:
  double _p;
  QColor _c;
};

// Opens its own painter on the widget, so call it from that widget's paintEvent and with no other
// painter active there.
void paintBox(QWidget* w, const QColor& fill, const QColor& line) {
  QPainter p(w);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(line);
  p.setBrush(fill);
  // The pen is 1 wide and centred on the path; the half-pixel inset puts the line on whole pixels
  // and keeps it from being cut at the widget's edge.
  p.drawRoundedRect(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

}  // namespace

QLabel* ovPlainLabel(const QString& text, const OvTextStyle& style, bool wrap, QWidget* parent) {
  auto* label = new QLabel(parent);
  // QLabel's default format guesses from the content, so a text holding tags would be rendered as
  // markup without this.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  style.applyTo(label);
  label->setWordWrap(wrap);
  // An unwrapped label otherwise demands the full width of its text as its minimum and would push
  // the pane wider. With Ignored the layout may make it narrower, and the text is then cut off.
  if (!wrap) label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return label;
}

QColor ovDetailColor(const OvAlert& alert, OvInstant now) {
  // Expiry is tested first, so it outranks any severity or significance.
  if (alert.expiredAt(now)) return OvColors::neutral500();
  return OvSignificance::of(alert.severity.value_or(QString()),
                            alert.significance.value_or(QString()));
}

// ---- ValidWindowCard

QString ValidWindowCard::windowText(const OvAlert& alert) {
  // Both ends are needed; the constructor tests for the empty result and then adds no window
  // label.
  if (!alert.issued || !alert.end()) return {};
  // An end days away must not read as today's: a time on another day names that day.
  return untilZ(alert.issued) + QStringLiteral(" \u2192 ") + untilZ(alert.end());
}

// The colour, expiry, remaining text and progress all come from the same instant, so they agree
// with each other. Nothing in the class updates them afterwards.
ValidWindowCard::ValidWindowCard(const OvAlert& alert, OvInstant now, bool compact,
                                 QWidget* parent)
    : QFrame(parent),
      _k(ovDetailColor(alert, now)),
      _expired(alert.expiredAt(now)),
      _remaining(remainingLabel(alert, now)),
      _progress(alert.progressAt(now)) {
  auto* col = column(this, 14, 8);
  OvTextStyle remaining = OvText::control().withSize(compact ? 18 : 21).withColor(_k);
  remaining.tabularFigures = true;
  const QString window = windowText(alert);
  if (compact) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // The stretch gives this label the spare width, and the bottom alignment sets the larger text
    // level with the smaller window text beside it.
    row->addWidget(ovPlainLabel(_remaining, remaining, false), 1, Qt::AlignBottom);
    if (!window.isEmpty())
    {
      auto* windowLabel = ovPlainLabel(window, OvText::mono({.color = std::nullopt, .size = 12}), false);
      // Replaces the Ignored policy that ovPlainLabel gave the unwrapped label. The window text
      // thus keeps its full width, and the remaining time gives way when the row is tight.
      windowLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
      row->addWidget(windowLabel, 0, Qt::AlignBottom);
    }
    col->addLayout(row);
  } else {
    col->addWidget(smallLabel(QStringLiteral("Valid window"), OvColors::neutral500()));
    col->addWidget(ovPlainLabel(_remaining, remaining, false));
  }
  _bar = new Bar(_progress, _k);
  col->addWidget(_bar);
  // The compact card already shows the window in the row above the bar.
  if (!compact && !window.isEmpty())
    col->addWidget(ovPlainLabel(window, OvText::mono({.color = std::nullopt, .size = 13}), false));
  // The reference binds directly to a member, so even if product() returns by value the temporary
  // lives through the if statement. Passing it through a function that returns a reference would
  // lose that.
  if (const std::optional<QString>& movement = alert.product().movement)
    col->addWidget(ovPlainLabel(*movement, OvText::rowArea()));
}

void ValidWindowCard::paintEvent(QPaintEvent*) {
  if (_expired)
    paintBox(this, ovWithAlpha(OvColors::text(), 0.03), OvColors::neutral900());
  else
    paintBox(this, ovWithAlpha(_k, 0.08), ovWithAlpha(_k, 0.34));
}

// ---- InstructionCard

InstructionCard::InstructionCard(const OvAlert& alert, OvInstant now, QWidget* parent)
    : QFrame(parent), _k(ovDetailColor(alert, now)) {
  auto* col = column(this, 14, 6);
  col->addWidget(smallLabel(QStringLiteral("Instruction"), _k));
  // simplified() turns each run of spaces and line breaks into one space, so hard-wrapped text
  // flows to the card's width: "TAKE COVER\n  NOW" becomes "TAKE COVER NOW". Without an
  // instruction the label stays with an empty text below it; the card does not hide itself.
  auto* text = ovPlainLabel(alert.instruction.value_or(QString()).simplified(), OvText::body()
                                .withColor(OvColors::neutral300()));
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  col->addWidget(text);
}

// Needs no branch for expiry, since _k is already the neutral colour then.
void InstructionCard::paintEvent(QPaintEvent*) {
  paintBox(this, ovWithAlpha(_k, 0.08), ovWithAlpha(_k, 0.34));
}

// ---- HazardTriplet

QList<QPair<QString, QString>> HazardTriplet::rows(const CapProduct& product) {
  // A field that is set gets a row even if its text is empty; only an unset one is left out.
  QList<QPair<QString, QString>> out;
  if (product.hazard) out.append({QStringLiteral("Hazard"), *product.hazard});
  if (product.source) out.append({QStringLiteral("Source"), *product.source});
  if (product.impact) out.append({QStringLiteral("Impact"), *product.impact});
  return out;
}

HazardTriplet::HazardTriplet(const OvAlert& alert, double labelWidth, QWidget* parent,
                             std::optional<OvTextStyle> labelStyle)
    : QWidget(parent) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  // The label column is the given width; the wrapped text keeps a small gap from it.
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(11);
  const auto list = rows(alert.product());
  _rows = static_cast<int>(list.size());
  grid->setColumnMinimumWidth(0, qRound(labelWidth));
  for (int i = 0; i < list.size(); ++i) {
    auto* label = labelStyle ? ovPlainLabel(list[i].first.toUpper(), *labelStyle, false)
                             : smallLabel(list[i].first, OvColors::neutral500());
    // The minimum above only stops the column from shrinking; the fixed width also stops a label
    // from widening it, so a label too long for it is cut off.
    label->setFixedWidth(qRound(labelWidth));
    // Keeps the label beside the first line when the text wraps to several.
    grid->addWidget(label, i, 0, Qt::AlignTop);
    grid->addWidget(ovPlainLabel(list[i].second, OvText::body().withSize(15)), i, 1);
  }
  grid->setColumnStretch(1, 1);
  // Without rows the widget hides itself, so a parent being shown later does not bring it up, and
  // the zero height leaves no gap even if it is shown explicitly.
  if (_rows == 0) {
    setFixedHeight(0);
    hide();
  }
}

// ---- ProductMeta

QList<QPair<QString, QString>> ProductMeta::_rows(const ScopedAlert& scoped, OvInstant now) {
  // Issued, Ends and Office always get a row; Counties and Watched for appear only when there is
  // something to show.
  const OvAlert& a = scoped.alert;
  QList<QPair<QString, QString>> out;
  if (a.issued) {
    const QString span = formatSpan(now - *a.issued);
    // formatSpan's answer "now" is matched by its exact text, as it would otherwise read "now
    // ago". A change to that word there must be made here too.
    out.append({QStringLiteral("Issued"),
                clockZ(a.issued) + QStringLiteral(" · ") +
                    (span == QLatin1String("now") ? QStringLiteral("just now")
                                                  : span + QStringLiteral(" ago"))});
  } else {
    out.append({QStringLiteral("Issued"), QStringLiteral("No Data")});
  }
  out.append({QStringLiteral("Ends"), untilZ(a.end())});
  QString office = a.office;
  if (const std::optional<QString>& name = a.product().officeName)
    office += QStringLiteral(" · ") + *name;
  out.append({QStringLiteral("Office"), office.isEmpty() ? QStringLiteral("No Data") : office});
  if (!a.area.isEmpty()) out.append({QStringLiteral("Counties"), a.area});
  if (scoped.place) out.append({QStringLiteral("Watched for"), scoped.place->displayName});
  return out;
}

ProductMeta::ProductMeta(const ScopedAlert& scoped, OvInstant now, int columns, int windowWidth,
                         QWidget* parent)
    : QWidget(parent) {
  QLayout* layout;
  if (columns <= 1) {
    auto* col = new QVBoxLayout(this);
    col->setSpacing(12);
    layout = col;
  } else {
    layout = new OvFlowLayout(this, 14, 11);
  }
  layout->setContentsMargins(0, 0, 0, 0);
  // Divides whole numbers: a window of 660 with 3 columns gives 200 per fact. The lower bound of 1
  // matters because this also runs for a column count of 0, which would divide by zero.
  const int factWidth = (windowWidth - 60) / std::max(1, columns);
  for (const auto& [label, value] : _rows(scoped, now)) {
    auto* fact = new QWidget;
    auto* col = column(fact, 0, 3);
    col->addWidget(smallLabel(label, OvColors::neutral500()));
    OvTextStyle v = OvText::rowArea().withColor(OvColors::neutral200());
    v.tabularFigures = true;
    auto* text = ovPlainLabel(value, v);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(text);
    col->addStretch(1);  // a fact beside a taller one keeps its lines at the top
    // Equal widths line the facts up as columns in the flow layout. At a window of 300 and 4
    // columns the share would be 60, so the floor of 80 applies.
    if (columns > 1) fact->setFixedWidth(std::max(80, factWidth));
    layout->addWidget(fact);
  }
}

// ---- ProductSection

ProductSection::ProductSection(const QString& title, const QString& text, QWidget* parent)
    : QWidget(parent) {
  auto* col = column(this, 0, 6);
  col->addWidget(smallLabel(title, OvColors::neutral500()));
  // Line breaks in the text are kept here, unlike in InstructionCard.
  auto* body = ovPlainLabel(text, OvText::body());
  body->setTextInteractionFlags(Qt::TextSelectableByMouse);
  col->addWidget(body);
}

// ---- RawProductText

namespace {
class RawHeader : public OvFocusButton {
 public:
  // Reads the turn through a pointer to its owner's field, so the owner must outlive it and must
  // call update() after each change.
  RawHeader(const double* turn, QWidget* parent) : OvFocusButton(parent), _turn(turn) {
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(32);
    // The caption is only painted and the button's own text is empty, so assistive tools need the
    // name set here.
    setAccessibleName(QStringLiteral("RAW PRODUCT TEXT"));
  }
  QSize sizeHint() const override { return {240, 32}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.save();
    // Moving the origin to the icon's centre makes it rotate on the spot. A turn of 0.5 draws it
    // at 45 degrees; restore() then undoes both steps for the caption.
    p.translate(7, height() / 2.0);
    p.rotate(90 * *_turn);
    p.setFont(Ph::font(13));
    p.setPen(OvColors::neutral500());
    p.drawText(QRectF(-7, -7, 14, 14), Qt::AlignCenter, Ph::glyph(0xE13A));
    p.restore();
    const OvTextStyle s = OvText::sectionLabel();
    p.setFont(s.font());
    p.setPen(s.color);
    // The icon covers 0 to 14, so the caption starts 8 pixels after it.
    p.drawText(rect().adjusted(22, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("RAW PRODUCT TEXT"));
  }

 private:
  const double* _turn;
};
}  // namespace

// "A\n\n\nB" becomes "A\nB". Only adjacent line feeds count, so a blank line holding spaces or a
// carriage return stays. The work is done on a copy, which leaves text() unchanged.
QString RawProductText::folded(const QString& raw) {
  static const QRegularExpression runs(QStringLiteral("\n{2,}"));
  QString out = raw;
  return out.replace(runs, QStringLiteral("\n"));
}

OvTextStyle RawProductText::textStyle() {
  OvTextStyle style = OvText::mono({.color = std::nullopt, .size = 14, .weight = 400});
  style.height = 1.7;
  return style;
}

RawProductText::RawProductText(const QString& raw, QWidget* parent) : QWidget(parent), _raw(raw) {
  auto* col = column(this, 0, 8);
  // A blank product leaves the header and view null and the widget hidden. header() can therefore
  // return null, and toggle() does nothing.
  if (raw.trimmed().isEmpty()) {
    setFixedHeight(0);
    hide();
    return;
  }
  _header = new RawHeader(&_turn, this);
  col->addWidget(_header);
  _anim.setDuration(kTurnMs);
  connect(&_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    _turn = v.toDouble();
    _header->update();
  });
  connect(_header, &QAbstractButton::clicked, this, [this] { toggle(); });
}

void RawProductText::toggle() {
  if (!_header) return;
  _expanded = !_expanded;
  // start() has no effect on a running animation, so it is stopped first. Starting from the
  // current turn lets a click in mid-turn reverse smoothly: at 0.4 while opening, it runs from 0.4
  // back to 0. Both values must be doubles, as QVariantAnimation does not interpolate between
  // different types.
  _anim.stop();
  _anim.setStartValue(_turn);
  _anim.setEndValue(_expanded ? 1.0 : 0.0);
  _anim.start();
  // Built on the first expansion only; later toggles reuse the view and its document.
  if (_expanded && !_view) {
    // A read-only text view: a long product lays out lazily, a screenful first, unlike a
    // label; and unlike a plain-text view it keeps a block's fixed line height.
    _view = new QTextEdit(this);
    _view->setReadOnly(true);
    _view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The product's own fixed lines are the text: wrapped again at the view's width every
    // line would break in two, so a narrow view scrolls sideways instead.
    _view->setLineWrapMode(QTextEdit::NoWrap);
    _view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const OvTextStyle style = textStyle();
    QFont mono = style.font();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamilies({QStringLiteral("IBM Plex Mono"), QStringLiteral("DejaVu Sans Mono"),
                      QStringLiteral("monospace")});
    _view->setFont(mono);
    // Filled before the view has it: text put into a shown document is laid out whole at once.
    auto* doc = new QTextDocument(_view);
    // The document is filled apart from the view, so it needs the font set on itself.
    doc->setDefaultFont(mono);
    QTextBlockFormat block;
    block.setLineHeight(style.lineHeight(), QTextBlockFormat::FixedHeight);
    QTextCursor cursor(doc);
    // Set before the text goes in: each line feed in insertText starts a block that takes over the
    // current block's format, so every line gets the fixed height.
    cursor.setBlockFormat(block);
    cursor.insertText(folded(_raw));
    _view->setDocument(doc);
    _view->setMinimumHeight(320);
    // Kept while the detail around it is built anew: it follows a theme switch itself.
    ovOnTheme(_view, "raw", [view = _view] {
      // The colours are read inside the callback, so each run uses the current ones rather than
      // those from when the view was built.
      view->setStyleSheet(QStringLiteral("QTextEdit { background: %1; color: %2; border: 1px "
                                         "solid %3; border-radius: 6px; padding: 8px; }")
                              .arg(cssColor(ovWithAlpha(OvColors::text(), 0.03)),
                                   cssColor(OvColors::neutral300()),
                                   cssColor(OvColors::neutral900())));
    });
    layout()->addWidget(_view);
  }
  // Shows or hides the view at once, while the chevron is still turning.
  if (_view) _view->setVisible(_expanded);
}

// ---- ShowOnMapButton

ShowOnMapButton::ShowOnMapButton(std::function<void()> onTap, bool wide, QWidget* parent)
    : OvFocusButton(parent), _wide(wide) {
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(QStringLiteral("Show on map"));
  setFixedHeight(wide ? 40 : 32);
  setSizePolicy(wide ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    // Calling an empty std::function throws, so a button without an action just ignores the click.
    if (onTap) onTap();
  });
}

QSize ShowOnMapButton::sizeHint() const {
  const QFontMetrics fm(OvText::control().withSize(13).font());
  // Padding, icon, gap, text and padding: a text 80 wide gives 126. The font, icon size and gap
  // must match those in paintEvent.
  return {12 + 16 + 6 + fm.horizontalAdvance(QStringLiteral("Show on map")) + 12, _wide ? 40 : 32};
}

bool ShowOnMapButton::event(QEvent* e) {
  if (e->type() == QEvent::Enter || e->type() == QEvent::Leave) {
    _hover = e->type() == QEvent::Enter;
    update();
  }
  // Enter and Leave are passed on as well, so the base class still handles every event.
  return OvFocusButton::event(e);
}

void ShowOnMapButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(OvColors::accent600());
  p.setBrush(_hover ? ovWithAlpha(OvColors::accent(), 0.12) : QColor(Qt::transparent));
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  const QFont font = OvText::control().withSize(13).font();
  const int textW = QFontMetrics(font).horizontalAdvance(QStringLiteral("Show on map"));
  const int total = 16 + 6 + textW;
  // Centres icon and text as one group: at a width of 200 and a text of 80 the total is 102, so
  // the icon starts at 49 and the text at 71.
  const int x = (width() - total) / 2;
  p.setPen(OvColors::accent200());
  p.setFont(Ph::font(16));
  p.drawText(QRect(x, 0, 16, height()), Qt::AlignCenter, Ph::glyph(kMapIcon));
  p.setFont(font);
  p.drawText(QRect(x + 22, 0, textW + 2, height()), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Show on map"));
}
