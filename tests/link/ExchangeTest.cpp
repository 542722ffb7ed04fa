// The desktop's side of the exchange: what a failed connection check leaves
// in the Upload dialog and in the working copy of the line settings. The
// exchange itself is tested without windows (tests/unitlink).

#include <gtest/gtest.h>

#include <QLabel>

#include "app/TForm1.h"
#include "link/Exchange.h"
#include "link/TForm4.h"
#include "support/AppFixture.h"
#include "UnitSim.h"

namespace {

class Exchange : public AppFixture {
protected:
    Exchange() { DeferStart(); }
    void SetUp() override
    {
        AppFixture::SetUp();
        unit_.PublishAs(linksDir_, "COM1");
        Start();
        ASSERT_EQ(Form1->SelectedPort, "COM1");
        unit_.ClearRecord();
    }
    bool Open() { return OpenSelectedPort(*Form1); }

    TUnitSim unit_;
};

}  // namespace

TEST_F(Exchange, AFailedCheckSaysUploadErrorOnlyWhenTheExchangeItselfFailed)
{
    struct Case {
        const char* name;
        TUnitFaults faults;
        bool uploadError;  // the exchange itself failed, so FailUpload wrote its text
    };
    TUnitFaults garbage;
    garbage.WrongEchoAt = 2;
    TUnitFaults silent;
    silent.NoReply = true;
    TUnitFaults noEcho;
    noEcho.NoEcho = true;
    TUnitFaults flood;
    flood.LongReply = true;
    TUnitFaults cut;
    cut.CutReplyAfter = 3;
    // In this order: a failed echo leaves half a command in the unit, which
    // the flood's long reply clears before the cut reply is asked for.
    const Case cases[] = {
        {"echoes garbage", garbage, true}, {"never answers", silent, false}, {"no echo", noEcho, true},
        {"5000 bytes", flood, false},      {"cut reply", cut, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Form4->Label2->setText(QStringLiteral("Please wait..."));
        unit_.SetFaults(c.faults);
        ASSERT_TRUE(Open());
        EXPECT_FALSE(CheckConnection(*Form1));
        EXPECT_FALSE(Form1->CommPort->IsOpen());
        EXPECT_EQ(Form4->Label2->text(), c.uploadError ? "Upload Error!" : "Please wait...");
    }
}

TEST_F(Exchange, OpenSelectedPortLeavesDtrOnAndRtsOffInTheWorkingCopy)
{
    ASSERT_TRUE(Open());
    EXPECT_EQ(Form1->Dcb.fDtrControl, TDcb::DTR_CONTROL_ENABLE);
    EXPECT_EQ(Form1->Dcb.fRtsControl, TDcb::RTS_CONTROL_DISABLE);
    EXPECT_EQ(Form1->Dcb.BaudRate, 9600u);
    EXPECT_TRUE(Form1->PortProblem.isEmpty());
    Form1->CommPort->ClosePort();

    unit_.Unpublish();
    EXPECT_FALSE(Open());
    EXPECT_FALSE(Form1->PortProblem.isEmpty()) << "the reason is kept for the message";
    EXPECT_NE(Form1->PortProblemError, 0u);
}
