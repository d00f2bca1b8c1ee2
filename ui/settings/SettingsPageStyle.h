#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace ui::settings {

// The rules of the settings page's style sheet as (selector, declarations), in order.
QList<QPair<QString, QString>> settingsPageStyleRules();

// The whole style sheet text set on the page.
QString settingsPageStyleSheet();

} // namespace ui::settings
