// The shortcut and the data-and-storage sections of the settings page.
#include "ui/settings/SettingsPage.h"

#include "common/utils/ResourcePath.h"
#include "services/language/LanguageService.h"
#include "ui/settings/SettingsHoverWidget.h"
#include "ui/settings/SettingsPageParts.h"
#include "ui/settings/SettingsSelectPopup.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

using ui::settings::makeLabel;
using ui::settings::uiText;

// An icon file tinted to one colour, keeping its shape and alpha; null when the icon is
// missing or does not load.
QPixmap tintedIconPixmap(const QString& iconName, const QSize& logicalSize, const QColor& color, qreal ratio)
{
    // An empty path means no icon file was found; returning a null pixmap lets each caller test
    // isNull and fall back to drawing no icon.
    const QString path = common::utils::resolveIconPath(iconName);
    if (path.isEmpty()) return QPixmap();
    // A file that is found but fails to load gives a null pixmap too.
    const QPixmap source(path);
    if (source.isNull()) return QPixmap();
    // Scales in device pixels: a 14x14 logical icon at ratio 1.5 becomes 21x21, and setting the
    // ratio afterwards makes it paint at 14x14 logical size again.
    const QSize target(int(std::lround(logicalSize.width() * ratio)), int(std::lround(logicalSize.height() * ratio)));
    const QPixmap scaled = source.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap tinted(scaled.size());
    tinted.fill(Qt::transparent);
    QPainter painter(&tinted);
    painter.drawPixmap(0, 0, scaled);
    // SourceIn keeps the fill colour only where the drawn icon has alpha, so the shape and
    // smoothed edges survive while every visible pixel takes the one colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(tinted.rect(), color);
    painter.end();
    tinted.setDevicePixelRatio(ratio);
    return tinted;
}

// Splits on '+' and trims each part: "Ctrl + Shift + S" gives Ctrl, Shift and S.
QStringList splitShortcutKeyTexts(const QString& text)
{
    QStringList keys;
    for (const QString& part : text.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty()) keys << trimmed;
    }
    // A text made only of '+' signs and spaces leaves no parts, so the whole trimmed text becomes
    // one key; "+" gives a single "+" cap.
    if (keys.isEmpty() && !text.trimmed().isEmpty()) keys << text.trimmed();
    return keys;
}

// "3 studies", "1 study": a count with its noun; while counting, the noun after the waiting text.
QString storageCountText(const char* key, int count)
{
    const services::LanguageService& language = services::LanguageService::instance();
    const QString countKey = QString::fromLatin1(key);
    if (count < 0) return language.formatText(countKey, {uiText("settings.storage.calculating")});
    return language.formatCountText(countKey, count);
}

QString storageSizeText(qint64 bytes)
{
    // Binary steps: below 1024 in bytes, then KB with no decimals, MB with one, GB with two;
    // 1572864 bytes gives "1.5 MB", and a negative size shows the waiting text.
    if (bytes < 0) return uiText("settings.storage.calculating");
    if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1024LL * 1024) return QStringLiteral("%1 KB").arg(QString::number(bytes / 1024.0, 'f', 0));
    if (bytes < 1024LL * 1024 * 1024) {
        return QStringLiteral("%1 MB").arg(QString::number(bytes / (1024.0 * 1024.0), 'f', 1));
    }
    return QStringLiteral("%1 GB").arg(QString::number(bytes / (1024.0 * 1024.0 * 1024.0), 'f', 2));
}

QString storageSummaryText(const SettingsStorageSummaryData& summary)
{
    const services::LanguageService& language = services::LanguageService::instance();
    // The counts go into one array so the singular check can walk all five at once.
    const qint64 counts[] = {summary.studyCount, summary.seriesCount, summary.instanceCount, summary.measurementCount,
                             summary.fileCount};
    // Negative counts are skipped as still being computed; if any real count needs the singular
    // noun form, the plain number template gives way to the joined one.
    const bool singular =
        std::any_of(std::begin(counts), std::end(counts), [&](qint64 count) {
            return count >= 0 && language.takesSingular(count);
        });
    // One pass over the template: substituted texts are never scanned again.
    if (!singular) {
        const auto number = [](qint64 count) {
            return count >= 0 ? QString::number(count) : uiText("settings.storage.calculating");
        };
        // The six arguments fill the template's markers from lowest to highest: studies, series,
        // instances, measurements, files, then the total size.
        return uiText("settings.storage.summary")
            .arg(number(summary.studyCount), number(summary.seriesCount), number(summary.instanceCount),
                 number(summary.measurementCount), number(summary.fileCount), storageSizeText(summary.totalBytes));
    }
    // A singular count: each count with its own noun form in the joined template.
    return uiText("settings.storage.summary.joined")
        .arg(storageCountText("settings.storage.count.studies", summary.studyCount),
             storageCountText("settings.storage.count.series", summary.seriesCount),
             storageCountText("settings.storage.count.instances", summary.instanceCount),
             storageCountText("settings.storage.count.markers", summary.measurementCount),
             storageCountText("settings.storage.count.localFiles", summary.fileCount),
             storageSizeText(summary.totalBytes));
}

// One entry of a select: value is handed to valueSelected when picked, and a non-empty iconName
// draws a tinted icon and moves the text right to kIconTextX.
struct ShortcutSelectOption {
    int value = 0;
    QString text;
    QString iconName;
};

// The modifier and mouse-button selects of a pointer row.
class ShortcutSelectButton : public ui::settings::SettingsHoverWidget {
    Q_OBJECT
public:
    // A disabled select keeps the arrow cursor and ignores clicks; NoFocus means clicking it never
    // takes keyboard focus from the page.
    ShortcutSelectButton(QList<ShortcutSelectOption> options, int current, bool enabled, QWidget* parent)
        : SettingsHoverWidget(parent), options(std::move(options)), currentValue(current)
    {
        setFixedHeight(28);
        setEnabled(enabled);
        setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
    }
    ~ShortcutSelectButton() override = default;

    // Fixes the width at the nominal one or, when an option's text would not fit it, at the
    // width that shows the longest option whole (texts of the current language).
    void fitWidthToOptions(int nominalWidth)
    {
        const QFontMetrics metrics(textFont(font()));
        int needed = 0;
        for (const ShortcutSelectOption& option : options) {
            const int textX = option.iconName.isEmpty() ? kTextX : kIconTextX;
            // Needed width is text start plus text advance plus arrow area plus 2: a 60 px text
            // without icon needs 10 + 60 + 25 + 2 = 97, so a nominal 116 stays; an 80 px text with
            // icon needs 141, which wins.
            needed = std::max(needed, textX + metrics.horizontalAdvance(option.text) + kArrowArea + 2);
        }
        setFixedWidth(std::max(nominalWidth, needed));
    }

    static constexpr int kTextX = 10;
    static constexpr int kIconTextX = 34;
    static constexpr int kArrowArea = 25; // right of the text: the arrow

    QList<ShortcutSelectOption> options;
    int currentValue = 0;
    // Created on the first open and kept for later opens; popupList is filled in through the out
    // pointer passed to createSelectPopup.
    QFrame* popup = nullptr;
    QListWidget* popupList = nullptr;
    // Called only when the user picks an option, never for the value given to the constructor.
    std::function<void(int)> valueSelected;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Opens on a left release inside the widget while enabled, so pressing and dragging off
        // does not open it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled()) {
            openPopup();
        }
        QWidget::mouseReleaseEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const bool enabled = isEnabled();
        const QColor background(!enabled ? "#242A32" : hovered ? "#303742" : "#2B3038");
        const QColor border(!enabled ? "#3F4854" : hovered ? "#667284" : "#4A5461");
        const QColor foreground(!enabled ? "#6F7884" : "#C9CCD4");
        paintFrame(painter, border, background);

        // Shows the option matching currentValue, else the first option, else empty text when
        // there are no options.
        const ShortcutSelectOption* shown = nullptr;
        for (const ShortcutSelectOption& option : options) {
            if (option.value == currentValue) {
                shown = &option;
                break;
            }
        }
        if (!shown && !options.isEmpty()) shown = &options.first();

        int textX = kTextX;
        // The text moves right only when the icon actually loaded, so a missing icon file leaves
        // no gap.
        if (shown && !shown->iconName.isEmpty()) {
            const QPixmap icon = tintedIconPixmap(shown->iconName, QSize(14, 14), foreground, devicePixelRatioF());
            if (!icon.isNull()) {
                // Vertically centred: in the 28 px high select the icon starts at y = 7.
                painter.drawPixmap(12, (height() - 14) / 2, icon);
                textX = kIconTextX;
            }
        }
        setTextFont(painter, foreground);
        // The text box ends where the arrow area starts; a 116 px select with an icon leaves 116 -
        // 25 - 34 = 57 px for text.
        painter.drawText(QRect(textX, 0, width() - kArrowArea - textX, height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown ? shown->text : QString());
        ui::settings::drawSelectArrow(painter, width(), height(), foreground);
    }

private:
    void openPopup()
    {
        if (!popup) {
            popup = ui::settings::createSelectPopup(this, QStringLiteral("settingsShortcutSelectPopup"), &popupList,
                                                    [this](const QVariant& value) {
                                                        // Stores the pick and repaints before notifying, so
                                                        // the new choice shows even when no callback is set.
                                                        currentValue = value.toInt();
                                                        update();
                                                        if (valueSelected) valueSelected(currentValue);
                                                    });
        }
        // The list is cleared and refilled on every open, so the reused popup never shows doubled
        // items.
        popupList->clear();
        popupList->setIconSize(QSize(14, 14));
        // Never below 1, so the icons are drawn at least 14 device pixels wide.
        const qreal ratio = std::max<qreal>(1.0, devicePixelRatioF());
        for (const ShortcutSelectOption& option : options) {
            QListWidgetItem* item = ui::settings::addSelectOption(popupList, option.text, option.value, width());
            if (!option.iconName.isEmpty()) {
                const QPixmap icon = tintedIconPixmap(option.iconName, QSize(14, 14), QColor("#D7DCE2"), ratio);
                if (!icon.isNull()) item->setIcon(QIcon(icon));
            }
        }
        ui::settings::showSelectPopup(this, popup, popupList, int(options.size()));
    }
};

// The change button of a keyboard row.
class ShortcutActionButton : public ui::settings::SettingsHoverWidget {
    Q_OBJECT
public:
    ShortcutActionButton(const QString& text, QWidget* parent) : SettingsHoverWidget(parent), text(text) {}
    ~ShortcutActionButton() override = default;

    // The nominal size, wider when the text (a long "press shortcut" prompt) needs it.
    void fitSizeToText(const QSize& nominal)
    {
        // 20 px of padding around the text; a 90 px text needs 110 and so widens a 96 px nominal
        // button.
        const int needed = QFontMetrics(textFont(font())).horizontalAdvance(text) + 20;
        setFixedSize(std::max(nominal.width(), needed), nominal.height());
    }

    QString text;
    // True from a left press inside the button until the next release; drives the pressed
    // background.
    bool pressed = false;
    std::function<void()> clicked;

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            pressed = true;
            update();
        }
        QWidget::mousePressEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A click needs both the press and the release inside the button; releasing outside only
        // clears the pressed look.
        if (pressed && event->button() == Qt::LeftButton) {
            const bool inside = rect().contains(event->position().toPoint());
            pressed = false;
            update();
            if (inside && clicked) clicked();
        } else {
            // Any other release, such as one of another mouse button, also clears pressed so the
            // button cannot stay drawn as held.
            pressed = false;
            update();
        }
        QWidget::mouseReleaseEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // A held button shows its pressed background even while hovered.
        const QColor background(pressed ? "#303742" : hovered ? "#2A313A" : "#242A32");
        paintFrame(painter, QColor(hovered ? "#667284" : "#4A5461"), background);
        setTextFont(painter, QColor(hovered ? "#E8EDF2" : "#AEB7C2"));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text);
    }
};

} // namespace

// --- Shortcut section ----------------------------------------------------------------

QWidget* SettingsPage::addShortcutSectionView(QWidget* parent)
{
    const auto [content, layout] = ui::settings::makeSectionContent(parent, 30);

    auto* header = new QWidget(content);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->setSpacing(12);
    // Stretch 1 lets the heading take the spare width, so the actions stay at the right edge.
    headerLayout->addWidget(makeLabel(uiText("settings.shortcuts.title"), "settingsSectionHeading", header), 1,
                            Qt::AlignLeft | Qt::AlignVCenter);
    headerLayout->addWidget(addShortcutActionsView(header), 0, Qt::AlignRight | Qt::AlignVCenter);

    auto* rowsContainer = new QWidget(content);
    rowsContainer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Kept so rebuildShortcutRows can later refill just this container, leaving the header and
    // scroll area in place.
    shortcutRowsLayout = new QVBoxLayout(rowsContainer);
    shortcutRowsLayout->setContentsMargins(0, 0, 0, 0);
    shortcutRowsLayout->setSpacing(28);

    layout->addWidget(header);
    layout->addWidget(rowsContainer);
    layout->addStretch(1);
    // Runs after shortcutRowsLayout is set, since the rebuild does nothing while it is null.
    rebuildShortcutRows();
    return addScrollableSectionContainer(content, parent, Qt::AlignHCenter | Qt::AlignTop);
}

QWidget* SettingsPage::addShortcutActionsView(QWidget* parent)
{
    auto* actions = new QWidget(parent);
    auto* layout = new QHBoxLayout(actions);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* restore = new QPushButton(uiText("settings.shortcuts.restoreDefaults"), actions);
    restore->setObjectName(QStringLiteral("settingsShortcutActionButton"));
    restore->setCursor(Qt::PointingHandCursor);
    restore->setFocusPolicy(Qt::NoFocus);
    restore->setFixedHeight(28);
    // The member is read when clicked, so a callback set after the section is built still gets the
    // click.
    connect(restore, &QPushButton::clicked, this, [this] {
        if (restoreDefaultShortcutsClickedCallback) restoreDefaultShortcutsClickedCallback();
    });
    layout->addWidget(restore);
    return actions;
}

void SettingsPage::updateShortcutRows(const QList<SettingsShortcutPreviewRowData>& rows)
{
    shortcutRows = rows;
    // Capture survives only if the new rows still mark the same action as capturing; rows sent
    // with capturing false, or without that action, clear the id and stop key capture.
    const bool stillCapturing = std::any_of(rows.begin(), rows.end(), [this](const SettingsShortcutPreviewRowData& row) {
        return row.capturing && row.actionId == capturingActionId;
    });
    if (!stillCapturing) capturingActionId.clear();
    rebuildShortcutRows();
}

void SettingsPage::rebuildShortcutRows()
{
    if (!shortcutRowsLayout) return;
    // takeAt(0) until null empties the layout; deleteLater defers destruction to the event loop,
    // so a rebuild started from a row button's handler does not destroy that button while its
    // handler still runs.
    while (QLayoutItem* item = shortcutRowsLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    QWidget* container = shortcutRowsLayout->parentWidget();

    // With no rows the section still shows the other heading over an empty card rather than
    // nothing.
    if (shortcutRows.isEmpty()) {
        auto* group = new QWidget(container);
        auto* layout = new QVBoxLayout(group);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(makeLabel(uiText("settings.shortcuts.group.other"), "settingsSectionGroupHeading", group));
        layout->addWidget(addShortcutGroupCard(QString(), {}, group));
        shortcutRowsLayout->addWidget(group);
        return;
    }

    const QString otherTitle = uiText("settings.shortcuts.group.other");
    QStringList groupKeys;
    QList<QList<SettingsShortcutPreviewRowData>> groupRows;
    // Groups keep the order in which their titles first appear: rows A (common), B (empty title),
    // C (common) give common with A and C, then other with B.
    for (const SettingsShortcutPreviewRowData& row : std::as_const(shortcutRows)) {
        // A row whose title equals the translated other title lands in the same group as rows with
        // no title.
        const QString key = row.groupTitle.isEmpty() ? otherTitle : row.groupTitle;
        qsizetype index = groupKeys.indexOf(key);
        if (index < 0) {
            groupKeys << key;
            groupRows.append(QList<SettingsShortcutPreviewRowData>());
            index = groupKeys.size() - 1;
        }
        groupRows[index].append(row);
    }

    const QString commonTitle = uiText("settings.shortcuts.group.common");
    const QString imageTitle = uiText("settings.shortcuts.group.image");
    for (qsizetype i = 0; i < groupKeys.size(); ++i) {
        const QString& key = groupKeys[i];
        auto* group = new QWidget(container);
        auto* layout = new QVBoxLayout(group);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        layout->addWidget(makeLabel(key, "settingsSectionGroupHeading", group));
        // Only the common and image groups get a description; titles are compared as translated
        // texts, so a group is matched by its title in the current language.
        const char* descriptionKey = key == commonTitle  ? "settings.shortcuts.group.common.description"
                                     : key == imageTitle ? "settings.shortcuts.group.image.description"
                                                         : nullptr;
        if (descriptionKey) {
            layout->addWidget(makeLabel(uiText(descriptionKey), "settingsSectionGroupDescription", group));
            layout->addSpacing(2);
        }
        layout->addWidget(addShortcutGroupCard(key, groupRows[i], group));
        shortcutRowsLayout->addWidget(group);
    }
}

QWidget* SettingsPage::addShortcutGroupCard(const QString& title, const QList<SettingsShortcutPreviewRowData>& rows,
                                            QWidget* parent)
{
    Q_UNUSED(title); // the heading above the card comes from rebuildShortcutRows
    auto* card = new QFrame(parent);
    // Same object name as the storage card, so both pick up one card style.
    card->setObjectName(QStringLiteral("settingsTable"));
    card->setFrameShape(QFrame::NoFrame);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(0);

    for (const SettingsShortcutPreviewRowData& row : rows) {
        auto* rowWidget = new QWidget(card);
        // A fixed 58 px height for every row, so all rows line up whatever their content.
        rowWidget->setFixedHeight(58);
        auto* rowLayout = new QHBoxLayout(rowWidget);
        rowLayout->setContentsMargins(14, 0, 14, 0);
        rowLayout->setSpacing(12);

        auto* textColumn = new QWidget(rowWidget);
        auto* textLayout = new QVBoxLayout(textColumn);
        textLayout->setContentsMargins(0, 0, 0, 0);
        textLayout->setSpacing(4);
        textLayout->addWidget(makeLabel(row.title, "settingsRowTitle", textColumn));
        if (!row.description.isEmpty()) {
            // Wraps to a second line rather than pushing the controls out of the card where
            // a language's controls are wide.
            QLabel* description = makeLabel(row.description, "settingsShortcutDescription", textColumn);
            description->setWordWrap(true);
            textLayout->addWidget(description);
        }
        // Stretch 1 gives the text column all width the controls do not take.
        rowLayout->addWidget(textColumn, 1, Qt::AlignVCenter);

        // The clash label sits between the text and the controls.
        if (row.hasClash) {
            rowLayout->addWidget(makeLabel(uiText("settings.shortcuts.conflict"), "settingsConflictLabel", rowWidget),
                                 0, Qt::AlignRight | Qt::AlignVCenter);
        }

        auto* controls = new QWidget(rowWidget);
        auto* controlsLayout = new QHBoxLayout(controls);
        controlsLayout->setContentsMargins(0, 0, 0, 0);
        controlsLayout->setSpacing(6);
        controlsLayout->addStretch(1);

        // Copied so the lambdas below capture the id by value; row refers into the rows list and
        // is not kept by them.
        const QString actionId = row.actionId;
        if (row.pointerRow) {
            QList<ShortcutSelectOption> modifierOptions;
            for (const SettingsShortcutOption& option : row.modifierOptions) {
                modifierOptions.append({option.value, option.text, QString()});
            }
            // The modifier select is always enabled; the action select next to it is enabled only
            // while the row has a modifier.
            auto* modifierSelect = new ShortcutSelectButton(modifierOptions, row.modifier, true, controls);
            modifierSelect->fitWidthToOptions(52);
            modifierSelect->valueSelected = [this, actionId](int value) {
                if (pointerModifierChangedCallback) pointerModifierChangedCallback(actionId, value);
            };
            controlsLayout->addWidget(modifierSelect, 0, Qt::AlignVCenter);

            QList<ShortcutSelectOption> actionOptions;
            for (const SettingsShortcutOption& option : row.actionOptions) {
                // An option whose value is 1 gets the right-click icon, every other value the
                // left-click one.
                actionOptions.append({option.value, option.text,
                                      option.value == 1 ? QStringLiteral("mouse_right_click_outline.svg")
                                                        : QStringLiteral("mouse_left_click_outline.svg")});
            }
            auto* actionSelect = new ShortcutSelectButton(actionOptions, row.action, row.hasModifier, controls);
            actionSelect->fitWidthToOptions(116);
            actionSelect->valueSelected = [this, actionId](int value) {
                if (pointerActionChangedCallback) pointerActionChangedCallback(actionId, value);
            };
            controlsLayout->addWidget(actionSelect, 0, Qt::AlignVCenter);
        } else {
            // At least two narrow caps wide, and wider where the platform's modifier names are.
            auto* keyArea = new QWidget(controls);
            keyArea->setMinimumWidth(62);
            auto* keyAreaLayout = new QHBoxLayout(keyArea);
            keyAreaLayout->setContentsMargins(0, 0, 0, 0);
            keyAreaLayout->setSpacing(0);
            keyAreaLayout->addStretch(1);
            auto* keys = new QWidget(keyArea);
            auto* keysLayout = new QHBoxLayout(keys);
            keysLayout->setContentsMargins(0, 0, 0, 0);
            keysLayout->setSpacing(6);
            keyAreaLayout->addWidget(keys, 0, Qt::AlignRight | Qt::AlignVCenter);

            // Ready split key texts win; only without them is shortcutText split on '+'.
            const QStringList keyTexts =
                row.keyTexts.isEmpty() ? splitShortcutKeyTexts(row.shortcutText) : QStringList(row.keyTexts);
            for (const QString& keyText : keyTexts) {
                QLabel* cap = makeLabel(keyText, "settingsShortcutKeycap", keys);
                cap->setAlignment(Qt::AlignCenter);
                cap->setFixedHeight(28);
                const int length = int(keyText.size());
                // Width grows 7 px per character with a 12 px floor, plus 16: "A" gives 12 + 16 =
                // 28, "Esc" gives 21 + 16 = 37.
                cap->setMinimumWidth((7 * length > 12 ? 7 * length : 12) + 16);
                keysLayout->addWidget(cap, 0, Qt::AlignRight | Qt::AlignVCenter);
            }
            controlsLayout->addWidget(keyArea, 0, Qt::AlignVCenter);

            // The pointer pill appears only when the row has pointer text, and its icon only when
            // an icon name is given.
            if (!row.pointerActionText.isEmpty()) {
                auto* pill = new QWidget(controls);
                pill->setObjectName(QStringLiteral("settingsShortcutPointerPill"));
                pill->setFixedHeight(28);
                auto* pillLayout = new QHBoxLayout(pill);
                pillLayout->setContentsMargins(9, 0, 10, 0);
                pillLayout->setSpacing(5);
                if (!row.pointerIconName.isEmpty()) {
                    auto* icon = new QLabel(pill);
                    icon->setObjectName(QStringLiteral("settingsShortcutPointerIcon"));
                    icon->setAlignment(Qt::AlignCenter);
                    icon->setFixedSize(14, 14);
                    icon->setTextInteractionFlags(Qt::NoTextInteraction);
                    // A null pixmap from a missing icon leaves the icon label blank but keeps its
                    // 14 px space.
                    icon->setPixmap(tintedIconPixmap(row.pointerIconName, QSize(14, 14), QColor("#D7DCE2"),
                                                     pill->devicePixelRatioF()));
                    pillLayout->addWidget(icon, 0, Qt::AlignVCenter);
                }
                QLabel* text = makeLabel(row.pointerActionText, "settingsShortcutPointerText", pill);
                text->setAlignment(Qt::AlignCenter);
                pillLayout->addWidget(text, 0, Qt::AlignVCenter);
                controlsLayout->addWidget(pill, 0, Qt::AlignRight | Qt::AlignVCenter);
            }

            // Only keyboard rows get a change button; while capturing it shows the press-shortcut
            // prompt instead.
            if (row.keyboardRow) {
                const bool capturing = row.capturing;
                auto* change = new ShortcutActionButton(
                    uiText(capturing ? "settings.shortcuts.pressShortcut" : "settings.shortcuts.change"), controls);
                change->fitSizeToText(QSize(96, 28));
                change->setCursor(Qt::PointingHandCursor);
                change->setFocusPolicy(Qt::NoFocus);
                change->setAttribute(Qt::WA_Hover);
                // Order matters: the id is set before the controller is told, so rows pushed back
                // from inside the callback with this row capturing keep capture on; focus comes
                // last so the next keys reach keyPressEvent.
                change->clicked = [this, actionId] {
                    capturingActionId = actionId;
                    if (shortcutChangeClickedCallback) shortcutChangeClickedCallback(actionId);
                    setFocus(Qt::MouseFocusReason);
                };
                controlsLayout->addWidget(change, 0, Qt::AlignVCenter);
            }
        }
        // 174 px unless the controls of the current language need more.
        controls->setFixedWidth(std::max(174, controlsLayout->sizeHint().width()));
        rowLayout->addWidget(controls, 0, Qt::AlignRight | Qt::AlignVCenter);
        cardLayout->addWidget(rowWidget);
    }
    return card;
}

// While a row waits for a key, every key comes here, also one that a window-wide shortcut
// already uses: otherwise that shortcut fires and the key can never be captured.
bool SettingsPage::event(QEvent* event)
{
    // Accepting ShortcutOverride makes Qt deliver the key as a normal key press to this widget;
    // with no key callback set, shortcuts work as usual.
    if (event->type() == QEvent::ShortcutOverride && !capturingActionId.isEmpty() && shortcutKeyPressedCallback) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void SettingsPage::keyPressEvent(QKeyEvent* event)
{
    if (!capturingActionId.isEmpty() && shortcutKeyPressedCallback) {
        // Copied first because the callback may push new rows and clear capturingActionId during
        // the call.
        const QString actionId = capturingActionId;
        event->accept();
        // Every key goes out raw, lone modifier presses included; keyPressEvent does not end
        // capture, updateShortcutRows clears the id once the rows come back without this capture.
        shortcutKeyPressedCallback(actionId, event->key(), event->modifiers());
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- Storage section -----------------------------------------------------------------

QWidget* SettingsPage::addStorageSectionView(QWidget* parent)
{
    const auto [content, layout] = ui::settings::makeSectionContent(parent, 14);
    layout->addWidget(makeLabel(uiText("settings.storage.title"), "settingsSectionHeading", content));
    layout->addWidget(makeLabel(uiText("settings.storage.subtitle"), "settingsSectionSubheading", content));

    auto* group = new QWidget(content);
    group->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(10);
    auto* card = new QFrame(group);
    card->setObjectName(QStringLiteral("settingsTable"));
    card->setFrameShape(QFrame::NoFrame);
    auto* cardLayout = new QHBoxLayout(card);
    cardLayout->setContentsMargins(22, 18, 22, 18);
    cardLayout->setSpacing(16);
    groupLayout->addWidget(card);

    auto* textColumn = new QWidget(card);
    textColumn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* textLayout = new QVBoxLayout(textColumn);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(7);
    textLayout->addWidget(makeLabel(uiText("settings.storage.imagingData"), "settingsSectionGroupHeading", textColumn));
    // Built from the stored summary, so numbers that arrived before the section existed show at
    // once; the pointer is kept for later updates.
    storageSummaryLabel = makeLabel(storageSummaryText(storageSummary), "settingsSettingDescription", textColumn);
    storageSummaryLabel->setWordWrap(true);
    textLayout->addWidget(storageSummaryLabel);
    cardLayout->addWidget(textColumn, 1, Qt::AlignVCenter);

    auto* clear = new QPushButton(uiText("settings.storage.clear"), card);
    clear->setObjectName(QStringLiteral("settingsSecondaryActionButton"));
    clear->setCursor(Qt::PointingHandCursor);
    clear->setFocusPolicy(Qt::NoFocus);
    // As with the restore button, the member is read when clicked and nothing happens while it is
    // unset.
    connect(clear, &QPushButton::clicked, this, [this] {
        if (storageClearClickedCallback) storageClearClickedCallback();
    });
    cardLayout->addWidget(clear, 0, Qt::AlignRight | Qt::AlignVCenter);

    layout->addWidget(group);
    layout->addStretch(1);
    updateStorageSummaryLabels();
    return addScrollableSectionContainer(content, parent, Qt::AlignHCenter | Qt::AlignTop);
}

void SettingsPage::updateStorageSummary(const SettingsStorageSummaryData& data)
{
    // Stored even when the label does not exist yet; the storage section reads it when built.
    storageSummary = data;
    updateStorageSummaryLabels();
}

void SettingsPage::updateStorageSummaryLabels() const
{
    // Does nothing until the storage section has built the label.
    if (storageSummaryLabel) storageSummaryLabel->setText(storageSummaryText(storageSummary));
}

#include "SettingsPageSections.moc"
