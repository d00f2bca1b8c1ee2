/*
 * Builds a fixed 234 x 63 widget holding one empty 156 x 22 label, inset 18 px from the left and
 * centred vertically. The label stays hidden until a caller gets it through titleLabel, fills it
 * and shows it.
 */
#include "ui/topbar/TopNavLogoView.h"

#include <QHBoxLayout>
#include <QLabel>

TopNavLogoView::TopNavLogoView(QWidget* parent) : QWidget(parent)
{
    setFixedSize(234, 63);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(18, 0, 0, 0);
    layout->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label = new QLabel(this);
    label->setFixedSize(156, 22);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setStyleSheet(QStringLiteral("color: #C9CCD4; background-color: transparent; text-decoration: none;"));
    label->hide();
    layout->addWidget(label, 0, Qt::AlignLeft | Qt::AlignVCenter);
}

TopNavLogoView::~TopNavLogoView() = default;

QLabel* TopNavLogoView::titleLabel() const
{
    return label;
}
