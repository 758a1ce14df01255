#pragma once
// SpotterPositionCard: the card of a selected spotter position: the spotter's mark, who they
// are, how long ago they were seen, and a close button.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "core/clock.h"
#include "models/other_spotters.h"

class OvSpotterPhotos;
class QLabel;
class OvTapBox;

class SpotterPositionCard : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPadding = 12;
  static constexpr int kMark = 34;

  // No width: the card takes the width it is given (the phone layout).
  SpotterPositionCard(OvSpotterPosition position, std::function<void()> onClose,
                      std::optional<int> width = std::nullopt, OvSpotterPhotos* photos = nullptr,
                      OvClock& clock = OvClock::system(), QWidget* parent = nullptr);

  const OvSpotterPosition& position() const { return _position; }
  QLabel* whoLabel() const { return _who; }
  QLabel* seenLabel() const { return _seen; }
  OvTapBox* closeButton() const { return _close; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void _place();
  OvSpotterPosition _position;
  std::optional<int> _width;
  QPointer<OvSpotterPhotos> _photos;
  QWidget* _column;
  QLabel* _title;
  QLabel* _who;
  QLabel* _seen;
  QLabel* _note;
  OvTapBox* _close;
};
