/*
 * Entry point of the history tool; all the work is in RunHistoryCommand.
 */
#include "history-cli/HistoryCommand.h"

int main(int argc, char** argv) { return RunHistoryCommand(argc, argv); }
