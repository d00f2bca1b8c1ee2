#pragma once

#include <QWidget>

class QLabel;

// A 234 x 63 holder of the product name label at the left of a bar; the label starts hidden.
class TopNavLogoView : public QWidget {
    Q_OBJECT

public:
    explicit TopNavLogoView(QWidget* parent = nullptr);
    ~TopNavLogoView() override;

    QLabel* titleLabel() const;

private:
    QLabel* label = nullptr;
};
