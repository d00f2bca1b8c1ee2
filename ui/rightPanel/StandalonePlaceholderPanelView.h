#pragma once

#include <QWidget>

// A page that shows one centred grey text.
class StandalonePlaceholderPanelView : public QWidget {
    Q_OBJECT

public:
    explicit StandalonePlaceholderPanelView(const QString& text, QWidget* parent = nullptr);
    ~StandalonePlaceholderPanelView() override;
};
