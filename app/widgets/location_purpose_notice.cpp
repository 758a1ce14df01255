/*
 * Finds out whether a spotter's two location choices disagree and explains the disagreement in a
 * dialog. `due` compares map sharing in the spotter's standing with the app's location setting and
 * drops a notice already seen; `show` takes a notice, saves it as seen and then opens the dialog.
 * The dialog gets its words from `title` and `body`, paints its own rounded card, and sets its
 * fonts and colours again when the theme changes.
 */
#include "widgets/location_purpose_notice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "data/settings.h"
#include "models/spotter_draft.h"
#include "theme/colors.h"
#include "theme/text_styles.h"
#include "theme/theme_host.h"
#include "widgets/focus_controls.h"
#include "widgets/navigator.h"

std::optional<OvLocationNotice> LocationPurposeNotice::due(
    const OvSettings& settings, const std::optional<OvSpotterStanding>& standing) {
  if (!standing || !standing->certified) return std::nullopt;
  // Equal choices need no explanation. Sharing on the map with `locationSharing()` off gives
  // `mapWithoutAlerts`, the opposite gives `alertsWithoutMap`, and each is looked up as seen on
  // its own.
  if (standing->shareLocation == settings.locationSharing()) return std::nullopt;
  const OvLocationNotice candidate = standing->shareLocation ? OvLocationNotice::mapWithoutAlerts
                                                             : OvLocationNotice::alertsWithoutMap;
  if (settings.sawLocationNotice(candidate)) return std::nullopt;
  return candidate;
}

QString LocationPurposeNotice::title(OvLocationNotice notice) {
  return notice == OvLocationNotice::mapWithoutAlerts
             ? QStringLiteral("Alerts will not follow you")
             : QStringLiteral("You are not on the spotter map");
}

QString LocationPurposeNotice::body(OvLocationNotice notice) {
  if (notice == OvLocationNotice::mapWithoutAlerts)
    return QStringLiteral(
        "Other spotters will see roughly where you are while the app is open.\n\n"
        "Warnings will still reach you for your saved places, but not for wherever you happen "
        "to be. Turn on \"Alert me where I am\" if you want both.");
  return QStringLiteral(
      "Warnings will follow wherever you are.\n\n"
      "You will not appear on the public spotter map, so other spotters cannot see that you "
      "are out. Turn on \"Show me on the spotter map\" in your spotter profile if you want "
      "both.");
}

QCoro::Task<bool> LocationPurposeNotice::show(QWidget* context, OvLocationNotice notice,
                                              OvSettings* settings) {
  // Made before the first suspension: `context` may be gone when the save returns, so the guard is
  // asked before `context` is used again.
  OvShownGuard shown(context);
  // With null settings nothing is recorded and the dialog still opens.
  if (settings) co_await settings->markLocationNoticeSeen(notice);
  if (!shown) co_return false;
  co_await ovShowDialog(context, new OvLocationNoticeDialog(notice));
  co_return false;
}

OvLocationNoticeDialog::OvLocationNoticeDialog(OvLocationNotice notice, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("locationNotice"));
  setAccessibleName(LocationPurposeNotice::title(notice));
  // Narrower in a narrow window; the route keeps the frame to this width.
  setMaximumWidth(kWidth);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(24, 24, 24, 16);
  col->setSpacing(16);
  _title = new QLabel(LocationPurposeNotice::title(notice), this);
  _title->setObjectName("title");
  _body = new QLabel(LocationPurposeNotice::body(notice), this);
  _body->setObjectName("body");
  _body->setWordWrap(true);
  for (auto* l : {_title, _body}) l->setTextFormat(Qt::PlainText);
  col->addWidget(_title);
  col->addWidget(_body);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* ok = new OvFocusPushButton(QStringLiteral("Got it"), this);
  ok->setFocusRingRadius(8);
  _ok = ok;
  _ok->setFlat(true);
  _ok->setCursor(Qt::PointingHandCursor);
  // The route is looked up at the click, since this content is constructed before it is handed to
  // the dialog's route.
  connect(_ok, &QPushButton::clicked, this, [this] {
    if (OvRoute* route = OvRoute::of(this)) route->close();
  });
  row->addWidget(_ok);
  col->addLayout(row);
  // Comes last because it styles the three widgets made above.
  restyle();
}

void OvLocationNoticeDialog::restyle() {
  OvText::panelTitle().applyTo(_title);
  OvText::body().applyTo(_body);
  _ok->setFont(OvText::control().font());
  // The colours are written into the sheet as text, so a theme change needs a new sheet. `HexArgb`
  // keeps the hover colour's alpha, which plain `name()` would drop.
  _ok->setStyleSheet(
      QStringLiteral("QPushButton { border: none; background: transparent;"
                     " color: %1; padding: 8px 12px; }"
                     "QPushButton:hover { background: %2; border-radius: 8px; }")
          .arg(OvColors::accent300().name(), OvColors::accentRow().name(QColor::HexArgb)));
  update();
}

bool OvLocationNoticeDialog::event(QEvent* e) {
  if (e->type() == OvThemeEvent::type()) restyle();
  return QWidget::event(e);
}

void OvLocationNoticeDialog::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  // Read at each paint, so the `update()` in `restyle` is enough to recolour the card.
  p.setBrush(OvColors::neutral900());
  p.drawRoundedRect(QRectF(rect()), 14, 14);
}
