#pragma once
// Controls whose accessible name says what they are (a caption such as
// "Current angle") would otherwise hide what they show from screen readers
// and UI automation. These controls keep their name and expose what they
// show as their accessible value and, because the desktop's accessibility
// bus carries no value text, as their description too (the value label also
// as its text); a lamp is also a read-only check box, checked while lit.

#include <QString>

class QWidget;

// Registers the accessible interfaces of the value-showing controls with Qt.
// Done by their constructors; calling it again does nothing.
void InstallAccessibleValues();

// Tells assistive technology that what the widget shows has changed.
void NotifyAccessibleValue(QWidget* widget, const QString& value);

// Tells assistive technology that the text of a control that exposes one
// (the value label) changed from before to after.
void NotifyAccessibleText(QWidget* widget, const QString& before, const QString& after);

// Tells assistive technology that a lamp went on or off.
void NotifyAccessibleChecked(QWidget* widget);
