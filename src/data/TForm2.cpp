/*
 * Builds the State window at fixed pixel positions: a column of captioned text boxes for
 * parameters and counters, and three lamp columns for error state, inputs and outputs. Form2 is
 * the global pointer that other code uses to reach this window. The decoders use the member
 * pointers set here, while UnitDataView finds controls by their object name, so each control's
 * name must stay equal to its member's name. AddEdit and AddLamp each place a caption label beside
 * the control and give the control the caption as its accessible name.
 */
#include "data/TForm2.h"
#include "platform/Fonts.h"

#include <QLabel>

#include "platform/ToolbarImages.h"
#include <QWidget>

// Null until a TForm2 is built; DecodeListReply checks it before writing.
TForm2* Form2 = nullptr;

// A pixelHeight of 0 or less keeps the font inherited from the window. adjustSize fits the label
// to its text, so no width is passed.
QLabel* TForm2::AddLabel(const QString& text, int left, int top, int pixelHeight)
{
    auto* label = new QLabel(text, this);
    if (pixelHeight > 0) {
        label->setFont(FormFont(pixelHeight));
    }
    label->move(left, top);
    label->adjustSize();
    return label;
}

// The caption sits at x 24, three pixels lower than the box at x 224, and every box is 21 high. A
// unit label, when given, goes at x 288, just right of a 57-wide box (224 + 57 = 281). It would
// overlap a 137-wide box (ending at 361), which is why the two wide boxes pass no unit.
TEdit* TForm2::AddEdit(const char* name, const char* caption, int top, int width, const char* unit, const char* initial)
{
    QLabel* label = AddLabel(QString::fromLatin1(caption), 24, top + 3);
    auto* edit = new TEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(224, top, width, 21);
    edit->SetText(QString::fromLatin1(initial));
    edit->setAccessibleName(QString::fromLatin1(caption));
    // The object name set above is what UnitDataView's Control looks up, so it must match the name
    // in the record's tables.
    label->setBuddy(edit);
    if (unit)
        AddLabel(QString::fromLatin1(unit), 288, top + 4);
    return edit;
}

// Each lamp is 25 by 17 pixels, with its caption one pixel lower at captionLeft. Lamps in one
// column share captionLeft and lampLeft and step 32 pixels down from 72.
TShape* TForm2::AddLamp(const char* name, const char* caption, int captionLeft, int lampLeft, int top)
{
    AddLabel(QString::fromLatin1(caption), captionLeft, top + 1);
    auto* lamp = new TShape(this);
    lamp->setObjectName(QString::fromLatin1(name));
    lamp->setGeometry(lampLeft, top, 25, 17);
    lamp->setAccessibleName(QString::fromLatin1(caption));
    // Lamps light red for a fault and yellow for a signal that is present.
    lamp->SetColorMeaning(clRed, QStringLiteral("fault"));
    lamp->SetColorMeaning(clYellow, QStringLiteral("active"));
    return lamp;
}

// The window font is set before any label is made, so labels without their own height take the
// 11-pixel font.
TForm2::TForm2(QMdiArea* area) : TChildForm(area, QStringLiteral("State"), 1036, 616)
{
    setObjectName(QStringLiteral("Form2"));
    setFont(FormFont(11));

    // Headings use 19-pixel type, and their x positions 24, 384, 648 and 848 match the caption x
    // of the boxes and of each lamp column below.
    AddLabel(QStringLiteral("Parameters"), 24, 24, 19);
    AddLabel(QStringLiteral("Error State"), 384, 24, 19);
    AddLabel(QStringLiteral("Inputs"), 648, 24, 19);
    AddLabel(QStringLiteral("Outputs"), 848, 24, 19);

    // Boxes step 40 pixels down from 72 to 552. Text boxes start as "-.-" and numeric ones as "0".
    edtFunction = AddEdit("edtFunction", "Function", 72, 137, nullptr, "-.-");
    edtState = AddEdit("edtState", "Current State", 112, 137, nullptr, "-.-");
    edtLockAngle = AddEdit("edtLockAngle", "Lock Angle", 152, 57, "degree", "0");
    edtTmeCycle = AddEdit("edtTmeCycle", "Cycle Time", 192, 57, "sec", "0");
    edtCntCycles = AddEdit("edtCntCycles", "Number of Cycles", 232, 57, nullptr, "0");
    edtCntOverrunFrw = AddEdit("edtCntOverrunFrw", "Number of Overruns forward", 272, 57, nullptr, "0");
    edtCntOverrunBkw = AddEdit("edtCntOverrunBkw", "Number of Overruns backward", 312, 57, nullptr, "0");
    edtCntAborted = AddEdit("edtCntAborted", "Number of Abortions", 352, 57, nullptr, "0");
    edtLastStopAngle = AddEdit("edtLastStopAngle", "Last Stop Angle", 392, 57, "degree", "0");
    edtBrakeAngleFrw = AddEdit("edtBrakeAngleFrw", "Current Brake Angle forward", 432, 57, "degree", "0");
    edtBrakeAngleBkw = AddEdit("edtBrakeAngleBkw", "Current Brake Angle backward", 472, 57, "degree", "0");
    edtTurnDirection = AddEdit("edtTurnDirection", "Turn Direction", 512, 57, nullptr, "-.-");
    edtFirmwareRev = AddEdit("edtFirmwareRev", "Firmware Revision", 552, 57, nullptr, "-.-");

    // The tab order differs from screen order: the numeric boxes from Lock Angle to Firmware
    // Revision come first, then State, Turn Direction and Function.
    const TEdit* tabOrder[] = {edtLockAngle,  edtTmeCycle,      edtCntCycles,     edtCntOverrunFrw, edtCntOverrunBkw,
                               edtCntAborted, edtLastStopAngle, edtBrakeAngleFrw, edtBrakeAngleBkw, edtFirmwareRev,
                               edtState,      edtTurnDirection, edtFunction};
    // Each call links one box to the next, so the 13 boxes need 12 calls. The const_cast only
    // undoes the array's const; the boxes themselves are not const.
    for (std::size_t i = 0; i + 1 < std::size(tabOrder); ++i)
        QWidget::setTabOrder(const_cast<TEdit*>(tabOrder[i]), const_cast<TEdit*>(tabOrder[i + 1]));

    const int errCaption = 384, errLamp = 520;
    // The error column has 16 lamps. Secure State is lit from the control list's state code, not
    // from an error position, so the error list's 16 positions map to the other 15 lamps plus one
    // unused slot.
    shpErrCommonFault = AddLamp("shpErrCommonFault", "Common Fault", errCaption, errLamp, 72);
    shpErrSecureState = AddLamp("shpErrSecureState", "Secure State", errCaption, errLamp, 104);
    shpErrSensor = AddLamp("shpErrSensor", "Sensor Defect", errCaption, errLamp, 136);
    shpErrOverrunFrw = AddLamp("shpErrOverrunFrw", "Overrun forward", errCaption, errLamp, 168);
    shpErrOverrunBkw = AddLamp("shpErrOverrunBkw", "Overrun backward", errCaption, errLamp, 200);
    shpErrWrongDirFrw = AddLamp("shpErrWrongDirFrw", "wrong Direction forward", errCaption, errLamp, 232);
    shpErrWrongDirBkw = AddLamp("shpErrWrongDirBkw", "wrong Direction backward", errCaption, errLamp, 264);
    shpErrSC = AddLamp("shpErrSC", "Short Circuit at Output", errCaption, errLamp, 296);
    shpErrLockAngleReserve = AddLamp("shpErrLockAngleReserve", "Lock Angle Reserve", errCaption, errLamp, 328);
    shpErrLockAngleEnd = AddLamp("shpErrLockAngleEnd", "End of Lock Angle Reserve", errCaption, errLamp, 360);
    shpErrStartup = AddLamp("shpErrStartup", "Start Up", errCaption, errLamp, 392);
    shpErrWrgStartAngle = AddLamp("shpErrWrgStartAngle", "Changed Sensor Position", errCaption, errLamp, 424);
    shpErrWrgRotMode = AddLamp("shpErrWrgRotMode", "Changed Rotary Mode", errCaption, errLamp, 456);
    shpErrWrgRotDir = AddLamp("shpErrWrgRotDir", "Changed Rotary Direction", errCaption, errLamp, 488);
    shpErrWrgLockAngle = AddLamp("shpErrWrgLockAngle", "Changed Lock Angle", errCaption, errLamp, 520);
    shpErrBothInputsOn = AddLamp("shpErrBothInputsOn", "Both Inputs On", errCaption, errLamp, 552);

    // There is no lamp for input position 4, because that input is shown as the Turn Direction
    // text.
    const int inCaption = 648, inLamp = 736;
    shpInFrwOn = AddLamp("shpInFrwOn", "Forward On", inCaption, inLamp, 72);
    shpInBkwOn = AddLamp("shpInBkwOn", "Backward On", inCaption, inLamp, 104);
    shpInMovSlowly = AddLamp("shpInMovSlowly", "Moving Slowly", inCaption, inLamp, 136);
    shpInFrwThrough = AddLamp("shpInFrwThrough", "Forward Through", inCaption, inLamp, 168);
    shpInTurnTwoTimes = AddLamp("shpInTurnTwoTimes", "Turn 2x Times", inCaption, inLamp, 200);

    const int outCaption = 848, outLamp = 992;
    shpOutFrwStart = AddLamp("shpOutFrwStart", "Forward Start", outCaption, outLamp, 72);
    shpOutBkwStart = AddLamp("shpOutBkwStart", "Backward Start", outCaption, outLamp, 104);
    shpOutCommonFault = AddLamp("shpOutCommonFault", "Common Fault", outCaption, outLamp, 136);
    shpOutWLockAngleRes = AddLamp("shpOutWLockAngleRes", "Warning Lock Angle Reserve", outCaption, outLamp, 168);
    shpOutInPosition = AddLamp("shpOutInPosition", "In Position", outCaption, outLamp, 200);
    shpOutOverrunFrw = AddLamp("shpOutOverrunFrw", "Overrun forward", outCaption, outLamp, 232);
    shpOutOverrunBkw = AddLamp("shpOutOverrunBkw", "Overrun backward", outCaption, outLamp, 264);
    shpOutPosFrw = AddLamp("shpOutPosFrw", "In Position forward", outCaption, outLamp, 296);
    shpOutPosBkw = AddLamp("shpOutPosBkw", "In Position backward", outCaption, outLamp, 328);
    shpOutInsideLockAngle = AddLamp("shpOutInsideLockAngle", "Target inside Lock Angle", outCaption, outLamp, 360);

    // Runs last, once every control is in place, with the toolbar image at index 3.
    FinishCreation(MakeToolbarImages()[3]);
}
