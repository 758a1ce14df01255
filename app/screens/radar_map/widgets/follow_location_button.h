#pragma once
// The follow-my-location toggle on the map: active while following or starting to follow;
// every notice of the follow mode goes to the snack bar once.

#include <QPointer>
#include <functional>

#include "screens/radar_map/widgets/map_controls.h"

class MapFollow;

class FollowLocationButton : public OvIconButton {
  Q_OBJECT
 public:
  static constexpr char32_t kGlyph = 60126;
  static constexpr double kIconSize = 17;
  static constexpr int kNoticeMs = 6000;

  FollowLocationButton(MapFollow* follow, double size, std::function<void()> onChooseReceiver,
                       QWidget* parent = nullptr);
  // "Waiting for a position; tap to stop", "Following your location; tap to stop" or
  // "Follow my location".
  static QString tooltipFor(const MapFollow& follow);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void _onFollow();
  void _refresh();
  QPointer<MapFollow> _follow;
  std::function<void()> _onChooseReceiver;
};
