#pragma once

#include "services/models/StudyDisplaySetGroup.h"
#include "ui/leftpanel/StudyListRecords.h"

#include <QList>
#include <QWidget>

#include <functional>

class EmptyStateWidget;
class QImage;
class QStackedLayout;
class StandaloneSeriesSearchHeader;
class StudySeriesListWidget;

// The left-hand panel of the library page: filters the library by the search text, groups the
// remaining series by study, patient, modality or date, and shows the groups in the study list,
// or the empty page when nothing is left. Thumbnails, caching progress, selection and the three
// user-action callbacks pass through to the list.
class StandaloneLeftPanel : public QWidget {
    Q_OBJECT

public:
    using DisplaySetCallback = std::function<void(const services::models::DisplaySet&)>;
    using DisplaySetGroupCallback = std::function<void(const QList<services::models::DisplaySet>&)>;

    StandaloneLeftPanel(QWidget* parent, DisplaySetCallback displaySetClicked,
                        DisplaySetCallback displaySetDeleteClicked, DisplaySetGroupCallback displaySetGroupDeleteClicked);
    ~StandaloneLeftPanel() override;

    void updateStudyDisplaySetGroups(const QList<services::models::StudyDisplaySetGroup>& groups);
    void refreshTexts();
    void updateDisplaySetCachedProgress(const QString& displaySetKey, int percent) const;
    void updateDisplaySetImage(const QString& displaySetKey, const QImage& image) const;
    void updateDisplaySetClickedCallback(DisplaySetCallback callback) const;
    void updateDisplaySetDeleteClickedCallback(DisplaySetCallback callback) const;
    void updateDisplaySetGroupDeleteClickedCallback(DisplaySetGroupCallback callback) const;
    void selectDisplaySetBySeriesId(const QString& seriesInstanceUid) const;
    void updateContentVisible(bool visible) const;
    void updateGroupMode(StandaloneSeriesGroupMode mode);
    void updateFilterText(const QString& text);

    StandaloneSeriesGroupMode currentGroupMode() const;
    QString currentFilterText() const;
    // 0 the empty page, 1 the list.
    int currentPage() const;
    StandaloneSeriesSearchHeader* header() const;
    StudySeriesListWidget* list() const;
    EmptyStateWidget* emptyState() const;

private:
    void setupUi(DisplaySetCallback displaySetClicked, DisplaySetCallback displaySetDeleteClicked,
                 DisplaySetGroupCallback displaySetGroupDeleteClicked);
    void refreshSeriesGroups();

    StandaloneSeriesSearchHeader* searchHeader = nullptr;
    QStackedLayout* contentStack = nullptr;
    EmptyStateWidget* emptyStateWidget = nullptr;
    StudySeriesListWidget* seriesListWidget = nullptr;
    StandaloneSeriesGroupMode groupMode = StandaloneSeriesGroupMode::Study;
    QString filterText;
    QList<services::models::StudyDisplaySetGroup> studyGroups;
};
