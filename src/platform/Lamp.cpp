/*
 * Paints a round lamp whose brush colour is its state and tells assistive technology what it
 * shows. Every colour but clSilver counts as lit. A spoken value is built from a meaning set per
 * colour, or else from the colour's own name. SetBrushColor repaints and sends the value and
 * lit-state change notices.
 */
#include "platform/Lamp.h"

#include <QPainter>

#include "platform/AccessibleValue.h"
#include "platform/QtColor.h"

namespace {

// Named colours come first, then any system colour. Any other colour is written as hex red, green
// and blue, two digits each: 1, 2 and 250 give "#0102fa".
QString ColorName(TColor color)
{
    static const std::pair<TColor, const char*> names[] = {
        {clSilver, "silver"}, {clRed, "red"},       {clYellow, "yellow"},
        {clWhite, "white"},   {clMaroon, "maroon"}, {clNavy, "navy"},
        {clBlue, "blue"},     {clAqua, "aqua"},     {clLightYellow, "light yellow"}};
    for (const auto& [c, name] : names) {
        if (c == color)
            return QString::fromLatin1(name);
    }
    if (color.IsSystem())
        return QStringLiteral("system colour");
    return QStringLiteral("#%1%2%3")
        .arg(color.Red(), 2, 16, QLatin1Char('0'))
        .arg(color.Green(), 2, 16, QLatin1Char('0'))
        .arg(color.Blue(), 2, 16, QLatin1Char('0'));
}

}  // namespace

TShape::TShape(QWidget* parent) : QWidget(parent) { InstallAccessibleValues(); }

void TShape::SetBrushColor(TColor color)
{
    // An unchanged colour returns early, so no repaint or notice is sent for it.
    if (brush_ == color)
        return;
    // Lit is taken before the change so that the checked notice goes out only when the lamp
    // crosses between off and on.
    const bool wasLit = IsLit();
    brush_ = color;
    update();
    if (IsLit() != wasLit)
        NotifyAccessibleChecked(this);
    NotifyAccessibleValue(this, ValueText());
}

void TShape::SetColorMeaning(TColor color, const QString& meaning)
{
    // A colour that already has a meaning gets the new one, so each colour has at most one entry.
    for (auto& [c, m] : meanings_) {
        if (c == color) {
            m = meaning;
            return;
        }
    }
    meanings_.emplace_back(color, meaning);
}

QString TShape::ValueText() const
{
    if (!IsLit())
        return QStringLiteral("off");
    for (const auto& [c, m] : meanings_) {
        if (c == brush_)
            return QStringLiteral("on, ") + m;
    }
    return QStringLiteral("on, ") + ColorName(brush_);
}

void TShape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(ToQColor(brush_, this));
    // Moving the edges in by half a pixel centres the one-pixel outline on whole pixels inside the
    // widget.
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}
