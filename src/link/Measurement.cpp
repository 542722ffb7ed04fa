// The live angle: one "angle" exchange per tick while "Update Measurement" is
// ticked, the port open only for the exchange.

#include <QCheckBox>
#include <QLabel>
#include <QTimer>

#include "app/TForm1.h"
#include "common/Numbers.h"
#include "link/Exchange.h"
#include "link/PortClosing.h"
#include "link/TForm6.h"
#include "link/Upload.h"
#include "platform/ValueLabel.h"
#include "platform/Wait.h"

namespace {

enum class TTick { NotOpened, NoAnswer, Measured };

// One tick on an open line.
TTick MeasureOnce(TForm6& window, TForm1& form)
{
    try {
        form.CommPort->OpenPort();
    } catch (const ECommError& e) {
        NotePortProblem(form, e);
        return TTick::NotOpened;
    }
    TPortClosing closing(form);

    char buffer[ShortReplySize] = "angle\r\n";
    if (FailUpload(form, ExchangeCommand(form, buffer)))
        return TTick::NoAnswer;
    // The unit answers in tenths of a degree.
    const double angle = ReadNumber(buffer) * 0.1;
    window.Label1->SetText(QString::fromStdString(FormatFixed(angle, 1, 7)) + QStringLiteral(" \u00B0"));
    form.CurrentAngle = QString::fromStdString(FormatFixed(angle, 1));
    return TTick::Measured;
}

}  // namespace

void TForm6::CheckBox1Click()
{
    if (!CheckBox1->isChecked()) {
        ClosePortQuietly(*Form1);
        Timer1->stop();
        return;
    }
    bool opened = false;
    {
        TLineBusy busy;
        opened = OpenSelectedPort(*Form1);
    }
    if (opened)
        Timer1->start();
    else
        ShowCannotOpenPort(*Form1);
}

void TForm6::Timer1Timer()
{
    // The line is in the middle of another exchange: measure as soon as it is
    // free rather than a whole interval later, unless the measurement has
    // stopped by then.
    if (IsLineBusy()) {
        RunWhenLineFree(this, [this] {
            if (Timer1->isActive())
                Timer1Timer();
        });
        return;
    }
    TTick tick = TTick::NotOpened;
    {
        TLineBusy busy;
        tick = MeasureOnce(*this, *Form1);
    }
    if (tick == TTick::Measured)
        emit Measured();
    if (tick == TTick::NotOpened) {
        // The device went away while measuring: stop, and say so once, after
        // the timer is off so that no further tick can repeat the message.
        CheckBox1->setChecked(false);
        ShowCannotOpenPort(*Form1);
    }
}
