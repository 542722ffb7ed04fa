// What assistive technology gets from the controls that show values: each
// keeps the name that says what it is and exposes what it shows, read
// through Qt's accessibility the way a screen reader or UI automation does.
// tests/a11y reads the same through the desktop's accessibility bus.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/TForm2.h"
#include "data/TForm3.h"
#include "data/UnitDataView.h"
#include "link/TForm6.h"
#include "platform/Edit.h"
#include "platform/Lamp.h"
#include "platform/ListView.h"
#include "support/AppFixture.h"
#include "unit/DecodeListReply.h"

namespace {

// Qt answers these queries whether or not a screen reader is attached; on
// the offscreen platform none can be (QAccessible::isActive() stays false
// there whatever the program does), so the interfaces are asked directly and
// every check compares exact texts.
class Accessibility : public AppFixture {
protected:
    static QAccessibleInterface* Of(QObject* object)
    {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
        if (!iface || !iface->isValid())
            throw std::runtime_error("no accessible interface for " + object->objectName().toStdString());
        return iface;
    }
    static QString Name(QObject* object) { return Of(object)->text(QAccessible::Name); }
    static QString Value(QObject* object) { return Of(object)->text(QAccessible::Value); }
    static QString Description(QObject* object) { return Of(object)->text(QAccessible::Description); }

    static void Decode(std::string reply, unsigned kind)
    {
        reply.push_back('\0');
        TUnitData data;
        ASSERT_TRUE(DecodeListReply(reply.data(), kind, data));
        ShowUnitData(data);
    }
};

TEST_F(Accessibility, TheMeasurementLabelIsNamedAndReadsTheAngle)
{
    EXPECT_EQ(Name(Form6->Label1), QStringLiteral("Current angle"));
    EXPECT_EQ(Value(Form6->Label1), QStringLiteral("-.-"));
    EXPECT_EQ(Description(Form6->Label1), QStringLiteral("-.-"));
    EXPECT_EQ(Of(Form6->Label1)->role(), QAccessible::StaticText);

    // The desktop's bus carries the description, without the padding that
    // keeps the digits in place on the screen.
    const QString shown = QString::fromUtf8("  123.4 °");
    Form6->Label1->SetText(shown);
    EXPECT_EQ(Value(Form6->Label1), shown);
    EXPECT_EQ(Description(Form6->Label1), QString::fromUtf8("123.4 °"));
    EXPECT_EQ(Name(Form6->Label1), QStringLiteral("Current angle"));

    // Its text, for reviewing the window: exactly what is shown, read only.
    QAccessibleTextInterface* text = Of(Form6->Label1)->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), shown.size());
    EXPECT_EQ(text->text(0, text->characterCount()), shown);
    EXPECT_EQ(text->text(2, 7), QStringLiteral("123.4"));
    EXPECT_EQ(text->text(-3, 99), shown);
    EXPECT_EQ(text->selectionCount(), 0);
    const QRect first = text->characterRect(2), second = text->characterRect(3);
    EXPECT_FALSE(first.isEmpty());
    EXPECT_LT(first.left(), second.left());
    EXPECT_EQ(text->offsetAtPoint(second.center()), 3);
    EXPECT_TRUE(text->characterRect(int(shown.size())).isNull());
}

TEST_F(Accessibility, LampsAreReadOnlyCheckBoxesCheckedWhileLitAndDescribedByTheirMeaning)
{
    struct Case {
        TShape* lamp;
        const char* name;
    };
    const Case lamps[] = {{Form2->shpErrSensor, "Sensor Defect"},
                          {Form2->shpErrSecureState, "Secure State"},
                          {Form2->shpInFrwOn, "Forward On"},
                          {Form2->shpOutCommonFault, "Common Fault"},
                          {Form2->shpOutInPosition, "In Position"}};
    for (const Case& c : lamps) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Name(c.lamp), QString::fromLatin1(c.name));
        EXPECT_EQ(Of(c.lamp)->role(), QAccessible::CheckBox);
        const QAccessible::State state = Of(c.lamp)->state();
        EXPECT_TRUE(state.checkable);
        EXPECT_TRUE(state.readOnly);
        EXPECT_FALSE(state.checked);
        EXPECT_EQ(Description(c.lamp), QStringLiteral("off"));
    }

    // Written by the upload's decoding, as the operator would see them.
    Decode("0\r\n1\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n", ListErrors);
    Decode("1\r\n0\r\n0\r\n0\r\n0\r\n0\r\n", ListInputs);
    Decode("0\r\n0\r\n1\r\n0\r\n1\r\n0\r\n0\r\n0\r\n0\r\n0\r\n", ListOutputs);
    const struct {
        TShape* lamp;
        const char* heard;
        bool checked;
    } read[] = {{Form2->shpErrSensor, "on, fault", true},
                {Form2->shpInFrwOn, "on, active", true},
                {Form2->shpOutCommonFault, "on, fault", true},
                {Form2->shpOutInPosition, "on, active", true},
                {Form2->shpErrSecureState, "off", false}};
    for (const auto& r : read) {
        SCOPED_TRACE(r.lamp->objectName().toStdString());
        EXPECT_EQ(Description(r.lamp), QString::fromLatin1(r.heard));
        EXPECT_EQ(Value(r.lamp), QString::fromLatin1(r.heard));
        EXPECT_EQ(bool(Of(r.lamp)->state().checked), r.checked);
    }
    EXPECT_EQ(Name(Form2->shpErrSensor), QStringLiteral("Sensor Defect"));

    // A colour that no writer uses still reads as lit, by its name.
    Form2->shpErrSensor->SetBrushColor(TColor::Rgb(1, 2, 250));
    EXPECT_EQ(Description(Form2->shpErrSensor), QStringLiteral("on, #0102fa"));
    EXPECT_TRUE(Of(Form2->shpErrSensor)->state().checked);
    Form2->shpErrSensor->SetBrushColor(clSilver);
    EXPECT_EQ(Description(Form2->shpErrSensor), QStringLiteral("off"));
    EXPECT_FALSE(Of(Form2->shpErrSensor)->state().checked);
}

TEST_F(Accessibility, EveryStateBoxIsNamedAndReadsItsText)
{
    const QList<TEdit*> boxes = Form2->findChildren<TEdit*>();
    ASSERT_GE(boxes.size(), 10);
    Decode("450\r\n-12\r\n95\r\n102\r\n5\r\n1\r\n", ListControl);
    for (TEdit* box : boxes) {
        SCOPED_TRACE(box->objectName().toStdString());
        EXPECT_FALSE(Name(box).isEmpty());
        EXPECT_NE(Name(box), box->Text());
        EXPECT_EQ(Value(box), box->Text());
    }
    EXPECT_EQ(Value(Form2->edtLockAngle), QStringLiteral("90.0"));
}

TEST_F(Accessibility, TableCellsReadWhatTheyShowUnderTheirColumn)
{
    {
        std::string reply = "-123\r\n250\r\n";  // too short for the list; the first two rows are written
        reply.push_back('\0');
        TUnitData data;
        EXPECT_FALSE(DecodeListReply(reply.data(), ListStopAnglesFrw, data));
        ShowUnitData(data);
    }
    for (TListView* list : {Form3->ListView1, Form3->ListView2}) {
        SCOPED_TRACE(list->objectName().toStdString());
        QAccessibleInterface* iface = Of(list);
        EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty());
        QAccessibleTableInterface* table = iface->tableInterface();
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->rowCount(), list->RowCount());
        ASSERT_EQ(table->columnCount(), list->columnCount());
        for (int row : {0, 1, list->RowCount() - 1}) {
            for (int column = 0; column < list->columnCount(); ++column) {
                QAccessibleInterface* cell = table->cellAt(row, column);
                ASSERT_NE(cell, nullptr);
                const QString shown = column == 0 ? list->Caption(row) : list->SubItem(row, column - 1);
                EXPECT_EQ(cell->text(QAccessible::Name), shown) << "row " << row << " column " << column;
                QAccessibleTableCellInterface* cellInfo = cell->tableCellInterface();
                ASSERT_NE(cellInfo, nullptr);
                const QList<QAccessibleInterface*> headers = cellInfo->columnHeaderCells();
                ASSERT_EQ(headers.size(), 1);
                EXPECT_EQ(headers[0]->text(QAccessible::Name), list->headerItem()->text(column));
                // Qt hands out header cells that nobody owns; give each back.
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(headers[0]));
            }
        }
    }
    QAccessibleTableInterface* angles = Of(Form3->ListView1)->tableInterface();
    EXPECT_EQ(angles->cellAt(0, 3)->text(QAccessible::Name), QStringLiteral("-12.3"));
    EXPECT_EQ(angles->cellAt(1, 3)->text(QAccessible::Name), QStringLiteral(" 25.0"));
}

}  // namespace
