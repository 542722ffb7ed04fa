#include "platform/AccessibleValue.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>
#include <algorithm>
#include <functional>

#include "platform/Lamp.h"
#include "platform/ValueLabel.h"

namespace {

// A widget's interface with its value as a text; everything else as Qt's
// interface of a plain widget (name, geometry, state).
class TValueAccessible : public QAccessibleWidget {
public:
    TValueAccessible(QWidget* widget, QAccessible::Role role, std::function<QString()> value)
        : QAccessibleWidget(widget, role), value_(std::move(value))
    {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return value_();
        // The bus carries names and descriptions only: the value travels as
        // the description, so that "Current angle" is heard with its angle.
        if (t == QAccessible::Description)
            return value_().trimmed();
        QString text = QAccessibleWidget::text(t);
        // Without a name of its own the control is named by what it shows.
        if (t == QAccessible::Name && text.isEmpty())
            text = value_().trimmed();
        return text;
    }

private:
    std::function<QString()> value_;
};

// A lamp: a check box that nobody can tick, checked while it is lit, so a
// tool can ask whether "Common Fault" is on without reading colours.
class TLampAccessible final : public TValueAccessible {
public:
    explicit TLampAccessible(TShape* lamp)
        : TValueAccessible(lamp, QAccessible::CheckBox, [lamp] { return lamp->ValueText(); }), lamp_(lamp)
    {}

    QAccessible::State state() const override
    {
        QAccessible::State s = TValueAccessible::state();
        s.checkable = true;
        s.checked = lamp_->IsLit();
        s.readOnly = true;
        return s;
    }

private:
    TShape* lamp_;
};

// The value label: its shown text is also its text, so that reviewing the
// window (which reads an object's text, not its name) hears the angle. Read
// only: no caret, no selection.
class TLabelAccessible final : public TValueAccessible, public QAccessibleTextInterface {
public:
    explicit TLabelAccessible(TValueLabel* label)
        : TValueAccessible(label, QAccessible::StaticText, [label] { return label->text(); }), label_(label)
    {}

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return TValueAccessible::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override { return TValueAccessible::text(t); }

    QString text(int startOffset, int endOffset) const override
    {
        const QString shown = label_->text();
        startOffset = std::clamp(startOffset, 0, int(shown.size()));
        endOffset = std::clamp(endOffset, startOffset, int(shown.size()));
        return shown.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(label_->text().size()); }

    QRect characterRect(int offset) const override
    {
        const QString shown = label_->text();
        if (offset < 0 || offset >= shown.size())
            return QRect();
        const QRect area = TextArea();
        const QFontMetrics metrics(label_->font());
        const int left = area.left() + metrics.horizontalAdvance(shown.left(offset));
        const QRect local(left, area.top(), metrics.horizontalAdvance(shown.at(offset)), area.height());
        return QRect(label_->mapToGlobal(local.topLeft()), local.size());
    }

    int offsetAtPoint(const QPoint& point) const override
    {
        for (int i = 0; i < characterCount(); ++i) {
            if (characterRect(i).contains(point))
                return i;
        }
        return -1;
    }

    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }

private:
    // Where the label draws its text, in its own coordinates.
    QRect TextArea() const
    {
        const QFontMetrics metrics(label_->font());
        const QSize size(metrics.horizontalAdvance(label_->text()), metrics.height());
        const Qt::Alignment align = QStyle::visualAlignment(label_->layoutDirection(), label_->alignment());
        return QStyle::alignedRect(label_->layoutDirection(), align, size, label_->contentsRect());
    }

    TValueLabel* label_;
};

QAccessibleInterface* ValueFactory(const QString& key, QObject* object)
{
    if (key == QLatin1String("TShape")) {
        return new TLampAccessible(static_cast<TShape*>(object));
    }
    if (key == QLatin1String("TValueLabel")) {
        return new TLabelAccessible(static_cast<TValueLabel*>(object));
    }
    return nullptr;
}

}  // namespace

void InstallAccessibleValues()
{
    static const bool installed = [] {
        QAccessible::installFactory(ValueFactory);
        return true;
    }();
    (void)installed;
}

void NotifyAccessibleValue(QWidget* widget, const QString& value)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent valueChanged(widget, value);
    QAccessible::updateAccessibility(&valueChanged);
    // The bus forwards no value change of a label or a lamp; this one it does.
    QAccessibleEvent descriptionChanged(widget, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&descriptionChanged);
}

void NotifyAccessibleText(QWidget* widget, const QString& before, const QString& after)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleTextUpdateEvent event(widget, 0, before, after);
    QAccessible::updateAccessibility(&event);
}

void NotifyAccessibleChecked(QWidget* widget)
{
    if (!QAccessible::isActive())
        return;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}
