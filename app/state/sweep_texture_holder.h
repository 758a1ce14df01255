#pragma once
// Keeps the current sweep texture of one drawn radar (or of the composite) and tells
// its listeners when it changes. UI thread only. (Kept apart from the texture's
// header so this Q_OBJECT header pulls in no map types.)

#include <qcoro/qcorotask.h>

#include <memory>

#include "core/notifier.h"
#include "data/level2/sweep_raster.h"

class SweepTexture;

class SweepTextureHolder : public OvNotifier {
  Q_OBJECT
 public:
  using OvNotifier::OvNotifier;

  const std::shared_ptr<SweepTexture>& texture() const { return _texture; }
  bool disposed() const { return _disposed; }

  void set(std::shared_ptr<SweepTexture> texture);
  void clear() { set(nullptr); }
  // Uploads the raster and holds the result; a failed upload keeps the current texture.
  QCoro::Task<void> replaceWith(SweepRaster raster);
  void dispose();

 private:
  std::shared_ptr<SweepTexture> _texture;
  bool _disposed = false;
};
