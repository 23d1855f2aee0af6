/* Grammar of landscape event and cell-expression files. */
%require "3.8"
%define api.prefix {lse_yy}
%define api.pure full
%define api.token.prefix {LSE_T_}
%define api.value.type {LseTokenValue}
%expect 0

%parse-param {LseParser* lp} {LseScanner* scan}
%lex-param {LseScanner* scan}

%code requires {
#include "lang/lse_token.h"
struct LseParser;
struct LseScanner;
// The token value is plain data, so the parser's stacks may grow by copying.
#define LSE_YYSTYPE_IS_TRIVIAL 1
}

%code top {
// Bison's own texts, as the parser reports them.
static inline const char* lse_parser_text(const char* text);
#define YY_(Msgid) lse_parser_text(Msgid)
}

%code {
#include <cstring>

#include "lang/lse_actions.h"
#include "lang/lse_scanner.h"

#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

static inline const char* lse_parser_text(const char* text) {
  if (std::strcmp(text, "syntax error") == 0) return "parse error";
  if (std::strcmp(text, "memory exhausted") == 0) return "parser stack overflow";
  return text;
}

void lse_yyerror(LseParser* lp, LseScanner* scan, const char* message);

// Stops the parse from an action: the parser returns -1.
#define LSE_STOP() do { lse_stop(lp); YYABORT; } while (0)
// Ends an included file: pops its input and drops any look-ahead read from it.
#define LSE_END_INCLUDE() do { lse_close_file(lp); yyclearin; } while (0)
}

/* File structure */
%token LSEVENT LSAGENT CELLEXPR ENDCE ENDFN DEFINITIONS ENDDEF FILE
/* Definitions */
%token LAYER MULTILAYER SUBLAYER FEATURE GLOBAL LOCAL ASPATIAL EVENT POPULATION CLUSTER CELL
%token AGENT VARIABLE SOURCE UNWRAPPED CONSTANT OUTPUT RAW NETICA SET GRAPH LIST TREE
/* Property openers and closers */
%token INITIALSTATE ENDIS RETURNTIME IMMIGRATIONTIME ENDRT EVENTLOCATION AGENTLOCATION ENDEL
%token NUMEVENTS NUMPOPULATIONS ENDNE NUMCLUSTERS NUMGROUPS ENDNC NUMCLUSTERS_WHILE
%token NUMACTIVE NUMAGENTS ENDNA PROBINIT ENDPI TRANSITIONS ENDTR SPREADTIME POPULATIONTIME
%token ENDST SPREADLOCATION MOVELOCATION ENDSL NUMSPREADCELLS NUMOFFSPRING ENDNS SPREADPROB
%token MOVEPROB ENDSP ENDEVENT ENDPOPULATION ENDEE ENDCLUSTER ENDGROUP ENDEC ENDAGENT ENDEA
%token PATCHIDENTITY
/* Options */
%token WITH_REPLACEMENT WITHOUT_REPLACEMENT RECOMPUTE RANDOM ORDERED STRICT_ORDERED ABSOLUTE
/* Distributions and functions */
%token ZERO ONE SEED NORMAL SKEWED PDF CDF TEMPORAL WEIBULL NEGEXP POISSON UNIFORM
%token CLASSIFIED_DIST ROUND FLOOR CEIL EXPONENTIAL LOG POWER RESPONSE STEP MODULO CLAMP
%token SIN COS TAN ARCSIN ARCCOS ARCTAN SETAT SETRANGE SELECTAT SHIFT BITWISE CLASSIFIED
%token INTERPOLATION LOOKUP LOOKUP_TABLE INTERVAL HISTOGRAM TRANSPOSE CONTAG MPM_MULT SUM
%token PRODUCT DIVIDE GEOMETRIC AVERAGE MODE MIN MAX MAX_POSITION MIN_POSITION DISTANCE
%token CARDINAL EUCLIDEAN DIRECTION
/* Control and output */
%token IF THEN ELSE WHILE SWITCH DECISION OVER DISPLAY RECORD RESIZE PAUSE PAUSE_IF DEBUG
%token TYPE WAIT_UNTIL CRITICAL_SECTION
/* Regions and places */
%token STATIC_REGION REGION INDEX RECT CENTRED COST COST_SURFACE VECTOR LEAST_COST_PATH
%token LEAST_COST_CORRIDOR WRAPPED WHOLE_MAP LOCATION_LIST AT_LOCATION BOTTOM LEFT TOP RIGHT
%token LOCATION ROW COL ROWS COLS NUMROWS NUMCOLS NUMCELLS INVERSE_NUMCELLS
/* Structured variables */
%token REMOVEALL SIZE ISEMPTY FIRST NEXT PREV GET REMOVE FIND SORT CONTAINS INSERT UNION
%token INTERSECTION SUBTRACT HEAD TAIL ATINDEX INSERT_BEFORE INSERT_AFTER POS_AT_INDEX NODE
%token LINK LINKS LINKED ROOT CHILD CHILDREN PARENT SIBLING DFS POSTORDER XTMP
/* Logic and comparison */
%token NOT AND OR BAR XOR EQ NEQ GT GE LT LE SHL SHR
/* Assignment operators */
%token PLUS_ASSIGN MINUS_ASSIGN TIMES_ASSIGN INCREMENT DECREMENT MATRIX_ASSIGN MATRIX_EQUAL
/* Values, line ends and the end of a file */
%token INTEGER REAL SIGN STRING NAME ALIAS_NAME OTHER EOL END_MARKER

%start lse_file

%%

/* A file: leading line ends, then an event file or a cell-expression file. */
lse_file
    : leading_eols event_file
    | leading_eols cell_expr_file
    ;

leading_eols
    : %empty
    | leading_eols EOL
    ;

opt_eol
    : %empty
    | EOL
    ;

/* The first end marker ends the parse; nothing after it is read. */
end_of_file
    : opt_eol END_MARKER                { YYACCEPT; }
    ;

any_name
    : NAME
    | ALIAS_NAME
    ;

/* Event and agent files. */
event_file
    : event_header definitions_opt property_entries end_of_file
    ;

event_header
    : LSEVENT ':' any_name EOL          { if (lse_event_header(lp, 1, $3.text) < 0) LSE_STOP(); }
    | LSAGENT ':' any_name EOL          { if (lse_event_header(lp, 2, $3.text) < 0) LSE_STOP(); }
    ;

definitions_opt
    : %empty
    ;

property_entries
    : %empty
    ;

/* Cell-expression files. */
cell_expr_file
    : cell_expr_header definitions_opt statement_list cell_expr_closer_opt end_of_file
    ;

cell_expr_header
    : CELLEXPR ':' any_name EOL         { if (lse_cell_expr_header(lp, $3.text) < 0) LSE_STOP(); }
    | CELLEXPR ':' EOL                  { if (lse_cell_expr_header(lp, nullptr) < 0) LSE_STOP(); }
    | CELLEXPR EOL                      { if (lse_cell_expr_header(lp, nullptr) < 0) LSE_STOP(); }
    ;

cell_expr_closer_opt
    : %empty
    | ENDCE
    | ENDFN
    | '}'
    ;

/* Statements: a minimal expression core that reads values and bracketed expressions. */
statement_list
    : %empty
    | statement_list statement
    ;

statement
    : expression EOL
    ;

expression
    : INTEGER
    | REAL
    | any_name
    | '(' expression ')'
    ;

%%
