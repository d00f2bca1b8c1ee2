#pragma once

#include "ui/leftpanel/StudyListRecords.h"

#include <QIcon>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ui::leftpanel {
class ElidedLabel;
// Tool tip text shown exactly as given: text that Qt would take for markup is escaped.
QString plainToolTip(const QString& text);
// The coloured modality line of a group row: escaped names in their badge colours.
QString modalityRichText(const QStringList& modalities);
} // namespace ui::leftpanel

// The header row of one study-list group: expand arrow, title, date, the group's modalities,
// its counts and a delete button that needs two clicks. The look comes from style sheets.
class StudyGroupItemWidget : public QWidget {
    Q_OBJECT

public:
    explicit StudyGroupItemWidget(QWidget* parent = nullptr);
    ~StudyGroupItemWidget() override;

    using QWidget::update;
    void update(const StandaloneSeriesGroup& group);
    void refreshTexts(const StandaloneSeriesGroup& group);
    void updateExpanded(bool expanded);
    void setToggleHandler(std::function<void()> handler);
    void setDeleteHandler(std::function<void()> handler);
    void triggerToggle() const;
    bool isDeleteButtonHit(const QPoint& point) const;
    void updateDeleteState(bool visible, bool armed);
    void handleDeleteButtonClicked();
    void positionDeleteButton();

    // The parts, for the list and the tests.
    QLabel* titleText() const;
    QLabel* dateText() const;
    QLabel* modalityText() const;
    QLabel* countText() const;
    QPushButton* expandControl() const;
    QPushButton* deleteControl() const;
    bool isDeleteArmed() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyNormalDeleteLook();

    ui::leftpanel::ElidedLabel* modalityLabel = nullptr;
    QLabel* countLabel = nullptr;
    QLabel* studyDateLabel = nullptr;
    ui::leftpanel::ElidedLabel* titleLabel = nullptr;
    QPushButton* expandButton = nullptr;
    QPushButton* deleteButton = nullptr;
    QIcon deleteIcon;
    QWidget* cardWidget = nullptr;
    QVBoxLayout* rootLayout = nullptr;
    QVBoxLayout* cardLayout = nullptr;
    std::function<void()> toggleHandler;
    std::function<void()> deleteHandler;
    bool deleteArmed = false;
};
