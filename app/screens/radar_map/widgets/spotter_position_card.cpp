/*
 * Lays out a spotter position as stacked text labels beside a close button, and paints the frame
 * and the spotter's mark directly. The constructor fills the labels from the position and the
 * clock. After that, heightForWidth() tells the parent how tall the card must be and _place()
 * positions the children on each resize, so both must derive the same text column. A change in the
 * photo store schedules a repaint, which asks the store for the photo again.
 */
#include "screens/radar_map/widgets/spotter_position_card.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "data/spotter_photos.h"
#include "screens/radar_map/layers/report_layers.h"
#include "screens/radar_map/widgets/map_cards.h"
#include "theme/colors.h"
#include "theme/palette.h"
#include "theme/text_styles.h"
#include "widgets/tap_box.h"

namespace {

constexpr int kCloseSize = MapCardClose::kSize;
constexpr int kPositionColumnGap = 12;

// PlainText stops QLabel from reading markup in a text, which matters for the name, as it comes
// from the position's data.
QLabel* plainLabel(const QString& text, const OvTextStyle& style, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  style.applyTo(l);
  return l;
}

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
  _close = new MapCardClose(std::move(onClose), this);
  if (_photos) connect(_photos, &OvNotifier::changed, this, qOverload<>(&QWidget::update));
  if (_width) setFixedWidth(*_width);
}

// Subtracts the same 82 px plus the close button as _place() does, or wrapped text would be
// measured at one width and shown at another. The mark sets the floor: 20 px of text still gives
// 34 + 24 = 58.
int SpotterPositionCard::heightForWidth(int width) const {
  const int columnWidth =
      std::max(40, width - 2 * kPadding - kMark - 2 * kPositionColumnGap - kCloseSize);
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
  const int left = kPadding + kMark + kPositionColumnGap;
  const int columnWidth = std::max(40, width() - left - kPositionColumnGap - kCloseSize - kPadding);
  _column->setGeometry(left, kPadding, columnWidth, height() - 2 * kPadding);
  // Pushes the button 4 px into the padding on both axes, towards the top right corner.
  _close->move(width() - kPadding - kCloseSize + 4, kPadding - 4);
}

void SpotterPositionCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintMapCardFrame(p, QRectF(rect()));
  // The QPointer turns null when the store is deleted, so a card that outlives it paints with a
  // null photo.
  const QImage* photo =
      _photos && _position.photoUrl ? _photos->photo(*_position.photoUrl) : nullptr;
  p.translate(kPadding, kPadding);
  paintSpotterPositionMark(p, _position, false, photo);
}
