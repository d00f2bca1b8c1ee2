/*
 * Builds the header above the study list: a title naming the current grouping mode, a button that
 * opens the mode menu, and a search field. Text edits go straight to the search-text handler, and
 * a chosen mode updates the title and goes to the mode handler. Dropping the search focus uses two
 * event filters. One on the field watches its focus, and while it has focus the header also
 * filters every application event, so a mouse press outside the search box clears the focus. The
 * owner supplies both handlers and pushes the title back through update.
 */
#include "ui/leftpanel/StandaloneSeriesSearchHeader.h"

#include "common/utils/ResourcePath.h"
#include "services/language/LanguageService.h"
#include "ui/common/UiText.h"
#include "ui/leftpanel/StudyListGrouping.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using ui::uiText;

// Applied to a new menu on each showGroupModeMenu call.
const char* const kMenuStyleSheet =
    "QMenu {  background-color: #22272B;  border: 1px solid rgba(122, 135, 148, 0.22);  border-radius: 6px;  "
    "padding: 4px;  color: #D7DCE2;}"
    "QMenu::item {  min-width: 104px;  padding: 6px 22px 6px 10px;  border-radius: 4px;  font-size: 12px;}"
    "QMenu::item:selected { background-color: rgba(122, 135, 148, 0.18); }"
    "QMenu::indicator { width: 12px; height: 12px; }";

} // namespace

StandaloneSeriesSearchHeader::StandaloneSeriesSearchHeader(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("standaloneSeriesSearchHeader"));
    setAttribute(Qt::WA_StyledBackground, false);
    setFixedHeight(68);
    // The object-name selector limits the transparent style to this widget, so the rule does not
    // spread to its children.
    setStyleSheet(QStringLiteral("#standaloneSeriesSearchHeader {  background: transparent;  border: none;}"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 7, 8, 5);
    layout->setSpacing(5);

    auto* topRow = new QWidget(this);
    topRow->setObjectName(QStringLiteral("standaloneSeriesSearchHeaderTopRow"));
    topRow->setAttribute(Qt::WA_StyledBackground, false);
    topRow->setFixedHeight(24);
    topRow->setStyleSheet(
        QStringLiteral("#standaloneSeriesSearchHeaderTopRow {  background: transparent;  border: none;}"));
    auto* topLayout = new QHBoxLayout(topRow);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(6);

    // Starts with the default Study mode's name; update and the menu replace it later.
    titleLabel = new QLabel(groupModeText(groupMode), topRow);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setMinimumHeight(20);
    titleLabel->setStyleSheet(
        QStringLiteral("color: #D7DCE2; font-size: 13px; font-weight: 600; background: transparent;"));

    groupModeButton = new QPushButton(topRow);
    groupModeButton->setFixedSize(20, 20);
    groupModeButton->setCursor(Qt::PointingHandCursor);
    groupModeButton->setFocusPolicy(Qt::NoFocus);
    groupModeButton->setIcon(loadIcon(QStringLiteral("icon_folder_tree.svg")));
    groupModeButton->setIconSize(QSize(14, 14));
    groupModeButton->setToolTip(uiText("left.group.tooltip"));
    groupModeButton->setStyleSheet(QStringLiteral(
        "QPushButton {  background-color: transparent;  border: none;  border-radius: 4px;  padding: 0;}"
        "QPushButton:hover { background-color: rgba(122, 135, 148, 0.14); }"
        "QPushButton:pressed { background-color: rgba(122, 135, 148, 0.20); }"));

    topLayout->addWidget(titleLabel, 0, Qt::AlignLeft | Qt::AlignVCenter);
    topLayout->addStretch(1);
    topLayout->addWidget(groupModeButton, 0, Qt::AlignRight | Qt::AlignVCenter);
    QObject::connect(groupModeButton, &QPushButton::clicked, this, [this] { showGroupModeMenu(); });

    searchBox = new QWidget(this);
    searchBox->setObjectName(QStringLiteral("standaloneSeriesSearchBox"));
    searchBox->setAttribute(Qt::WA_StyledBackground, true);
    searchBox->setFixedHeight(28);
    searchBox->setStyleSheet(QStringLiteral("#standaloneSeriesSearchBox {  background-color: #0E1114;  "
                                            "border: 1px solid rgba(122, 135, 148, 0.20);  border-radius: 4px;}"));
    auto* searchLayout = new QHBoxLayout(searchBox);
    searchLayout->setContentsMargins(7, 0, 8, 0);
    searchLayout->setSpacing(4);

    auto* magnifier = new QLabel(searchBox);
    magnifier->setFixedSize(13, 13);
    magnifier->setStyleSheet(QStringLiteral("background: transparent;"));
    const QIcon searchIcon = loadIcon(QStringLiteral("icon_search.svg"));
    // A missing icon leaves the magnifier label blank.
    if (!searchIcon.isNull()) magnifier->setPixmap(searchIcon.pixmap(QSize(13, 13), QIcon::Normal, QIcon::Off));
    searchLayout->addWidget(magnifier, 0, Qt::AlignVCenter);

    searchLineEdit = new QLineEdit(searchBox);
    searchLineEdit->setFixedHeight(24);
    searchLineEdit->setPlaceholderText(uiText("left.search.placeholder"));
    searchLineEdit->setFrame(false);
    searchLineEdit->setFocusPolicy(Qt::StrongFocus);
    searchLineEdit->setStyleSheet(
        QStringLiteral("QLineEdit {  background: transparent;  border: none;  color: #D7DCE2;  font-size: 12px;  "
                       "padding: 0;}QLineEdit::placeholder { color: #5F6B76; }"));
    searchLayout->addWidget(searchLineEdit, 1);
    // The header filters the field's own events to learn when it gains or loses focus; see
    // eventFilter.
    searchLineEdit->installEventFilter(this);
    QObject::connect(searchLineEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Every change, including the clear from clearSearchText, reaches the handler untrimmed;
        // the left panel does the trimming.
        if (searchTextChangedHandler) searchTextChangedHandler(text);
    });
    QObject::connect(searchLineEdit, &QLineEdit::returnPressed, this, [this] {
        // Return only drops the focus. The text was already reported on each change and stays in
        // the field.
        if (searchLineEdit->hasFocus()) clearSearchFocus();
    });

    layout->addWidget(topRow, 0);
    layout->addWidget(searchBox, 0);
}

StandaloneSeriesSearchHeader::~StandaloneSeriesSearchHeader()
{
    // Takes the header out of the application's filter list if the field still had focus when the
    // header is destroyed.
    removeSearchDismissEventFilter();
}

void StandaloneSeriesSearchHeader::update(const StandaloneSeriesSearchHeaderState& state)
{
    groupMode = state.groupMode;
    // An empty label in the state falls back to the mode's localised name.
    if (titleLabel) titleLabel->setText(state.groupLabel.isEmpty() ? groupModeText(groupMode) : state.groupLabel);
}

void StandaloneSeriesSearchHeader::refreshTexts()
{
    // Rebuilt from the mode alone, so a custom label set through update is replaced until the next
    // update.
    if (titleLabel) titleLabel->setText(groupModeText(groupMode));
    if (groupModeButton) groupModeButton->setToolTip(uiText("left.group.tooltip"));
    if (searchLineEdit) searchLineEdit->setPlaceholderText(uiText("left.search.placeholder"));
}

void StandaloneSeriesSearchHeader::setGroupModeChangedHandler(std::function<void(StandaloneSeriesGroupMode)> handler)
{
    groupModeChangedHandler = std::move(handler);
}

void StandaloneSeriesSearchHeader::setSearchTextChangedHandler(std::function<void(const QString&)> handler)
{
    searchTextChangedHandler = std::move(handler);
}

void StandaloneSeriesSearchHeader::clearSearchText() const
{
    // Clearing fires textChanged, which passes an empty text on to the search handler.
    if (searchLineEdit && !searchLineEdit->text().isEmpty()) searchLineEdit->clear();
}

void StandaloneSeriesSearchHeader::showGroupModeMenu()
{
    if (!groupModeButton) return;
    // A local menu run modally by exec; it is destroyed when this method returns.
    QMenu menu(groupModeButton);
    menu.setStyleSheet(QString::fromLatin1(kMenuStyleSheet));
    for (StandaloneSeriesGroupMode mode : {StandaloneSeriesGroupMode::Study, StandaloneSeriesGroupMode::Patient,
                                           StandaloneSeriesGroupMode::Modality, StandaloneSeriesGroupMode::Time}) {
        QAction* action = menu.addAction(groupModeText(mode));
        action->setCheckable(true);
        action->setChecked(mode == groupMode);
        // The mode's integer value is stored on the action, so the chosen action maps back to a
        // mode.
        action->setData(int(mode));
    }
    // Opens just below the button's left edge: its bottom row (height - 1) plus 5 px. For the 20
    // px button that is 24 px down.
    QAction* chosen = menu.exec(groupModeButton->mapToGlobal(QPoint(0, groupModeButton->height() - 1 + 5)));
    // exec returns null when the menu closes without a choice.
    if (!chosen) return;
    const auto mode = StandaloneSeriesGroupMode(chosen->data().toInt());
    // Choosing the checked mode again changes nothing and calls no handler.
    if (mode == groupMode) return;
    groupMode = mode;
    if (titleLabel) titleLabel->setText(groupModeText(mode));
    if (groupModeChangedHandler) groupModeChangedHandler(mode);
}

void StandaloneSeriesSearchHeader::installSearchDismissEventFilter()
{
    // The flag makes repeated focus-ins install the filter only once. Without an application
    // object nothing is installed and the flag stays false.
    if (dismissFilterInstalled || !qApp) return;
    qApp->installEventFilter(this);
    dismissFilterInstalled = true;
}

void StandaloneSeriesSearchHeader::removeSearchDismissEventFilter()
{
    if (!dismissFilterInstalled) return;
    // The flag is cleared even when there is no application object left.
    if (qApp) qApp->removeEventFilter(this);
    dismissFilterInstalled = false;
}

bool StandaloneSeriesSearchHeader::isSearchAreaWidget(const QWidget* widget) const
{
    // Walks from the widget up through its parents, so the search box, the field and any child of
    // them count. A null widget gives false.
    for (const QWidget* current = widget; current; current = current->parentWidget()) {
        if (current == searchBox || current == searchLineEdit) return true;
    }
    return false;
}

void StandaloneSeriesSearchHeader::clearSearchFocus() const
{
    if (searchLineEdit) searchLineEdit->clearFocus();
}

QString StandaloneSeriesSearchHeader::groupModeText(StandaloneSeriesGroupMode mode)
{
    return services::LanguageService::instance().text(ui::leftpanel::groupModeTextKey(mode));
}

QIcon StandaloneSeriesSearchHeader::loadIcon(const QString& fileName)
{
    const QString path = common::utils::resolveIconPath(fileName);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

StandaloneSeriesGroupMode StandaloneSeriesSearchHeader::currentGroupMode() const
{
    return groupMode;
}

QLabel* StandaloneSeriesSearchHeader::modeTitle() const
{
    return titleLabel;
}

QPushButton* StandaloneSeriesSearchHeader::modeButton() const
{
    return groupModeButton;
}

QLineEdit* StandaloneSeriesSearchHeader::searchField() const
{
    return searchLineEdit;
}

QWidget* StandaloneSeriesSearchHeader::searchArea() const
{
    return searchBox;
}

bool StandaloneSeriesSearchHeader::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == searchLineEdit) {
        // Focus entering the field starts the application-wide watch and focus leaving stops it,
        // so clicks are inspected only while the field has focus.
        if (event->type() == QEvent::FocusIn) installSearchDismissEventFilter();
        else if (event->type() == QEvent::FocusOut) removeSearchDismissEventFilter();
        // The field's own events are never consumed.
        return QWidget::eventFilter(watched, event);
    }
    // Reached for the events of every object while the application filter is installed; only mouse
    // presses matter here.
    if (dismissFilterInstalled && searchLineEdit && searchLineEdit->hasFocus() &&
        event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // widgetAt finds the widget under the press. A press on the search box or inside it keeps
        // the focus. A press anywhere else, or over no widget, clears it.
        const QWidget* under = QApplication::widgetAt(mouse->globalPosition().toPoint());
        if (!isSearchAreaWidget(under)) clearSearchFocus();
    }
    // Every event is passed on, so the press still reaches its target after the focus is cleared.
    return QWidget::eventFilter(watched, event);
}
