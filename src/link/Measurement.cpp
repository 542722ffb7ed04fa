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
#include "platform/ValueLabel.h"
#include "platform/Wait.h"

namespace {

enum class TTick { NotOpened, NoAnswer, Measured };

// One tick: the port opened again if need be, the angle asked for, the port
// closed.
TTick MeasureOnce(TForm6& window, TForm1& form)
{
    double angle = 0;
    const TLinkResult failed = form.Link->ReadAngle(angle);
    if (failed && failed->Kind == TUnitErrorKind::CannotOpenPort) {
        NotePortProblem(form, *failed);
        return TTick::NotOpened;
    }
    if (FailUpload(form, !failed))
        return TTick::NoAnswer;
    window.Label1->SetText(QString::fromStdString(FormatFixed(angle, 1, 7)) + QStringLiteral(" \u00B0"));
    form.CurrentAngle = QString::fromStdString(FormatFixed(angle, 1));
    return TTick::Measured;
}

}  // namespace

void TForm6::CheckBox1Click()
{
    if (!CheckBox1->isChecked()) {
        ClosePortQuietly(main_);
        Timer1->stop();
        return;
    }
    bool opened = false;
    {
        TLineBusy busy;
        opened = OpenSelectedPort(main_);
    }
    if (opened)
        Timer1->start();
    else
        ShowCannotOpenPort(main_);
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
        tick = MeasureOnce(*this, main_);
    }
    if (tick == TTick::Measured)
        emit Measured();
    if (tick == TTick::NotOpened) {
        // The device went away while measuring: stop, and say so once, after
        // the timer is off so that no further tick can repeat the message.
        CheckBox1->setChecked(false);
        ShowCannotOpenPort(main_);
    }
}
