#pragma once
// A label that shows a value beside a fixed accessible name: a screen reader
// reads both, "Current angle" and "123.4 °".

#include <QLabel>

class TValueLabel : public QLabel {
    Q_OBJECT
public:
    explicit TValueLabel(const QString& text, QWidget* parent = nullptr);

    // Shows the text and tells assistive technology the value changed.
    void SetText(const QString& text);
};
