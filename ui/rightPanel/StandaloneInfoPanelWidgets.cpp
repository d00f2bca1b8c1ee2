/*
 * Implements the right panel's small widgets. A label keeps its full text and shows it cut at the
 * right with an ellipsis to its current width, and it redoes this on every text change and every
 * resize. A text editor paints its own word-wrapped placeholder over an empty document. An empty
 * container holds the version line.
 */
#include "ui/rightPanel/StandaloneInfoPanelWidgets.h"

#include "ui/common/PlainTextToolTip.h"

#include <QPainter>
#include <QTextOption>

InfoValueLabel::InfoValueLabel(QWidget* parent) : QLabel(parent)
{
    // Values come from DICOM files: never interpret them as markup.
    setTextFormat(Qt::PlainText);
}

InfoValueLabel::~InfoValueLabel() = default;

void InfoValueLabel::setFullText(const QString& text)
{
    fullText_ = text;
    setToolTip(ui::plainTextToolTip(text));
    updateElidedText();
}

void InfoValueLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateElidedText();
}

void InfoValueLabel::updateElidedText()
{
    const int available = width();
    // The label has no width before layout (zero at first), so the text is shown whole; the resize
    // that follows elides it.
    if (available <= 0) {
        setText(fullText_);
        return;
    }
    setText(fontMetrics().elidedText(fullText_, Qt::ElideRight, available));
}

WrappedPlaceholderTextEdit::WrappedPlaceholderTextEdit(QWidget* parent) : QTextEdit(parent) {}

WrappedPlaceholderTextEdit::~WrappedPlaceholderTextEdit() = default;

void WrappedPlaceholderTextEdit::setWrappedPlaceholderText(const QString& text)
{
    placeholder = text;
}

void WrappedPlaceholderTextEdit::paintEvent(QPaintEvent* event)
{
    QTextEdit::paintEvent(event);
    // The placeholder is drawn after the base paint so it lies over the empty viewport. It is
    // drawn only while no placeholder is unset and the document holds no text.
    if (placeholder.isEmpty() || !document()->isEmpty()) return;
    QPainter painter(viewport());
    painter.setPen(QColor(QStringLiteral("#5F6B76")));
    painter.setFont(font());
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    painter.drawText(QRectF(QPointF(0, 0), QSizeF(viewport()->size())), placeholder, option);
}

StandaloneAboutPanelWidget::StandaloneAboutPanelWidget(QWidget* parent) : QWidget(parent) {}

StandaloneAboutPanelWidget::~StandaloneAboutPanelWidget() = default;
