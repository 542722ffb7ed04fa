/*
 * Shows a value in a label and announces each change to assistive technology, sending both the
 * text change and the new value.
 */
#include "platform/ValueLabel.h"

#include "platform/AccessibleValue.h"

TValueLabel::TValueLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { InstallAccessibleValues(); }

void TValueLabel::SetText(const QString& text)
{
    // An unchanged text returns early, so a screen reader does not hear a repeat.
    if (text == this->text())
        return;
    const QString before = this->text();
    setText(text);
    NotifyAccessibleText(this, before, text);
    NotifyAccessibleValue(this, text);
}
