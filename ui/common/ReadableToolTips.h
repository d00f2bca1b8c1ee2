#pragma once

class QApplication;
class QObject;
class QWidget;

namespace ui {

// Makes every tooltip of the application an opaque dark box with light text.
//
// Qt styles a tooltip through the style sheets of the widget it belongs to and that widget's
// ancestors. Many containers of the window set selector-less rules such as
// "background: transparent", which reach the tooltip too: on an X11 desktop without a
// compositor its window then shows as a black box, with the default dark text on it. A
// tooltip's own style sheet wins over every inherited one, so an application-wide filter gives
// each tooltip its own sheet whenever Qt (re)styles it. Installing twice is harmless.
// Returns the filter, a child of the application; deleting it removes it again.
QObject* installReadableToolTips(QApplication& application);

// The style sheet a tooltip gets.
const char* readableToolTipStyleSheet();

// True for the toolkit's tooltip window (a label shown as a Qt::ToolTip window).
bool isToolTipWindow(const QWidget* widget);

} // namespace ui
