#include "screens/radar_map/widgets/spotter_position_card.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "data/spotter_photos.h"
#include "screens/radar_map/layers/report_layers.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/palette.h"
#include "theme/text_styles.h"
#include "widgets/tap_box.h"

namespace {

constexpr char32_t kCloseGlyph = 0xE4F6;
constexpr int kCloseSize = 22;
constexpr int kGap = 12;

QLabel* plainLabel(const QString& text, const OvTextStyle& style, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  style.applyTo(l);
  return l;
}

class _CloseButton : public OvTapBox {
 public:
  using OvTapBox::OvTapBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintHover(p, QRectF(rect()), 6);
    p.setFont(Ph::font(12));
    p.setPen(OvColors::neutral500());
    p.drawText(rect(), Qt::AlignCenter, Ph::glyph(kCloseGlyph));
  }
};

}  // namespace

SpotterPositionCard::SpotterPositionCard(OvSpotterPosition position, std::function<void()> onClose,
                                         std::optional<int> width, OvSpotterPhotos* photos,
                                         OvClock& clock, QWidget* parent)
    : QWidget(parent), _position(std::move(position)), _width(width), _photos(photos) {
  setObjectName(QStringLiteral("SpotterPositionCard"));
  _column = new QWidget(this);
  auto* column = new QVBoxLayout(_column);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  _title = plainLabel(QStringLiteral("CERTIFIED ORVANTA SPOTTER"), OvText::sectionLabel(), _column);
  _who =
      plainLabel(_position.who(),
                 OvTextStyle{{OvText::kSerif}, 14, 500, 0, 1.3, OvColors::text(), false}, _column);
  const OvTextStyle small{{OvText::kSans}, 14, 400, 0, 1.45, OvColors::neutral400(), false};
  _seen = plainLabel(_position.seenText(clock.now()), small, _column);
  _note =
      plainLabel(QStringLiteral("Approximate position, shared by the spotter."), small, _column);
  column->addWidget(_title);
  column->addWidget(_who);
  column->addWidget(_seen);
  column->addWidget(_note);
  _close = new _CloseButton(std::move(onClose), this);
  _close->setAccessibleName(QStringLiteral("Close"));
  _close->setFixedSize(kCloseSize, kCloseSize);
  if (_photos) connect(_photos, &OvNotifier::changed, this, qOverload<>(&QWidget::update));
  if (_width) setFixedWidth(*_width);
}

int SpotterPositionCard::heightForWidth(int width) const {
  const int columnWidth = std::max(40, width - 2 * kPadding - kMark - 2 * kGap - kCloseSize);
  const int h = _column->layout()->hasHeightForWidth()
                    ? _column->layout()->heightForWidth(columnWidth)
                    : _column->sizeHint().height();
  return std::max(kMark, h) + 2 * kPadding;
}

QSize SpotterPositionCard::sizeHint() const {
  const int w = _width.value_or(314);
  return {w, heightForWidth(w)};
}

void SpotterPositionCard::resizeEvent(QResizeEvent*) { _place(); }

void SpotterPositionCard::_place() {
  const int left = kPadding + kMark + kGap;
  const int columnWidth = std::max(40, width() - left - kGap - kCloseSize - kPadding);
  _column->setGeometry(left, kPadding, columnWidth, height() - 2 * kPadding);
  _close->move(width() - kPadding - kCloseSize + 4, kPadding - 4);
}

void SpotterPositionCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(OvColors::neutral800(), 1));
  p.setBrush(OvColors::panel());
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  const QImage* photo =
      _photos && _position.photoUrl ? _photos->photo(*_position.photoUrl) : nullptr;
  p.translate(kPadding, kPadding);
  paintSpotterPositionMark(p, _position, false, photo);
}
