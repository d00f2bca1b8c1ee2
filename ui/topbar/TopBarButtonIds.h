/*
 * Gives each top-bar button one shared string id, so the button table, click dispatch and shortcut
 * code all compare against the same value.
 */
#pragma once

#include <QString>

// Ids of the top-bar buttons shared by the top-bar controller, the window controller's
// handlers and the keyboard shortcuts.
namespace ui::topbar {

// The constants are C++17 inline variables, so each id is one object shared by every file that
// includes this header.
inline const QString kImportButtonId = QStringLiteral("standalone-import");
inline const QString kBrowseModeButtonId = QStringLiteral("browse-mode");
inline const QString kMprButtonId = QStringLiteral("mpr");
inline const QString kVolume3dButtonId = QStringLiteral("volume-3d");
inline const QString kGridLayoutButtonId = QStringLiteral("grid-layout");
inline const QString kCrosshairsButtonId = QStringLiteral("crosshairs");
// window-level, pan and zoom are the pointer tools whose tooltips show a saved mouse binding;
// invert, listed between them, is an Action.
inline const QString kWindowLevelButtonId = QStringLiteral("window-level");
inline const QString kInvertButtonId = QStringLiteral("invert");
inline const QString kPanButtonId = QStringLiteral("pan");
inline const QString kZoomButtonId = QStringLiteral("zoom");
inline const QString kRotateClockwiseButtonId = QStringLiteral("rotate-clockwise");
inline const QString kResetViewButtonId = QStringLiteral("reset-view");
inline const QString kCineButtonId = QStringLiteral("cine");
inline const QString kSnapshotButtonId = QStringLiteral("snapshot");
inline const QString kExportButtonId = QStringLiteral("export");
inline const QString kSettingButtonId = QStringLiteral("setting");
// The three panel ids are Toggle buttons: left-panel sits alone on the left, and tool-panel and
// right-panel share one group on the right.
inline const QString kLeftPanelButtonId = QStringLiteral("left-panel");
inline const QString kToolPanelButtonId = QStringLiteral("tool-panel");
inline const QString kRightPanelButtonId = QStringLiteral("right-panel");

} // namespace ui::topbar
