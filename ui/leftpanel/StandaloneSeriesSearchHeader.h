#pragma once

#include "ui/leftpanel/StudyListRecords.h"

#include <QIcon>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// The 68 px strip at the top of the left panel: the grouping mode's name with a button that
// opens the mode menu, and a search box. It reports a chosen mode and every change of the search
// text, and gives up the search field's focus on a press outside the search box or on Return.
class StandaloneSeriesSearchHeader : public QWidget {
    Q_OBJECT

public:
    explicit StandaloneSeriesSearchHeader(QWidget* parent = nullptr);
    ~StandaloneSeriesSearchHeader() override;

    using QWidget::update;
    void update(const StandaloneSeriesSearchHeaderState& state);
    void refreshTexts();
    void setGroupModeChangedHandler(std::function<void(StandaloneSeriesGroupMode)> handler);
    void setSearchTextChangedHandler(std::function<void(const QString&)> handler);
    void clearSearchText() const;
    void showGroupModeMenu();
    void installSearchDismissEventFilter();
    void removeSearchDismissEventFilter();
    bool isSearchAreaWidget(const QWidget* widget) const;
    void clearSearchFocus() const;
    static QString groupModeText(StandaloneSeriesGroupMode mode);
    static QIcon loadIcon(const QString& fileName);

    StandaloneSeriesGroupMode currentGroupMode() const;
    QLabel* modeTitle() const;
    QPushButton* modeButton() const;
    QLineEdit* searchField() const;
    QWidget* searchArea() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* titleLabel = nullptr;
    QPushButton* groupModeButton = nullptr;
    QLineEdit* searchLineEdit = nullptr;
    QWidget* searchBox = nullptr;
    bool dismissFilterInstalled = false;
    StandaloneSeriesGroupMode groupMode = StandaloneSeriesGroupMode::Study;
    std::function<void(StandaloneSeriesGroupMode)> groupModeChangedHandler;
    std::function<void(const QString&)> searchTextChangedHandler;
};
