/*
 * Holds the settings page's Qt style sheet as an ordered table of selector and declaration pairs,
 * and renders that table as one text. settingsPageStyleRules turns the static table into QString
 * pairs. settingsPageStyleSheet joins those pairs into "selector { declarations }" lines, keeping
 * the table order. The order matters because, in a Qt style sheet, a later rule overrides an
 * earlier one of equal specificity. Several rules match the dynamic property
 * overlayDependentDisabled, and Qt only re-evaluates property selectors when a widget is
 * repolished.
 */
#include "ui/settings/SettingsPageStyle.h"

namespace ui::settings {

// Builds a fresh list from the static table on every call. The table is read once per call and
// never changed, so every caller gets the same rules in the same order.
QList<QPair<QString, QString>> settingsPageStyleRules()
{
    // Each row is {selector, declarations}. A comma-joined selector such as
    // "#settingsShortcutKeycap,#settingsShortcutPointerPill" shares one block. Overrides rely on
    // position: the shared switch rule sets the shape, border and background for both switch
    // names. The later QPushButton#settingsSwitchPreviewChecked rule then replaces only the
    // background and border colour for the checked name, because both selectors have equal
    // specificity. Moving that row above the shared one would make checked switches look
    // unchecked. The QScrollArea QWidget row makes the scroll viewport and its contents
    // transparent, so the page background shows through.
    static const char* const rules[][2] = {
        {"#standaloneSettingsPage", "background-color: #111418;"},
        {"#settingsSidebar", "background-color: #191D22; border-right: 1px solid rgba(122, 135, 148, 46);"},
        {"#settingsDetail", "background-color: #111418;"},
        {"QPushButton#settingsBackButton",
         "min-height: 36px;  max-height: 36px;  padding: 0px 12px;  border: none;  border-radius: 6px;  "
         "background-color: transparent;  color: #AEB7C2;  font-size: 12px;  font-weight: 600;  text-align: left;"},
        {"QPushButton#settingsBackButton:hover", "background-color: #20262D; color: #E8EDF2;"},
        {"QPushButton#settingsSectionButton",
         "min-height: 38px;  max-height: 38px;  padding: 0px 12px;  border: none;  border-radius: 5px;  "
         "background-color: transparent;  color: #AEB7C2;  font-size: 13px;  font-weight: 600;  text-align: left;"},
        {"QPushButton#settingsSectionButton:hover", "background-color: #20262D; color: #E8EDF2;"},
        {"QPushButton#settingsSectionButton:checked", "background-color: #202B33; color: #16D4E3;"},
        {"#settingsSectionContent", "background-color: transparent;"},
        {"#settingsSectionHeading", "color: #E8EDF2; font-size: 20px; font-weight: 700;"},
        {"#settingsSectionGroupHeading", "color: #B8C4CE; font-size: 12px; font-weight: 700;"},
        {"#settingsSectionGroupDescription", "color: #7E8995; font-size: 11px; line-height: 16px;"},
        {"#settingsSectionSubheading", "color: #8F9AA7; font-size: 12px;"},
        {"#settingsTable", "background-color: #1A1F25;  border: 1px solid #303640;  border-radius: 6px;"},
        {"#settingsRowTitle", "color: #D7DCE2; font-size: 13px; font-weight: 600;"},
        {"#settingsSettingDescription", "color: #7E8995; font-size: 11px; line-height: 16px;"},
        {"#settingsRowTitle[overlayDependentDisabled=\"true\"]", "color: #697481;"},
        {"#settingsSettingDescription[overlayDependentDisabled=\"true\"]", "color: #59636F;"},
        {"#settingsShortcutDescription", "color: #7E8995; font-size: 11px; line-height: 16px;"},
        {"#settingsShortcutKeycap,#settingsShortcutPointerPill",
         "background-color: #2B3038;  border: 1px solid #46505C;  border-radius: 5px;  color: #C9CCD4;  "
         "font-size: 12px;  font-weight: 600;  text-align: center;"},
        {"#settingsShortcutPointerText", "color: #C9CCD4; font-size: 12px; font-weight: 600;"},
        {"QPushButton#settingsShortcutActionButton",
         "min-width: 52px;  min-height: 28px;  max-height: 28px;  padding: 0px 10px;  border: 1px solid #3E4651;  "
         "border-radius: 5px;  background-color: #242A32;  color: #AEB7C2;  font-size: 12px;  font-weight: 600;"},
        {"QPushButton#settingsShortcutActionButton:hover",
         "color: #E8EDF2; border-color: #566272; background-color: #2A313A;"},
        {"QPushButton#settingsSwitchPreview,QPushButton#settingsSwitchPreviewChecked",
         "border-radius: 9px;  background-color: #2A3038;  border: 1px solid #424B57;  padding: 0px;"},
        {"QPushButton#settingsSwitchPreview:hover", "background-color: #303843;  border-color: #566272;"},
        {"QPushButton#settingsSwitchPreviewChecked", "background-color: #2BA8B5;  border-color: #2BA8B5;"},
        {"QPushButton#settingsSwitchPreviewChecked:hover", "background-color: #33B8C6;  border-color: #33B8C6;"},
        {"#settingsSwitchKnob", "border-radius: 7px;  background-color: #EEF4F6;"},
        {"QPushButton#settingsSwitchPreview[overlayDependentDisabled=\"true\"]",
         "background-color: #242A31;  border-color: #353D46;"},
        {"QPushButton#settingsSwitchPreviewChecked[overlayDependentDisabled=\"true\"]",
         "background-color: #145B63;  border-color: #1C7A84;"},
        {"#settingsSwitchKnob[overlayDependentDisabled=\"true\"]", "background-color: #A8B1BA;"},
        {"#settingsConflictLabel", "color: #FFB05C; font-size: 11px;"},
        {"QPushButton#settingsSecondaryActionButton",
         "min-width: 76px;  max-width: 76px;  min-height: 28px;  max-height: 28px;  padding: 0px;  "
         "border: 1px solid rgba(122, 135, 148, 70);  border-radius: 4px;  background-color: #252B33;  "
         "color: #AEB7C2;  font-size: 12px;  font-weight: 600;"},
        {"QPushButton#settingsSecondaryActionButton:disabled",
         "color: #68737F; border-color: rgba(122, 135, 148, 36);"},
        {"QScrollArea", "background-color: transparent; border: none;"},
        {"QScrollArea QWidget", "background-color: transparent;"},
        {"QScrollBar:vertical", "background: transparent; width: 8px; margin: 2px;"},
        {"QScrollBar::handle:vertical",
         "background-color: rgba(124, 131, 151, 110); border-radius: 3px; min-height: 36px;"},
        {"QScrollBar::handle:vertical:hover", "background-color: rgba(124, 131, 151, 160);"},
        {"QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical",
         "height: 0px; border: none; background: transparent;"},
        {"QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical", "background: transparent;"},
    };
    // Latin-1 conversion matches the plain ASCII text of the table; any non-Latin-1 character
    // added to a rule would not survive this conversion.
    QList<QPair<QString, QString>> result;
    // Appends in array order, so the list index of each rule equals its row in the table.
    for (const auto& rule : rules) result.append({QString::fromLatin1(rule[0]), QString::fromLatin1(rule[1])});
    return result;
}

// Each rule becomes one line: {"#settingsSectionContent", "background-color: transparent;"}
// becomes "#settingsSectionContent { background-color: transparent; }\n". Lines follow rule order,
// so the override order of the table is carried into the sheet.
QString settingsPageStyleSheet()
{
    QString sheet;
    // The temporary list from settingsPageStyleRules lives for the whole loop, and each pair is
    // unpacked into a selector and its declaration block.
    for (const auto& [selector, declarations] : settingsPageStyleRules()) {
        sheet += selector + QStringLiteral(" { ") + declarations + QStringLiteral(" }\n");
    }
    return sheet;
}

} // namespace ui::settings
