/*
 * Builds the library's left panel and keeps its list in step with three inputs: the study groups
 * from the caller, the search text and the grouping mode. Each input change ends in
 * refreshSeriesGroups. It filters the groups by the text, regroups them by mode, updates the
 * header from the result and hands the groups to the list. The stacked layout then shows page 1
 * (the list) when the list reports rows, and page 0 (the empty page) otherwise. Thumbnail,
 * progress, selection and callback calls go straight to the list widget.
 */
#include "ui/leftpanel/StandaloneLeftPanel.h"

#include "services/language/LanguageService.h"
#include "ui/leftpanel/EmptyStateWidget.h"
#include "ui/leftpanel/StandaloneSeriesSearchHeader.h"
#include "ui/leftpanel/StudyListGrouping.h"
#include "ui/leftpanel/StudySeriesListWidget.h"

#include <QImage>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// The rounded "#1A1E21" card behind the header and the list.
class StandaloneLeftPanelFrame : public QWidget {
public:
    using QWidget::QWidget;
    ~StandaloneLeftPanelFrame() override = default;

protected:
    // Paints the card by hand, with the rect shrunk by one pixel so the antialiased rounded edge
    // stays inside the widget. There is no pen, so only the fill shows.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor("#1A1E21"));
        painter.drawRoundedRect(QRect(0, 0, width() - 1, height() - 1), 8, 8);
    }
};

QString emptyText()
{
    // Looked up on each call, so refreshTexts picks up a language change.
    return services::LanguageService::instance().text(QStringLiteral("left.empty.series"));
}

} // namespace

StandaloneLeftPanel::StandaloneLeftPanel(QWidget* parent, DisplaySetCallback displaySetClicked,
                                         DisplaySetCallback displaySetDeleteClicked,
                                         DisplaySetGroupCallback displaySetGroupDeleteClicked)
    : QWidget(parent)
{
    // The callbacks are moved into the list widget during setup and the panel keeps no copy. The
    // update...Callback methods later overwrite the list's copies directly.
    setupUi(std::move(displaySetClicked), std::move(displaySetDeleteClicked), std::move(displaySetGroupDeleteClicked));
    studyGroups.clear();
    // Builds the first header state and page from the empty group list.
    refreshSeriesGroups();
}

StandaloneLeftPanel::~StandaloneLeftPanel() = default;

void StandaloneLeftPanel::setupUi(DisplaySetCallback displaySetClicked, DisplaySetCallback displaySetDeleteClicked,
                                  DisplaySetGroupCallback displaySetGroupDeleteClicked)
{
    setFixedWidth(288);
    setStyleSheet(QStringLiteral("background-color: #111418;"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(8, 0, 6, 10);
    root->setSpacing(0);

    auto* frame = new StandaloneLeftPanelFrame(this);
    // paintEvent draws the background, so style-sheet and auto-fill painting are turned off. This
    // leaves the corners outside the rounded rect in the panel's own colour.
    frame->setAttribute(Qt::WA_StyledBackground, false);
    frame->setAutoFillBackground(false);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);

    searchHeader = new StandaloneSeriesSearchHeader(frame);
    searchHeader->setGroupModeChangedHandler([this](StandaloneSeriesGroupMode mode) { updateGroupMode(mode); });
    searchHeader->setSearchTextChangedHandler([this](const QString& text) { updateFilterText(text); });
    frameLayout->addWidget(searchHeader, 0);

    auto* content = new QWidget(frame);
    content->setStyleSheet(QStringLiteral("background: transparent;"));
    // Page order matters: index 0 is the empty page and index 1 the list, as refreshSeriesGroups,
    // updateContentVisible and currentPage assume.
    contentStack = new QStackedLayout(content);
    contentStack->setContentsMargins(0, 0, 0, 0);
    contentStack->setSpacing(0);

    auto* emptyPage = new QWidget(content);
    auto* emptyLayout = new QVBoxLayout(emptyPage);
    emptyLayout->setContentsMargins(0, 44, 0, 0);
    emptyLayout->setSpacing(0);
    emptyStateWidget = new EmptyStateWidget(emptyText(), emptyPage);
    emptyLayout->addWidget(emptyStateWidget, 0, Qt::AlignTop | Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    contentStack->addWidget(emptyPage);

    seriesListWidget = new StudySeriesListWidget(content, std::move(displaySetClicked), false, true,
                                                 std::move(displaySetDeleteClicked),
                                                 std::move(displaySetGroupDeleteClicked));
    contentStack->addWidget(seriesListWidget);

    frameLayout->addWidget(content, 1);
    root->addWidget(frame, 1);
}

void StandaloneLeftPanel::updateStudyDisplaySetGroups(const QList<services::models::StudyDisplaySetGroup>& groups)
{
    // The whole list is replaced, then filtered and regrouped with the current text and mode.
    studyGroups = groups;
    refreshSeriesGroups();
}

void StandaloneLeftPanel::refreshTexts()
{
    if (searchHeader) searchHeader->refreshTexts();
    // The empty text is looked up again in the current language; refreshSeriesGroups then rebuilds
    // the header title and the rows.
    if (emptyStateWidget) emptyStateWidget->update(emptyText());
    refreshSeriesGroups();
}

void StandaloneLeftPanel::refreshSeriesGroups()
{
    if (!seriesListWidget) return;
    const QList<StandaloneSeriesGroup> groups =
        ui::leftpanel::buildSeriesGroups(ui::leftpanel::filterStudyGroups(studyGroups, filterText), groupMode);
    if (searchHeader) searchHeader->update(ui::leftpanel::buildHeaderState(groups, groupMode));
    // updateSeriesGroups returns whether any row was produced, and that alone chooses the page.
    const bool hasRows = seriesListWidget->updateSeriesGroups(groups);
    contentStack->setCurrentIndex(hasRows ? 1 : 0);
}

void StandaloneLeftPanel::updateDisplaySetCachedProgress(const QString& displaySetKey, int percent) const
{
    if (seriesListWidget) seriesListWidget->updateDisplaySetCachedProgress(displaySetKey, percent);
}

void StandaloneLeftPanel::updateDisplaySetImage(const QString& displaySetKey, const QImage& image) const
{
    // Null images are dropped here, so a null image never reaches the list.
    if (seriesListWidget && !image.isNull()) seriesListWidget->updateDisplaySetImage(displaySetKey, image);
}

void StandaloneLeftPanel::updateDisplaySetClickedCallback(DisplaySetCallback callback) const
{
    // Assigned straight to the list's public member, so the next click uses it without rebuilding
    // any rows.
    if (seriesListWidget) seriesListWidget->displaySetClickedCallback = std::move(callback);
}

void StandaloneLeftPanel::updateDisplaySetDeleteClickedCallback(DisplaySetCallback callback) const
{
    if (seriesListWidget) seriesListWidget->displaySetDeleteClickedCallback = std::move(callback);
}

void StandaloneLeftPanel::updateDisplaySetGroupDeleteClickedCallback(DisplaySetGroupCallback callback) const
{
    if (seriesListWidget) seriesListWidget->displaySetGroupDeleteClickedCallback = std::move(callback);
}

void StandaloneLeftPanel::selectDisplaySetBySeriesId(const QString& seriesInstanceUid) const
{
    if (seriesListWidget) seriesListWidget->selectDisplaySetBySeriesId(seriesInstanceUid);
}

void StandaloneLeftPanel::updateContentVisible(bool visible) const
{
    // Switches the page directly. The next refreshSeriesGroups chooses the page again from the
    // rows and overrides this.
    if (contentStack) contentStack->setCurrentIndex(visible ? 1 : 0);
}

void StandaloneLeftPanel::updateGroupMode(StandaloneSeriesGroupMode mode)
{
    // Picking the current mode again does nothing and leaves the search text as it is.
    if (mode == groupMode) return;
    groupMode = mode;
    // The filter is cleared here before the header's field. The field's textChanged then calls
    // updateFilterText with an empty string, finds it equal to filterText and returns early, so
    // only the refresh below runs.
    filterText.clear();
    if (searchHeader) searchHeader->clearSearchText();
    refreshSeriesGroups();
}

void StandaloneLeftPanel::updateFilterText(const QString& text)
{
    // Surrounding spaces never cause a refresh; typing "ct " after "ct" leaves filterText at "ct".
    const QString trimmed = text.trimmed();
    if (trimmed == filterText) return;
    filterText = trimmed;
    refreshSeriesGroups();
}

StandaloneSeriesGroupMode StandaloneLeftPanel::currentGroupMode() const
{
    return groupMode;
}

QString StandaloneLeftPanel::currentFilterText() const
{
    return filterText;
}

int StandaloneLeftPanel::currentPage() const
{
    // Reports 0 when there is no stack.
    return contentStack ? contentStack->currentIndex() : 0;
}

StandaloneSeriesSearchHeader* StandaloneLeftPanel::header() const
{
    return searchHeader;
}

StudySeriesListWidget* StandaloneLeftPanel::list() const
{
    return seriesListWidget;
}

EmptyStateWidget* StandaloneLeftPanel::emptyState() const
{
    return emptyStateWidget;
}
