#pragma once
// Turns one list reply of the unit into the values of the State and Statistic
// windows.

#include "unit/DecodeListReply.h"

// The reply is the zero-terminated text as the list exchange delivered it;
// its decimal commas are turned into points in place. Kinds 1 ... 10 write
// their fields line by line; any other kind writes nothing and answers true.
// False when the reply has fewer lines than the kind needs, or a field could
// not be written: the lines before that keep the values just written.
bool DecodeListReply(char* reply, unsigned kind);
