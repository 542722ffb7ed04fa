// Closing a child window only hides it; the window commands bring it back
// at the recorded client size, in front, with everything it held.

#include <gtest/gtest.h>

#include <QMdiArea>

#include "app/TForm1.h"
#include "data/TForm2.h"
#include "data/TForm3.h"
#include "link/TForm6.h"
#include "support/AppFixture.h"

// Adds nothing to AppFixture; it only gathers the tests below under one name.
class ChildWindows : public AppFixture {};

TEST_F(ChildWindows, RecordedSizeIsTheClientAreaAtCreation)
{
    // The client area is the outer size less the frame.
    for (TChildForm* form :
         {static_cast<TChildForm*>(Form2), static_cast<TChildForm*>(Form3), static_cast<TChildForm*>(Form6)}) {
        const QSize outer = form->Frame()->size();
        EXPECT_EQ(form->RecordedClientWidth(), form->ClientWidth());
        EXPECT_EQ(form->RecordedClientHeight(), form->ClientHeight());
        EXPECT_LT(form->ClientWidth(), outer.width());
        EXPECT_LT(form->ClientHeight(), outer.height());
        // The frame takes under 40 pixels across: for Form2's outer width of 1036, the client
        // width must lie between 997 and 1035.
        EXPECT_GT(form->ClientWidth(), outer.width() - 40);
    }
    // Exact outer sizes are pinned, so any change to a form's layout or frame shows up here.
    EXPECT_EQ(Form2->Frame()->size(), QSize(1036, 616));
    EXPECT_EQ(Form3->Frame()->size(), QSize(778, 660));
    EXPECT_EQ(Form6->Frame()->size(), QSize(231, 180));
}

TEST_F(ChildWindows, CloseHidesAndTheWindowCommandBringsItBackWithItsData)
{
    // Each child form is paired with the TForm1 member that reopens it, called through Form1->* in
    // the loop.
    const struct {
        TChildForm* form;
        void (TForm1::*command)();
    } cases[] = {
        {Form2, &TForm1::acFensterStatusExecute},
        {Form3, &TForm1::acFensterBremswinkelExecute},
        {Form6, &TForm1::acFensterMesswertExecute},
    };
    // Contents are set once before any closing and checked after the loop, so they must survive
    // every close and reopen.
    Form2->edtLockAngle->SetText(QStringLiteral("11.4"));
    Form2->shpErrSensor->SetBrushColor(clRed);
    Form3->StopFrw->SetYValue(7, -12.3);
    Form3->ListView2->SetSubItem(3, 0, QStringLiteral("     9"));

    for (const auto& c : cases) {
        SCOPED_TRACE(c.form->objectName().toStdString());
        // Resize, then close: the size at closing is what comes back.
        c.form->SetClientSize(300, 200);
        // Passes whether close() is refused or accepted; the next line then requires the window
        // hidden either way.
        EXPECT_TRUE(c.form->Frame()->close() == false || !c.form->IsShown());
        EXPECT_FALSE(c.form->IsShown());
        // The recorded size follows the 300 by 200 resize, not the size at creation.
        EXPECT_EQ(c.form->RecordedClientWidth(), 300);
        EXPECT_EQ(c.form->RecordedClientHeight(), 200);

        (Form1->*c.command)();
        EXPECT_TRUE(c.form->IsShown());
        EXPECT_EQ(c.form->ClientWidth(), 300);
        EXPECT_EQ(c.form->ClientHeight(), 200);
        EXPECT_EQ(Form1->MdiArea->activeSubWindow(), c.form->Frame());
        // Still three sub-windows: reopening reuses the hidden frame instead of adding one.
        EXPECT_EQ(Form1->MdiArea->subWindowList().size(), 3);
    }
    EXPECT_EQ(Form2->edtLockAngle->Text(), "11.4");
    EXPECT_EQ(Form2->shpErrSensor->BrushColor(), clRed);
    EXPECT_EQ(Form3->StopFrw->YValue(7), -12.3);
    EXPECT_EQ(Form3->ListView2->SubItem(3, 0), "     9");
}

TEST_F(ChildWindows, AnOpenResizedWindowSnapsBackToTheRecordedSize)
{
    const int width = Form3->RecordedClientWidth();
    const int height = Form3->RecordedClientHeight();
    // Shrunk by 100 and 150 while still open; the command restores the recorded size without any
    // closing.
    Form3->SetClientSize(width - 100, height - 150);
    ASSERT_NE(Form3->ClientWidth(), width);
    Form1->acFensterBremswinkelExecute();
    EXPECT_EQ(Form3->ClientWidth(), width);
    EXPECT_EQ(Form3->ClientHeight(), height);
    EXPECT_EQ(Form1->MdiArea->activeSubWindow(), Form3->Frame());
}

TEST_F(ChildWindows, ToolbarButtonSevenBringsBackTheStatisticWindow)
{
    // The toolbar action is found by its object name, not by a member of TForm1.
    Form3->Frame()->close();
    ASSERT_FALSE(Form3->IsShown());
    QAction* button = Form1->findChild<QAction*>(QStringLiteral("ToolButton7"));
    ASSERT_NE(button, nullptr);
    button->trigger();
    EXPECT_TRUE(Form3->IsShown());
    EXPECT_EQ(Form3->Frame()->windowTitle(), "Statistic");
}
