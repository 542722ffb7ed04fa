#pragma once
#include <functional>

class QObject;

// The waits of the serial work. A wait keeps the windows painted but takes no
// user input, so no command can start while the line is busy.

// Waits ms milliseconds.
void Sleep(unsigned ms);

// Marks the serial line as busy for the lifetime of the object. Timer handlers
// that would talk to the unit, or change what an exchange relies on, look at
// IsLineBusy() and leave their work for a later tick.
class TLineBusy {
public:
    TLineBusy();
    ~TLineBusy();
    TLineBusy(const TLineBusy&) = delete;
    TLineBusy& operator=(const TLineBusy&) = delete;
};

bool IsLineBusy();

// Runs work from the event loop as soon as the line is free: at once (posted)
// when it is free now, else once the outermost TLineBusy has ended. Work that
// is already waiting for the same context is not queued twice; it is dropped
// if the context is destroyed first.
void RunWhenLineFree(QObject* context, std::function<void()> work);
