// Returns 1 and includes no header, so it depends on nothing else.
int Form() { return 1; }
