/*
 * Builds the top-right corner's five text lines from a stored record and shows the overlay only
 * while at least one line has text. A new record, a colour-scheme change and a width change all
 * end in applyData, which rebuilds every line from `data`. Only the description is elided to
 * maximumTextWidth. Its elision goes through a one-entry cache, and updateInverted invalidates
 * that cache because the style sheet, which sets the label font, is set again.
 */
#include "ui/center/overlay/StackViewportRightTopOverlay.h"

#include "ui/center/overlay/StackViewportOverlayFormat.h"

#include <QFontMetrics>
#include <QLabel>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

using ui::center::showLine;
using ui::center::trimmedText;

// 12 is the font pixel size handed to the base, which puts it into every label's style sheet.
StackViewportRightTopOverlay::StackViewportRightTopOverlay(QWidget* parent) : StackViewportTextOverlay(12, parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->setAlignment(Qt::AlignRight | Qt::AlignTop);
    const Qt::Alignment labelAlignment = Qt::AlignRight | Qt::AlignVCenter;
    // The summary and image lines carry colour markup; the description and the date
    // come from the file and are never markup.
    summaryLabel = addLine(layout, Qt::AutoText, labelAlignment, Qt::AlignRight);
    descriptionLabel = addLine(layout, Qt::PlainText, labelAlignment, Qt::AlignRight);
    dateTimeLabel = addLine(layout, Qt::PlainText, labelAlignment, Qt::AlignRight);
    imageLabel = addLine(layout, Qt::AutoText, labelAlignment, Qt::AlignRight);
    thicknessLocationLabel = addLine(layout, Qt::AutoText, labelAlignment, Qt::AlignRight);
    applyTextStyle();
    // Stays hidden until applyData finds some line with text.
    hide();
}

StackViewportRightTopOverlay::~StackViewportRightTopOverlay() = default;

void StackViewportRightTopOverlay::update(const StackViewportRightTopOverlayData& record)
{
    data = record;
    applyData();
}

void StackViewportRightTopOverlay::updateInverted(bool value)
{
    // An unchanged scheme keeps the cache and leaves the labels as they are.
    if (value == inverted) return;
    StackViewportTextOverlay::updateInverted(value);
    elidedWidth = -1; // the style sheet is set again
    applyData(); // the markup carries the accent colour
}

void StackViewportRightTopOverlay::updateMaximumTextWidth(int width)
{
    // Negative widths become 0, and elidedTextForCurrentWidth treats 0 as no limit.
    width = std::max(width, 0);
    if (width == maximumTextWidth) return;
    maximumTextWidth = width;
    applyData();
}

QString StackViewportRightTopOverlay::textPrimaryColor() const
{
    return ui::center::primaryColor(inverted);
}

QString StackViewportRightTopOverlay::accentColor() const
{
    return ui::center::accentColor(inverted);
}

QString StackViewportRightTopOverlay::buildSummaryText() const
{
    QStringList parts;
    const QString modality = trimmedText(data.modality);
    if (!modality.isEmpty()) parts << modality.toHtmlEscaped();
    if (data.seriesNumber) {
        parts << QStringLiteral("<span style=\"color:%1;\">Se:%2</span>")
                     .arg(accentColor(), formatOverlayNumber(*data.seriesNumber).toHtmlEscaped());
    }
    // Joined with two spaces, so a modality and a series give "<modality>  Se:<n>". When both are
    // missing the result is empty, which leaves the line hidden.
    return parts.join(QStringLiteral("  "));
}

QString StackViewportRightTopOverlay::elidedTextForCurrentWidth(const QString& text) const
{
    // A width of 0 means no limit, so the text is returned whole and nothing is cached.
    if (maximumTextWidth <= 0) return text;
    // A cache hit needs both the same width and the same text. An elidedWidth of -1 never matches,
    // because the width here is above 0.
    if (elidedWidth == maximumTextWidth && elidedSource == text) return elidedResult;
    descriptionLabel->ensurePolished(); // the style sheet sets the font size
    elidedResult = QFontMetrics(descriptionLabel->font()).elidedText(text, Qt::ElideRight, maximumTextWidth);
    elidedSource = text;
    elidedWidth = maximumTextWidth;
    return elidedResult;
}

QString StackViewportRightTopOverlay::buildImageIndexText() const
{
    // The number and the count must both be present and positive. For example, image 3 of 40 gives
    // "Im:3/40" with the 3 in the accent colour, while a count of 0 drops the line.
    if (!data.imageNumber || !data.imageCount || *data.imageNumber <= 0 || *data.imageCount <= 0) return {};
    return QStringLiteral("Im:<span style=\"color:%1;\">%2</span>/%3")
        .arg(accentColor())
        .arg(*data.imageNumber)
        .arg(*data.imageCount);
}

QString StackViewportRightTopOverlay::buildThicknessLocationText() const
{
    QStringList parts;
    if (data.sliceThickness) parts << QStringLiteral("ST: %1").arg(formatOverlayNumber(*data.sliceThickness));
    if (data.sliceLocation) parts << QStringLiteral("SL: %1").arg(formatOverlayNumber(*data.sliceLocation));
    return parts.join(QStringLiteral("  "));
}

void StackViewportRightTopOverlay::applyData()
{
    bool any = showLine(summaryLabel, buildSummaryText());
    const QString description = trimmedText(data.seriesDescription);
    // The empty check keeps a blank description out of the cache. `|| any` comes after each call
    // so that every line is still updated once one is shown.
    any = showLine(descriptionLabel, description.isEmpty() ? QString() : elidedTextForCurrentWidth(description)) || any;
    any = showLine(dateTimeLabel, trimmedText(data.seriesDateTime)) || any;
    any = showLine(imageLabel, buildImageIndexText()) || any;
    any = showLine(thicknessLocationLabel, buildThicknessLocationText()) || any;
    // Shows and resizes the overlay if any line is shown, and hides it otherwise.
    finishApply(any);
}
