#pragma once
// The files of quadrelix-readout, made from a record by the same functions
// as the desktop's: the data file (to a file or standard output) and the
// report as a PDF, and a saved data file read back into a record.

#include <cstdint>
#include <string>

#include "history/HistoryStore.h"
#include "print/DataFileNow.h"
#include "publish/ReadoutOutcome.h"
#include "readout/Options.h"
#include "unit/UnitData.h"
#include "unit/UnitLink.h"

// Writes what the options ask for; answers the exit code after printing any
// error. A report that fails leaves no data file behind, and neither replaces
// an existing file with half of one. `bytes` is the record's data file, made
// once so that the file written and the one kept in the history are the same.
int WriteOutputs(const TReadoutOptions& options, const TUnitData& data, const std::string& bytes);

// Keeps the read-out in the history of read-outs under --unit's name, unless
// --no-history; a history that cannot take it is reported on standard error
// and the read-out goes on. Answers the unit's health verdict after it, with
// the first reason for a warn or an alarm; its level is empty when it was not
// kept.
TKeptHealth RecordReadout(const TReadoutOptions& options, TNewReadout readout);

// Reads a saved data file into the record: CannotOpenFile or ReadFileError,
// with the file's name as the reason. `bytes` gets the file as it is, and
// `mtime` its modification time.
TLinkResult ReadFromFile(const std::string& path, TUnitData& data, std::string* bytes = nullptr,
                         std::int64_t* mtime = nullptr);

// The printer canvas needs a GUI application; only a report makes one (in
// the main thread, before any report is drawn), on the offscreen platform
// unless the caller chose another.
void NeedGuiApplication();

// The three pages into a PDF file. Throws std::exception with the reason.
void WriteReportPdf(const TUnitData& data, const std::string& path);
