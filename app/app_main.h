#pragma once
// The app's start-up, in its fixed order: fonts, the desktop window shell, the
// serial GPS reader, the licence texts, the root view, then the GPU probe in the
// background.

#include <qcoro/qcorotask.h>

#include <functional>

class QObject;
class QWidget;

#include "data/level2/gpu/gpu_probe.h"

class OvPluginRegistry;

QCoro::Task<void> ovMain(const OvPluginRegistry& registry);

// Probes the GPU for Level II rendering and records the verdict; a failure is
// one debug line and nothing else.
// Calls `start` once, on the turn of the loop after `window` is first exposed (its
// first frame drawn); never when `context` dies first.
void _afterFirstFrame(QWidget* window, QObject* context, std::function<void()> start);

QCoro::Task<void> _probeGpu(std::function<QCoro::Task<GpuProbeResult>()> ensure = GpuProbe::ensure);
