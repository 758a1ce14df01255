/*
 * Builds the accessibility tree of a map view. The factory wraps a view in an interface whose
 * children are its real child widgets followed by its announced markers. marksOf() gathers those
 * markers afresh for each question, and markInterface() gives each layer and label pair a
 * registered interface that is reused later. A marker's interface stores no index or box; it finds
 * both again through current(), so it stays right when markers move or are reordered.
 */
#include "mapkit/map_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "mapkit/map_view.h"
#include "mapkit/marker_layer.h"

namespace mapkit {

namespace {

// A snapshot for one question: the index and box hold only until the layer's markers change, so a
// Mark is not kept.
struct Mark {
  MarkerLayer* layer;
  size_t index;
  QRectF box;
};

// The announced markers in drawing order, bottom layer first.
std::vector<Mark> marksOf(const MapView* view) {
  std::vector<Mark> out;
  if (!view) return out;
  // The area starts at 0, 0, so marker boxes are in the view's own coordinates until rect() maps
  // them to the screen.
  const QRectF area(QPointF(), QSizeF(view->size()));
  for (const LayerPtr& layer : view->layers()) {
    auto* markers = dynamic_cast<MarkerLayer*>(layer.get());
    if (!markers) continue;
    for (const auto& [index, box] : markers->announcedIn(area, view->camera()))
      out.push_back({markers, index, box});
  }
  return out;
}

// One painted marker, known by its layer and label (a layer's markers are often made anew
// on each change); it looks the marker up afresh on every question, so it answers for what
// the map shows now and reports itself invalid once the marker is gone.
class MarkAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  MarkAccessible(MapView* view, MarkerLayer* layer, QString label)
      : _view(view), _layer(layer), _label(std::move(label)) {}

  bool isValid() const override { return current().has_value(); }
  // A painted marker has no QObject of its own, which is why its interface must be registered and
  // deleted by hand.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return _view ? _view->window()->windowHandle() : nullptr; }
  QVector<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
      QAccessible::Relation) const override {
    return {};
  }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    return _view ? QAccessible::queryAccessibleInterface(_view.data()) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    // A marker that is gone gives an empty name, though its label is still stored here.
    return t == QAccessible::Name && current() ? _label : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    const auto mark = current();
    if (!mark || !_view) return {};
    // Rounds outwards to whole pixels, so the reported box covers the painted one: 10.4 to 20.2
    // becomes 10 to 21.
    const QRect box = mark->box.toAlignedRect();
    return QRect(_view->mapToGlobal(box.topLeft()), box.size());
  }
  QAccessible::Role role() const override { return QAccessible::Button; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.invisible = !current().has_value();
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    const auto mark = current();
    // Uses the index just looked up, since an index from an earlier question could by now mean
    // another marker.
    if (mark && name == pressAction()) mark->layer->activate(mark->index);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  std::optional<Mark> current() const {
    for (const Mark& m : marksOf(_view.data()))
      if (m.layer == _layer && m.layer->markers()[m.index].label == _label) return m;
    return std::nullopt;
  }

  // Becomes null when the view is destroyed; marksOf() then returns no markers and the interface
  // turns invalid.
  QPointer<MapView> _view;
  // Only compared with the layers now on the map, never dereferenced, so it may outlive its layer.
  // Calls go through the pointer found in current().
  MarkerLayer* _layer;
  QString _label;
};

class MapViewAccessible final : public QAccessibleWidget {
 public:
  explicit MapViewAccessible(MapView* view) : QAccessibleWidget(view, QAccessible::Client) {}
  ~MapViewAccessible() override {
    // The marker interfaces are owned by Qt's registry and tied to no object, so they are released
    // here, together with the view's interface.
    for (QAccessible::Id id : std::as_const(_ids)) QAccessible::deleteAccessibleInterface(id);
  }

  int childCount() const override { return QAccessibleWidget::childCount() + int(marks().size()); }
  QAccessibleInterface* child(int i) const override {
    const int widgets = QAccessibleWidget::childCount();
    if (i < widgets) return QAccessibleWidget::child(i);
    const std::vector<Mark> all = marks();
    // Markers are numbered after the widgets: with 2 child widgets, child 3 is the marker at 1.
    // The subtraction cannot go below zero, as smaller indexes have returned above.
    const size_t at = size_t(i - widgets);
    return at < all.size() ? markInterface(all[at]) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const int widgets = QAccessibleWidget::childCount();
    const std::vector<Mark> all = marks();
    for (size_t i = 0; i < all.size(); ++i) {
      // Looks at interfaces already made and creates none: a child never handed out cannot be one
      // of these markers.
      const auto id = _ids.constFind(keyOf(all[i]));
      if (id != _ids.constEnd() && QAccessible::accessibleInterface(*id) == child)
        return widgets + int(i);
    }
    return QAccessibleWidget::indexOfChild(child);
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint local = widget()->mapFromGlobal(QPoint(x, y));
    const std::vector<Mark> all = marks();
    // Topmost first, as a tap finds them.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (it->box.contains(local)) return markInterface(*it);
    // Markers are asked first; where none is hit, the child widgets get their turn.
    return QAccessibleWidget::childAt(x, y);
  }

 private:
  std::vector<Mark> marks() const { return marksOf(static_cast<MapView*>(widget())); }
  using Key = QPair<MarkerLayer*, QString>;
  static Key keyOf(const Mark& m) { return {m.layer, m.layer->markers()[m.index].label}; }
  QAccessibleInterface* markInterface(const Mark& m) const {
    const Key key = keyOf(m);
    // Returning the known interface keeps a marker's identity steady between questions, which
    // indexOfChild() relies on when it compares pointers. If Qt no longer knows the id, a new
    // interface is made and its id replaces the old one.
    if (const auto id = _ids.constFind(key); id != _ids.constEnd())
      if (QAccessibleInterface* known = QAccessible::accessibleInterface(*id)) return known;
    auto* made = new MarkAccessible(static_cast<MapView*>(widget()), m.layer, key.second);
    _ids.insert(key, QAccessible::registerAccessibleInterface(made));
    return made;
  }

  // Mutable because const questions such as child() and childAt() fill it.
  mutable QHash<Key, QAccessible::Id> _ids;
};

QAccessibleInterface* factory(const QString& key, QObject* object) {
  if (key == QLatin1String("mapkit::MapView"))
    if (auto* view = qobject_cast<MapView*>(object)) return new MapViewAccessible(view);
  // Null tells Qt that this factory does not serve the class, so it goes on looking.
  return nullptr;
}

}  // namespace

void installMapAccessibility() {
  // The initialiser of a local static runs once, so later calls do not install the factory again.
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    return true;
  }();
  (void)installed;
}

}  // namespace mapkit
