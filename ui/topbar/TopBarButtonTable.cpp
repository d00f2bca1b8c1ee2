/*
 * Builds the data for the three areas of the top bar as lists of groups in display order. Captions
 * go through uiText at build time, so a fresh build picks up the active language. Every item is a
 * plain button (kind 0) and starts enabled. The pointer tools also get a tooltip naming their
 * saved mouse binding, which is found by scanning the shortcut items saved in SettingService.
 */
#include "ui/topbar/TopBarButtonTable.h"

#include "services/language/LanguageService.h"
#include "services/settings/SettingService.h"
#include "ui/common/UiText.h"
#include "ui/topbar/TopBarButtonIds.h"

namespace ui::topbar {

namespace {

using ui::uiText;

// Kind 0 makes TopNavButtonGroupView build a plain button rather than a menu; the caption is
// translated once here and changes only when the table is built again.
TopNavItemData item(const QString& id, const char* iconFile, const char* textKey, TopNavButtonType type)
{
    TopNavItemData data;
    data.kind = 0;
    data.button.id = id;
    data.button.iconFile = QString::fromLatin1(iconFile);
    data.button.text = uiText(textKey);
    data.button.type = type;
    data.button.enabled = true;
    return data;
}

// Pointer tools are Primary buttons, and their tooltip uses the already translated caption as its
// title.
TopNavItemData pointerTool(const QString& id, const char* iconFile, const char* textKey)
{
    TopNavItemData data = item(id, iconFile, textKey, TopNavButtonType::Primary);
    data.button.toolTip = pointerToolToolTip(id, data.button.text);
    return data;
}

} // namespace

TopNavGroupList buildLeftButtonGroups()
{
    return {{item(kLeftPanelButtonId, "top_panel_left.svg", "top.leftPanel", TopNavButtonType::Toggle)}};
}

// The center area has eight groups, so the group view draws seven split lines between them.
TopNavGroupList buildCenterButtonGroups()
{
    using Type = TopNavButtonType;
    return {
        {item(kImportButtonId, "top_import.svg", "top.import", Type::Action)},
        {item(kBrowseModeButtonId, "icon_eye_open.svg", "top.browse", Type::Primary),
         item(kMprButtonId, "top_mpr.svg", "top.mpr", Type::Primary),
         item(kVolume3dButtonId, "icon_box.svg", "top.volume3d", Type::Action)},
        {item(kGridLayoutButtonId, "top_layout.svg", "top.layout", Type::Action),
         item(kCrosshairsButtonId, "top_crosshairs.svg", "top.crosshairs", Type::Toggle)},
        {pointerTool(kWindowLevelButtonId, "tool_window_level.svg", "top.windowLevel"),
         item(kInvertButtonId, "tool_invert.svg", "top.invert", Type::Action),
         pointerTool(kPanButtonId, "top_pan.svg", "top.pan"),
         pointerTool(kZoomButtonId, "tool_zoom.svg", "top.zoom")},
        {item(kRotateClockwiseButtonId, "top_rotate.svg", "top.rotate", Type::Action),
         item(kResetViewButtonId, "icon_refresh_cw.svg", "top.reset", Type::Action)},
        {item(kCineButtonId, "top_cine.svg", "top.cine", Type::Toggle)},
        {item(kSnapshotButtonId, "top_snapshot.svg", "top.snapshot", Type::Action),
         item(kExportButtonId, "top_export.svg", "top.export", Type::Action)},
        {item(kSettingButtonId, "top_setting.svg", "top.settings", Type::Action)},
    };
}

TopNavGroupList buildRightButtonGroups()
{
    return {{item(kToolPanelButtonId, "top_measure.svg", "top.toolPanel", TopNavButtonType::Toggle),
             item(kRightPanelButtonId, "top_panel_right.svg", "top.rightPanel", TopNavButtonType::Toggle)}};
}

QString pointerToolToolTip(const QString& buttonId, const QString& title)
{
    using services::ImagingPointerShortcutEvent;
    // Any id other than zoom or pan uses the WindowLevel binding.
    ImagingPointerShortcutEvent event = ImagingPointerShortcutEvent::WindowLevel;
    if (buttonId == kZoomButtonId) event = ImagingPointerShortcutEvent::Zoom;
    else if (buttonId == kPanButtonId) event = ImagingPointerShortcutEvent::Pan;

    const services::SettingService& settings = services::SettingService::instance();
    // The first saved item with the matching event decides the result, because the loop returns
    // from inside.
    for (const services::ImagingPointerShortcutItem& binding : settings.savedImagingPointerShortcutItems()) {
        if (binding.event != event) continue;
        QString detail;
        // With no modifier, the detail is just the "none" text and no action is shown.
        if (binding.modifier == services::ImagingPointerModifier::None) {
            detail = uiText("settings.common.none");
        } else {
            QString action;
            if (binding.action == services::ImagingPointerAction::LeftDrag) {
                action = uiText("settings.pointerAction.leftDrag");
            } else if (binding.action == services::ImagingPointerAction::RightDrag) {
                action = uiText("settings.pointerAction.rightDrag");
            }
            // For example, modifier description M with a left drag gives "M + " followed by the
            // left-drag text.
            detail = QStringLiteral("%1 + %2").arg(settings.imagingPointerModifierDescription(binding.modifier), action);
        }
        // The tooltip template receives the title as its first argument and the detail as its
        // second.
        return services::LanguageService::instance().formatText(QStringLiteral("top.shortcutTooltip"),
                                                                 {title, detail});
    }
    // If no saved item matches the event, the tooltip is the plain caption.
    return title;
}

} // namespace ui::topbar
