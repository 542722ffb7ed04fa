// Port discovery at start-up and the Port menu.

#include <QAction>
#include <QString>
#include <QStringList>
#include <cerrno>

#include "app/TForm1.h"
#include "link/Exchange.h"
#include "link/PortClosing.h"
#include "platform/Modal.h"
#include "serial/PortDiagnosis.h"
#include "serial/PortMap.h"
#include "platform/Wait.h"

namespace {

std::string PortName(int n) { return ComPortName(n); }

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

    std::vector<std::string> available;
    for (int n = 1; n <= 16; ++n) {
        if (PortAvailable(CommPort->PortMap(), PortName(n))) {
            available.push_back(PortName(n));
            ComItems[std::size_t(n - 1)]->setVisible(true);
        }
    }
    return available;
}

bool TForm1::ProbePort(const std::string& name)
{
    SelectedPort = name;
    if (!OpenSelectedPort(*this))
        return false;
    try {
        Sleep(100);
        return CheckConnection(*this);
    } catch (const std::exception&) {
        // A port that misbehaves is skipped like one without the unit; left
        // open, it would stop every later port from being opened.
        ClosePortQuietly(*this);
        return false;
    }
}

void TForm1::PortDiscovery()
{
    const std::vector<std::string> available = OfferPorts();
    if (available.empty()) {
        Modal().ShowMessage(this, QStringLiteral("Your PC seems to have no available/free serial COM-Port!"));
        return;
    }

    CommPort->SetBaudRate(9600);
    CommPort->SetParity(TDcb::EVENPARITY);
    CommPort->SetByteSize(8);
    CommPort->SetStopBits(TDcb::ONESTOPBIT);

    bool found = false;
    // Ports this user may not open: the one failure an operator cannot see
    // from the outside, told once below if the unit is found nowhere.
    QStringList denied;
    for (const std::string& name : available) {
        if (ProbePort(name)) {
            SetStatusPanelText(0, QString::fromStdString(SelectedPort));
            found = true;
            break;
        }
        // A successful open clears the problem: this one is the open's own.
        if (PortProblemError == EACCES || PortProblemError == EPERM)
            denied << PortProblem;
    }
    ClosePortQuietly(*this);

    if (!found)
        SelectedPort = available.front();
    for (int n = 1; n <= 16; ++n) {
        if (SelectedPort == PortName(n)) {
            UnmarkAll(*this);
            ComItems[std::size_t(n - 1)]->setChecked(true);
        }
    }
    UpdatePortToolTips();

    if (!found && !denied.isEmpty())
        Modal().ShowMessage(this, QStringLiteral("Cannot open COM-Port!"), denied.join(QStringLiteral("\n\n")));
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
