/*
 * Builds two pages with the same header: a scrolling list of packages and, for one package, its
 * licence texts in a read-only editor. The list page takes its packages from the registry or from
 * its caller and keeps them. Tapping a row calls `open` with the package's name, which finds the
 * texts and pushes the second page onto the navigator. Both pages are left through the header's
 * back button, which closes the route they stand on.
 */
#include "widgets/licenses_page.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>

#include "core/licenses.h"
#include "core/spawn.h"
#include "theme/colors.h"
#include "theme/icons.h"
#include "theme/palette.h"
#include "theme/text_styles.h"
#include "widgets/line_text.h"
#include "widgets/navigator.h"
#include "widgets/tap_box.h"
#include "widgets/tap_box.h"

namespace {
constexpr char32_t kChevron = 57658;

// A package's row: its name, how many texts it has, a chevron.
class _PackageRow : public OvTapBox {
 public:
  _PackageRow(const QString& name, int count, std::function<void()> onTap)
      : OvTapBox(std::move(onTap)), _name(name), _count(count) {
    setObjectName(QStringLiteral("licence-") + name);
    setAccessibleName(name);
    setFixedHeight(52);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintHover(p, rect(), 0);
    p.fillRect(QRect(16, height() - 1, width() - 32, 1), OvColors::neutral900());
    const QFont title = OvText::rowTitle().font();
    const QFont note = OvText::note().font();
    p.setFont(title);
    p.setPen(OvColors::text());
    const QFontMetricsF tm(title);
    // The text starts at 20 and is `width() - 70` wide, so it ends 6 pixels short of the chevron's
    // box at `width() - 44`: in a row 400 wide it runs from 20 to 350 and the box starts at 356.
    p.drawText(QRect(20, 7, width() - 70, int(tm.height())), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(_name, Qt::ElideRight, width() - 70));
    p.setFont(note);
    p.setPen(OvColors::neutral500());
    p.drawText(QRect(20, 8 + int(tm.height()), width() - 70, 18), Qt::AlignLeft | Qt::AlignVCenter,
               _count == 1 ? QStringLiteral("1 licence") : QString::number(_count) + " licences");
    p.setFont(Ph::font(16));
    p.setPen(OvColors::neutral600());
    p.drawText(QRect(width() - 44, 0, 24, height()), Qt::AlignCenter, Ph::glyph(kChevron));
  }

 private:
  QString _name;
  int _count;
};

QWidget* bar(QWidget* page, const QString& title, const QString& subtitle) {
  auto* head = new QWidget;
  auto* row = new QHBoxLayout(head);
  row->setContentsMargins(14, 10, 14, 10);
  row->setSpacing(12);
  // The route is looked up at the click, because the page is still being constructed when its
  // header is made; on a page outside a route the click does nothing.
  row->addWidget(new OvSquareButton(57656, QStringLiteral("Back"), 32, [page] {
    if (OvRoute* r = OvRoute::of(page)) r->close();
  }));
  auto* names = new QVBoxLayout;
  names->setContentsMargins(0, 0, 0, 0);
  names->setSpacing(1);
  auto* t = new OvLineText(OvText::panelTitle().withSize(19).withColor(OvColors::text()), title);
  auto* s = new OvLineText(OvText::note().withSize(12.5).withColor(OvColors::neutral500()), subtitle);
  // The label's width hint is its whole text. Ignoring it keeps a long package name from widening
  // the header; the line is cut instead.
  t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  s->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  names->addWidget(t);
  names->addWidget(s);
  row->addLayout(names, 1);
  return head;
}

void paintBackground(QWidget* w) {
  w->setAutoFillBackground(true);
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, OvColors::bg());
  w->setPalette(pal);
}
}  // namespace

OvLicensesPage::OvLicensesPage(QWidget* parent)
    : OvLicensesPage(ovLicensesByPackage(OvLicenseRegistry::collect()), parent) {}

OvLicensesPage::OvLicensesPage(QList<QPair<QString, QStringList>> packages, QWidget* parent)
    : QWidget(parent), _packages(std::move(packages)) {
  setObjectName(QStringLiteral("licenses-page"));
  paintBackground(this);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(bar(this, QStringLiteral("Open source licences"),
                     QStringLiteral("Orvanta is built with these fonts and libraries")));
  auto* body = new QWidget;
  auto* list = new QVBoxLayout(body);
  list->setContentsMargins(0, 4, 0, 24);
  list->setSpacing(0);
  // The row's callback holds a copy of the name, not of the texts; `open` looks those up at the
  // tap.
  for (const auto& [name, texts] : std::as_const(_packages))
    list->addWidget(new _PackageRow(name, int(texts.size()), [this, name = name] { open(name); }));
  list->addStretch(1);
  auto* area = new QScrollArea;
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setWidget(body);
  area->viewport()->setAutoFillBackground(false);
  // Must follow `setWidget`, which turns on the background fill of the widget it is given;
  // unfilled, the page's own colour shows through.
  body->setAutoFillBackground(false);
  col->addWidget(area, 1);
}

QStringList OvLicensesPage::packages() const {
  QStringList out;
  for (const auto& p : _packages) out << p.first;
  return out;
}

void OvLicensesPage::open(const QString& package) {
  for (const auto& [name, texts] : std::as_const(_packages)) {
    // Names match exactly and the first entry wins; an unknown name opens nothing.
    if (name != package) continue;
    auto page = ovPushPage(this, new OvLicenseTextPage(name, texts));
    ovSpawn(this, std::move(page));
    return;
  }
}

OvLicenseTextPage::OvLicenseTextPage(const QString& package, const QStringList& texts,
                                     QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("license-text-page"));
  paintBackground(this);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(bar(this, package, QStringLiteral("Licence")));
  _text = new QPlainTextEdit;
  _text->setReadOnly(true);
  _text->setFrameShape(QFrame::NoFrame);
  // Texts "A" and "B" become A, an empty line, then B. Markup inside a licence is shown as
  // written.
  _text->setPlainText(texts.join(QStringLiteral("\n\n")));
  QFont f = OvText::mono().font();
  f.setPixelSize(12);
  _text->setFont(f);
  QPalette pal = _text->palette();
  // A text edit fills itself with Base, not Window, so the page's colour has to be set here again.
  pal.setColor(QPalette::Base, OvColors::bg());
  pal.setColor(QPalette::Text, OvColors::neutral300());
  _text->setPalette(pal);
  auto* wrap = new QWidget;
  auto* w = new QVBoxLayout(wrap);
  w->setContentsMargins(18, 4, 18, 18);
  w->addWidget(_text);
  col->addWidget(wrap, 1);
}

QString OvLicenseTextPage::text() const { return _text->toPlainText(); }
