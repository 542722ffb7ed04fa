#include "UnitTestSupport.h"

int TextFieldIndex(const std::string& name)
{
    for (std::size_t i = 0; i < TextFields().size(); ++i)
        if (name == TextFields()[i].Name)
            return int(i);
    return -1;
}

int LampIndex(const std::string& name)
{
    for (std::size_t i = 0; i < LampFields().size(); ++i)
        if (name == LampFields()[i].Name)
            return int(i);
    return -1;
}

TUnitData StaleRecord()
{
    TUnitData data;
    for (const TTextField& field : TextFields())
        data.*field.Member = "stale";
    for (const TLampField& lamp : LampFields())
        data.*lamp.Member = true;
    for (auto& list : data.Angles)
        list.fill(99.0);
    data.CycleCounts.fill(77);
    data.CurrentAngle = data.Location = data.Description = "stale";
    return data;
}
