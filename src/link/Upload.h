#pragma once
// The upload's end on a failure.

class TForm1;

// Nothing when the result was success (answers false); otherwise "Upload Error!"
// in the Upload dialog, the port closed, and true.
bool FailUpload(TForm1& form, bool result);
