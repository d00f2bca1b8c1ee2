#include "ui/volume3d/DropDownList.h"

#include <QComboBox>
#include <QListView>

namespace ui::volume3d {

void installDropDownList(QComboBox* combo, const QString& popupStyleSheet)
{
    if (!combo) return;
    combo->setMaxVisibleItems(12);
    auto* popup = new QListView(combo);
    popup->setUniformItemSizes(true);
    popup->setSpacing(2);
    popup->setStyleSheet(popupStyleSheet);
    combo->setView(popup);
    // The list may be wider than the box: the longest item with the list's padding and border
    // (4 + 1 px a side) and its 8 px scroll bar.
    popup->ensurePolished();
    popup->setMinimumWidth(popup->sizeHintForColumn(0) + 2 * (4 + 1) + 8 + 4);
}

} // namespace ui::volume3d
