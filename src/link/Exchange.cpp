/*
 * Wraps each call on form.Link in a TLineBusy scope, which marks the line busy while the call
 * runs, and turns the link's result into a bool, true on success. A set TLinkResult means failure
 * and carries a TUnitError. A failed open stores its reason on the form, both as the current
 * problem and in PortProblems under the port's name. FailUpload is the shared failure path: it
 * writes the upload error into the Upload dialog when that dialog exists and closes the port.
 */
#include "link/Exchange.h"

#include <QLabel>

#include "app/TForm1.h"
#include "link/PortClosing.h"
#include "link/TForm4.h"
#include "platform/Modal.h"
#include "platform/Wait.h"
#include "unit/SystemTexts.h"

void NotePortProblem(TForm1& form, const TUnitError& error)
{
    form.PortProblem = QString::fromStdString(error.Reason);
    form.PortProblemError = error.SystemError;
    // Keyed by the port's name, so each port keeps its own last reason until an open that works
    // erases it.
    form.PortProblems[form.CommPort->PortName()] = form.PortProblem;
}

void ClearPortProblem(TForm1& form)
{
    form.PortProblem.clear();
    form.PortProblemError = 0;
    form.PortProblems.erase(form.CommPort->PortName());
}

void ShowCannotOpenPort(TForm1& form)
{
    Modal().ShowMessage(&form, QString::fromUtf8(SystemText::CannotOpenPort), form.PortProblem);
}

bool OpenSelectedPort(TForm1& form)
{
    TLineBusy busy;
    // The result is tested as a bool and dereferenced to its TUnitError, so it is set only when
    // the open failed.
    const TLinkResult failed = form.Link->Open(form.SelectedPort, form.Dcb);
    if (failed)
        NotePortProblem(form, *failed);
    else
        ClearPortProblem(form);
    return !failed;
}

bool ExchangeCommand(TForm1& form, char* ReplyBuffer)
{
    TLineBusy busy;
    return !form.Link->Exchange(ReplyBuffer);
}

bool ExchangeListCommand(TForm1& form, char* ReplyBuffer)
{
    TLineBusy busy;
    return !form.Link->ExchangeList(ReplyBuffer);
}

bool CheckConnection(TForm1& form)
{
    TLinkResult failed;
    {
        // The busy scope closes before FailUpload runs, so the port is closed and the dialog
        // updated with the line no longer marked busy.
        TLineBusy busy;
        failed = form.Link->CheckConnection();
    }
    // The exchange itself failed: the Upload dialog says so, as after any
    // failed exchange.
    if (failed && failed->Kind == TUnitErrorKind::UploadError)
        FailUpload(form, false);
    return !failed;
}

bool FailUpload(TForm1& form, bool result)
{
    // A true result means success, and false is returned so the caller goes on; CheckConnection
    // passes false and so always takes the failure path.
    if (result)
        return false;
    // During the discovery at start-up the Upload dialog does not exist yet.
    if (Form4)
        Form4->Label2->setText(QString::fromUtf8(SystemText::UploadError));
    ClosePortQuietly(form);
    return true;
}
