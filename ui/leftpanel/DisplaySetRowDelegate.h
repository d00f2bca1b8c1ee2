#pragma once

#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QStyledItemDelegate>

// Paints every series row of the study list as a dark rounded card (thumbnail, title, modality
// badge, detail line, cache pill, eye and two-click delete controls, hidden badge) from the row's
// data roles, answers the list's hit tests and renders the drag picture. It handles no input.
class DisplaySetRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    struct PaintData {
        bool hidden = false;
        bool selected = false;
        bool eyeHovered = false;
        bool deleteHovered = false;
        bool deleteArmed = false;
        bool rowHovered = false;
        int cachedPercent = 0;
        int imageCount = 0;
        int topInset = 0;
        int bottomInset = 0;
        QString seriesNumber;
        QString modality;
        QString description;
        QImage thumbnail;
    };

    explicit DisplaySetRowDelegate(QObject* parent = nullptr);
    ~DisplaySetRowDelegate() override;

    void updateActionButtonsVisible(bool eyeVisible, bool deleteVisible);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    PaintData buildPaintData(const QModelIndex& index, bool selected) const;
    void paintDisplaySetRow(QPainter* painter, const QRect& rowRect, const PaintData& data) const;
    bool isEyeHit(const QModelIndex& index, const QRect& rowRect, const QPoint& point) const;
    bool isDeleteHit(const QModelIndex& index, const QRect& rowRect, const QPoint& point) const;
    QPixmap buildDragPreviewPixmap(const QModelIndex& index, int width) const;

    QRect buildCardRect(const QRect& rowRect, const PaintData& data) const;
    QRect buildEyeRect(const QRect& cardRect) const;
    QRect buildDeleteRect(const QRect& cardRect) const;
    QRect buildDeleteConfirmRect(const QRect& cardRect) const;
    static int measureDescriptionLineCount(const QString& text, const QFont& font, int width);
    // The modality badge and the detail line beside it, as painted on the card in fonts made
    // from base.
    struct DetailLine {
        QString badgeText;
        QRect badge;
        QRect detail;
        QString text;
    };
    DetailLine buildDetailLine(const QRect& cardRect, const PaintData& data, const QFont& base) const;
    // The detail line ("12 images   #3") fitted to width: the series number is kept whole and
    // the image count gives way first.
    static QString buildDetailText(const QString& countText, const QString& numberText, const QFontMetrics& metrics,
                                   int width);

    // Whether the cache pill is painted: caching between 1 and 99 % and the delete control not
    // offered (the pointer is not on the row), so a stalled series can still be deleted.
    bool showsCachePill(const PaintData& data) const;

private:
    QIcon eyeOpenIcon;
    QIcon eyeClosedIcon;
    QIcon deleteIcon;
    bool eyeButtonVisible = true;
    bool deleteButtonVisible = false;
};
