#include "platform/AccessibleValue.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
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

QAccessibleInterface* ValueFactory(const QString& key, QObject* object)
{
    if (key == QLatin1String("TShape")) {
        return new TLampAccessible(static_cast<TShape*>(object));
    }
    if (key == QLatin1String("TValueLabel")) {
        auto* label = static_cast<TValueLabel*>(object);
        return new TValueAccessible(label, QAccessible::StaticText, [label] { return label->text(); });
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

void NotifyAccessibleChecked(QWidget* widget)
{
    if (!QAccessible::isActive())
        return;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}
