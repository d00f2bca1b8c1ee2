/*
 * Builds a page whose one grey label sits between two equal stretches, so the text stays centred
 * both vertically and horizontally. The text is set only at construction.
 */
#include "ui/rightPanel/StandalonePlaceholderPanelView.h"

#include <QLabel>
#include <QVBoxLayout>

StandalonePlaceholderPanelView::StandalonePlaceholderPanelView(const QString& text, QWidget* parent)
    : QWidget(parent)
{
    setStyleSheet(QStringLiteral("background: transparent;"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(0);
    layout->addStretch(1);
    auto* label = new QLabel(text, this);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(
        QStringLiteral("color: #8D98A8; font-size: 12px; font-weight: 400; background: transparent;"));
    layout->addWidget(label);
    layout->addStretch(1);
}

StandalonePlaceholderPanelView::~StandalonePlaceholderPanelView() = default;
