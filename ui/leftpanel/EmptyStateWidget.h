#pragma once

#include <QWidget>

class QLabel;

// A picture over a grey text, centred in an area that has nothing to list.
class EmptyStateWidget : public QWidget {
    Q_OBJECT

public:
    explicit EmptyStateWidget(const QString& text, QWidget* parent = nullptr);
    ~EmptyStateWidget() override;

    using QWidget::update;
    void update(const QString& text);
    QString text() const;

private:
    void setupUi();

    QLabel* emptyTextLabel = nullptr;
};
