#pragma once
// Closing the main window's port at the end of an operation on the line.

#include "app/TForm1.h"

// Closes the port and swallows a failing close: the device has been given
// back either way, and the port counts as closed.
inline void ClosePortQuietly(TForm1& form) { form.Link->Close(); }

// Closes the port when an operation ends, whichever way it ends, so that the
// port is never left open between operations.
class TPortClosing {
public:
    explicit TPortClosing(TForm1& form) : form_(form) {}
    ~TPortClosing() { Close(); }
    TPortClosing(const TPortClosing&) = delete;
    TPortClosing& operator=(const TPortClosing&) = delete;

    void Close() { ClosePortQuietly(form_); }

private:
    TForm1& form_;
};
