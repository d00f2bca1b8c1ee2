#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QMouseEvent;
class QPaintEvent;

// The painted three-tab bar on top of the right panel's card.
class StandaloneRightPanelTabs : public QWidget {
    Q_OBJECT

public:
    using TabChangedCallback = std::function<void(int index)>;

    explicit StandaloneRightPanelTabs(QWidget* parent = nullptr);
    ~StandaloneRightPanelTabs() override;

    void refreshTexts();
    void updateTabChangedCallback(TabChangedCallback callback);
    void updateSelectedTab(int index);

    // The tab's rectangle in the bar's coordinates; invalid for an index out of range.
    QRect tabRect(int index) const;
    // The first tab whose rectangle holds the point (edges included), or -1.
    int tabIndexAt(const QPoint& point) const;
    const QStringList& tabTitles() const { return titles; }
    int currentIndex() const { return selectedIndex; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList titles;
    int selectedIndex = 0;
    TabChangedCallback tabChangedCallback;
};
