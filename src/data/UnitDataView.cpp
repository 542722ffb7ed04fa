/*
 * Copies one unit read-out between a TUnitData record and the windows. ShowUnitData writes only
 * what the record's Reached flags mark, so a partial record leaves every other control as it was.
 * GatherUnitData reads every control back and marks all of it reached. Text boxes and lamps are
 * found by object name through the TextFields and LampFields tables, so those names must match the
 * names TForm2 gives. Both functions dereference Form1, Form2, Form3 and Form5 without checking
 * them.
 */
#include "data/UnitDataView.h"

#include <array>
#include <stdexcept>
#include <string>

#include "app/TForm1.h"
#include "common/Numbers.h"
#include "data/TForm2.h"
#include "data/TForm3.h"
#include "files/TForm5.h"
#include "unit/CodeTables.h"
#include "unit/FileText.h"

namespace {

// The controls are found by the names the record's tables give them.
template <class T>
T* Control(const char* name)
{
    // A table name that no control carries throws std::logic_error rather than returning null.
    T* control = Form2->findChild<T*>(QString::fromLatin1(name));
    if (!control)
        throw std::logic_error(std::string("the State window has no control ") + name);
    return control;
}

// The series of each TAngleList; ListView1's sub-item c holds list c.
std::array<TPointSeries*, AngleListCount> Series()
{
    return {Form3->BrakeBkw, Form3->StopBkw, Form3->StopFrw, Form3->BrakeFrw};
}

QString Q(const std::string& text) { return WindowText(text); }

void ShowAngles(const TUnitData& data)
{
    const auto series = Series();
    bool any = false;
    for (std::size_t c = 0; c < AngleListCount; ++c) {
        for (std::size_t row = 0; row < AngleRowCount; ++row) {
            // Rows the record has not reached keep their current chart point and cell.
            if (!data.Reached.Angles[c].test(row))
                continue;
            const double value = data.Angles[c][row];
            series[c]->SetYValue(int(row), value);
            Form3->ListView1->SetSubItem(int(row), int(c), Q(AngleCellText(value)));
            any = true;
        }
    }
    // Each series is repainted once after all writes, and not at all when no angle was reached.
    if (any)
        for (TPointSeries* s : series)
            s->Repaint();
}

}  // namespace

void ShowUnitData(const TUnitData& data)
{
    const TUnitReach& reached = data.Reached;
    // Location, description and current angle are each copied only when reached.
    if (reached.Location)
        Form5->SetLocation(Q(data.Location));
    if (reached.Description)
        Form5->SetDescription(Q(data.Description));
    if (reached.CurrentAngle)
        Form1->CurrentAngle = Q(data.CurrentAngle);

    for (std::size_t i = 0; i < TextFields().size(); ++i) {
        if (!reached.Texts.test(i))
            continue;
        const TTextField& field = TextFields()[i];
        TEdit* edit = Control<TEdit>(field.Name);
        edit->SetText(Q(data.*field.Member));
        // The Function box is the one text box that also takes a colour, computed by FunctionColor
        // from its text.
        if (field.Member == &TUnitData::edtFunction)
            edit->SetColor(FunctionColor(data.edtFunction));
    }
    for (std::size_t i = 0; i < LampFields().size(); ++i) {
        const TLampField& lamp = LampFields()[i];
        if (reached.Lamps.test(i))
            Control<TShape>(lamp.Name)->SetBrushColor(data.*lamp.Member ? lamp.Lit : clSilver);
    }
    ShowAngles(data);
    for (std::size_t slot = 0; slot < CycleSlotCount; ++slot)
        if (reached.Slots.test(slot))
            Form3->ListView2->SetSubItem(int(slot), 0, Q(SlotCountCellText(data.CycleCounts[slot])));
}

TUnitData GatherUnitData()
{
    TUnitData data;
    for (const TTextField& field : TextFields())
        data.*field.Member = CoreText(Control<TEdit>(field.Name)->Text());
    for (const TLampField& lamp : LampFields())
        data.*lamp.Member = Control<TShape>(lamp.Name)->BrushColor() != clSilver;
    const auto series = Series();
    for (std::size_t c = 0; c < AngleListCount; ++c)
        for (std::size_t row = 0; row < AngleRowCount; ++row)
            data.Angles[c][row] = series[c]->YValue(int(row));
    // The count as the histogram's cell reads back: a whole number.
    for (std::size_t slot = 0; slot < CycleSlotCount; ++slot)
        data.CycleCounts[slot] = TruncToInt32(ReadNumber(CoreText(Form3->ListView2->SubItem(int(slot), 0))));
    data.CurrentAngle = CoreText(Form1->CurrentAngle);
    data.Location = CoreText(Form5->Location());
    data.Description = CoreText(Form5->Description());
    // Every field was just read, so all are marked reached, and giving this record to ShowUnitData
    // rewrites every control.
    data.Reached.SetAll();
    return data;
}
