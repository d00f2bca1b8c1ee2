/*
 * Paints series rows of the study list as cards and answers geometry questions about them. paint
 * and buildDragPreviewPixmap both turn a model index into PaintData through buildPaintData and
 * hand it to paintDisplaySetRow. isEyeHit and isDeleteHit rebuild the same card and control
 * rectangles through the same build*Rect helpers, so hit tests land where the controls are drawn.
 * Across rows the delegate shares only the icons loaded in the constructor and the two flags set
 * by updateActionButtonsVisible; those flags move both the controls and the right edge of the
 * text. Rows without SeriesRowRole are left to the default delegate.
 */
#include "ui/leftpanel/DisplaySetRowDelegate.h"

#include "common/utils/ResourcePath.h"
#include "services/language/LanguageService.h"
#include "ui/common/UiText.h"
#include "ui/leftpanel/ModalityBadgeColors.h"
#include "ui/leftpanel/StudyListRecords.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTextLayout>

#include <algorithm>

namespace {

// Card height, shared by sizeHint and buildCardRect; with topInset left at 0 by buildPaintData,
// the card fills the whole row.
constexpr int kRowHeight = 64;

// An unresolved path gives a null icon, and paintDisplaySetRow then draws a text fallback in place
// of that icon.
QIcon loadIcon(const char* name)
{
    const QString path = common::utils::resolveIconPath(QString::fromLatin1(name));
    return path.isEmpty() ? QIcon() : QIcon(path);
}

// Copies the base font and overrides size and weight; letter spacing is reset to 0 so spacing set
// on the base font does not carry into the card text.
QFont rowFont(const QFont& base, int pixelSize, int weight)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    return font;
}

using ui::uiText;

// Localised cache pill label with the percent filled in; buildDetailLine measures it and
// paintDisplaySetRow paints it, so both pass the same percent.
QString pillText(int percent)
{
    return services::LanguageService::instance().formatText(QStringLiteral("left.cache.progress"), {percent});
}

// Empty role data becomes "--", which later code treats as absent: the badge then shows "NA" and
// the title shows the unnamed-series text.
QString roleText(const QModelIndex& index, int role)
{
    const QString text = index.data(role).toString();
    return text.isEmpty() ? QStringLiteral("--") : text;
}

// Insets the icon by 2 px on each side, so an 18 x 18 control paints a 14 x 14 icon centred in it.
void drawIcon(QPainter* painter, const QIcon& icon, const QRect& controlRect)
{
    icon.paint(painter, controlRect.adjusted(2, 2, -2, -2), Qt::AlignCenter, QIcon::Normal, QIcon::Off);
}

} // namespace

DisplaySetRowDelegate::DisplaySetRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent), eyeOpenIcon(loadIcon("icon_eye_open.svg")),
      eyeClosedIcon(loadIcon("icon_eye_close.svg")), deleteIcon(loadIcon("icon_trash2.svg"))
{
}

DisplaySetRowDelegate::~DisplaySetRowDelegate() = default;

void DisplaySetRowDelegate::updateActionButtonsVisible(bool eyeVisible, bool deleteVisible)
{
    eyeButtonVisible = eyeVisible;
    deleteButtonVisible = deleteVisible;
}

void DisplaySetRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const
{
    if (!painter) return;
    // Only rows flagged by SeriesRowRole get the card; any other row is painted by the base
    // delegate.
    if (!index.data(SeriesRowRole).toBool()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    paintDisplaySetRow(painter, option.rect, buildPaintData(index, option.state.testFlag(QStyle::State_Selected)));
}

QSize DisplaySetRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Width 0 leaves the width to the view; the height matches the card.
    if (index.data(SeriesRowRole).toBool()) return QSize(0, kRowHeight);
    return QStyledItemDelegate::sizeHint(option, index);
}

DisplaySetRowDelegate::PaintData DisplaySetRowDelegate::buildPaintData(const QModelIndex& index, bool selected) const
{
    PaintData data;
    data.hidden = index.data(HiddenRole).toBool();
    data.selected = selected;
    data.eyeHovered = index.data(EyeHoveredRole).toBool();
    data.deleteHovered = index.data(DeleteHoveredRole).toBool();
    data.deleteArmed = index.data(DeleteArmedRole).toBool();
    data.rowHovered = index.data(RowHoveredRole).toBool();
    // Clamped to 0..100; showsCachePill shows a pill only for 1..99, so both 0 and 100 paint none.
    data.cachedPercent = std::clamp(index.data(CachedPercentRole).toInt(), 0, 100);
    data.imageCount = std::max(0, index.data(ImageCountRole).toInt());
    data.seriesNumber = roleText(index, SeriesNumberRole);
    data.modality = roleText(index, ModalityRole);
    // simplified collapses line breaks and runs of whitespace so the description suits the single
    // elided title line.
    data.description = roleText(index, SeriesDescriptionRole).simplified();
    data.thumbnail = index.data(ThumbnailRole).value<QImage>();
    return data;
}

DisplaySetRowDelegate::DetailLine DisplaySetRowDelegate::buildDetailLine(const QRect& cardRect, const PaintData& data,
                                                                         const QFont& base) const
{
    DetailLine line;
    // Leaves 9 px to the card's right edge plus 30 px for the delete column when delete is
    // offered, the same right edge paintDisplaySetRow uses for the title.
    const int textRight = cardRect.right() - 9 - (deleteButtonVisible ? 30 : 0);
    const int titleHeight = QFontMetrics(rowFont(base, 12, 600)).height();
    const int textLeft = cardRect.x() + 68;
    line.badgeText = data.modality == QLatin1String("--") ? QStringLiteral("NA") : data.modality.toUpper();
    const int badgeAdvance = QFontMetrics(rowFont(base, 10, 600)).horizontalAdvance(line.badgeText);
    // The badge sits 18 px below the title font's height from the card top; its width is the text
    // advance, at least 16, plus 12 px, so "CT" measuring 14 px gives 28 px.
    line.badge = QRect(textLeft, cardRect.y() + titleHeight + 18, std::max(badgeAdvance, 16) + 12, 18);

    const bool pill = showsCachePill(data);
    const int pillAdvance = pill ? QFontMetrics(rowFont(base, 10, 600)).horizontalAdvance(pillText(data.cachedPercent)) : 0;
    // When a pill is shown, its text advance plus 20 px is taken off the right end of the detail
    // room.
    const int detailRight = textRight - (pill ? pillAdvance + 20 : 0);
    const int detailLeft = line.badge.x() + line.badge.width() + 8;
    // Clamped at 0 so a narrow card gives an empty rectangle instead of a negative width;
    // buildDetailText then falls through to eliding.
    line.detail = QRect(detailLeft, line.badge.y(), std::max(detailRight - detailLeft + 1, 0), 18);
    line.text = buildDetailText(
        services::LanguageService::instance().formatCountText(QStringLiteral("left.count.images"), data.imageCount),
        QStringLiteral("#%1").arg(data.seriesNumber), QFontMetrics(rowFont(base, 11, 400)), line.detail.width());
    return line;
}

QString DisplaySetRowDelegate::buildDetailText(const QString& countText, const QString& numberText,
                                               const QFontMetrics& metrics, int width)
{
    // Tries a three-space gap, then a single space: "12 images   #3" when it fits, otherwise "12
    // images #3".
    for (const QLatin1String gap : {QLatin1String("   "), QLatin1String(" ")}) {
        const QString text = countText + gap + numberText;
        if (metrics.horizontalAdvance(text) <= width) return text;
    }
    // If neither fits, the count is elided to the width left after " #3", keeping the series
    // number whole.
    const QString tail = QLatin1Char(' ') + numberText;
    const QString count = metrics.elidedText(countText, Qt::ElideRight, width - metrics.horizontalAdvance(tail));
    // When eliding leaves nothing of the count, the number alone is elided to the full width.
    if (!count.isEmpty()) return count + tail;
    return metrics.elidedText(numberText, Qt::ElideRight, width);
}

bool DisplaySetRowDelegate::showsCachePill(const PaintData& data) const
{
    if (data.cachedPercent < 1 || data.cachedPercent > 99) return false;
    // When the delete control would be offered on this row, the pill gives way; both sit at the
    // lower right of the card.
    return !(deleteButtonVisible && (data.rowHovered || data.deleteHovered || data.deleteArmed));
}

QRect DisplaySetRowDelegate::buildCardRect(const QRect& rowRect, const PaintData& data) const
{
    // Widths below 18 are raised to 18 so the card width never goes negative; a 300 px row at x 0
    // gives a card at x 10, 282 px wide, right edge 291.
    const int w = std::max(rowRect.width(), 18);
    return QRect(rowRect.left() + 10, rowRect.top() + data.topInset, w - 18, kRowHeight);
}

QRect DisplaySetRowDelegate::buildEyeRect(const QRect& cardRect) const
{
    if (!eyeButtonVisible) return {};
    // On a card whose right edge is 291, with delete offered the eye spans x 246..263 beside the
    // delete control at 268..285; without delete the eye itself takes 268..285.
    const int d = deleteButtonVisible ? 28 : 6;
    return QRect(cardRect.right() - d - 17, cardRect.top() + 5, 18, 18);
}

QRect DisplaySetRowDelegate::buildDeleteRect(const QRect& cardRect) const
{
    if (!deleteButtonVisible) return {};
    return QRect(cardRect.right() - 23, cardRect.top() + 40, 18, 18);
}

QRect DisplaySetRowDelegate::buildDeleteConfirmRect(const QRect& cardRect) const
{
    if (!deleteButtonVisible) return {};
    // 42 px holds the confirm word of most languages; a longer one widens the button leftwards.
    const int textWidth =
        QFontMetrics(rowFont(QFont(), 11, 600)).horizontalAdvance(uiText("left.delete.confirm"));
    // Measured in the default font, not the painter's, which is why paintDisplaySetRow draws the
    // confirm text in confirmFont; the two must change together.
    const int width = std::max(42, textWidth + 8);
    // Ends at card right minus 6, the same right edge as the delete icon it replaces.
    return QRect(cardRect.right() - 5 - width, cardRect.top() + 40, width, 18);
}

void DisplaySetRowDelegate::paintDisplaySetRow(QPainter* painter, const QRect& rowRect, const PaintData& data) const
{
    if (!painter) return;
    // Two nested saves: the outer holds antialiasing and the row clip, the inner the dimming; the
    // two restores at the end undo them in reverse, leaving the caller's painter unchanged.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipRect(rowRect, Qt::IntersectClip);
    painter->save();
    // A hidden series is painted at 45 % opacity throughout, its hidden badge included.
    painter->setOpacity(data.hidden ? 0.45 : 1.0);

    const QFont base = painter->font();
    const QFont titleFont = rowFont(base, 12, 600);
    const QFont detailFont = rowFont(base, 11, 400);
    const QFont badgeFont = rowFont(base, 10, 600);
    const QFont pillFont = rowFont(base, 10, 600);
    const QFont confirmFont = rowFont(QFont(), 11, 600); // the font the confirm button is sized for
    const QFont hiddenFont = rowFont(base, 10, 600);

    const QRect card = buildCardRect(rowRect, data);
    const int cardRight = card.right();
    const int textRight = cardRight - 9 - (deleteButtonVisible ? 30 : 0);

    // Card.
    painter->setPen(Qt::NoPen);
    // Selection wins over hover for the card's fill.
    painter->setBrush(QColor(data.selected ? "#1D2227" : data.rowHovered ? "#1B2025" : "#181C20"));
    painter->drawRoundedRect(card, 7, 7);
    if (data.selected) {
        painter->setPen(QPen(QColor("#20D7E5"), 1));
        painter->setBrush(Qt::NoBrush);
        // Inset by half a pixel so the 1 px pen lands on whole pixels inside the card's edge.
        painter->drawRoundedRect(QRectF(card.x() + 0.5, card.y() + 0.5, card.width() - 1, card.height() - 1), 7, 7);
        painter->setPen(Qt::NoPen);
    }

    // Thumbnail box.
    const QRect thumbnailBox(card.x() + 6, card.y() + 6, 52, 52);
    painter->setBrush(QColor("#161920"));
    painter->drawRoundedRect(thumbnailBox, 5, 5);
    // The image is stretched to the 52 x 52 box whatever its aspect and clipped to the rounded
    // corners; the extra save keeps that clip off the text drawn next.
    if (!data.thumbnail.isNull()) {
        painter->save();
        QPainterPath clip;
        clip.addRoundedRect(thumbnailBox, 5, 5);
        painter->setClipPath(clip, Qt::IntersectClip);
        painter->drawImage(thumbnailBox, data.thumbnail);
        painter->restore();
    }

    // Title.
    const int fh = QFontMetrics(titleFont).height();
    const int textLeft = card.x() + 68;
    const QRect titleRect(textLeft, card.y() + 10, std::max(textRight - textLeft + 1, 0), fh);
    // A description that came back as "--" shows the localised unnamed-series text.
    const QString title = data.description == QLatin1String("--") ? uiText("left.fallback.unnamedSeries")
                                                                   : data.description;
    painter->setFont(titleFont);
    painter->setPen(QColor("#D7DCE2"));
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(titleFont).elidedText(title, Qt::ElideRight, titleRect.width()));

    // Modality badge.
    const DetailLine line = buildDetailLine(card, data, base);
    const ModalityBadgeColors badgeColors = modalityBadgeColors(line.badgeText);
    const QRect& badge = line.badge;
    painter->setPen(Qt::NoPen);
    painter->setBrush(badgeColors.background);
    painter->drawRoundedRect(badge, 4, 4);
    painter->setFont(badgeFont);
    painter->setPen(badgeColors.text);
    painter->drawText(badge, Qt::AlignCenter | Qt::TextSingleLine, line.badgeText);

    // Detail line, fitted to its room.
    const bool pill = showsCachePill(data);
    const QString pillLabel = pill ? pillText(data.cachedPercent) : QString();
    const int pillAdvance = pill ? QFontMetrics(pillFont).horizontalAdvance(pillLabel) : 0;
    const QRect& detail = line.detail;
    const QString& detailText = line.text;
    painter->save();
    // Clips the detail text to its rectangle so it cannot spill into the pill or the controls.
    painter->setClipRect(detail, Qt::IntersectClip);
    painter->setFont(detailFont);
    painter->setPen(QColor("#A8B3C2"));
    painter->drawText(detail, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, detailText);
    painter->restore();
    painter->setFont(detailFont);

    // Cache pill.
    if (pill) {
        // The pill body spans the text advance plus 12 px and ends 9 px inside the card's right
        // edge; its text starts 6 px in.
        const QRect pillRect(cardRight - pillAdvance - 20, card.y() + 39, pillAdvance + 12, 18);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0x20, 0xD7, 0xE5, 30));
        painter->drawRoundedRect(pillRect, 4, 4);
        painter->setFont(pillFont);
        painter->setPen(QColor("#20D7E5"));
        painter->drawText(QRect(cardRight - pillAdvance - 14, card.y() + 39, pillAdvance, 18),
                          Qt::AlignCenter | Qt::TextSingleLine, pillLabel);
    }

    // Eye control.
    if (eyeButtonVisible) {
        const QRect eye = buildEyeRect(card);
        if (data.eyeHovered) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor(0x7C, 0x83, 0x97, 38));
            painter->drawRoundedRect(eye, 3, 3);
        }
        const QIcon& icon = data.hidden ? eyeClosedIcon : eyeOpenIcon;
        if (!icon.isNull()) {
            drawIcon(painter, icon, eye);
        } else {
            painter->setPen(QColor("#C9CCD4"));
            // Without an icon file, a one-character text marks the eye state instead.
            painter->drawText(eye, Qt::AlignCenter, data.hidden ? QStringLiteral("隐") : QStringLiteral("显"));
        }
    }

    // Delete control, offered while the pointer is on the row.
    if (deleteButtonVisible && !pill && (data.rowHovered || data.deleteHovered || data.deleteArmed)) {
        // While DeleteArmedRole is set the icon gives way to the wider confirm button, and
        // isDeleteHit tests that wider rectangle too.
        if (data.deleteArmed) {
            const QRect confirm = buildDeleteConfirmRect(card);
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor(0x7C, 0x83, 0x97, 38));
            painter->drawRoundedRect(confirm, 3, 3);
            painter->setFont(confirmFont);
            painter->setPen(QColor("#F2C94C"));
            painter->drawText(confirm, Qt::AlignCenter | Qt::TextSingleLine, uiText("left.delete.confirm"));
        } else if (!deleteIcon.isNull()) {
            drawIcon(painter, deleteIcon, buildDeleteRect(card));
        } else {
            painter->setFont(detailFont);
            painter->setPen(QColor("#C9CCD4"));
            painter->drawText(buildDeleteRect(card), Qt::AlignCenter | Qt::TextSingleLine, uiText("left.delete.short"));
        }
    }

    // Hidden badge over the thumbnail's top-left corner.
    if (data.hidden) {
        const QString hiddenText = uiText("left.hidden");
        const QRect bounds = QFontMetrics(hiddenFont).boundingRect(hiddenText);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(31, 34, 40, 224));
        // The dark plate is the text's bounding box plus 10 px wide and 2 px tall, over the
        // thumbnail's corner; the text sits 5 px in and 1 px down.
        painter->drawRoundedRect(QRect(card.x() + 6, card.y() + 6, bounds.width() + 10, bounds.height() + 2), 2, 2);
        painter->setFont(hiddenFont);
        painter->setPen(QColor("#C9CCD4"));
        painter->drawText(QRect(card.x() + 11, card.y() + 7, bounds.width(), bounds.height()), Qt::AlignCenter,
                          hiddenText);
    }

    painter->restore();
    painter->restore();
}

bool DisplaySetRowDelegate::isEyeHit(const QModelIndex& index, const QRect& rowRect, const QPoint& point) const
{
    if (!eyeButtonVisible || !index.data(SeriesRowRole).toBool()) return false;
    // Selection does not change geometry, so the data is built unselected; the eye rectangle
    // ignores hover, so a hit counts whether or not it is highlighted.
    return buildEyeRect(buildCardRect(rowRect, buildPaintData(index, false))).contains(point);
}

bool DisplaySetRowDelegate::isDeleteHit(const QModelIndex& index, const QRect& rowRect, const QPoint& point) const
{
    if (!deleteButtonVisible || !index.data(SeriesRowRole).toBool()) return false;
    const PaintData data = buildPaintData(index, false);
    const QRect card = buildCardRect(rowRect, data);
    // An armed row is tested against the confirm rectangle, so a click on its wider left part
    // counts too.
    return (data.deleteArmed ? buildDeleteConfirmRect(card) : buildDeleteRect(card)).contains(point);
}

QPixmap DisplaySetRowDelegate::buildDragPreviewPixmap(const QModelIndex& index, int width) const
{
    // A default option still gives 64 for a series row; both sides are raised to at least 1 px so
    // the pixmap is never null.
    const int height = sizeHint(QStyleOptionViewItem(), index).height();
    QPixmap pixmap(std::max(width, 1), std::max(height, 1));
    // Transparent fill leaves the card's rounded corners see-through in the drag picture.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintDisplaySetRow(&painter, pixmap.rect(), buildPaintData(index, false));
    return pixmap;
}

int DisplaySetRowDelegate::measureDescriptionLineCount(const QString& text, const QFont& font, int width)
{
    // With no width to wrap against, one line is reported.
    if (width < 1) return 1;
    QTextLayout layout(text, font);
    QTextOption option;
    // Breaks at word boundaries where it can and inside a word otherwise, so a long unbroken word
    // still wraps.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    int lines = 0;
    layout.beginLayout();
    // Stops at 4 lines: text needing 6 lines at that width reports 4.
    while (lines < 4) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    // The clamp keeps the result at least 1 even when the layout makes no line.
    return std::clamp(lines, 1, 4);
}
