#pragma once
// The echo-checked command exchange with the turning unit, over the main
// window's one serial port.

#include <cstddef>

class ECommError;
class TForm1;

// ReplyBuffer capacities: the longest reply of the exchange plus the terminator.
inline constexpr std::size_t ShortReplySize = 100;
inline constexpr std::size_t ListReplySize = 1201;

// Opens the selected port and runs the DTR/RTS sequence; false on any port
// error, whose reason is then in form.PortProblem.
bool OpenSelectedPort(TForm1& form);

// Keeps why the port could not be opened (or forgets it after an open that
// worked), for the message and the Port menu.
void NotePortProblem(TForm1& form, const ECommError& error);
void ClearPortProblem(TForm1& form);
// "Cannot open COM-Port!" with the reason of the last failed open beneath it.
void ShowCannotOpenPort(TForm1& form);

// The buffer holds the command on entry and the reply (or "?") on return.
// ExchangeCommand needs ShortReplySize, ExchangeListCommand ListReplySize.
bool ExchangeCommand(TForm1& form, char* ReplyBuffer);
bool ExchangeListCommand(TForm1& form, char* ReplyBuffer);

// "com_check" answered with "COM_OK": the port stays open; otherwise it is closed.
bool CheckConnection(TForm1& form);
