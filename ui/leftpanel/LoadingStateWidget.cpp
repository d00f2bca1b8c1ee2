/*
 * Shows a glyph of three diamonds animated without end above a localised loading text.
 * loadingGlyphOffset turns the animation phase into the distance of the grey diamonds from the
 * centre. The private glyph widget repaints on each animation value, and LoadingStateWidget stacks
 * it over the label. refreshTexts rereads the text from LanguageService and can be called again
 * later.
 */
#include "ui/leftpanel/LoadingStateWidget.h"

#include "services/language/LanguageService.h"

#include <QLabel>
#include <QPainter>
#include <QPolygonF>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace ui::leftpanel {

double loadingGlyphOffset(double phase)
{
    // Folds the phase into a triangle wave: 0 and 1 give 8, 0.25 gives 10 and 0.5 the widest 12,
    // so each loop ends where it began, with no jump.
    const double p = phase <= 0.5 ? phase : 1.0 - phase;
    return 8.0 + 8.0 * p;
}

} // namespace ui::leftpanel

namespace {

// Three stacked diamonds; the two grey ones move apart and together around the cyan one.
class AnimatedLoadingGlyphWidget : public QWidget {
public:
    explicit AnimatedLoadingGlyphWidget(QWidget* parent) : QWidget(parent), glyphAnimation(new QVariantAnimation(this))
    {
        glyphAnimation->setStartValue(0.0);
        glyphAnimation->setEndValue(1.0);
        glyphAnimation->setDuration(1000);
        glyphAnimation->setEasingCurve(QEasingCurve::Linear);
        // A loop count of -1 repeats the one-second cycle without end; the animation is a child of
        // the widget and goes with it.
        glyphAnimation->setLoopCount(-1);
        QObject::connect(glyphAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            glyphPhase = value.toDouble();
            update();
        });
        glyphAnimation->start();
    }
    ~AnimatedLoadingGlyphWidget() override = default;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QWidget::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Origin at the widget's centre, raised 4 px; y grows downward, so the diamond at +d is
        // below the cyan one and the one at -d above it.
        painter.translate(width() / 2.0, height() / 2.0 - 4);
        const double d = ui::leftpanel::loadingGlyphOffset(glyphPhase);
        drawDiamond(painter, d, 20, 8, QColor("#8E97AB"));
        // Paint order sets the overlap: the cyan diamond covers the lower grey one and is covered
        // by the upper one.
        drawDiamond(painter, 0, 25, 10, QColor("#5ACCE6"));
        drawDiamond(painter, -d, 25, 10, QColor("#8E97AB"));
    }

private:
    static void drawDiamond(QPainter& painter, double y, double w, double h, const QColor& color)
    {
        painter.setBrush(color);
        // w and h are half-sizes: the points are top, right, bottom and left around (0, y).
        const QPolygonF diamond{QPointF(0, y - h), QPointF(w, y), QPointF(0, y + h), QPointF(-w, y)};
        painter.drawPolygon(diamond, Qt::OddEvenFill);
    }

    double glyphPhase = 0.0;
    QVariantAnimation* glyphAnimation = nullptr;
};

} // namespace

LoadingStateWidget::LoadingStateWidget(QWidget* parent) : QWidget(parent)
{
    setupUi();
}

LoadingStateWidget::~LoadingStateWidget() = default;

void LoadingStateWidget::setupUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto* glyph = new AnimatedLoadingGlyphWidget(this);
    // Lets the panel behind show through around the diamonds.
    glyph->setAttribute(Qt::WA_TranslucentBackground);
    glyph->setFixedSize(92, 72);
    layout->addWidget(glyph, 0, Qt::AlignHCenter);

    loadingTextLabel = new QLabel(this);
    loadingTextLabel->setAlignment(Qt::AlignCenter);
    loadingTextLabel->setStyleSheet(
        QStringLiteral("color: #7C8397; font-size: 11px; font-weight: 400; background: transparent;"));
    layout->addWidget(loadingTextLabel, 0, Qt::AlignHCenter);
    // Called once the label exists, to set the first text.
    refreshTexts();
}

void LoadingStateWidget::refreshTexts()
{
    if (loadingTextLabel) {
        loadingTextLabel->setText(services::LanguageService::instance().text(QStringLiteral("common.loading")));
    }
}

QString LoadingStateWidget::text() const
{
    return loadingTextLabel ? loadingTextLabel->text() : QString();
}
