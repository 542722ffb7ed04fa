#pragma once
// The Measurement window: the unit's current angle in large digits, asked for
// every 100 ms while "Update Measurement" is ticked.

#include "platform/ChildForm.h"
#include "platform/ValueLabel.h"

class QCheckBox;
class QTimer;
class TForm1;

class TForm6 : public TChildForm {
    Q_OBJECT
public:
    // Opens in the main window's area, and measures on its port.
    explicit TForm6(TForm1& main);

    TValueLabel* Label1;
    QCheckBox* CheckBox1;
    QTimer* Timer1;

    void CheckBox1Click();
    void Timer1Timer();

signals:
    // A tick has shown a new angle (Label1 and the main window's current
    // angle text hold it) and closed the port again.
    void Measured();

private:
    TForm1& main_;
};

extern TForm6* Form6;
