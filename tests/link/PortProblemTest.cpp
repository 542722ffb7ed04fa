// What the operator is told when a port cannot be used: the reason beneath
// "Cannot open COM-Port!", the notice at start-up, and the Port menu's tool
// tips that say what each port is.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QTimer>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "app/Startup.h"
#include "app/TForm1.h"
#include "link/TForm6.h"
#include "support/AppFixture.h"
#include "support/LinkFixture.h"
#include "support/Unprivileged.h"
#include "UnitSim.h"

namespace {

void ExpectHolds(const QString& text, const std::vector<std::string>& parts)
{
    for (const std::string& part : parts)
        EXPECT_TRUE(text.contains(QString::fromStdString(part))) << "missing \"" << part << "\" in:\n"
                                                                 << text.toStdString();
}

const QString kCannotOpen = QStringLiteral("Cannot open COM-Port!");

class PortProblems : public AppFixture {
protected:
    PortProblems() { DeferStart(); }

    void ClearMessages()
    {
        script_->Messages.clear();
        script_->Details.clear();
    }
    QString ToolTip(int n) const { return Form1->ComItems[std::size_t(n - 1)]->toolTip(); }
    // The operator opens the Port menu.
    void OpenPortMenu() const { emit Form1->Port1->aboutToShow(); }
};

TEST_F(PortProblems, AnUploadOnAHeldPortSaysWhoHoldsItUntilAnOpenWorks)
{
    TUnitSim unit;
    const std::string link = unit.PublishAs(linksDir_, "COM1");
    Start();
    ASSERT_EQ(Form1->SelectedPort, "COM1");
    TCommPort other(std::make_shared<TPortMap>(Roots()));
    other.SetPortName("COM1");
    other.OpenPort();

    ClearMessages();
    Form1->acDatenUploadExecute();
    ASSERT_EQ(script_->Messages, std::vector<QString>{kCannotOpen});
    ASSERT_EQ(script_->Details.size(), 1u);
    ExpectHolds(script_->Details[0], {"COM1 is the port link " + link + ", which leads to " + unit.SlavePath(),
                                      "It is in use by ", "(PID " + std::to_string(::getpid()) + ")"});
    EXPECT_EQ(Form1->PortProblem, script_->Details[0]);
    OpenPortMenu();
    ExpectHolds(ToolTip(1), {"Could not be opened when last tried", "It is in use by "});

    // Let go: the next open works, and the reason is forgotten.
    other.ClosePort();
    Form6->CheckBox1->setChecked(true);
    EXPECT_TRUE(Form6->Timer1->isActive());
    Form6->CheckBox1->setChecked(false);
    EXPECT_EQ(script_->Messages.size(), 1u);
    EXPECT_TRUE(Form1->PortProblem.isEmpty());
    OpenPortMenu();
    EXPECT_FALSE(ToolTip(1).contains(QStringLiteral("opened")));
}

TEST_F(PortProblems, APortHeldAtStartUpIsNoReasonForANotice)
{
    TUnitSim unit;
    unit.PublishAs(linksDir_, "COM1");
    TCommPort other(std::make_shared<TPortMap>(Roots()));
    other.SetPortName("COM1");
    other.OpenPort();
    Start();
    EXPECT_EQ(Form1->SelectedPort, "COM1");
    EXPECT_TRUE(script_->Messages.empty());
    // The menu still tells why the port did not answer.
    ExpectHolds(ToolTip(1), {"Could not be opened when last tried", "in use"});
}

TEST_F(PortProblems, TheToolTipsSayWhatEachPortIs)
{
    TUnitSim unit;
    const std::string simLink = unit.PublishAs(linksDir_, "COM1");
    auto pty = std::make_unique<linktest::TPty>();
    const std::string ptyPath = pty->SlavePath();
    const std::string plainLink = ports_.Link("COM2", ptyPath);
    Start();

    EXPECT_TRUE(Form1->Port1->toolTipsVisible());
    ExpectHolds(ToolTip(1), {"COM1\n", "Simulated turning unit (quadrelix-unit-sim)", "Device: " + unit.SlavePath(),
                             "Port link: " + simLink});
    ExpectHolds(ToolTip(2), {"COM2\n", "Device: " + ptyPath, "Port link: " + plainLink});
    EXPECT_FALSE(ToolTip(2).contains(QStringLiteral("Simulated")));
    EXPECT_FALSE(ToolTip(2).contains(QStringLiteral("opened")));

    // COM2's device goes away; the menu says so the next time it opens, and
    // the captions stay.
    pty.reset();
    OpenPortMenu();
    ExpectHolds(ToolTip(2), {"points to nothing", "Cannot be opened:", "which points to " + ptyPath});
    EXPECT_EQ(Form1->ComItems[0]->text(), QStringLiteral("Com1"));
    EXPECT_EQ(Form1->ComItems[1]->text(), QStringLiteral("Com2"));
}

// Start-up as a user who may not open COM1: as nobody in a child process
// where the tests run as root, else as ourselves on a device made unusable.
TEST(StartupNotice, PortsTheUserMayNotOpenAreToldOnceWhenTheUnitIsFoundNowhere)
{
    unprivileged::TForbiddenPty denied;
    const std::string deniedPath = denied.SlavePath();
    TUnitSim silent;
    TUnitFaults faults;
    faults.NoEcho = true;
    faults.NoReply = true;
    silent.SetFaults(faults);
    TUnitSim unit;
    // The child's user must be able to open the simulated ports.
    for (const TUnitSim* sim : {&silent, &unit})
        ASSERT_EQ(::chmod(sim->SlavePath().c_str(), 0666), 0);

    const auto run = [&](const std::string& com2) {
        return [&, com2] {
            TTempRoots roots;
            roots.Link("COM1", deniedPath);
            roots.Link("COM2", com2);
            ScriptedModal& script = InstallScriptedModal();
            CreateForms(roots.Map());
            std::string told = "startup " + std::to_string(script.Messages.size()) + "\n";
            for (std::size_t i = 0; i < script.Messages.size(); ++i)
                told += script.Messages[i].toStdString() + "\n" + script.Details[i].toStdString() + "\n";
            told += "@@ selected " + Form1->SelectedPort + "\n@@ tool tip\n" +
                    Form1->ComItems[0]->toolTip().toStdString() + "\n";
            if (Form1->SelectedPort == "COM1") {
                script.Messages.clear();
                script.Details.clear();
                Form1->acDatenUploadExecute();
                told += "@@ upload " + std::to_string(script.Messages.size()) + "\n";
                for (std::size_t i = 0; i < script.Messages.size(); ++i)
                    told += script.Messages[i].toStdString() + "\n" + script.Details[i].toStdString() + "\n";
            }
            DestroyForms();
            return told;
        };
    };

    std::string why;
    const std::optional<std::string> nowhere = unprivileged::Run(run(silent.SlavePath()), why);
    if (!nowhere)
        GTEST_SKIP() << why;
    const QString told = QString::fromStdString(*nowhere);
    // One notice at start-up, the same reason with the upload's message.
    const std::vector<std::string> reason = {"COM1 is the port link ", "which leads to " + deniedPath,
                                             "You may not open it"};
    ExpectHolds(told, {"startup 1\nCannot open COM-Port!\nCOM1 is the port link ", "@@ selected COM1",
                       "@@ upload 1\nCannot open COM-Port!\nCOM1 is the port link "});
    ExpectHolds(told.section(QStringLiteral("@@"), 0, 0), reason);
    ExpectHolds(told.section(QStringLiteral("@@ upload"), 1), reason);
    ExpectHolds(told.section(QStringLiteral("@@ tool tip"), 1), {"Cannot be opened:", "You may not open it"});
    // COM2 opened fine: it is no part of the notice.
    EXPECT_FALSE(told.section(QStringLiteral("@@"), 0, 0).contains(QStringLiteral("COM2")));

    // Where the unit answers on another port, start-up says nothing.
    const std::optional<std::string> found = unprivileged::Run(run(unit.SlavePath()), why);
    ASSERT_TRUE(found) << why;
    ExpectHolds(QString::fromStdString(*found), {"startup 0\n", "@@ selected COM2"});
}

}  // namespace
