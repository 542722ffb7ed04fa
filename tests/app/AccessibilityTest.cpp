// What assistive technology gets from the controls that show values: each
// keeps the name that says what it is and exposes what it shows, read
// through Qt's accessibility the way a screen reader or UI automation does.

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
    EXPECT_EQ(Of(Form6->Label1)->role(), QAccessible::StaticText);

    const QString shown = QString::fromUtf8("  123.4 °");
    Form6->Label1->SetText(shown);
    EXPECT_EQ(Value(Form6->Label1), shown);
    EXPECT_EQ(Name(Form6->Label1), QStringLiteral("Current angle"));
}

TEST_F(Accessibility, LampsReadOnOrOffWithTheMeaningOfTheirColour)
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
        EXPECT_EQ(Of(c.lamp)->role(), QAccessible::Indicator);
        EXPECT_EQ(Value(c.lamp), QStringLiteral("off"));
    }

    // Written by the upload's decoding, as the operator would see them.
    Decode("0\r\n1\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n", ListErrors);
    Decode("1\r\n0\r\n0\r\n0\r\n0\r\n0\r\n", ListInputs);
    Decode("0\r\n0\r\n1\r\n0\r\n1\r\n0\r\n0\r\n0\r\n0\r\n0\r\n", ListOutputs);
    EXPECT_EQ(Value(Form2->shpErrSensor), QStringLiteral("on (red: fault)"));
    EXPECT_EQ(Value(Form2->shpInFrwOn), QStringLiteral("on (yellow: active)"));
    EXPECT_EQ(Value(Form2->shpOutCommonFault), QStringLiteral("on (red: fault)"));
    EXPECT_EQ(Value(Form2->shpOutInPosition), QStringLiteral("on (yellow: active)"));
    EXPECT_EQ(Value(Form2->shpErrSecureState), QStringLiteral("off"));
    EXPECT_EQ(Name(Form2->shpErrSensor), QStringLiteral("Sensor Defect"));

    // A colour that no writer uses still reads as lit, by its name.
    Form2->shpErrSensor->SetBrushColor(TColor::Rgb(1, 2, 250));
    EXPECT_EQ(Value(Form2->shpErrSensor), QStringLiteral("on (#0102fa)"));
    Form2->shpErrSensor->SetBrushColor(clSilver);
    EXPECT_EQ(Value(Form2->shpErrSensor), QStringLiteral("off"));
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
