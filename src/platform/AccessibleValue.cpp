#include "platform/AccessibleValue.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <functional>

#include "platform/Lamp.h"
#include "platform/ValueLabel.h"

namespace {

// A widget's interface with its value as a text; everything else as Qt's
// interface of a plain widget (name, description, geometry, state).
class TValueAccessible final : public QAccessibleWidget {
public:
    TValueAccessible(QWidget* widget, QAccessible::Role role, std::function<QString()> value)
        : QAccessibleWidget(widget, role), value_(std::move(value))
    {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return value_();
        QString text = QAccessibleWidget::text(t);
        // Without a name of its own the control is named by what it shows.
        if (t == QAccessible::Name && text.isEmpty())
            text = value_();
        return text;
    }

private:
    std::function<QString()> value_;
};

QAccessibleInterface* ValueFactory(const QString& key, QObject* object)
{
    if (key == QLatin1String("TShape")) {
        auto* lamp = static_cast<TShape*>(object);
        return new TValueAccessible(lamp, QAccessible::Indicator, [lamp] { return lamp->ValueText(); });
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
    QAccessibleValueChangeEvent event(widget, value);
    QAccessible::updateAccessibility(&event);
}
