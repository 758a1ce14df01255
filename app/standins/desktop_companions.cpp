/*
 * Draws a placeholder badge, registers it with the tray plugin and turns the plugin's mouse and
 * menu events into the callbacks handed to the constructor. Nothing reaches the plugin before
 * start(), and without a plugin start() does nothing. The started and disposed flags keep
 * registration and teardown from running twice.
 */
#include "standins/desktop_companions.h"

#include <QImage>
#include <QPainter>

OvTray::OvTray(AlertsConsole* alerts, ConditionsConsole* conditions, SavedLocations* locations,
               Action hide, std::function<void(const ScopedAlert&)> open, Action quit,
               Action refresh, Action show, OvTrayManager* plugin, QObject* parent)
    : QObject(parent),
      _alerts(alerts),
      _conditions(conditions),
      _locations(locations),
      _hide(std::move(hide)),
      _quit(std::move(quit)),
      _refresh(std::move(refresh)),
      _show(std::move(show)),
      _open(std::move(open)),
      _plugin(plugin) {}

OvTray::~OvTray() {
  // Covers an owner that never called dispose(): the plugin must not keep a listener that is gone.
  if (_plugin && started && !disposed) _plugin->removeListener(this);
}

QCoro::Task<void> OvTray::start() {
  if (!_plugin || started) co_return;
  started = true;
  _iconDir = std::make_unique<QTemporaryDir>();
  const QString path = _iconDir->filePath(QStringLiteral("tray.ico"));
  // A neutral badge with an en dash: no reading yet.
  QImage image(32, 32, QImage::Format_ARGB32);
  // A new QImage holds uninitialised pixels, so the corners outside the badge need clearing.
  image.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is saved.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xFF5B6B7F));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 7, 7);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(20);
    p.setFont(f);
    p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, QString(QChar(0x2013)));
  }
  image.save(path, "ICO");
  _plugin->addListener(this);
  _plugin->setIcon(path);
  _plugin->setToolTip(QStringLiteral("Orvanta"));
  _plugin->setContextMenu({{QStringLiteral("quit"), QStringLiteral("normal"),
                            QStringLiteral("Quit Orvanta"), QString(), false}});
  co_return;
}

QCoro::Task<void> OvTray::dispose() {
  if (disposed) co_return;
  // Set first, so the destructor does not remove the listener again.
  disposed = true;
  if (_plugin && started) {
    _plugin->removeListener(this);
    _plugin->destroy();
  }
  // Deletes the folder with the icon file, after the plugin has been told to destroy its icon.
  _iconDir.reset();
  co_return;
}

void OvTray::onTrayIconMouseDown() {
  if (windowVisible) {
    if (_hide) _hide();
  } else if (_show) {
    _show();
  }
}

void OvTray::onTrayIconRightMouseDown() {
  if (_plugin) _plugin->popUpContextMenu();
}

void OvTray::onTrayMenuItemClick(const OvTrayMenuItem& item) {
  // The id matches the one given to the menu entry in start().
  if (item.id == QLatin1String("quit") && _quit) _quit();
}
