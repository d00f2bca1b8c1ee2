/*
 * A popup frame listing nine buttons, "1 X 1" to "3 X 3", in a single column. Clicking a button
 * passes its rows and columns to the stored handler and then hides the popup; with no handler set,
 * the click only hides it. showAt sizes the frame to its content and moves it back inside the
 * screen's available area before showing it.
 */
#include "ui/topbar/GridLayoutPopup.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace {

// The #gridLayoutPopup rule only matches because the constructor sets that object name; the
// QPushButton rules style every option button.
const char* const kPopupStyleSheet =
    "#gridLayoutPopup {  background-color: #151A1F;  border: 1px solid #28323A;  border-radius: 6px;}"
    "QPushButton {  min-height: 32px;  max-height: 32px;  padding: 0px 12px 0px 16px;  margin: 0px;  border: none;  "
    "border-radius: 0px;  background-color: #151A1F;  color: #D7DCE2;  font-size: 12px;  font-weight: 400;  "
    "text-align: left;}"
    "QPushButton:hover { background-color: #1F2930; color: #16D4E3; }"
    "QPushButton:pressed { background-color: #24313A; color: #16D4E3; }";

} // namespace

GridLayoutPopup::GridLayoutPopup(QWidget* parent) : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    // 158 is the 150-pixel minimum button width plus the 4-pixel layout margin on each side.
    setFixedWidth(158);
    setFrameShape(QFrame::NoFrame);
    setObjectName(QStringLiteral("gridLayoutPopup"));
    setStyleSheet(QString::fromLatin1(kPopupStyleSheet));
    gridLayout = new QGridLayout(this);
    gridLayout->setContentsMargins(4, 4, 4, 4);
    gridLayout->setSpacing(0);
    addLayoutOptionButtons();
}

GridLayoutPopup::~GridLayoutPopup() = default;

void GridLayoutPopup::setLayoutSelectedHandler(LayoutSelectedHandler handler)
{
    layoutSelectedHandler = std::move(handler);
}

void GridLayoutPopup::addLayoutOptionButtons()
{
    int row = 0;
    // Rows form the outer loop, so the order runs 1 X 1, 1 X 2, 1 X 3, 2 X 1 and on to 3 X 3. The
    // row counter puts each button in its own grid row of column 0, producing a single list of
    // nine.
    for (int rows = 1; rows <= 3; ++rows) {
        for (int columns = 1; columns <= 3; ++columns) {
            auto* button = new QPushButton(QStringLiteral("%1 X %2").arg(rows).arg(columns), this);
            button->setFlat(true);
            button->setFixedHeight(32);
            button->setMinimumWidth(150);
            button->setFocusPolicy(Qt::NoFocus);
            // rows and columns are captured by value per button. Using this as the context
            // disconnects the buttons when the popup is destroyed.
            QObject::connect(button, &QPushButton::clicked, this,
                             [this, rows, columns] { onLayoutSelected(rows, columns); });
            gridLayout->addWidget(button, row++, 0);
        }
    }
}

void GridLayoutPopup::onLayoutSelected(int rows, int columns)
{
    // The handler runs before hide, so it still sees the popup as visible.
    if (layoutSelectedHandler) layoutSelectedHandler(rows, columns);
    hide();
}

void GridLayoutPopup::showAt(const QPoint& globalPos)
{
    // adjustSize runs first so width() and height() reflect the content before the position is
    // clamped.
    adjustSize();
    QScreen* screen = QGuiApplication::screenAt(globalPos);
    // screenAt returns null for a point outside every screen, so the primary screen is used
    // instead. If there is still no screen, the position is used unchanged.
    if (!screen) screen = QGuiApplication::primaryScreen();
    QPoint position = globalPos;
    if (screen) {
        const QRect available = screen->availableGeometry();
        // Shifts the popup left by however far it passes the right edge. With available.right()
        // 1919, x 1800 and width 158, overflow is 39, so x becomes 1761, and it never goes past
        // the left edge.
        const int overflow = std::max(0, globalPos.x() + width() - available.right());
        const int x = std::max(available.left(), globalPos.x() - overflow);
        int y = globalPos.y();
        // When the popup would pass the bottom edge, it flips above the point by its own height
        // plus 56 more pixels. With y 1000, height 300 and bottom 1039, y becomes 644, and it is
        // then clamped to the top edge.
        if (globalPos.y() + height() > available.bottom()) y = globalPos.y() - height() - 56;
        position = QPoint(x, std::max(available.top(), y));
    }
    move(position);
    show();
    raise();
}
