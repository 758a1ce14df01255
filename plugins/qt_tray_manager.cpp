/*
 * Drives a tray icon and a separately held menu, and passes clicks on both to the listeners. The
 * icon is created by the first call that needs it, but only setIcon makes it visible. Replaced or
 * destroyed Qt objects are released from their unique_ptr and deleted later, since the call may
 * come from one of their own signals. After destroy both pointers are null, the listeners stay,
 * and a later setIcon starts afresh.
 */
#include "qt_tray_manager.h"

#include <QCursor>
#include <QFileInfo>
#include <QIcon>
#include <QTextDocument>

QtTrayManager::QtTrayManager() = default;

QtTrayManager::~QtTrayManager() = default;

bool QtTrayManager::isAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void QtTrayManager::ensureIcon() {
  if (_icon) return;
  _icon = std::make_unique<QSystemTrayIcon>();
  connect(_icon.get(), &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            switch (reason) {
              case QSystemTrayIcon::Trigger:
                // Qt reports one activation where listeners expect a press and a release, so both
                // are sent, in that order. Double and middle clicks fall to the default and are
                // dropped.
                emitEvent([](OvTrayListener* l) { l->onTrayIconMouseDown(); });
                emitEvent([](OvTrayListener* l) { l->onTrayIconMouseUp(); });
                break;
              case QSystemTrayIcon::Context:
                emitEvent([](OvTrayListener* l) { l->onTrayIconRightMouseDown(); });
                emitEvent([](OvTrayListener* l) { l->onTrayIconRightMouseUp(); });
                break;
              default:
                break;
            }
          });
}

OvPluginStatus QtTrayManager::setIcon(const QString& icoPath) {
  // QIcon reports no error for a bad path, so the file is checked first, and below for content
  // that can be drawn. A failure returns before ensureIcon and leaves the current icon as it was.
  if (!QFileInfo(icoPath).isFile())
    return OvPluginStatus::failure(QStringLiteral("no icon file at ") + icoPath);
  QIcon icon(icoPath);
  // Some icon engines list no sizes yet can still draw, so the file is refused only if a 16 by 16
  // pixmap is null too.
  if (icon.availableSizes().isEmpty() && icon.pixmap(16, 16).isNull())
    return OvPluginStatus::failure(QStringLiteral("unreadable icon file ") + icoPath);
  ensureIcon();
  _icon->setIcon(icon);
  _icon->show();
  return OvPluginStatus::success();
}

OvPluginStatus QtTrayManager::setToolTip(const QString& text) {
  // Creates the icon if need be, so a tooltip set before setIcon is kept; the icon stays hidden
  // until then.
  ensureIcon();
  // The text is plain: where Qt would take it for rich text, escape it (line breaks kept).
  _icon->setToolTip(Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text) : text);
  return OvPluginStatus::success();
}

OvPluginStatus QtTrayManager::setTitle(const QString&) {
  // Only macOS shows a title beside the icon.
  return OvPluginStatus::missing(QStringLiteral("setTitle"));
}

OvPluginStatus QtTrayManager::setContextMenu(const std::vector<OvTrayMenuItem>& items) {
  auto menu = std::make_unique<QMenu>();
  menu->setToolTipsVisible(true);
  for (const OvTrayMenuItem& item : items) {
    if (item.type == QLatin1String("separator")) {
      menu->addSeparator();
      continue;
    }
    // Labels are plain text: an ampersand is not a shortcut marker.
    QString label = item.label;
    // Doubling makes Qt draw the sign itself: "Save & quit" becomes "Save && quit" and is shown as
    // "Save & quit".
    label.replace(QLatin1Char('&'), QLatin1String("&&"));
    QAction* action = menu->addAction(label);
    action->setToolTip(item.toolTip);
    action->setEnabled(!item.disabled);
    // The item is captured by value, as the caller's vector need not outlive this call.
    connect(action, &QAction::triggered, this, [this, item] {
      emitEvent([&item](OvTrayListener* l) { l->onTrayMenuItemClick(item); });
    });
  }
  // The old menu may be emitting the click that led here.
  if (_menu) _menu.release()->deleteLater();
  _menu = std::move(menu);
  return OvPluginStatus::success();
}

OvPluginStatus QtTrayManager::popUpContextMenu() {
  if (!_menu) return OvPluginStatus::success();
  QPoint at = QCursor::pos();
  // The menu opens at the icon's centre if the platform reports where the icon is, otherwise at
  // the cursor. popup returns at once; choices arrive through the triggered signal.
  if (_icon && _icon->geometry().isValid()) at = _icon->geometry().center();
  _menu->popup(at);
  return OvPluginStatus::success();
}

OvPluginStatus QtTrayManager::destroy() {
  if (_menu) {
    _menu->hide();
    _menu.release()->deleteLater();
  }
  if (_icon) {
    _icon->hide();
    _icon.release()->deleteLater();
  }
  return OvPluginStatus::success();
}

void QtTrayManager::addListener(OvTrayListener* listener) {
  if (listener && std::find(_listeners.begin(), _listeners.end(), listener) == _listeners.end())
    _listeners.push_back(listener);
}

void QtTrayManager::removeListener(OvTrayListener* listener) { std::erase(_listeners, listener); }

template <class F>
void QtTrayManager::emitEvent(F&& call) {
  // The copy keeps the loop valid while a listener changes the list; the check against the live
  // list skips listeners removed by an earlier one.
  const auto listeners = _listeners;
  for (auto* l : listeners)
    if (std::find(_listeners.begin(), _listeners.end(), l) != _listeners.end()) call(l);
}
