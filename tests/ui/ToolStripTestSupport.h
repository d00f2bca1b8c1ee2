#pragma once

// Shared pieces of the tool strip and segmentation palette tests.
#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QWidget>

#include <algorithm>

namespace toolstriptest {

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
public:
    void watch(QWidget* widget) { widget->installEventFilter(this); }
    int count(const QObject* widget) const { return counts.value(widget); }
    int total() const
    {
        int sum = 0;
        for (int n : counts) sum += n;
        return sum;
    }
    void reset() { counts.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++counts[watched];
        return false;
    }

private:
    QHash<const QObject*, int> counts;
};

// Lets queued updates paint.
inline void flushPaints()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Widgets of one kind under the root, top to bottom then left to right.
template <class T>
QList<T*> inScreenOrder(QWidget* root)
{
    QList<T*> widgets = root->findChildren<T*>();
    std::sort(widgets.begin(), widgets.end(), [root](T* a, T* b) {
        const QPoint pa = a->mapTo(root, QPoint(0, 0));
        const QPoint pb = b->mapTo(root, QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    return widgets;
}

// Half-width of the run of pixels near the colour along the row through the centre.
inline int horizontalRunRadius(const QImage& image, QPoint centre, const QColor& color, int tolerance)
{
    auto near = [&](int x) {
        const QColor c = image.pixelColor(x, centre.y());
        return std::abs(c.red() - color.red()) <= tolerance && std::abs(c.green() - color.green()) <= tolerance &&
               std::abs(c.blue() - color.blue()) <= tolerance;
    };
    int right = 0;
    while (centre.x() + right + 1 < image.width() && near(centre.x() + right + 1)) ++right;
    return right;
}

} // namespace toolstriptest
