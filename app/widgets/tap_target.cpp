/*
 * Wraps a child in a larger box that keeps it centred and turns a left press and release inside
 * the box into the action. The child's size hint drives both the box's own hint and the child's
 * placement.
 */
#include "widgets/tap_target.h"

#include <QMouseEvent>

OvTapTarget::OvTapTarget(std::function<void()> onTap, QWidget* child, int minWidth, QWidget* parent)
    : QWidget(parent), _onTap(std::move(onTap)), _child(child), _minWidth(minWidth) {
  // The child carries the semantics; this box adds nothing for assistive technology.
  setAccessibleName(QString());
  setFocusPolicy(Qt::NoFocus);
  if (_child) {
    _child->setParent(this);
    _child->installEventFilter(this);
  }
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  resize(sizeHint());
}

QSize OvTapTarget::sizeHint() const {
  const QSize c =
      _child ? _child->sizeHint().expandedTo(_child->minimumSize()).boundedTo(_child->maximumSize())
             : QSize();
  return {qMax(_minWidth, c.width()), qMax(kMinHeight, c.height())};
}

void OvTapTarget::resizeEvent(QResizeEvent*) {
  if (!_child) return;
  const QSize c = _child->sizeHint()
                      .expandedTo(_child->minimumSize())
                      .boundedTo(_child->maximumSize())
                      .boundedTo(size());
  // A child 20 wide in a box 48 wide starts at x = 14.
  _child->setGeometry(QRect(QPoint((width() - c.width()) / 2, (height() - c.height()) / 2), c));
}

void OvTapTarget::mousePressEvent(QMouseEvent* e) {
  _pressed = e->button() == Qt::LeftButton;
  // Accepting the press stops it from travelling on to the parent.
  e->accept();
}

void OvTapTarget::mouseReleaseEvent(QMouseEvent* e) {
  // Sliding off the box before letting go cancels the tap.
  const bool tap =
      _pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
  _pressed = false;
  if (tap && _onTap) _onTap();
}

bool OvTapTarget::eventFilter(QObject* watched, QEvent* e) {
  // The child's contents changed: announce the new size hint and centre it again at once, since
  // the box itself may not be resized. Passing null works because resizeEvent ignores its
  // argument.
  if (watched == _child && e->type() == QEvent::LayoutRequest) {
    updateGeometry();
    resizeEvent(nullptr);
  }
  return QWidget::eventFilter(watched, e);
}
