#pragma once
// The app's start-up, in its fixed order: one copy per preference store, fonts, the
// desktop window shell, the serial GPS reader, the licence texts, the root view, then the
// GPU probe in the background.

#include <qcoro/qcorotask.h>

#include <functional>

class QObject;
class QWidget;

#include "data/level2/gpu/gpu_probe.h"

class OvPluginRegistry;
class OvSingleInstance;
class OvWindowManager;

QCoro::Task<void> ovMain(const OvPluginRegistry& registry);

// Whether this start goes on: true when it holds the store (or cannot guard it). Otherwise
// it asked the running copy to come forward (or found no socket of its user's to ask on),
// said so on standard error, closed the host's window and set the loop's exit status (0 when
// answered, 1 when not).
QCoro::Task<bool> _oneCopy(OvSingleInstance* guard, OvWindowManager* wm);

// Probes the GPU for Level II rendering and records the verdict; a failure is
// one debug line and nothing else.
// Calls `start` once, on the turn of the loop after `window` is first exposed (its
// first frame drawn); never when `context` dies first.
void _afterFirstFrame(QWidget* window, QObject* context, std::function<void()> start);

QCoro::Task<void> _probeGpu(std::function<QCoro::Task<GpuProbeResult>()> ensure = GpuProbe::ensure);
