// The settings page frame (sidebar, section stack, rebuilding) and its general section.
#include "ui/settings/SettingsPage.h"

#include "services/language/LanguageService.h"
#include "ui/settings/SettingsHoverWidget.h"
#include "ui/settings/SettingsPageParts.h"
#include "ui/settings/SettingsPageStyle.h"
#include "ui/settings/SettingsSelectPopup.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace {

using ui::settings::makeLabel;
using ui::settings::uiText;

// The language drop-down: shows the label of the current code and reports the chosen code.
class SettingsSelectButton : public ui::settings::SettingsHoverWidget {
    Q_OBJECT
public:
    using Option = QPair<QString, QString>; // code, label

    // A fixed 30 px height and a 156 px minimum width. NoFocus keeps a click from taking keyboard
    // focus away from the page, which asks for strong focus itself.
    SettingsSelectButton(const QString& current, QList<Option> options, QWidget* parent)
        : SettingsHoverWidget(parent), options(std::move(options)), currentValue(current)
    {
        setFixedHeight(30);
        setMinimumWidth(156);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
    }
    ~SettingsSelectButton() override = default;

    // The code/label pairs offered, and the code shown now. popup and popupList are built on the
    // first open and reused after that. valueSelected is called with the chosen code.
    QList<Option> options;
    QString currentValue;
    QFrame* popup = nullptr;
    QListWidget* popupList = nullptr;
    std::function<void(const QString&)> valueSelected;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Opens only on a left-button release inside the button, so a press that is dragged off
        // the control and released outside it does nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) openPopup();
        QWidget::mouseReleaseEvent(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Background, border and text colours all switch together on the hovered flag kept by the
        // base class.
        const QColor background(hovered ? "#303742" : "#2B3038");
        const QColor border(hovered ? "#667284" : "#4A5461");
        const QColor foreground(hovered ? "#E8EDF2" : "#C9CCD4");
        paintFrame(painter, border, background);
        setTextFont(painter, foreground);
        // The text starts 10 px in and stops 34 px short of the right edge, which leaves room for
        // the arrow. For example, a 156 px wide button gives the label 122 px.
        painter.drawText(QRect(10, 0, width() - 34, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         shownLabel());
        ui::settings::drawSelectArrow(painter, width(), height(), foreground);
    }

private:
    // Looks up the label whose code equals currentValue. If the code is not in the list, such as a
    // stale code, the first option's label is shown; if the list is empty, nothing is shown.
    QString shownLabel() const
    {
        for (const Option& option : options) {
            if (option.first == currentValue) return option.second;
        }
        return options.isEmpty() ? QString() : options.first().second;
    }

    void openPopup()
    {
        if (!popup) {
            // The selection lambda stores the chosen code and repaints the label before it reports
            // the code. So valueSelected already sees the button showing the new value.
            popup = ui::settings::createSelectPopup(this, QStringLiteral("settingsSelectPopup"), &popupList,
                                                    [this](const QVariant& value) {
                                                        currentValue = value.toString();
                                                        update();
                                                        if (valueSelected) valueSelected(currentValue);
                                                    });
        }
        // The list is cleared and filled again on each open, so it always matches the current
        // options. The option count is passed along to showSelectPopup.
        popupList->clear();
        for (const Option& option : options) {
            ui::settings::addSelectOption(popupList, option.second, option.first, width());
        }
        ui::settings::showSelectPopup(this, popup, popupList, int(options.size()));
    }
};

} // namespace

SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent)
{
    // The whole page is built in the constructor, so the member pointers are valid as soon as it
    // returns.
    setupUi();
}

SettingsPage::~SettingsPage() = default;

void SettingsPage::setupUi()
{
    setObjectName(QStringLiteral("standaloneSettingsPage"));
    setAttribute(Qt::WA_StyledBackground);
    // Strong focus lets the page itself take keyboard focus. The children's buttons all use
    // NoFocus.
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(ui::settings::settingsPageStyleSheet());
    // The first build shows the general section.
    rebuildContent(0);
}

void SettingsPage::refreshTexts()
{
    // The labels are read from uiText only while the views are built. So a language change
    // rebuilds everything, and the visible section is read beforehand so it stays the same
    // afterwards.
    rebuildContent(currentSectionIndex());
}

void SettingsPage::rebuildContent(int sectionIndex)
{
    // A widget can hold only one layout, so the old one is emptied and deleted before a new
    // QHBoxLayout is given to this page.
    if (QLayout* old = layout()) {
        while (QLayoutItem* item = old->takeAt(0)) {
            // deleteLater rather than delete: the rebuild can run from inside a child's own click
            // handler, such as a language choice, and that child must outlive the call.
            if (QWidget* widget = item->widget()) widget->deleteLater();
            delete item;
        }
        delete old;
    }
    // Drops the pointers to the widgets that are about to be deleted before the new views assign
    // fresh ones.
    resetWidgetPointers();

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // The sidebar keeps its fixed width; the detail view takes all remaining space (stretch 1).
    root->addWidget(addSidebarView(this), 0);
    root->addWidget(addDetailView(this), 1);
    selectSection(sectionIndex);
}

int SettingsPage::currentSectionIndex() const
{
    // Reads the sectionIndex property of the shown page, not its position in the stack. The
    // indices are 0, 1 and 3, so the storage page at stack position 2 reports 3. With no stack or
    // no page it falls back to 0.
    if (!detailStack || !detailStack->currentWidget()) return 0;
    return detailStack->currentWidget()->property("sectionIndex").toInt();
}

void SettingsPage::selectSection(int sectionIndex)
{
    if (!detailStack) return;
    // Matches pages by their sectionIndex property. For example, selectSection(3) shows the
    // storage page and checks only the storage button. An index with no page changes neither the
    // stack nor the buttons.
    for (int i = 0; i < detailStack->count(); ++i) {
        QWidget* page = detailStack->widget(i);
        if (page->property("sectionIndex").toInt() != sectionIndex) continue;
        detailStack->setCurrentWidget(page);
        // Checks exactly the button whose stored index matches and unchecks all the others, so
        // only one section appears active.
        for (QPushButton* button : std::as_const(sectionButtons)) {
            button->setChecked(button->property("sectionIndex").toInt() == sectionIndex);
        }
        return;
    }
}

void SettingsPage::resetWidgetPointers()
{
    // Clears every cached child pointer. Each one is set again by the build methods that
    // rebuildContent calls next, and a pointer left null is skipped by
    // updateGeneralSettingControls.
    sectionButtons.clear();
    detailStack = nullptr;
    shortcutRowsLayout = nullptr;
    storageSummaryLabel = nullptr;
    languageSelect = nullptr;
    defaultInvertForPtNmSwitch = nullptr;
    rulerVisibleSwitch = nullptr;
    viewportOverlayVisibleSwitch = nullptr;
    overlayPatientInfoVisibleSwitch = nullptr;
    overlayStudyInfoVisibleSwitch = nullptr;
    overlayViewportStatusVisibleSwitch = nullptr;
    overlayOrientationMarkerVisibleSwitch = nullptr;
    overlayMousePositionVisibleSwitch = nullptr;
    overlayMouseValueVisibleSwitch = nullptr;
    overlayGroup = nullptr;
}

// --- Frame ---------------------------------------------------------------------------

QWidget* SettingsPage::addSidebarView(QWidget* parent)
{
    auto* sidebar = new QWidget(parent);
    sidebar->setObjectName(QStringLiteral("settingsSidebar"));
    sidebar->setFixedWidth(268);
    auto* layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(14, 18, 14, 18);
    layout->setSpacing(0);

    auto* back = new QPushButton(uiText("settings.nav.back"), sidebar);
    back->setObjectName(QStringLiteral("settingsBackButton"));
    back->setCursor(Qt::PointingHandCursor);
    back->setFocusPolicy(Qt::NoFocus);
    connect(back, &QPushButton::clicked, this, [this] {
        // The callback member is read at click time, so a callback set after the build still takes
        // effect.
        if (backClickedCallback) backClickedCallback();
    });
    layout->addWidget(back);
    layout->addSpacing(22);

    // These indices must equal the sectionIndex properties set in addDetailView, or selectSection
    // could not pair a button with its page.
    const struct {
        const char* key;
        int index;
    } sections[] = {{"settings.tabs.general", 0}, {"settings.tabs.shortcuts", 1}, {"settings.tabs.storage", 3}};
    for (const auto& section : sections) {
        QPushButton* button = addSectionButton(uiText(section.key), section.index, sidebar);
        sectionButtons.append(button);
        layout->addWidget(button);
        layout->addSpacing(6);
    }
    layout->addStretch(1);
    return sidebar;
}

QPushButton* SettingsPage::addSectionButton(const QString& text, int sectionIndex, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("settingsSectionButton"));
    // Checkable, so the active section shows as checked. selectSection sets the checked state of
    // every button after each click.
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedHeight(38);
    // selectSection and currentSectionIndex read this property to match buttons and pages.
    button->setProperty("sectionIndex", sectionIndex);
    connect(button, &QPushButton::clicked, this, [this, sectionIndex] { selectSection(sectionIndex); });
    return button;
}

QWidget* SettingsPage::addDetailView(QWidget* parent)
{
    auto* detail = new QWidget(parent);
    detail->setObjectName(QStringLiteral("settingsDetail"));
    auto* layout = new QVBoxLayout(detail);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stack holds the pages in the order general, shortcuts, storage. Their tags 0, 1 and 3
    // are what the rest of the page uses.
    detailStack = new QStackedWidget(detail);
    layout->addWidget(detailStack, 1);

    QWidget* general = addGeneralSectionView(detailStack);
    general->setProperty("sectionIndex", 0);
    detailStack->addWidget(general);
    QWidget* shortcuts = addShortcutSectionView(detailStack);
    shortcuts->setProperty("sectionIndex", 1);
    detailStack->addWidget(shortcuts);
    QWidget* storage = addStorageSectionView(detailStack);
    storage->setProperty("sectionIndex", 3);
    detailStack->addWidget(storage);
    return detail;
}

QScrollArea* SettingsPage::addScrollableSectionContainer(QWidget* content, QWidget* parent,
                                                         Qt::Alignment alignment) const
{
    auto* scroll = new QScrollArea(parent);
    // A resizable widget with the horizontal bar turned off makes the content follow the
    // viewport's width; only vertical scrolling happens.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* inner = new QWidget;
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(42, 28, 42, 34);
    layout->setSpacing(0);
    layout->addWidget(content, 0, alignment);
    // The trailing stretch keeps the content at the top when it is shorter than the viewport.
    layout->addStretch(1);
    scroll->setWidget(inner);
    return scroll;
}

// --- General section -----------------------------------------------------------------

QWidget* SettingsPage::addGeneralSectionView(QWidget* parent)
{
    // Builds three group cards: basic (language), image display (two switches), and viewport
    // overlay (one master switch plus six switches that depend on it).
    const auto [content, layout] = ui::settings::makeSectionContent(parent, 14);
    layout->addWidget(makeLabel(uiText("settings.general.title"), "settingsSectionHeading", content));
    layout->addWidget(makeLabel(uiText("settings.general.subtitle"), "settingsSectionSubheading", content));

    QList<SettingsSelectButton::Option> options;
    for (const auto& option : services::LanguageService::languageOptions()) {
        // Only the "auto" entry gets a translated label; every other language keeps the label
        // LanguageService gives it.
        options.append({option.first, option.first == QLatin1String("auto")
                                          ? uiText("settings.general.language.option.auto")
                                          : option.second});
    }
    auto* select = new SettingsSelectButton(generalSettings.language, options, content);
    // A choice is stored in generalSettings first, then reported, so the stored value is current
    // while the callback runs.
    select->valueSelected = [this](const QString& code) {
        generalSettings.language = code;
        if (languageChangedCallback) languageChangedCallback(code);
    };
    // Kept so that updateGeneralSettingControls can bring the selection in line with data pushed
    // in later.
    languageSelect = select;
    QWidget* basicGroup = addSettingGroupCard(
        uiText("settings.general.group.basic"),
        {{uiText("settings.general.language.title"), uiText("settings.general.language.description"), select}}, content);

    // Each switch is linked to its settings field and its callback member through member pointers;
    // createGeneralSwitch does the wiring.
    defaultInvertForPtNmSwitch = createGeneralSwitch(generalSettings.defaultInvertForPtNm,
                                                     &SettingsGeneralData::defaultInvertForPtNm,
                                                     &SettingsPage::defaultInvertForPtNmChangedCallback);
    rulerVisibleSwitch = createGeneralSwitch(generalSettings.rulerVisible, &SettingsGeneralData::rulerVisible,
                                             &SettingsPage::rulerVisibleChangedCallback);
    QWidget* imageGroup = addSettingGroupCard(
        uiText("settings.general.group.imageDisplay"),
        {{uiText("settings.general.defaultInvertForPtNm.title"), uiText("settings.general.defaultInvertForPtNm.description"),
          defaultInvertForPtNmSwitch},
         {uiText("settings.general.rulerVisible.title"), uiText("settings.general.rulerVisible.description"),
          rulerVisibleSwitch}},
        content);

    viewportOverlayVisibleSwitch = createGeneralSwitch(generalSettings.viewportOverlayVisible,
                                                       &SettingsGeneralData::viewportOverlayVisible,
                                                       &SettingsPage::viewportOverlayVisibleChangedCallback, true);
    overlayPatientInfoVisibleSwitch = createGeneralSwitch(generalSettings.overlayPatientInfoVisible,
                                                          &SettingsGeneralData::overlayPatientInfoVisible,
                                                          &SettingsPage::overlayPatientInfoVisibleChangedCallback);
    overlayStudyInfoVisibleSwitch = createGeneralSwitch(generalSettings.overlayStudyInfoVisible,
                                                        &SettingsGeneralData::overlayStudyInfoVisible,
                                                        &SettingsPage::overlayStudyInfoVisibleChangedCallback);
    overlayViewportStatusVisibleSwitch = createGeneralSwitch(
        generalSettings.overlayViewportStatusVisible, &SettingsGeneralData::overlayViewportStatusVisible,
        &SettingsPage::overlayViewportStatusVisibleChangedCallback);
    overlayOrientationMarkerVisibleSwitch = createGeneralSwitch(
        generalSettings.overlayOrientationMarkerVisible, &SettingsGeneralData::overlayOrientationMarkerVisible,
        &SettingsPage::overlayOrientationMarkerVisibleChangedCallback);
    overlayMousePositionVisibleSwitch = createGeneralSwitch(
        generalSettings.overlayMousePositionVisible, &SettingsGeneralData::overlayMousePositionVisible,
        &SettingsPage::overlayMousePositionVisibleChangedCallback);
    overlayMouseValueVisibleSwitch = createGeneralSwitch(generalSettings.overlayMouseValueVisible,
                                                         &SettingsGeneralData::overlayMouseValueVisible,
                                                         &SettingsPage::overlayMouseValueVisibleChangedCallback);

    const struct {
        const char* prefix;
        QAbstractButton* control;
    } overlayRows[] = {
        {"settings.general.viewportOverlay", viewportOverlayVisibleSwitch},
        {"settings.general.overlayPatientInfo", overlayPatientInfoVisibleSwitch},
        {"settings.general.overlayStudyInfo", overlayStudyInfoVisibleSwitch},
        {"settings.general.overlayViewportStatus", overlayViewportStatusVisibleSwitch},
        {"settings.general.overlayOrientationMarker", overlayOrientationMarkerVisibleSwitch},
        {"settings.general.overlayMousePosition", overlayMousePositionVisibleSwitch},
        {"settings.general.overlayMouseValue", overlayMouseValueVisibleSwitch},
    };
    QList<SettingsGeneralRow> rows;
    for (const auto& row : overlayRows) {
        const QString prefix = QString::fromLatin1(row.prefix);
        // Only the viewport overlay switch is the master; every other row is marked dependent on
        // it.
        const bool master = row.control == viewportOverlayVisibleSwitch;
        // The keys are built from the prefix, so "settings.general.overlayStudyInfo" reads
        // "settings.general.overlayStudyInfo.title" and
        // "settings.general.overlayStudyInfo.description".
        rows.append({services::LanguageService::instance().text(prefix + QStringLiteral(".title")),
                     services::LanguageService::instance().text(prefix + QStringLiteral(".description")),
                     row.control, master, !master});
    }
    // Stored so the dependent rows can be dimmed or restored later without searching the page.
    overlayGroup = addSettingGroupCard(uiText("settings.general.group.viewportOverlay"), rows, content);

    // Runs after all three groups exist and before they are laid out. It sets every control from
    // generalSettings and dims the dependent rows if the overlay is off.
    updateGeneralSettingControls();

    layout->addWidget(basicGroup);
    layout->addWidget(imageGroup);
    layout->addWidget(overlayGroup);
    layout->addStretch(1);
    // The finished content is centred horizontally at the top of a scroll area.
    return addScrollableSectionContainer(content, parent, Qt::AlignHCenter | Qt::AlignTop);
}

QPushButton* SettingsPage::createGeneralSwitch(bool checked, bool SettingsGeneralData::*field,
                                               SwitchChangedCallback SettingsPage::*callback, bool master)
{
    // createSwitchButton connects its own clicked handler first, so the knob has already moved
    // when the lambda below runs.
    QPushButton* button = createSwitchButton(checked, this);
    // One lambda serves every setting: it writes the button's new state into the chosen field and
    // then notifies. The callback member is read at click time, so callbacks set after the build
    // are honoured.
    connect(button, &QPushButton::clicked, this, [this, button, field, callback, master] {
        generalSettings.*field = button->isChecked();
        // Only the master switch reapplies the controls, which dims or restores the dependent rows
        // right away.
        if (master) updateGeneralSettingControls();
        if (const SwitchChangedCallback& notify = this->*callback) notify(generalSettings.*field);
    });
    return button;
}

QWidget* SettingsPage::addSettingGroupCard(const QString& title, const QList<SettingsGeneralRow>& rows,
                                           QWidget* parent)
{
    auto* group = new QWidget(parent);
    group->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(10);
    // Each card is a heading label above a table frame that holds the rows.
    groupLayout->addWidget(makeLabel(title, "settingsSectionGroupHeading", group));

    auto* table = new QFrame(group);
    table->setObjectName(QStringLiteral("settingsTable"));
    table->setFrameShape(QFrame::NoFrame);
    table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* tableLayout = new QVBoxLayout(table);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->setSpacing(0);

    QWidget* masterControl = nullptr;
    for (const SettingsGeneralRow& row : rows) {
        auto* rowWidget = new QWidget(table);
        // Each row is 58 px high, with the title and description stacked on the left and the
        // control on the right.
        rowWidget->setFixedHeight(58);
        // This object name is what applyOverlayDependentState searches for.
        if (row.isOverlayDependent) rowWidget->setObjectName(QStringLiteral("settingsOverlayDependentRow"));
        auto* rowLayout = new QHBoxLayout(rowWidget);
        rowLayout->setContentsMargins(14, 0, 14, 0);
        rowLayout->setSpacing(12);

        auto* textColumn = new QWidget(rowWidget);
        auto* textLayout = new QVBoxLayout(textColumn);
        textLayout->setContentsMargins(0, 0, 0, 0);
        textLayout->setSpacing(4);
        textLayout->addWidget(makeLabel(row.title, "settingsRowTitle", textColumn));
        textLayout->addWidget(makeLabel(row.description, "settingsSettingDescription", textColumn));
        rowLayout->addWidget(textColumn, 1, Qt::AlignVCenter);
        // A row without a control shows its text only.
        if (row.control) rowLayout->addWidget(row.control, 0, Qt::AlignRight | Qt::AlignVCenter);
        tableLayout->addWidget(rowWidget);
        // If several rows were marked master, the last one would win.
        if (row.isOverlayMaster) masterControl = row.control;
    }
    groupLayout->addWidget(table);

    // qobject_cast yields null for a missing master, so a group without one skips the dimming
    // step.
    if (auto* master = qobject_cast<QAbstractButton*>(masterControl)) {
        // Dims the dependent rows at build time to match the master's current state.
        applyOverlayDependentState(table, master->isChecked());
    }
    return group;
}

QPushButton* SettingsPage::createSwitchButton(bool checked, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    // A 34×18 track with a 14×14 knob child. The knob ignores the mouse so a click on it reaches
    // the button.
    button->setFixedSize(34, 18);
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    auto* knob = new QWidget(button);
    // updateGeneralSettingControls finds the knob later by this name.
    knob->setObjectName(QStringLiteral("settingsSwitchKnob"));
    knob->setFixedSize(14, 14);
    knob->setAttribute(Qt::WA_TransparentForMouseEvents);
    applySwitchState(button, knob, checked);
    // The button is the connection's context object, so the handler goes away with it. A click has
    // already toggled the checked state, and the handler moves the knob to match.
    connect(button, &QPushButton::clicked, button,
            [button, knob] { applySwitchState(button, knob, button->isChecked()); });
    return button;
}

void SettingsPage::applySwitchState(QAbstractButton* button, QWidget* knob, bool checked)
{
    // A missing button or knob is ignored.
    if (!button || !knob) return;
    button->setChecked(checked);
    // The style sheet picks the look by object name, so renaming the button switches between the
    // on and off styles.
    button->setObjectName(checked ? QStringLiteral("settingsSwitchPreviewChecked")
                                  : QStringLiteral("settingsSwitchPreview"));
    // The knob sits 2 px from either end: on gives 34 − 14 − 2 = 18, off gives 2.
    knob->move(checked ? QPoint(18, 2) : QPoint(2, 2));
    // Style sheet rules are not applied again on their own when a name or property changes;
    // unpolish and polish force it.
    button->style()->unpolish(button);
    button->style()->polish(button);
}

void SettingsPage::applyOverlayDependentState(QWidget* container, bool masterOn)
{
    if (!container) return;
    // findChildren searches recursively, so this works whether container is the group or its
    // table.
    const auto rows = container->findChildren<QWidget*>(QStringLiteral("settingsOverlayDependentRow"));
    for (QWidget* row : rows) {
        // The row and every one of its descendants get the flag, so style rules keyed on it can
        // match labels and switches alike.
        setOverlayDependentDisabled(row, !masterOn);
        for (QWidget* child : row->findChildren<QWidget*>()) setOverlayDependentDisabled(child, !masterOn);
    }
}

void SettingsPage::setOverlayDependentDisabled(QWidget* widget, bool disabled)
{
    // A dynamic property drives the dimmed style instead of setEnabled. The widget stays enabled,
    // and its look comes from the style sheet.
    widget->setProperty("overlayDependentDisabled", disabled);
    if (qobject_cast<QPushButton*>(widget)) {
        // Push buttons in a dimmed row let mouse events pass through and show the arrow cursor, so
        // clicks on them are ignored until the master is on again.
        widget->setAttribute(Qt::WA_TransparentForMouseEvents, disabled);
        widget->setCursor(disabled ? Qt::ArrowCursor : Qt::PointingHandCursor);
    }
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

void SettingsPage::updateGeneralSettings(const SettingsGeneralData& data)
{
    // Stores new settings and updates the controls without calling any change callback: setChecked
    // does not emit clicked.
    generalSettings = data;
    updateGeneralSettingControls();
}

void SettingsPage::updateGeneralSettingControls() const
{
    // languageSelect is only ever assigned a SettingsSelectButton here, which is why the static
    // cast is used. The label is repainted only when the code actually changes.
    if (auto* select = static_cast<SettingsSelectButton*>(languageSelect)) {
        if (select->currentValue != generalSettings.language) {
            select->currentValue = generalSettings.language;
            select->update();
        }
    }
    const struct {
        QAbstractButton* button;
        bool checked;
    } switches[] = {
        {defaultInvertForPtNmSwitch, generalSettings.defaultInvertForPtNm},
        {rulerVisibleSwitch, generalSettings.rulerVisible},
        {viewportOverlayVisibleSwitch, generalSettings.viewportOverlayVisible},
        {overlayPatientInfoVisibleSwitch, generalSettings.overlayPatientInfoVisible},
        {overlayStudyInfoVisibleSwitch, generalSettings.overlayStudyInfoVisible},
        {overlayViewportStatusVisibleSwitch, generalSettings.overlayViewportStatusVisible},
        {overlayOrientationMarkerVisibleSwitch, generalSettings.overlayOrientationMarkerVisible},
        {overlayMousePositionVisibleSwitch, generalSettings.overlayMousePositionVisible},
        {overlayMouseValueVisibleSwitch, generalSettings.overlayMouseValueVisible},
    };
    // Switches not yet built (null) are skipped. The knob is found by its object name for each
    // switch.
    for (const auto& entry : switches) {
        if (!entry.button) continue;
        applySwitchState(entry.button, entry.button->findChild<QWidget*>(QStringLiteral("settingsSwitchKnob")),
                         entry.checked);
    }
    // The dependent rows follow the stored master value, not the master button, so a push from
    // outside dims them too.
    applyOverlayDependentState(overlayGroup, generalSettings.viewportOverlayVisible);
}

// --- Callback setters ----------------------------------------------------------------

void SettingsPage::updateBackClickedCallback(BackClickedCallback callback)
{
    // Each setter replaces the stored callback. The controls read these members when clicked, so a
    // setter may be called before or after the views are built.
    backClickedCallback = std::move(callback);
}

void SettingsPage::updateStorageClearClickedCallback(StorageClearClickedCallback callback)
{
    storageClearClickedCallback = std::move(callback);
}

void SettingsPage::updateShortcutChangeClickedCallback(ShortcutChangeClickedCallback callback)
{
    shortcutChangeClickedCallback = std::move(callback);
}

void SettingsPage::updateShortcutKeyPressedCallback(ShortcutKeyPressedCallback callback)
{
    shortcutKeyPressedCallback = std::move(callback);
}

void SettingsPage::updatePointerModifierChangedCallback(PointerModifierChangedCallback callback)
{
    pointerModifierChangedCallback = std::move(callback);
}

void SettingsPage::updatePointerActionChangedCallback(PointerActionChangedCallback callback)
{
    pointerActionChangedCallback = std::move(callback);
}

void SettingsPage::updateRestoreDefaultShortcutsClickedCallback(RestoreDefaultShortcutsClickedCallback callback)
{
    restoreDefaultShortcutsClickedCallback = std::move(callback);
}

void SettingsPage::updateViewportOverlayVisibleChangedCallback(SwitchChangedCallback callback)
{
    // The same callback runs after a click on the master switch, once the dependent rows have been
    // dimmed or restored.
    viewportOverlayVisibleChangedCallback = std::move(callback);
}

void SettingsPage::updateLanguageChangedCallback(LanguageChangedCallback callback)
{
    // Called with the chosen code after it has been stored in generalSettings.
    languageChangedCallback = std::move(callback);
}

void SettingsPage::updateDefaultInvertForPtNmChangedCallback(SwitchChangedCallback callback)
{
    defaultInvertForPtNmChangedCallback = std::move(callback);
}

void SettingsPage::updateRulerVisibleChangedCallback(SwitchChangedCallback callback)
{
    rulerVisibleChangedCallback = std::move(callback);
}

void SettingsPage::updateOverlayPatientInfoVisibleChangedCallback(SwitchChangedCallback callback)
{
    overlayPatientInfoVisibleChangedCallback = std::move(callback);
}

void SettingsPage::updateOverlayStudyInfoVisibleChangedCallback(SwitchChangedCallback callback)
{
    overlayStudyInfoVisibleChangedCallback = std::move(callback);
}

void SettingsPage::updateOverlayViewportStatusVisibleChangedCallback(SwitchChangedCallback callback)
{
    overlayViewportStatusVisibleChangedCallback = std::move(callback);
}

void SettingsPage::updateOverlayOrientationMarkerVisibleChangedCallback(SwitchChangedCallback callback)
{
    overlayOrientationMarkerVisibleChangedCallback = std::move(callback);
}

void SettingsPage::updateOverlayMousePositionVisibleChangedCallback(SwitchChangedCallback callback)
{
    overlayMousePositionVisibleChangedCallback = std::move(callback);
}

void SettingsPage::updateOverlayMouseValueVisibleChangedCallback(SwitchChangedCallback callback)
{
    overlayMouseValueVisibleChangedCallback = std::move(callback);
}

#include "SettingsPage.moc"
