#pragma once
// OvPush keeps this device's push registration in step with the account, the places and
// the settings. The desktop has no push service: its platform part does nothing, so every
// registration pass ends at once and the beacon reports nothing sent.

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <memory>

#include "core/notifier.h"

class OvApi;

// What a push service does for OvPush.
class OvPushPlatform {
 public:
  virtual ~OvPushPlatform() = default;
  // Brings the registration up to date.
  virtual QCoro::Task<void> registrationPass() = 0;
  // Reports the device position; true when something was sent.
  virtual QCoro::Task<bool> beacon() = 0;
};

// The desktop's platform part: no push service, nothing to register.
std::unique_ptr<OvPushPlatform> ovDesktopPushPlatform();

class OvPush : public OvNotifier {
  Q_OBJECT
 public:
  explicit OvPush(std::unique_ptr<OvPushPlatform> platform = ovDesktopPushPlatform(),
                  QObject* parent = nullptr);
  ~OvPush() override;

  // One registration loop, shared by overlapping callers: a call during a pass causes
  // exactly one more pass after it.
  QCoro::Task<void> sync();
  QCoro::Task<bool> beacon();

  static constexpr char kDeviceIdKey[] = "ov.push.device_id";
  static constexpr char kAnonymousKey[] = "ov.push.anonymous";
  static constexpr char kDeviceSecretKey[] = "ov.push.device_secret";

 private:
  struct _Pass;
  QCoro::Task<void> _loop(std::shared_ptr<_Pass> pass);

  std::unique_ptr<OvPushPlatform> _platform;
  // The registration's backend client; the desktop's passes never call it.
  OvApi* _api;
  std::shared_ptr<_Pass> _running;
  bool _again = false;
};
