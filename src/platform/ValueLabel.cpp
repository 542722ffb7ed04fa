#include "platform/ValueLabel.h"

#include "platform/AccessibleValue.h"

TValueLabel::TValueLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { InstallAccessibleValues(); }

void TValueLabel::SetText(const QString& text)
{
    if (text == this->text())
        return;
    setText(text);
    NotifyAccessibleValue(this, text);
}
