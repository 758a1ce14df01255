/*
 * Ties a map button to the follow mode's state: a tap toggles the mode, and each notification from
 * it updates the button and may raise a snack bar. Both the constructor and showEvent read the
 * state directly, since notifications are ignored while the button is hidden.
 */
#include "screens/radar_map/widgets/follow_location_button.h"

#include <chrono>

#include "core/spawn.h"
#include "state/map_follow.h"
#include "widgets/snack_bar.h"

FollowLocationButton::FollowLocationButton(MapFollow* follow, double size,
                                           std::function<void()> onChooseReceiver,
                                           QWidget* parent)
    : OvIconButton(kGlyph, {}, QString(), false, size, kIconSize, parent),
      _follow(follow),
      _onChooseReceiver(std::move(onChooseReceiver)) {
  setOnTap([this] {
    if (_follow) ovSpawn(this, _follow->toggle());
  });
  if (_follow) _follow->addListener(this, [this] { _onFollow(); });
  _refresh();
}

// Waiting is tested first, so it wins when waiting and following are both true.
QString FollowLocationButton::tooltipFor(const MapFollow& follow) {
  if (follow.waiting()) return QStringLiteral("Waiting for a position; tap to stop");
  if (follow.following()) return QStringLiteral("Following your location; tap to stop");
  return QStringLiteral("Follow my location");
}

void FollowLocationButton::showEvent(QShowEvent* e) {
  OvIconButton::showEvent(e);
  _refresh();
}

void FollowLocationButton::_onFollow() {
  if (!_follow || !isVisible()) return;
  // Read before takeNotice(), so nothing that call changes can affect whether the "Choose
  // receiver" action is offered.
  const std::optional<OvWatchRefusal> refusal = _follow->refusal();
  if (const std::optional<QString> text = _follow->takeNotice()) {
    // Without a host the notice is dropped: it was taken.
    if (OvSnackBarHost* host = OvSnackBarHost::of(this)) {
      // The snack bar on screen gives way first, so the newest notice takes its place.
      host->hideCurrent();
      OvSnackBar bar{*text, std::chrono::milliseconds(kNoticeMs)};
      if (refusal && _onChooseReceiver)
        bar.action = OvSnackBarAction{QStringLiteral("Choose receiver"), _onChooseReceiver};
      host->show(bar);
    }
  }
  _refresh();
}

void FollowLocationButton::_refresh() {
  if (!_follow) return;
  setActive(_follow->following() || _follow->engaging());
  setLabel(tooltipFor(*_follow));
}
