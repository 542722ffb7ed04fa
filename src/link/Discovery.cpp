// Port discovery at start-up and the Port menu.

#include <QAction>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cerrno>

#include "app/TForm1.h"
#include "link/Exchange.h"
#include "platform/Modal.h"
#include "serial/PortDiagnosis.h"
#include "platform/Wait.h"
#include "unit/SystemTexts.h"

namespace {

std::string PortName(int n) { return "COM" + std::to_string(n); }

void UnmarkAll(TForm1& form)
{
    for (QAction* item : form.ComItems)
        item->setChecked(false);
}

}  // namespace

std::vector<std::string> TForm1::OfferPorts()
{
    UnmarkAll(*this);
    for (QAction* item : ComItems)
        item->setVisible(false);
    const std::vector<std::string> available = AvailablePorts(CommPort->PortMap());
    for (int n = 1; n <= 16; ++n)
        if (std::find(available.begin(), available.end(), PortName(n)) != available.end())
            ComItems[std::size_t(n - 1)]->setVisible(true);
    return available;
}

namespace {

// What a try of the port leaves for the operator: why it could not be
// opened (or nothing once it opened), and "Upload Error!" in the Upload
// dialog when the check's exchange failed, as after any failed exchange.
void NoteProbe(TForm1& form, const std::string& name, const TLinkResult& result)
{
    form.SelectedPort = name;
    if (result && result->Kind == TUnitErrorKind::CannotOpenPort)
        NotePortProblem(form, *result);
    else
        ClearPortProblem(form);
    if (result && result->Kind == TUnitErrorKind::UploadError)
        FailUpload(form, false);
}

}  // namespace

bool TForm1::ProbePort(const std::string& name)
{
    TLineBusy busy;
    const TLinkResult result = Link->Probe(name, Dcb);
    NoteProbe(*this, name, result);
    return !result;
}

void TForm1::PortDiscovery()
{
    const std::vector<std::string> available = OfferPorts();
    if (available.empty()) {
        Modal().ShowMessage(this, QString::fromUtf8(SystemText::NoPort));
        return;
    }
    SetUnitLineSettings(*CommPort);

    // Ports this user may not open: the one failure an operator cannot see
    // from the outside, told once below if the unit is found nowhere.
    QStringList denied;
    bool found = false;
    {
        TLineBusy busy;
        found = !FindUnit(*Link, Dcb, available, [&](const std::string& name, const TLinkResult& result) {
                     NoteProbe(*this, name, result);
                     // A successful open clears the problem: this one is the open's own.
                     if (PortProblemError == EACCES || PortProblemError == EPERM)
                         denied << PortProblem;
                 }).empty();
    }
    if (found)
        SetStatusPanelText(0, QString::fromStdString(SelectedPort));
    else
        SelectedPort = available.front();
    for (int n = 1; n <= 16; ++n) {
        if (SelectedPort == PortName(n)) {
            UnmarkAll(*this);
            ComItems[std::size_t(n - 1)]->setChecked(true);
        }
    }
    UpdatePortToolTips();

    if (!found && !denied.isEmpty())
        Modal().ShowMessage(this, QString::fromUtf8(SystemText::CannotOpenPort), denied.join(QStringLiteral("\n\n")));
}

void TForm1::UpdatePortToolTips()
{
    for (int n = 1; n <= 16; ++n) {
        QAction* item = ComItems[std::size_t(n - 1)];
        if (!item->isVisible())
            continue;
        const std::string name = PortName(n);
        const TPortDescription description = DescribePort(CommPort->PortMap(), name);
        QString tip = QString::fromStdString(name + "\n" + description.About);
        // What shows now beats what happened at the last attempt.
        const auto recorded = PortProblems.find(name);
        if (!description.Problem.empty()) {
            tip += QStringLiteral("\n\nCannot be opened:\n") + QString::fromStdString(description.Problem);
        } else if (recorded != PortProblems.end()) {
            tip += QStringLiteral("\n\nCould not be opened when last tried:\n") + recorded->second;
        }
        item->setToolTip(tip);
    }
}

void TForm1::ComClick(int n)
{
    SelectedPort = PortName(n);
    SetStatusPanelText(0, QString::fromStdString(SelectedPort));
    UnmarkAll(*this);
    ComItems[std::size_t(n - 1)]->setChecked(true);
}
