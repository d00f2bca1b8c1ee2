#pragma once

#include <QVariant>

namespace render::tools::drawing {

// Style values are loosely typed, mostly text ("rgba(26, 212, 255, 1)", "2", "14px"). A field
// that holds no readable value falls back to the default named beside it.

// drawLine and the text-box link line.
struct DrawLineOptions {
    QVariant color{};     // yellow
    QVariant width{};     // 1; used when lineWidth holds no value
    QVariant lineWidth{}; // 1
    QVariant lineDash{};  // dashed when its text is not empty
    QVariant shadow{};    // carried, not read
    QVariant opacity{};   // 1
};

// The opaque line of a measurement in its annotation's style.
inline DrawLineOptions annotationLineOptions(const QVariant& color, const QVariant& lineWidth, const QVariant& lineDash,
                                             const QVariant& shadow)
{
    DrawLineOptions options;
    options.color = color;
    options.width = lineWidth;
    options.lineWidth = lineWidth;
    options.lineDash = lineDash;
    options.shadow = shadow;
    options.opacity = 1.0;
    return options;
}

// drawPolyline, drawCircle, drawEllipse, drawRect and both parts of an arrow.
struct DrawPolylineOptions {
    QVariant color{};     // yellow
    QVariant width{};     // 1
    QVariant lineWidth{}; // 1
    QVariant opacity{};   // 1
    bool closed = false;
    QVariant lineDash{};
};

struct DrawArrowOptions {
    QVariant color{};
    QVariant width{};
    QVariant lineWidth{};
    QVariant opacity{};
    QVariant lineDash{};
    QVariant headLength{}; // canvas pixels per head wing, 14
};

struct DrawHandleOptions {
    QVariant color{};        // green
    QVariant handleRadius{}; // 6: circle radius, or half the side of a square handle
    QVariant width{};        // 2
    QVariant lineWidth{};    // 2
    QVariant fill{};         // carried, not read
    QVariant type{};         // "rect" draws a square; anything else a circle
    QVariant opacity{};      // 1
};

struct DrawTextBoxOptions {
    QVariant fontFamily{};   // carried; text uses the application's family
    QVariant fontSize{};     // 14, an integer or text such as "14px"
    QVariant color{};        // text colour, yellow
    QVariant background{};   // black; an empty text means no background, border or padding
    QVariant margin{};       // 0, added on every side of the text
    QVariant borderRadius{}; // carried, not read
    QVariant lineHeight{};   // 1.2 font heights
    QVariant offset{};       // 25: the box lies this far right of and below the position
};

struct DrawLinkedTextBoxOptions : DrawTextBoxOptions {
    DrawLineOptions linkLine{};
};

} // namespace render::tools::drawing
