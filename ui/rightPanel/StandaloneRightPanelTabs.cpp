/*
 * Paints the three-tab bar and turns clicks into tab changes. Titles come from the language
 * service, and the selected index is kept here. A left-button release over a tab other than the
 * selected one changes the selection, repaints and calls the installed callback. Tab rectangles
 * are recomputed from the current width on every paint and hit test, so a resize needs no
 * bookkeeping. updateSelectedTab moves the selection without calling the callback.
 */
#include "ui/rightPanel/StandaloneRightPanelTabs.h"

#include "services/language/LanguageService.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// The bar's fixed height; tabs run from kMargin down to the bottom, so each is 42 px tall.
constexpr int kBarHeight = 52;
constexpr int kMargin = 10;

} // namespace

StandaloneRightPanelTabs::StandaloneRightPanelTabs(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(kBarHeight);
    setCursor(Qt::PointingHandCursor);
    // With no filled background, the area outside paintEvent's rounded rectangle shows whatever
    // lies behind the bar.
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(false);
    // Until titles are filled, tabRect returns an invalid rectangle and tabIndexAt returns -1 for
    // every point.
    refreshTexts();
}

StandaloneRightPanelTabs::~StandaloneRightPanelTabs() = default;

void StandaloneRightPanelTabs::refreshTexts()
{
    const auto& language = services::LanguageService::instance();
    // The order here sets the tab indices that the callback and updateSelectedTab use.
    titles = QStringList{language.text(QStringLiteral("right.tabs.info")),
                         language.text(QStringLiteral("right.tabs.measurements")),
                         language.text(QStringLiteral("right.tabs.segmentation"))};
    update();
}

void StandaloneRightPanelTabs::updateTabChangedCallback(TabChangedCallback callback)
{
    tabChangedCallback = std::move(callback);
}

void StandaloneRightPanelTabs::updateSelectedTab(int index)
{
    // Out-of-range and unchanged indices are ignored, and the callback is never called from here.
    if (index < 0 || index >= titles.size() || index == selectedIndex) return;
    selectedIndex = index;
    update();
}

QRect StandaloneRightPanelTabs::tabRect(int index) const
{
    const int count = int(titles.size());
    if (index < 0 || index >= count) return {};
    // Spreads the width left over after the margins across the tabs and gives the remainder's
    // pixels to the first tabs. For width 300: usable 280, base 93, extra 1, so tabs sit at x 10
    // (width 94), 104 (93) and 197 (93), ending at 290. At width 20 or less every tab has width 0
    // and no point hits one.
    const int usable = width() > 2 * kMargin ? width() - 2 * kMargin : 0;
    const int base = usable / count;
    const int extra = usable % count;
    int left = kMargin;
    for (int i = 0; i < index; ++i) left += base + (i < extra ? 1 : 0);
    const int tabWidth = base + (index < extra ? 1 : 0);
    return QRect(left, kMargin, tabWidth, kBarHeight - kMargin);
}

int StandaloneRightPanelTabs::tabIndexAt(const QPoint& point) const
{
    for (int i = 0; i < titles.size(); ++i) {
        if (tabRect(i).contains(point)) return i;
    }
    return -1;
}

void StandaloneRightPanelTabs::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const int index = tabIndexAt(event->position().toPoint());
    // A release outside every tab or on the selected tab goes to the base class and fires no
    // callback.
    if (index < 0 || index == selectedIndex) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    selectedIndex = index;
    update();
    // An unset callback is allowed: the selection and repaint still happen.
    if (tabChangedCallback) tabChangedCallback(index);
    event->accept();
}

void StandaloneRightPanelTabs::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(QStringLiteral("#1A1E21")));
    // Reaches 8 px below the bar so that only the top corners look rounded.
    painter.drawRoundedRect(QRectF(0, 0, width(), height() + 8), 8, 8);

    painter.setRenderHint(QPainter::Antialiasing, false);
    QFont font = this->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    const QColor accent(QStringLiteral("#20D7E5"));
    const QColor secondary(QStringLiteral("#8D98A8"));
    for (int i = 0; i < titles.size(); ++i) {
        const QRect r = tabRect(i);
        const bool selected = i == selectedIndex;
        // A 2 px underline at y 50 fills the last two rows of the 52 px bar.
        if (selected) painter.fillRect(QRect(r.left(), 50, r.width(), 2), accent);
        painter.setPen(selected ? accent : secondary);
        // The text box starts at y 10 and is 40 px tall, so it ends just above the underline.
        painter.drawText(QRect(r.left(), kMargin, r.width(), 40), Qt::AlignCenter, titles.at(i));
    }
}
