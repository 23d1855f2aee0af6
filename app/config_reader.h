// The configuration file "marbo.cfg": two start-up defaults of the application object.
//
//   Marbo Config                         (or "Marbo Configuration")
//   Default Open File Type : Scenario    (or All): the filter File Open preselects
//   Interface 0                          0 batch, any other integer interactive
//
// Statements take effect as soon as they are read and the last one wins; the statement lines
// end at the first line that does not begin with "Default" or "Interface", and the rest of the
// file is not read. Errors go through the error reporter and two lines of the log; the
// settings read before an error stay in effect. A read error of the file or a failure inside
// the scanner ends the process with exit code 2 after a line on the standard error stream.
// One reading at a time (start-up reads the file once, on the user-interface thread).
#pragma once

class CMarboApp;

// Reads the file at path into the application's m_bScenarioFilter and m_bInteractive.
// Returns 1 when the file was read without error, -1 otherwise (not readable, or an error).
int read_config_file(const char* path, CMarboApp& app);
