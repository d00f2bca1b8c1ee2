// The settings page: its data records built from the settings and the library, each change
// written and applied at once, shortcut capture and the saving of the edited shortcut lists.
#include "app/controllers/StandaloneAppController.h"

#include "app/controllers/StandaloneDialogMessages.h"
#include "data/dicom/cache/DiskCache.h"
#include "services/language/LanguageService.h"
#include "services/settings/SettingService.h"
#include "services/standalone/StandaloneDicomDatabase.h"
#include "services/standalone/StandaloneDicomImportService.h"
#include "services/tools/ImagingPointerToolBindingConfig.h"
#include "services/tools/ToolService.h"
#include "ui/center/CenterViewPanel.h"
#include "ui/settings/SettingsPage.h"
#include "ui/settings/SettingsPageData.h"
#include "ui/topbar/StandaloneTopPanelController.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <limits>

namespace app::standalone::controllers {

using services::ImagingPointerShortcutItem;
using services::SettingService;
using services::SettingShortcutEvent;
using services::SettingShortcutItem;
using services::models::DisplaySet;
using services::models::StudyDisplaySetGroup;

namespace {

// Builds the settings page's records and reacts to its edits. Shortcut rows come from
// SettingService's editing lists: keyboard rows first, then pointer rows, each tagged with an
// actionId. Later edits use that actionId to find the item again by its event name, with a
// "pointer:" prefix for pointer rows. Every change is written back to the editing list and
// persisted at once; a successful save re-registers the window shortcuts, re-applies the pointer
// bindings and refreshes the tool tips. General switches are saved to SettingService, applied to
// the views and then read back into the page.
QString text(const QString& key)
{
    return services::LanguageService::instance().text(key);
}

// Events named in the switch take their group from it; any other event falls back to ranges of its
// numeric value. For example, a value of 12 that is not in the switch goes to the annotation
// group.
QString shortcutGroupKey(SettingShortcutEvent event)
{
    using E = SettingShortcutEvent;
    const int value = static_cast<int>(event);
    switch (event) {
    case E::ToggleLeftPanel:
    case E::ToggleRightPanel:
    case E::ToggleToolPanel:
    case E::Setting: return QStringLiteral("settings.shortcuts.group.common");
    case E::WindowLevel:
    case E::Pan:
    case E::Zoom:
    case E::Reset:
    case E::StackScroll: return QStringLiteral("settings.shortcuts.group.image");
    case E::Angle:
    case E::DragProbe:
    case E::Magnify: return QStringLiteral("settings.shortcuts.group.annotation");
    case E::Rotate90:
    case E::Rotate180:
    case E::Rotate270:
    case E::Invert:
    case E::Play:
    case E::Mpr:
    case E::ScreenShot: return QStringLiteral("settings.shortcuts.group.actions");
    default: break;
    }
    if (value >= 0 && value <= 7) return QStringLiteral("settings.shortcuts.group.image");
    if (value >= 11 && value <= 20) return QStringLiteral("settings.shortcuts.group.annotation");
    if (value >= 24 && value <= 32) return QStringLiteral("settings.shortcuts.group.layout");
    return QStringLiteral("settings.shortcuts.group.other");
}

// Title and description keys of the keyboard rows that have them.
std::pair<QString, QString> shortcutRowKeys(SettingShortcutEvent event)
{
    // For "previousImage" this yields "settings.shortcuts.rows.previousImage.title" and
    // "settings.shortcuts.rows.previousImage.description".
    const auto keys = [](const char* name) {
        const QString base = QStringLiteral("settings.shortcuts.rows.%1.").arg(QLatin1String(name));
        return std::pair{base + QStringLiteral("title"), base + QStringLiteral("description")};
    };
    using E = SettingShortcutEvent;
    switch (event) {
    case E::PreviousImage: return keys("previousImage");
    case E::NextImage: return keys("nextImage");
    case E::ToggleLeftPanel: return keys("toggleLeftPanel");
    case E::ToggleRightPanel: return keys("toggleRightPanel");
    case E::ToggleToolPanel: return keys("toggleToolPanel");
    case E::Reset: return keys("resetView");
    case E::Setting: return keys("openSettings");
    // Any other event gets empty keys, so its title falls back to the item's own description and
    // its description is empty.
    default: return {};
    }
}

std::pair<QString, QString> pointerRowKeys(services::ImagingPointerShortcutEvent event)
{
    const auto keys = [](const char* name) {
        const QString base = QStringLiteral("settings.shortcuts.rows.%1.").arg(QLatin1String(name));
        return std::pair{base + QStringLiteral("title"), base + QStringLiteral("description")};
    };
    using E = services::ImagingPointerShortcutEvent;
    switch (event) {
    case E::WindowLevel: return keys("windowLevel");
    case E::Pan: return keys("panImage");
    case E::Zoom: return keys("zoomImage");
    }
    return {};
}

// The looked-up title, or the item's own description when the table has no such text.
QString rowTitle(const QString& titleKey, const QString& fallback)
{
    if (titleKey.isEmpty()) return fallback;
    const QString title = text(titleKey);
    // A lookup that returns the key itself is treated as having no text.
    return title == titleKey ? fallback : title;
}

QString rowDescription(const QString& descriptionKey)
{
    return descriptionKey.isEmpty() ? QString() : text(descriptionKey);
}

QString pointerModifierLabel(int modifier)
{
    // Modifier value 0 shows the localized none text; every other value is described by
    // SettingService.
    if (modifier == 0) return text(QStringLiteral("settings.common.none"));
    return SettingService::instance().imagingPointerModifierDescription(
        static_cast<services::ImagingPointerModifier>(modifier));
}

QString pointerActionLabel(int action)
{
    // Values 0 and 1 get the left-drag and right-drag labels; any other value gets empty text.
    if (action == 0) return text(QStringLiteral("settings.pointerAction.leftDrag"));
    if (action == 1) return text(QStringLiteral("settings.pointerAction.rightDrag"));
    return {};
}

SettingsShortcutPreviewRowData keyboardRow(const SettingShortcutItem& item, bool capturing)
{
    const SettingService& settings = SettingService::instance();
    const auto [titleKey, descriptionKey] = shortcutRowKeys(item.event);
    SettingsShortcutPreviewRowData row;
    row.groupTitle = text(shortcutGroupKey(item.event));
    row.actionId = settings.shortcutEventName(item.event);
    row.title = rowTitle(titleKey, item.description);
    row.description = rowDescription(descriptionKey);
    row.shortcutText = settings.shortcutDescription(item);
    QStringList keyTexts = settings.shortcutKeyTexts(item);
    // A key list made of only this placeholder literal is shown as the localized none text
    // instead.
    if (keyTexts.size() == 1 && keyTexts.first() == QStringLiteral("无")) {
        keyTexts.first() = text(QStringLiteral("settings.common.none"));
    }
    for (QString& keyText : keyTexts) {
        if (keyText == QStringLiteral("Backspace")) keyText = text(QStringLiteral("settings.shortcutKey.backspace"));
    }
    row.keyTexts = keyTexts;
    row.keyboardRow = true;
    // capturing marks the row whose new key is being recorded, so the page can show it in that
    // state.
    row.capturing = capturing;
    row.hasClash = item.hasClash;
    return row;
}

SettingsShortcutPreviewRowData pointerRow(const ImagingPointerShortcutItem& item)
{
    const SettingService& settings = SettingService::instance();
    const auto [titleKey, descriptionKey] = pointerRowKeys(item.event);
    const int modifier = static_cast<int>(item.modifier);
    const int action = static_cast<int>(item.action);
    SettingsShortcutPreviewRowData row;
    row.groupTitle = text(QStringLiteral("settings.shortcuts.group.image"));
    // The "pointer:" prefix keeps pointer ids apart from keyboard event names;
    // pointerEventForActionId rebuilds the same string to match it.
    row.actionId = QStringLiteral("pointer:%1").arg(settings.imagingPointerShortcutEventName(item.event));
    row.title = rowTitle(titleKey, item.description);
    row.description = rowDescription(descriptionKey);
    row.shortcutText = pointerModifierLabel(modifier) + QStringLiteral(" + ") + pointerActionLabel(action);
    row.keyTexts = {pointerModifierLabel(modifier)};
    row.pointerActionText = pointerActionLabel(action);
    // Action 1 shows the right-click icon; every other value shows the left-click icon.
    row.pointerIconName =
        action == 1 ? QStringLiteral("mouse_right_click_outline.svg") : QStringLiteral("mouse_left_click_outline.svg");
    row.pointerRow = true;
    row.modifier = modifier;
    // Each option carries its numeric value and label, so the page's choice comes back as an int
    // through handlePointerModifierChanged.
    for (const services::ImagingPointerModifier option : settings.imagingPointerModifierOptions()) {
        row.modifierOptions.append(
            SettingsShortcutOption{static_cast<int>(option), pointerModifierLabel(static_cast<int>(option))});
    }
    row.action = action;
    for (const services::ImagingPointerAction option : settings.imagingPointerActionOptions()) {
        row.actionOptions.append(
            SettingsShortcutOption{static_cast<int>(option), pointerActionLabel(static_cast<int>(option))});
    }
    // hasModifier is false only for modifier value 0.
    row.hasModifier = modifier != 0;
    row.hasClash = item.hasClash;
    return row;
}

std::optional<SettingShortcutEvent> keyboardEventForActionId(const QString& actionId)
{
    const SettingService& settings = SettingService::instance();
    // This is a linear search over the editing items by event name; pointer ids and unknown ids
    // give nullopt.
    for (const SettingShortcutItem& item : settings.editingShortcutItems()) {
        if (settings.shortcutEventName(item.event) == actionId) return item.event;
    }
    return std::nullopt;
}

std::optional<services::ImagingPointerShortcutEvent> pointerEventForActionId(const QString& actionId)
{
    const SettingService& settings = SettingService::instance();
    for (const ImagingPointerShortcutItem& item : settings.editingImagingPointerShortcutItems()) {
        if (QStringLiteral("pointer:%1").arg(settings.imagingPointerShortcutEventName(item.event)) == actionId) {
            return item.event;
        }
    }
    return std::nullopt;
}

// Readable, visible files under a folder, without following links to folders.
struct FolderUsage {
    // Sum of the sizes of all counted files, in bytes.
    qint64 bytes = 0;
    // Number of counted files.
    qint64 files = 0;
};

FolderUsage folderUsage(const QString& path)
{
    FolderUsage usage;
    const QFileInfo root(path);
    // An empty path, a missing path or a path that is not a folder counts as zero bytes and zero
    // files.
    if (path.isEmpty() || !root.exists() || !root.isDir()) return usage;
    // The iterator recurses into subfolders but lists only files; hidden files are left out
    // because QDir::Hidden is not set.
    QDirIterator it(path, QDir::Files | QDir::Readable | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        usage.bytes += it.fileInfo().size();
        ++usage.files;
    }
    return usage;
}

bool isPtOrNm(const DisplaySet& displaySet)
{
    // Modality is compared after trimming and upper-casing, so " pt" matches "PT".
    const QString modality = displaySet.modality.trimmed().toUpper();
    return modality == QStringLiteral("PT") || modality == QStringLiteral("NM");
}

} // namespace

// --- page refreshes ---

QList<SettingsShortcutPreviewRowData> StandaloneAppController::buildSettingsPageShortcutRows() const
{
    const SettingService& settings = SettingService::instance();
    QList<SettingsShortcutPreviewRowData> rows;
    for (const SettingShortcutItem& item : settings.editingShortcutItems()) {
        // A row is shown as capturing only when its event is the one currently held in
        // capturingShortcutEvent.
        rows.append(keyboardRow(item, capturingShortcutEvent == item.event));
    }
    for (const ImagingPointerShortcutItem& item : settings.editingImagingPointerShortcutItems()) {
        rows.append(pointerRow(item));
    }
    return rows;
}

void StandaloneAppController::refreshSettingsPageShortcutPreview()
{
    // Without a built page there is nothing to fill; openSettingsPage fills it when the page is
    // shown.
    if (SettingsPage* page = window.builtSettingsPage()) page->updateShortcutRows(buildSettingsPageShortcutRows());
}

void StandaloneAppController::refreshSettingsPageStorageSummary()
{
    SettingsPage* page = window.builtSettingsPage();
    if (page == nullptr) return;
    const auto counts = services::standalone::StandaloneDicomDatabase::instance().localDataSummary();
    SettingsStorageSummaryData data;
    data.studyCount = counts.studyCount;
    data.seriesCount = counts.seriesCount;
    data.instanceCount = counts.instanceCount;
    data.measurementCount = counts.measurementCount;

    auto& importService = services::standalone::StandaloneDicomImportService::instance();
    data::dicom::cache::DiskCache* diskCache = data::dicom::cache::DiskCache::instance();
    // These are the managed DICOM folder, the disk cache folder and the AI segmentation output
    // folder; with no disk cache, its entry is an empty path and adds nothing.
    const QStringList folders{importService.managedDicomDir(),
                              diskCache != nullptr ? diskCache->cacheDirPath() : QString(),
                              importService.aiSegmentationOutputDir()};
    qint64 files = 0;
    data.totalBytes = 0;
    for (const QString& folder : folders) {
        const FolderUsage usage = folderUsage(folder);
        data.totalBytes += usage.bytes;
        files += usage.files;
    }
    // The file count is capped at the largest qint32, because the page field is 32-bit while the
    // sum is 64-bit.
    data.fileCount = static_cast<qint32>(std::min<qint64>(files, std::numeric_limits<qint32>::max()));
    page->updateStorageSummary(data);
    qInfo().noquote() << "设置页存储统计已刷新" << QStringLiteral("studies=%1").arg(data.studyCount)
                      << QStringLiteral("series=%1").arg(data.seriesCount)
                      << QStringLiteral("instances=%1").arg(data.instanceCount)
                      << QStringLiteral("files=%1").arg(data.fileCount)
                      << QStringLiteral("bytes=%1").arg(data.totalBytes);
}

void StandaloneAppController::refreshSettingsPageGeneralSettings()
{
    SettingsPage* page = window.builtSettingsPage();
    if (page == nullptr) return;
    const SettingService& settings = SettingService::instance();
    SettingsGeneralData data;
    data.language = settings.language();
    data.defaultInvertForPtNm = settings.defaultInvertForPtNm();
    data.rulerVisible = settings.rulerVisible();
    data.viewportOverlayVisible = settings.viewportOverlayVisible();
    data.overlayPatientInfoVisible = settings.overlayPatientInfoVisible();
    data.overlayStudyInfoVisible = settings.overlayStudyInfoVisible();
    data.overlayViewportStatusVisible = settings.overlayViewportStatusVisible();
    data.overlayOrientationMarkerVisible = settings.overlayOrientationMarkerVisible();
    data.overlayMousePositionVisible = settings.overlayMousePositionVisible();
    data.overlayMouseValueVisible = settings.overlayMouseValueVisible();
    page->updateGeneralSettings(data);
}

void StandaloneAppController::handleSettingButtonClicked()
{
    openSettingsPage();
}

// Unsaved edits (a clashing state too) are dropped and any capture ends before the page shows.
void StandaloneAppController::openSettingsPage()
{
    SettingService::instance().resetEditingToSaved();
    capturingShortcutEvent.reset();
    // A page built by showing it is filled as it is built.
    refreshSettingsPageShortcutPreview();
    refreshSettingsPageStorageSummary();
    refreshSettingsPageGeneralSettings();
    window.showSettingsPage();
}

// --- pointer bindings ---

void StandaloneAppController::applySavedImagingPointerShortcuts()
{
    services::ToolService::instance().applyImagingPointerShortcutItems(
        services::imagingPointerBindingsFromShortcutItems(SettingService::instance().savedImagingPointerShortcutItems()));
}

// --- shortcut editing ---

void StandaloneAppController::handleShortcutChangeClicked(const QString& actionId)
{
    // An actionId that matches no keyboard item, such as a pointer row's id, leaves
    // capturingShortcutEvent empty, which ends any capture.
    capturingShortcutEvent = keyboardEventForActionId(actionId);
    refreshSettingsPageShortcutPreview();
}

void StandaloneAppController::handleShortcutKeyPressed(const QString& actionId, int key, Qt::KeyboardModifiers modifiers)
{
    // The event is taken from the row that received the key, not from capturingShortcutEvent.
    const std::optional<SettingShortcutEvent> event = keyboardEventForActionId(actionId);
    if (!event) return;
    // Escape ends the capture without changing the binding or saving.
    if (key == Qt::Key_Escape) {
        capturingShortcutEvent.reset();
        refreshSettingsPageShortcutPreview();
        return;
    }
    SettingService& settings = SettingService::instance();
    QList<SettingShortcutItem> items = settings.editingShortcutItems();
    for (SettingShortcutItem& item : items) {
        if (item.event != *event) continue;
        // Backspace and Delete clear the binding instead of assigning those keys.
        if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
            settings.clearShortcutItem(item);
        } else if (!settings.updateItemWithKeyEvent(item, key, modifiers)) {
            return; // not a key a shortcut can use: keep waiting for another
        }
        break;
    }
    // The whole edited list is stored back before persisting, because persistSettingsPageShortcuts
    // saves the editing state. If no item matched, the list is saved unchanged.
    capturingShortcutEvent.reset();
    settings.updateEditingShortcutItems(items);
    persistSettingsPageShortcuts();
    refreshSettingsPageShortcutPreview();
}

void StandaloneAppController::handlePointerModifierChanged(const QString& actionId, int modifier)
{
    const auto event = pointerEventForActionId(actionId);
    if (!event) return;
    SettingService& settings = SettingService::instance();
    QList<ImagingPointerShortcutItem> items = settings.editingImagingPointerShortcutItems();
    // Only the first item with this event is changed; the int from the page is cast to the enum as
    // given.
    for (ImagingPointerShortcutItem& item : items) {
        if (item.event != *event) continue;
        item.modifier = static_cast<services::ImagingPointerModifier>(modifier);
        break;
    }
    settings.updateEditingImagingPointerShortcutItems(items);
    persistSettingsPageShortcuts();
    refreshSettingsPageShortcutPreview();
}

void StandaloneAppController::handlePointerActionChanged(const QString& actionId, int action)
{
    const auto event = pointerEventForActionId(actionId);
    if (!event) return;
    SettingService& settings = SettingService::instance();
    QList<ImagingPointerShortcutItem> items = settings.editingImagingPointerShortcutItems();
    for (ImagingPointerShortcutItem& item : items) {
        if (item.event != *event) continue;
        item.action = static_cast<services::ImagingPointerAction>(action);
        break;
    }
    settings.updateEditingImagingPointerShortcutItems(items);
    persistSettingsPageShortcuts();
    refreshSettingsPageShortcutPreview();
}

void StandaloneAppController::handleRestoreDefaultShortcutsClicked()
{
    capturingShortcutEvent.reset();
    // Defaults replace the editing lists and are saved at once, the same way as a single edit.
    SettingService::instance().resetEditingToDefault();
    persistSettingsPageShortcuts();
    refreshSettingsPageShortcutPreview();
}

void StandaloneAppController::persistSettingsPageShortcuts()
{
    // On a clash nothing is saved: the shortcuts in use stay as they were, and the clashing edits
    // stay in the editing lists for the page to show.
    if (!SettingService::instance().saveEditingToMemory()) {
        qWarning().noquote() << "快捷键存在冲突，未保存";
        showLocalizedMessageDialog(&window, 2, QStringLiteral("快捷键"),
                                   QStringLiteral("快捷键存在冲突，请调整后再保存。"));
        return;
    }
    // These three steps run only after a successful save, so the listeners, the pointer bindings
    // and the tool tips all follow the saved lists.
    registerShortcutListeners();
    applySavedImagingPointerShortcuts();
    if (topPanelController) topPanelController->refreshShortcutToolTips();
    qInfo().noquote() << "快捷键已保存" << QStringLiteral("listeners=%1").arg(shortcutListeners.size());
}

// --- general settings ---

void StandaloneAppController::handleLanguageChanged(const QString& language)
{
    SettingService& settings = SettingService::instance();
    // The language is normalized before storing; applyConfiguredLanguage reports whether the
    // active language actually changed, and only then are the home texts refreshed.
    settings.setLanguage(services::LanguageService::normalizedConfiguredLanguage(language));
    const bool changed = services::LanguageService::instance().applyConfiguredLanguage(settings.language());
    if (changed) refreshHomeTexts();
    qInfo().noquote() << "界面语言已切换" << QStringLiteral("configured=%1").arg(settings.language())
                      << QStringLiteral("active=%1").arg(services::LanguageService::instance().activeLanguage())
                      << QStringLiteral("changed=%1").arg(changed);
    // The page texts are refreshed first, then the rows and switches are rebuilt, because their
    // titles are looked up in the new language.
    if (SettingsPage* page = window.builtSettingsPage()) page->refreshTexts();
    refreshSettingsPageShortcutPreview();
    refreshSettingsPageGeneralSettings();
}

void StandaloneAppController::handleDefaultInvertForPtNmChanged(bool on)
{
    SettingService::instance().setDefaultInvertForPtNm(on);
    // Grid viewports take the new invert setting at once; the PT and NM thumbnails are then
    // re-rendered so they match it.
    if (CenterViewPanel* center = window.centerViewPanel()) center->applyDefaultInvertForPtNmSettingToDefaultViewports();
    QSet<QString> ptNmSeries;
    for (const StudyDisplaySetGroup& group : studyDisplaySetGroups) {
        for (const DisplaySet& displaySet : group.displaySets) {
            if (!displaySet.seriesInstanceUid.isEmpty() && isPtOrNm(displaySet)) {
                ptNmSeries.insert(displaySet.seriesInstanceUid);
            }
        }
    }
    // If no PT or NM series are loaded, no thumbnail render is started.
    if (!ptNmSeries.isEmpty()) startDisplaySetThumbnailRender(ptNmSeries);
    refreshSettingsPageGeneralSettings();
}

void StandaloneAppController::handleRulerVisibleChanged(bool on)
{
    SettingService& settings = SettingService::instance();
    settings.setRulerVisible(on);
    // The value is read back from settings rather than using on, so the overlay follows whatever
    // was actually stored.
    services::ToolService::instance().updateDefaultScaleOverlayVisible(settings.rulerVisible());
    refreshSettingsPageGeneralSettings();
}

// One handler serves every overlay switch: the caller passes the SettingService setter to call,
// and all overlays are then re-applied from the saved settings.
void StandaloneAppController::handleOverlaySwitchChanged(void (SettingService::*setter)(bool), bool on)
{
    (SettingService::instance().*setter)(on);
    applySavedViewportOverlayVisible();
    refreshSettingsPageGeneralSettings();
}

} // namespace app::standalone::controllers
