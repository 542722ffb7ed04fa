#pragma once
// The echo-checked command exchange with the turning unit, over the main
// window's one serial port: the desktop's side of the link (src/unit), which
// keeps why a port failed for the operator and marks the line busy.

#include "unit/UnitLink.h"

class TForm1;

// Opens the selected port and runs the DTR/RTS sequence; false on any port
// error, whose reason is then in form.PortProblem.
bool OpenSelectedPort(TForm1& form);

// Keeps why the port could not be opened (or forgets it after an open that
// worked), for the message and the Port menu.
void NotePortProblem(TForm1& form, const TUnitError& error);
void ClearPortProblem(TForm1& form);
// "Cannot open COM-Port!" with the reason of the last failed open beneath it.
void ShowCannotOpenPort(TForm1& form);

// The buffer holds the command on entry and the reply (or "?") on return.
// ExchangeCommand needs ShortReplySize, ExchangeListCommand ListReplySize.
bool ExchangeCommand(TForm1& form, char* ReplyBuffer);
bool ExchangeListCommand(TForm1& form, char* ReplyBuffer);

// "com_check" answered with "COM_OK": the port stays open; otherwise it is closed.
bool CheckConnection(TForm1& form);

// Nothing when the result was success (answers false); otherwise "Upload Error!"
// in the Upload dialog, the port closed, and true.
bool FailUpload(TForm1& form, bool result);
