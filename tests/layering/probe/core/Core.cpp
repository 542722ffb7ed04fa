// Returns 2 and includes no header, so it depends on nothing else.
int Core() { return 2; }
