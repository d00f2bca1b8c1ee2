/*
 * Passes a button's id, icon file and tooltip key to the painted button, fixed at 32 px square
 * with a 17 px icon.
 */
#include "ui/center/toolStrip/CenterToolButton.h"

namespace {

constexpr int kButtonSide = 32;
constexpr int kIconSide = 17;

} // namespace

CenterToolButton::CenterToolButton(const CenterToolButtonData& data, QWidget* parent)
    : PaintedToolButton(data.id, data.iconFile, data.titleKey, kButtonSide, kIconSide, parent)
{
}

CenterToolButton::~CenterToolButton() = default;
