#pragma once

class QScrollArea;
class QScrollBar;
class QString;

// The right panel's thin vertical scroll bar whose handle shows only while scrolling.
namespace rightPanelScrolling {

// The scroll area's style sheet: the area, its viewport and the 6 px bar transparent.
QString autoHideScrollAreaStyleSheet();

// The bar's own style sheet with the handle shown or transparent.
void setScrollBarHandleVisible(QScrollBar* bar, bool visible);

// Hides the handle now and shows it while the bar moves or is held, hiding it 800 ms after.
void installAutoHideScrollBar(QScrollArea* area);

} // namespace rightPanelScrolling
