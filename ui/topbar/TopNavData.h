#pragma once

#include <QList>
#include <QString>

// How a top-bar button behaves and how the top panel dispatches its click.
enum class TopNavButtonType : int {
    Primary = 0, // shows the selected look when told to; never selects itself
    Toggle = 1,  // flips its own selected state, then reports the click
    Action = 2,  // never shows a selected look
};

// One top-bar button; copied into the widget that shows it.
struct TopNavButtonData {
    QString id;       // key of every later update and of the click report
    QString iconFile; // SVG file name under the icon folder
    QString text;     // caption under the icon, already translated
    QString toolTip;
    TopNavButtonType type = TopNavButtonType::Action;
    bool enabled = true;
};

// A drop-down menu of alternative buttons.
struct TopNavButtonMenuData {
    QString id; // the menu's own id; not used for dispatch
    QList<TopNavButtonData> buttons;
    QString currentButtonId; // entry shown on the face; empty or unknown means the first
};

// One item of a group: kind 1 builds a menu from `menu`, any other kind a plain button from `button`.
struct TopNavItemData {
    int kind = 0;
    TopNavButtonData button;
    TopNavButtonMenuData menu;
};

// One area of the bar: groups left to right, each a list of items.
using TopNavGroupList = QList<QList<TopNavItemData>>;
