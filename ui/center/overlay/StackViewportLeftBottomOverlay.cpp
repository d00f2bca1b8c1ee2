/*
 * Holds the bottom-left text block: four stacked lines for window width and level, zoom, image
 * size and pixel spacing. The constructor creates the lines hidden. Each `update` replaces the
 * stored record and rebuilds every line from it. A line with nothing to show is hidden, and
 * `finishApply` is told whether any line remains shown.
 */
#include "ui/center/overlay/StackViewportLeftBottomOverlay.h"

#include "ui/center/overlay/StackViewportOverlayFormat.h"

#include <QLabel>
#include <QVBoxLayout>

using ui::center::showLine;

StackViewportLeftBottomOverlay::StackViewportLeftBottomOverlay(QWidget* parent)
    : StackViewportTextOverlay(12, parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // The order of the `addLine` calls sets the top-to-bottom order of the lines.
    windowLabel = addLine(layout, Qt::AutoText);
    zoomLabel = addLine(layout, Qt::AutoText);
    sizeLabel = addLine(layout, Qt::AutoText);
    spacingLabel = addLine(layout, Qt::AutoText);
    applyTextStyle();
    // The block starts hidden until a record shows at least one line.
    hide();
}

StackViewportLeftBottomOverlay::~StackViewportLeftBottomOverlay() = default;

void StackViewportLeftBottomOverlay::update(const StackViewportLeftBottomOverlayData& record)
{
    data = record;
    applyData();
}

void StackViewportLeftBottomOverlay::applyData()
{
    QString window;
    // Both values are needed; a width of 400 and a centre of 40 read "WW/WL: 400/40".
    if (data.windowWidth && data.windowCenter) {
        window = QStringLiteral("WW/WL: %1/%2")
                     .arg(formatOverlayNumber(*data.windowWidth), formatOverlayNumber(*data.windowCenter));
    }
    bool any = showLine(windowLabel, window);

    QString zoom;
    if (data.zoomPercent) zoom = QStringLiteral("Zoom: %1%").arg(formatOverlayNumber(*data.zoomPercent));
    // `showLine` is written first so it runs for every label even once `any` is true; with the
    // operands swapped, short-circuiting would leave a stale line visible.
    any = showLine(zoomLabel, zoom) || any;

    QString size;
    // A size of 512 by 256 reads "512 x 256"; a zero or negative dimension hides the line.
    if (data.rows && data.columns && *data.rows > 0 && *data.columns > 0) {
        size = QStringLiteral("%1 x %2").arg(*data.rows).arg(*data.columns);
    }
    any = showLine(sizeLabel, size) || any;

    QString spacing;
    // Both spacings must be positive; 0.7 and 0.7 read "Sp: 0.7 x 0.7 mm".
    if (data.rowSpacing && data.columnSpacing && *data.rowSpacing > 0 && *data.columnSpacing > 0) {
        spacing = QStringLiteral("Sp: %1 x %2 mm")
                      .arg(formatOverlayNumber(*data.rowSpacing), formatOverlayNumber(*data.columnSpacing));
    }
    any = showLine(spacingLabel, spacing) || any;

    finishApply(any);
}
