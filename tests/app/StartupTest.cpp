// The six windows as start-up leaves them: roles, initial values, menus.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QTimer>
#include <QToolBar>

#include "app/TForm1.h"
#include "data/TForm2.h"
#include "data/TForm3.h"
#include "files/TForm5.h"
#include "link/TForm4.h"
#include "link/TForm6.h"
#include "support/AppFixture.h"

class Startup : public AppFixture {};

TEST_F(Startup, SixWindowsInTheirRoles)
{
    // ASSERT rather than EXPECT, because every later line dereferences these six pointers and
    // would crash on a null one.
    ASSERT_TRUE(Form1 && Form2 && Form3 && Form4 && Form5 && Form6);
    EXPECT_EQ(Form1->windowTitle(), "Quadrelix v1.7");
    EXPECT_TRUE(Form1->isMaximized());
    // Form2, Form3 and Form6 are read through Frame(), the sub-window that holds them in the MDI
    // area, while Form4 and Form5 are top-level windows read directly and expected hidden.
    EXPECT_EQ(Form2->Frame()->windowTitle(), "State");
    EXPECT_EQ(Form3->Frame()->windowTitle(), "Statistic");
    EXPECT_EQ(Form6->Frame()->windowTitle(), "Measurement");
    EXPECT_EQ(Form4->windowTitle(), "Upload");
    EXPECT_EQ(Form5->windowTitle(), "Project Information");
    EXPECT_TRUE(Form2->IsShown());
    EXPECT_TRUE(Form3->IsShown());
    EXPECT_TRUE(Form6->IsShown());
    EXPECT_FALSE(Form4->isVisible());
    EXPECT_FALSE(Form5->isVisible());
    // The main window's angle starts as the same "-.-" text that several of Form2's fields hold in
    // the next test.
    EXPECT_EQ(Form1->CurrentAngle, "-.-");
    EXPECT_TRUE(Form4->windowFlags() & Qt::WindowStaysOnTopHint);

    // The children live in the main window's client area.
    const auto children = Form1->MdiArea->subWindowList();
    // Three sub-windows, one for each form checked through Frame() above; a fourth child in the
    // client area would fail here.
    EXPECT_EQ(children.size(), 3);
    EXPECT_EQ(Form2->Frame()->pos(), QPoint(200, 100));
    EXPECT_EQ(Form3->Frame()->pos(), QPoint(10, 10));
    // The active sub-window is Form2's frame, not Form3's or Form6's, so Form2 must be the child
    // that start-up activates.
    EXPECT_EQ(Form1->MdiArea->activeSubWindow(), Form2->Frame());
}

TEST_F(Startup, EveryTextFieldAndLampHasItsInitialValue)
{
    // Each row pairs an object name with its starting text. Looking widgets up by name means a
    // renamed or missing field fails with that name in the message.
    const struct {
        const char* name;
        const char* text;
    } fields[] = {
        {"edtFunction", "-.-"},    {"edtState", "-.-"},       {"edtLockAngle", "0"},     {"edtTmeCycle", "0"},
        {"edtCntCycles", "0"},     {"edtCntOverrunFrw", "0"}, {"edtCntOverrunBkw", "0"}, {"edtCntAborted", "0"},
        {"edtLastStopAngle", "0"}, {"edtBrakeAngleFrw", "0"}, {"edtBrakeAngleBkw", "0"}, {"edtTurnDirection", "-.-"},
        {"edtFirmwareRev", "-.-"},
    };
    for (const auto& f : fields) {
        auto* edit = Form2->findChild<TEdit*>(QString::fromLatin1(f.name));
        ASSERT_NE(edit, nullptr) << f.name;
        EXPECT_EQ(edit->Text(), QString::fromLatin1(f.text)) << f.name;
        // Every one of the 13 fields is read-only, counters included.
        EXPECT_TRUE(edit->isReadOnly()) << f.name;
    }
    // The table has 13 rows, so this count catches an extra TEdit in Form2 that the loop above
    // would never visit.
    EXPECT_EQ(Form2->findChildren<TEdit*>().size(), 13);
    // Only edtFunction's colour is pinned, at clWindow.
    EXPECT_EQ(Form2->edtFunction->Color(), clWindow);

    // Thirty-one lamps: every one must exist by name, start silver and be 25 by 17 pixels.
    const char* lamps[] = {
        "shpErrCommonFault",     "shpErrSecureState", "shpErrSensor",
        "shpErrOverrunFrw",      "shpErrOverrunBkw",  "shpErrWrongDirFrw",
        "shpErrWrongDirBkw",     "shpErrSC",          "shpErrLockAngleReserve",
        "shpErrLockAngleEnd",    "shpErrStartup",     "shpErrWrgStartAngle",
        "shpErrWrgRotMode",      "shpErrWrgRotDir",   "shpErrWrgLockAngle",
        "shpErrBothInputsOn",    "shpInFrwOn",        "shpInBkwOn",
        "shpInMovSlowly",        "shpInFrwThrough",   "shpInTurnTwoTimes",
        "shpOutFrwStart",        "shpOutBkwStart",    "shpOutCommonFault",
        "shpOutWLockAngleRes",   "shpOutInPosition",  "shpOutOverrunFrw",
        "shpOutOverrunBkw",      "shpOutPosFrw",      "shpOutPosBkw",
        "shpOutInsideLockAngle",
    };
    for (const char* name : lamps) {
        auto* lamp = Form2->findChild<TShape*>(QString::fromLatin1(name));
        ASSERT_NE(lamp, nullptr) << name;
        EXPECT_EQ(lamp->BrushColor(), clSilver) << name;
        EXPECT_EQ(lamp->size(), QSize(25, 17)) << name;
    }
    // Same reason as the edit count: 31 matches the list, so a stray TShape fails here.
    EXPECT_EQ(Form2->findChildren<TShape*>().size(), 31);
}

TEST_F(Startup, EditBoxesTakeFocusInTheirTabOrder)
{
    // The expected Tab order, which differs from the order of the fields table above: edtFunction
    // comes last here, not first.
    const TEdit* order[] = {Form2->edtLockAngle,     Form2->edtTmeCycle,      Form2->edtCntCycles,
                            Form2->edtCntOverrunFrw, Form2->edtCntOverrunBkw, Form2->edtCntAborted,
                            Form2->edtLastStopAngle, Form2->edtBrakeAngleFrw, Form2->edtBrakeAngleBkw,
                            Form2->edtFirmwareRev,   Form2->edtState,         Form2->edtTurnDirection,
                            Form2->edtFunction};
    // The next widget that takes focus by Tab after each box.
    auto nextTabStop = [](const QWidget* w) {
        // Walks the focus chain from w and skips widgets without Qt::TabFocus. If the chain comes
        // back to w, w itself is returned, so a box with no other tab stop fails the comparison
        // instead of looping.
        QWidget* next = w->nextInFocusChain();
        while (next != w && !(next->focusPolicy() & Qt::TabFocus))
            next = next->nextInFocusChain();
        return next;
    };
    // For 13 boxes this checks 12 pairs; where Tab goes after the last box, edtFunction, is not
    // checked.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        EXPECT_EQ(nextTabStop(order[i]), order[i + 1]) << order[i]->objectName().toStdString();
}

TEST_F(Startup, StatisticWindowHoldsFiftyPointsAndAllRows)
{
    ASSERT_EQ(Form3->Chart1->SeriesCount(), 4);
    // drawOrder is the index at which Chart1->Series must return this series, so the table also
    // fixes the drawing order.
    const struct {
        TPointSeries* series;
        const char* title;
        TColor seriesColor, pointColor;
        int drawOrder;
    } series[] = {
        {Form3->BrakeBkw, "Brake Angle backward", clNavy, clNavy, 0},
        {Form3->StopBkw, "Stop Angle backward", clBlue, clBlue, 1},
        {Form3->StopFrw, "Stop Angle forward", clRed, clRed, 2},
        {Form3->BrakeFrw, "Brake Angle forward", clMaroon, clMaroon, 3},
    };
    for (const auto& s : series) {
        // Compares addresses, so the chart must hold these very series objects, not copies.
        EXPECT_EQ(&Form3->Chart1->Series(s.drawOrder), s.series);
        EXPECT_EQ(s.series->Title(), QString::fromLatin1(s.title));
        EXPECT_EQ(s.series->SeriesColor(), s.seriesColor);
        ASSERT_EQ(s.series->Count(), 50);
        // Each series starts with 50 points at x 0 to 49, all at y 0, with no labels and the
        // series' own colour on each point.
        for (int i = 0; i < 50; ++i) {
            EXPECT_EQ(s.series->XValue(i), i);
            EXPECT_EQ(s.series->YValue(i), 0.0);
            EXPECT_EQ(s.series->PointColor(i), s.pointColor);
            EXPECT_TRUE(s.series->Label(i).isEmpty());
        }
    }
    EXPECT_EQ(Form3->Chart1->Title(), "Brake and Stop Angles");
    // The left axis runs from -40 to 40.
    EXPECT_EQ(Form3->Chart1->LeftMinimum(), -40);
    EXPECT_EQ(Form3->Chart1->LeftMaximum(), 40);

    // ListView1 mirrors the 50 chart points: the caption is the point's index and all four
    // sub-items read "0.0".
    ASSERT_EQ(Form3->ListView1->RowCount(), 50);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(Form3->ListView1->Caption(i), QString::number(i));
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(Form3->ListView1->SubItem(i, k), "0.0");
    }

    // ListView2 has 86 rows: row 0 is "<= 1.5 sec", rows 1 to 84 step up by 0.1 second, and row 85
    // is ">= 10 sec".
    ASSERT_EQ(Form3->ListView2->RowCount(), 86);
    EXPECT_EQ(Form3->ListView2->Caption(0), "<= 1.5 sec");
    EXPECT_EQ(Form3->ListView2->Caption(1), "   1.6 sec");
    EXPECT_EQ(Form3->ListView2->Caption(44), "   5.9 sec");
    EXPECT_EQ(Form3->ListView2->Caption(84), "   9.9 sec");
    EXPECT_EQ(Form3->ListView2->Caption(85), ">= 10 sec");
    // Example: s = 44 gives 1.5 + 4.4, which is about 5.9000000000000004 in binary; the 'f' format
    // with one decimal rounds that to "5.9", so float error never shows in the caption.
    for (int s = 1; s < 85; ++s)
        EXPECT_EQ(Form3->ListView2->Caption(s), QStringLiteral("   %1 sec").arg(1.5 + 0.1 * s, 0, 'f', 1)) << s;
    // Each count is "     0": a zero right-aligned in six places.
    for (int s = 0; s < 86; ++s)
        EXPECT_EQ(Form3->ListView2->SubItem(s, 0), "     0");
    // Only ListView2's captions may be edited.
    EXPECT_TRUE(Form3->ListView2->CaptionsEditable());
    EXPECT_FALSE(Form3->ListView1->CaptionsEditable());
    EXPECT_EQ(Form3->Label1->text(), "Cycle Time Statistic");
}

TEST_F(Startup, MenusToolbarActionsAndStatusBar)
{
    // Each menu is found by object name, then its title and items are checked in order.
    const struct {
        const char* menu;
        const char* title;
        std::vector<std::pair<const char*, const char*>> items;
    } menus[] = {
        {"Datei1", "File", {{"Speichern1", "Save File"}, {"Laden1", "Load File"}, {"Print1", "Print"}}},
        {"Daten1", "Data", {{"Upload1", "Upload"}}},
        {"Fenster1",
         "Window",
         {{"Status1", "State"},
          {"Bremswinkel1", "Brake Angle"},
          {"Measurement1", "Measurement"},
          {"History1", "History"}}},
    };
    for (const auto& m : menus) {
        auto* menu = Form1->findChild<QMenu*>(QString::fromLatin1(m.menu));
        ASSERT_NE(menu, nullptr) << m.menu;
        EXPECT_EQ(menu->title(), QString::fromLatin1(m.title));
        // The exact item count comes first, so the index loop below cannot run past the list.
        ASSERT_EQ(menu->actions().size(), qsizetype(m.items.size()));
        for (std::size_t i = 0; i < m.items.size(); ++i) {
            EXPECT_EQ(menu->actions()[qsizetype(i)]->objectName(), QString::fromLatin1(m.items[i].first));
            EXPECT_EQ(menu->actions()[qsizetype(i)]->text(), QString::fromLatin1(m.items[i].second));
        }
    }
    // The port menu has 16 items, Com1 to Com16.
    ASSERT_EQ(Form1->Port1->actions().size(), 16);
    for (int n = 1; n <= 16; ++n) {
        QAction* item = Form1->Port1->actions()[n - 1];
        // Object names add a "1" after the text, so n = 12 gives text "Com12" and name "Com121".
        EXPECT_EQ(item->objectName(), QStringLiteral("Com%1").arg(n) + QStringLiteral("1"));
        EXPECT_EQ(item->text(), QStringLiteral("Com%1").arg(n));
    }

    // The toolbar order does not follow the numbers in the names: ToolButton9 and ToolButton11
    // come before ToolButton10 and ToolButton8.
    const char* toolbar[] = {"ToolButton1", "ToolButton2", "ToolButton3",  "ToolButton4",  "ToolButton5", "ToolButton6",
                             "ToolButton7", "ToolButton9", "ToolButton11", "ToolButton10", "ToolButton8"};
    // Positions 2, 4 and 9 (ToolButton3, ToolButton5 and ToolButton10) must be separators, not
    // buttons.
    const bool separator[] = {false, false, true, false, true, false, false, false, false, true, false};
    const auto actions = Form1->ToolBar1->actions();
    ASSERT_EQ(actions.size(), 11);
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(actions[i]->objectName(), QString::fromLatin1(toolbar[i]));
        EXPECT_EQ(actions[i]->isSeparator(), separator[i]);
        if (!separator[i]) {
            EXPECT_FALSE(actions[i]->icon().isNull());
            // Each real button has an icon, and it may not have both a tooltip and a text.
            EXPECT_TRUE(actions[i]->toolTip().isEmpty() || actions[i]->text().isEmpty());
        }
    }
    EXPECT_EQ(Form1->ImageList1.size(), 8u);

    // Six actions, each checked for name, a "category" dynamic property, caption with its &
    // mnemonic, and status tip.
    ASSERT_EQ(Form1->acCycleTimes.size(), 6u);
    const struct {
        const char* name;
        const char* category;
        const char* caption;
        const char* hint;
    } list[] = {
        {"acDateiOeffnen", "Datei", "&Öffnen", "Datei öffnen"},
        {"acDateiSpeichern", "Datei", "&Speichern", "Datei speichern"},
        {"acDatenUpload", "Daten", "&Upload", "Daten aus dem Gerät laden"},
        {"acFensterStatus", "Fenster", "&Status", ""},
        {"acFensterBremswinkel", "Fenster", "&Bremswinkel", ""},
        {"acFensterMesswert", "Fenster", "Messwert", ""},
    };
    for (std::size_t i = 0; i < 6; ++i) {
        QAction* a = Form1->acCycleTimes[i];
        EXPECT_EQ(a->objectName(), QString::fromLatin1(list[i].name));
        EXPECT_EQ(a->property("category").toString(), QString::fromLatin1(list[i].category));
        // fromUtf8 here, because the captions and hints hold umlauts that fromLatin1 would misread
        // from this UTF-8 source.
        EXPECT_EQ(a->text(), QString::fromUtf8(list[i].caption));
        EXPECT_EQ(a->statusTip(), QString::fromUtf8(list[i].hint));
        EXPECT_TRUE(a->shortcut().isEmpty());
        // None of the six is placed in a menu or on a toolbar, so only code that triggers them
        // directly can run them.
        EXPECT_TRUE(a->associatedObjects().isEmpty()) << "no menu item or button runs " << list[i].name;
    }

    // Timer1 is set to 2000 ms but not started.
    EXPECT_EQ(Form1->Timer1->interval(), 2000);
    EXPECT_FALSE(Form1->Timer1->isActive());
    // Status panel 1 starts empty.
    EXPECT_EQ(Form1->StatusPanelText(1), "");
}

TEST_F(Startup, UploadAndMeasurementWindowsHaveTheirControls)
{
    // The upload window has a fixed size and a progress bar from 0 to 100.
    EXPECT_EQ(Form4->size(), QSize(414, 86));
    EXPECT_EQ(Form4->Label2->text(), "Please wait...");
    EXPECT_EQ(Form4->Label2->pos(), QPoint(160, 16));
    EXPECT_EQ(Form4->ProgressBar1->geometry(), QRect(16, 48, 385, 25));
    EXPECT_EQ(Form4->ProgressBar1->minimum(), 0);
    EXPECT_EQ(Form4->ProgressBar1->maximum(), 100);

    // Form6's reading is shown in a 48-pixel bold label, starting at "-.-".
    EXPECT_EQ(Form6->Label1->text(), "-.-");
    EXPECT_EQ(Form6->Label1->pos(), QPoint(16, 16));
    EXPECT_EQ(Form6->Label1->font().pixelSize(), 48);
    EXPECT_TRUE(Form6->Label1->font().bold());
    EXPECT_EQ(Form6->CheckBox1->text(), "Update Measurement");
    EXPECT_EQ(Form6->CheckBox1->geometry(), QRect(16, 88, 129, 25));
    EXPECT_FALSE(Form6->CheckBox1->isChecked());
    // Form6's timer is set to 100 ms and stopped, and the box that would drive updates starts
    // unchecked.
    EXPECT_EQ(Form6->Timer1->interval(), 100);
    EXPECT_FALSE(Form6->Timer1->isActive());
}
