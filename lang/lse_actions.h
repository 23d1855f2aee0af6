// What the grammar actions of the landscape-event parser call on the parse in progress.
#pragma once

struct LseParser;
struct LseScanner;

// The parser's error routine: reports or composes the message and fails the parse.
void lse_yyerror(LseParser* lp, LseScanner* scan, const char* message);
// Formats a message (printf style) and passes it to lse_yyerror; returns -1.
int lse_errorf(LseParser* lp, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Marks the parse as stopped by an action (the parser then returns -1).
void lse_stop(LseParser* lp);

// Include files.
int lse_open_file(LseParser* lp, const char* path);
int lse_close_file(LseParser* lp);

// File headers: an event (type 1) or agent (type 2) header with its name; a cell-expression
// header with its name or none.
int lse_event_header(LseParser* lp, int type, const char* name);
int lse_cell_expr_header(LseParser* lp, const char* name);
