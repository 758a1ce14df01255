#include "data/level2/gpu/tier_session.h"

Level2TierSession& Level2TierSession::instance() {
  static Level2TierSession* session = new Level2TierSession();  // lives as long as the process
  return *session;
}

void Level2TierSession::setSetting(Level2GpuSetting setting) {
  if (setting == _setting) return;
  _setting = setting;
  _fellBack = false;
  notifyListeners();
}
