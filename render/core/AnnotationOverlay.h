/*
 * Declares the overlay widget, the plain structs it stores one of per id, and getters that expose
 * its hashes. Upserts fill the line, polyline, point and text hashes, render passes prune them,
 * and paintEvent reads all five hashes; brush cursors reuse PointItem but have their own hash and
 * calls.
 */
#pragma once

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QWidget>

class QPainter;
class QPen;

namespace render::core {

// Transparent widget over a viewport's render window on which all tool graphics are painted.
// Keeps a retained scene of items keyed by id; a render pass (begin, upserts, end) leaves
// exactly the items drawn during the pass. Brush cursors live outside render passes.
class AnnotationOverlay : public QWidget {
public:
    // A straight segment in widget coordinates; upserts store a width of at least 1 and an opacity
    // in [0, 1].
    struct LineItem {
        QPointF start;
        QPointF end;
        QColor color;
        double lineWidth = 1.0;
        double opacity = 1.0;
        bool dashed = false;
    };

    // An open or closed path through its points; upserts store it only with two or more points.
    struct PolylineItem {
        QList<QPointF> points;
        QColor color;
        double lineWidth = 1.0;
        double opacity = 1.0;
        bool closed = false;
        bool dashed = false;
    };

    // A circle outline, used both for point annotations and for brush cursors.
    struct PointItem {
        QPointF center;
        QColor color;
        double radius = 1.0;
        double lineWidth = 1.0;
        double opacity = 1.0;
    };

    // Lines of text drawn downward from anchor, with an optional filled box and border around
    // them.
    struct TextItem {
        QPointF anchor;
        QList<QString> lines;
        QColor textColor;
        QColor backgroundColor;
        int fontPointSize = 1;
        double lineSpacing = 1.0;
        double textOpacity = 1.0;
        bool drawBackground = false;
        double backgroundOpacity = 1.0;
        bool drawBorder = false;
    };

    // Item kinds of removeAnnotationItemFromOtherMaps.
    enum ItemKind : int { Line = 1, Polyline = 2, Point = 3, Text = 4 };

    explicit AnnotationOverlay(QWidget* parent = nullptr);
    ~AnnotationOverlay() override;

    void upsertLine(const QString& id, const QPointF& start, const QPointF& end, const QColor& color,
                    double lineWidth, double opacity, bool dashed);
    void upsertPolyline(const QString& id, const QList<QPointF>& points, const QColor& color,
                        double lineWidth, double opacity, bool closed, bool dashed);
    void upsertPoint(const QString& id, const QPointF& center, const QColor& color, double radius,
                     double lineWidth, double opacity);
    void upsertText(const QString& id, const QPointF& anchor, const QList<QString>& lines,
                    const QColor& textColor, const QColor& backgroundColor, int fontPointSize,
                    double lineSpacing, double textOpacity, bool drawBackground,
                    double backgroundOpacity, bool drawBorder);

    void upsertBrushCursor(const QString& id, const QPointF& center, const QColor& color, double radius,
                           double lineWidth, double opacity);
    void removeBrushCursor(const QString& id);

    // beginRenderPass clears the record of drawn ids and endRenderPass erases the unrecorded
    // annotation items; a second begin before an end discards what the first had recorded.
    void beginRenderPass();
    void endRenderPass();
    void markAnnotationItemDrawn(const QString& id);
    // kind is an ItemKind; afterwards the id can remain only in that kind's hash.
    void removeAnnotationItemFromOtherMaps(const QString& id, int kind);
    void clearAnnotationItems();
    void clearBrushCursorItems();
    void requestRender();

    // Pens get round caps and joins and a width of at least 1.
    static QPen buildPen(const QColor& color, double lineWidth, double opacity, bool dashed);
    // An invalid colour becomes opaque yellow; the alpha becomes the clamped opacity.
    static QColor colorWithOpacity(const QColor& color, double opacity);

    // These return references to the live hashes, so later upserts and prunes show through them.
    const QHash<QString, LineItem>& lineItems() const { return lineItems_; }
    const QHash<QString, PolylineItem>& polylineItems() const { return polylineItems_; }
    const QHash<QString, PointItem>& pointItems() const { return pointItems_; }
    const QHash<QString, TextItem>& textItems() const { return textItems_; }
    const QHash<QString, PointItem>& brushCursorItems() const { return brushCursorItems_; }
    bool isRenderPassActive() const { return renderPassActive_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void noteUpsert(const QString& id);
    void paintTextItem(QPainter& painter, const TextItem& item) const;

    QHash<QString, LineItem> lineItems_;
    QHash<QString, PolylineItem> polylineItems_;
    QHash<QString, PointItem> pointItems_;
    QHash<QString, TextItem> textItems_;
    QHash<QString, PointItem> brushCursorItems_;
    // Ids upserted or marked during the running pass; empty outside one.
    QSet<QString> drawnItemIds_;
    bool renderPassActive_ = false;
};

} // namespace render::core
