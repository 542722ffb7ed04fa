#pragma once
// The Measurement window: the unit's current angle in large digits, asked for
// every 100 ms while "Update Measurement" is ticked.

#include "platform/ChildForm.h"
#include "platform/ValueLabel.h"

class QCheckBox;
class QMdiArea;
class QTimer;

class TForm6 : public TChildForm {
    Q_OBJECT
public:
    explicit TForm6(QMdiArea* area);

    TValueLabel* Label1;
    QCheckBox* CheckBox1;
    QTimer* Timer1;

    void CheckBox1Click();
    void Timer1Timer();

signals:
    // A tick has shown a new angle (Label1 and the main window's current
    // angle text hold it) and closed the port again.
    void Measured();
};

extern TForm6* Form6;
