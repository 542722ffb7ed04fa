#pragma once
// Controls whose accessible name says what they are (a caption such as
// "Current angle") would otherwise hide what they show from screen readers
// and UI automation. These controls keep their name and expose what they
// show as their accessible value.

#include <QString>

class QWidget;

// Registers the accessible interfaces of the value-showing controls with Qt.
// Done by their constructors; calling it again does nothing.
void InstallAccessibleValues();

// Tells assistive technology that the value of the widget has changed.
void NotifyAccessibleValue(QWidget* widget, const QString& value);
