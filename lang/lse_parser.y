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
#include "lang/token_value.h"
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
#include <cmath>
#include <cstdint>
#include <cstring>

#include "expr/func_kinds.h"
#include "lang/lse_actions.h"
#include "lang/lse_parse_state.h"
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
// Stops the parse when an action routine returns a negative result.
#define LSE_CHECK(call) do { if ((call) < 0) LSE_STOP(); } while (0)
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

/* Operators, lowest first. The tokens AND, OR and the comparisons are lowest; the rules of
   AND and OR take the levels of "*" and "+", so that neither binds tighter than the other
   operators of its level, and a comparison takes none of them. In constant expressions the
   unary sign binds tightest. A decision line after a region nested in a region's line belongs
   to the innermost region; REGION at the start of a cell-expression file's statements begins
   the file's region. */
%precedence NO_DECISION NO_REGION BIT_NUMBER
%precedence DECISION '?' REGION
%left AND OR EQ NEQ LT LE GT GE
%left SIGN
%left '*' '/' '%'
%left '^'
%precedence UNARY

%start lse_file

%%

/* A file: leading line ends, then an event file or a cell-expression file. A file that starts
   with a character no token takes is refused. */
lse_file
    : leading_eols event_file
    | leading_eols cell_expr_file
    | OTHER                             { lse_errorf(lp, "Invalid token '%s' found", $1.text);
                                          LSE_STOP(); }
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

/* ---------------------------------------------------------------------------------------- */
/* Event and agent files. */
event_file
    : event_header definitions_opt property_entries end_of_file
    ;

event_header
    : LSEVENT ':' any_name EOL          { if (lse_event_header(lp, 1, $3.text) < 0) LSE_STOP(); }
    | LSAGENT ':' any_name EOL          { if (lse_event_header(lp, 2, $3.text) < 0) LSE_STOP(); }
    ;

property_entries
    : %empty
    | property_entries property_entry   { lp->property = 0; }
    ;

/* Each property: opener, options, then a block closed by the property's closer or one
   expression line after "=". */
property_entry
    : open_is EOL body ENDIS EOL                       { LSE_CHECK(lse_close_block(lp)); }
    | open_is '=' expression_line                      { LSE_CHECK(lse_close_line(lp)); }
    | open_rt EOL body ENDRT EOL                       { LSE_CHECK(lse_close_block(lp)); }
    | open_rt '=' expression_line                      { LSE_CHECK(lse_close_line(lp)); }
    | open_el EOL body ENDEL EOL                       { LSE_CHECK(lse_close_block(lp)); }
    | open_el '=' expression_line                      { LSE_CHECK(lse_close_line(lp)); }
    | open_ne replacement EOL body ENDNE EOL           { LSE_CHECK(lse_close_block(lp)); }
    | open_ne replacement '=' expression_line          { LSE_CHECK(lse_close_line(lp)); }
    | open_nc replacement EOL body ENDNC EOL           { LSE_CHECK(lse_close_block(lp)); }
    | open_nc replacement '=' expression_line          { LSE_CHECK(lse_close_line(lp)); }
    | open_na replacement EOL body ENDNA EOL           { LSE_CHECK(lse_close_block(lp)); }
    | open_na replacement '=' expression_line          { LSE_CHECK(lse_close_line(lp)); }
    | open_pi ordering EOL body ENDPI EOL              { LSE_CHECK(lse_close_block(lp)); }
    | open_pi ordering '=' expression_line             { LSE_CHECK(lse_close_line(lp)); }
    | open_tr EOL body ENDTR EOL                       { LSE_CHECK(lse_close_block(lp)); }
    | open_tr '=' expression_line                      { LSE_CHECK(lse_close_line(lp)); }
    | open_st absolute EOL body ENDST EOL              { LSE_CHECK(lse_close_block(lp)); }
    | open_st absolute '=' expression_line             { LSE_CHECK(lse_close_line(lp)); }
    | open_sl EOL body ENDSL EOL                       { LSE_CHECK(lse_close_block(lp)); }
    | open_sl '=' expression_line                      { LSE_CHECK(lse_close_line(lp)); }
    | open_so replacement EOL body ENDNS EOL           { LSE_CHECK(lse_close_block(lp)); }
    | open_so replacement '=' expression_line          { LSE_CHECK(lse_close_line(lp)); }
    | open_sp ordering EOL body ENDSP EOL              { LSE_CHECK(lse_close_block(lp)); }
    | open_sp ordering '=' expression_line             { LSE_CHECK(lse_close_line(lp)); }
    | open_ee EOL body ENDEE EOL                       { LSE_CHECK(lse_close_block(lp)); }
    | open_ee '=' expression_line                      { LSE_CHECK(lse_close_line(lp)); }
    | open_ec EOL body ENDEC EOL                       { LSE_CHECK(lse_close_block(lp)); }
    | open_ec '=' expression_line                      { LSE_CHECK(lse_close_line(lp)); }
    | open_ea EOL body ENDEA EOL                       { LSE_CHECK(lse_close_block(lp)); }
    | open_ea '=' expression_line                      { LSE_CHECK(lse_close_line(lp)); }
    | open_pid EOL body ENDPI EOL                      { LSE_CHECK(lse_close_block(lp)); }
    | open_pid '=' expression_line                     { LSE_CHECK(lse_close_line(lp)); }
    ;

/* Openers check that they belong to the file's kind and are not inside another property. */
open_is  : INITIALSTATE     { LSE_CHECK(lse_open_property(lp, 1, 0, nullptr)); } ;
open_rt  : RETURNTIME       { LSE_CHECK(lse_open_property(lp, 2, 1, "RETURN TIME")); }
         | IMMIGRATIONTIME  { LSE_CHECK(lse_open_property(lp, 2, 2, "IMMIGRATION TIME")); } ;
open_el  : EVENTLOCATION    { LSE_CHECK(lse_open_property(lp, 3, 1, "EVENT LOCATION")); }
         | AGENTLOCATION    { LSE_CHECK(lse_open_property(lp, 3, 2, "AGENT LOCATION")); } ;
open_ne  : NUMEVENTS        { LSE_CHECK(lse_open_property(lp, 4, -1, "NUM EVENTS")); }
         | NUMPOPULATIONS   { LSE_CHECK(lse_open_property(lp, 4, 2, "NUM POPULATIONS")); } ;
open_nc  : NUMCLUSTERS      { LSE_CHECK(lse_open_property(lp, 5, 1, "NUM CLUSTERS")); }
         | NUMGROUPS        { LSE_CHECK(lse_open_property(lp, 5, 2, "NUM GROUPS")); } ;
open_na  : NUMACTIVE        { LSE_CHECK(lse_open_property(lp, 6, -1, "NUM ACTIVE CELLS")); }
         | NUMAGENTS        { LSE_CHECK(lse_open_property(lp, 6, 2, "NUM AGENTS")); } ;
open_pi  : PROBINIT         { LSE_CHECK(lse_open_property(lp, 7, 0, nullptr)); } ;
open_tr  : TRANSITIONS      { LSE_CHECK(lse_open_property(lp, 8, 0, nullptr)); } ;
open_st  : SPREADTIME       { LSE_CHECK(lse_open_property(lp, 9, 1, "SPREAD TIME")); }
         | POPULATIONTIME   { LSE_CHECK(lse_open_property(lp, 9, 2, "POPULATION TIME")); } ;
open_sl  : SPREADLOCATION   { LSE_CHECK(lse_open_property(lp, 10, 1, "SPREAD LOCATION")); }
         | MOVELOCATION     { LSE_CHECK(lse_open_property(lp, 10, 2, "MOVE LOCATION")); } ;
open_so  : NUMSPREADCELLS   { LSE_CHECK(lse_open_property(lp, 11, 1, "NUM SPREAD CELLS")); }
         | NUMOFFSPRING     { LSE_CHECK(lse_open_property(lp, 11, 2, "NUM OFFSPRING")); } ;
open_sp  : SPREADPROB       { LSE_CHECK(lse_open_property(lp, 12, 1, "SPREAD PROB")); }
         | MOVEPROB         { LSE_CHECK(lse_open_property(lp, 12, 2, "MOVE PROB")); } ;
open_ee  : ENDEVENT         { LSE_CHECK(lse_open_property(lp, 13, 1, "END EVENT")); }
         | ENDPOPULATION    { LSE_CHECK(lse_open_property(lp, 13, 2, "END POPULATION")); } ;
open_ec  : ENDCLUSTER       { LSE_CHECK(lse_open_property(lp, 14, 1, "END CLUSTER")); }
         | ENDGROUP         { LSE_CHECK(lse_open_property(lp, 14, 2, "END GROUP")); } ;
open_ea  : ENDAGENT         { LSE_CHECK(lse_open_property(lp, 15, 2, "END AGENT")); } ;
open_pid : PATCHIDENTITY    { LSE_CHECK(lse_open_property(lp, 16, 0, nullptr)); } ;

any_opener
    : open_is | open_rt | open_el | open_ne | open_nc | open_na | open_pi | open_tr
    | open_st | open_sl | open_so | open_sp | open_ee | open_ec | open_ea | open_pid
    ;

/* Option words of the entries. */
replacement
    : %empty                { lse_entry_options(lp, -1); }
    | WITH_REPLACEMENT      { lse_entry_options(lp, 1); }
    | WITHOUT_REPLACEMENT   { lse_entry_options(lp, 0); }
    ;

ordering
    : %empty                { lse_entry_options(lp, 0); }
    | ORDERED               { lse_entry_options(lp, 1); }
    | RECOMPUTE             { lse_entry_options(lp, 2); }
    | RANDOM                { lse_entry_options(lp, 4); }
    | ORDERED RECOMPUTE     { lse_entry_options(lp, 3); }
    | RECOMPUTE ORDERED     { lse_entry_options(lp, 3); }
    | RECOMPUTE RANDOM      { lse_entry_options(lp, 6); }
    | RANDOM RECOMPUTE      { lse_entry_options(lp, 6); }
    ;

absolute
    : %empty                { lse_entry_options(lp, 0); }
    | ABSOLUTE              { lse_entry_options(lp, 1); }
    ;

/* A property body: statements, an inline cell expression, or a cell-expression file. */
body
    : statement_list                                        { LSE_CHECK(lse_check_body(lp)); }
    | cell_expr_header statement_list cell_expr_closer_opt opt_eol
                                                            { LSE_CHECK(lse_check_body(lp)); }
    | file_inclusion included_file                          { LSE_CHECK(lse_check_body(lp)); }
    ;

/* The file is opened as soon as its quoted path has been read. */
file_inclusion
    : FILE ':' STRING                   { LSE_CHECK(lse_include_file(lp, $3.text)); }
    ;

included_file
    : leading_eols cell_expr_header definitions_opt cell_expr_region statement_list
      cell_expr_closer_opt opt_eol END_MARKER
                                        { LSE_END_INCLUDE(); }
    ;

/* ---------------------------------------------------------------------------------------- */
/* Cell-expression files. */
cell_expr_file
    : cell_expr_header definitions_opt cell_expr_region statement_list cell_expr_closer_opt
      end_of_file
    ;

/* The region of a cell-expression file: REGION and a region form. A file whose first
   statement would be a region construct reads it as its region. */
cell_expr_region
    : %empty %prec NO_REGION
    | REGION level_open region_form level_close
                                        { LSE_CHECK(lse_cell_expr_region(lp)); }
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

/* ---------------------------------------------------------------------------------------- */
/* The definitions section. */
definitions_opt
    : %empty
    | DEFINITIONS EOL definitions ENDDEF EOL
    ;

definitions
    : definition
    | definitions definition
    ;

definition
    : layer_line feature_lines
    | channel_layer_line sublayer_lines feature_lines
    | global_line
    | constant_line
    | macro_line
    | output_line
    | variable_line
    | named_constant
    ;

layer_line
    : layer_start first_plain item_list EOL             { LSE_CHECK(lse_def_line(lp, LSE_DEF_LAYER)); }
    ;

channel_layer_line
    : layer_start first_index item_list EOL             { LSE_CHECK(lse_def_line(lp, LSE_DEF_LAYER)); }
    | container_opt MULTILAYER ':' first_index EOL      { LSE_CHECK(lse_def_line(lp, LSE_DEF_VECTOR_LAYER)); }
    ;

layer_start
    : container_opt LAYER ':'
    ;

sublayer_lines
    : %empty
    | sublayer_lines SUBLAYER const_expr ':' any_name EOL
                                        { LSE_CHECK(lse_def_alias(lp, LSE_ALIAS_SUBLAYER, $5.text, $3.real)); }
    ;

feature_lines
    : %empty
    | feature_lines FEATURE const_expr ':' any_name EOL
                                        { LSE_CHECK(lse_def_alias(lp, LSE_ALIAS_FEATURE, $5.text, $3.real)); }
    ;

global_line
    : GLOBAL container_opt var_opt ':' first_any item_list EOL
                                        { LSE_CHECK(lse_def_line(lp, LSE_DEF_GLOBAL)); }
    | LOCAL container_opt var_opt ':' first_any item_list EOL
                                        { LSE_CHECK(lse_def_line(lp, LSE_DEF_LOCAL)); }
    ;

var_opt
    : %empty
    | VARIABLE
    ;

constant_line
    : GLOBAL CONSTANT ':' first_plain_or_open item_list EOL
                                        { lse_def_container(lp, 0, -1, -1);
                                          LSE_CHECK(lse_def_line(lp, LSE_DEF_CONSTANT)); }
    ;

macro_line
    : CELLEXPR ':' first_plain_or_open item_list EOL
                                        { lse_def_container(lp, 0, -1, -1);
                                          LSE_CHECK(lse_def_line(lp, LSE_DEF_MACRO)); }
    ;

output_line
    : output_mode OUTPUT VARIABLE ':' any_name '=' path EOL
                                        { LSE_CHECK(lse_def_output(lp, $1.integer, $5.text, $7.text)); }
    ;

output_mode
    : %empty                { $$.integer = 3; }
    | RAW                   { $$.integer = 1; }
    | RAW ASPATIAL          { $$.integer = 2; }
    | MIN                   { $$.integer = 3; }
    | MAX                   { $$.integer = 0; }
    | NETICA                { $$.integer = 4; }
    ;

variable_line
    : EVENT container_opt VARIABLE ':' first_plain item_list EOL
                                        { LSE_CHECK(lse_def_line(lp, LSE_DEF_EVENT)); }
    | POPULATION container_opt VARIABLE ':' first_plain item_list EOL
                                        { LSE_CHECK(lse_def_line(lp, LSE_DEF_POPULATION)); }
    | CLUSTER container_opt VARIABLE ':' first_plain item_list EOL
                                        { LSE_CHECK(lse_def_line(lp, LSE_DEF_CLUSTER)); }
    | CELL container_opt VARIABLE ':' first_plain item_list EOL
                                        { LSE_CHECK(lse_def_line(lp, LSE_DEF_CELL)); }
    | AGENT container_opt VARIABLE ':' first_plain item_list EOL
                                        { LSE_CHECK(lse_def_line(lp, LSE_DEF_AGENT)); }
    ;

named_constant
    : CONSTANT ':' any_name '=' const_expr EOL
                                        { LSE_CHECK(lse_def_alias(lp, LSE_ALIAS_CONSTANT, $3.text, $5.real)); }
    ;

container_opt
    : %empty                            { lse_def_container(lp, 0, -1, -1); }
    | SET                               { lse_def_container(lp, 1, -1, -1); }
    | SET '{' INTEGER '}'               { lse_def_container(lp, 1, $3.integer, -1); }
    | GRAPH                             { lse_def_container(lp, 2, -1, -1); }
    | GRAPH '{' const_expr '}'          { lse_def_container(lp, 2, $3.real, -1); }
    | GRAPH '{' const_expr ',' const_expr '}'
                                        { lse_def_container(lp, 2, $3.real, $5.real); }
    | LIST                              { lse_def_container(lp, 4, -1, -1); }
    | LIST '{' const_expr '}'           { lse_def_container(lp, 4, $3.real, -1); }
    | TREE                              { lse_def_container(lp, 3, -1, -1); }
    | TREE '{' const_expr '}'           { lse_def_container(lp, 3, $3.real, -1); }
    ;

/* The names of a line are collected in order and checked and registered at its end. */
first_plain
    : any_name                          { LSE_CHECK(lse_def_item(lp, $1.text, LSE_ITEM_PLAIN, 0, 0)); }
    ;

first_index
    : any_name '[' const_expr ']'       { LSE_CHECK(lse_def_item(lp, $1.text, LSE_ITEM_INDEX, $3.real, 0)); }
    ;

first_open
    : any_name '[' ']'                  { LSE_CHECK(lse_def_item(lp, $1.text, LSE_ITEM_OPEN, 0, 0)); }
    ;

first_table
    : any_name '[' const_expr ',' const_expr ']'
                                        { LSE_CHECK(lse_def_item(lp, $1.text, LSE_ITEM_TABLE, $3.real, $5.real)); }
    ;

first_plain_or_open
    : first_plain
    | first_open
    ;

first_any
    : first_plain
    | first_index
    | first_open
    | first_table
    ;

item_list
    : %empty
    | item_list ',' opt_eol first_any
    ;

/* ---------------------------------------------------------------------------------------- */
/* Constant expressions, evaluated as they are read. */
const_expr
    : number                            { $$.real = $1.real; }
    | SIGN const_expr %prec UNARY       { $$.real = $1.integer * $2.real; }
    | '(' const_expr ')'                { $$.real = $2.real; }
    | const_expr SIGN const_expr        { $$.real = $1.real + $2.integer * $3.real; }
    | const_expr '*' const_expr         { $$.real = $1.real * $3.real; }
    | const_expr '/' const_expr         { $$.real = $1.real / $3.real; }
    | const_expr '^' const_expr         { $$.real = std::pow($1.real, $3.real); }
    | const_expr '%' const_expr         { LSE_CHECK(lse_fold_remainder(lp, $1.real, $3.real, &$$.real)); }
    ;

number
    : INTEGER                           { $$.real = $1.integer; }
    | REAL                              { $$.real = $1.real; }
    | NUMROWS                           { $$.real = lp->rows; }
    | NUMCOLS                           { $$.real = lp->cols; }
    | NUMCELLS                          { $$.real = static_cast<double>(int64_t{lp->rows} * lp->cols); }
    | INVERSE_NUMCELLS                  { $$.real = 1.0 / static_cast<double>(int64_t{lp->rows} * lp->cols); }
    | ALIAS_NAME                        { LSE_CHECK(lse_alias_number(lp, $1.text, &$$.real)); }
    ;

/* A path: a quoted string, or names, separators and signs joined without blanks. */
path
    : STRING                            { $$ = $1; }
    | path_pieces                       { $$ = $1; }
    ;

path_pieces
    : path_piece                        { $$.text[0] = '\0'; LSE_CHECK(lse_path_append(lp, $$.text, $1.text)); }
    | path_pieces path_piece            { $$ = $1; LSE_CHECK(lse_path_append(lp, $$.text, $2.text)); }
    ;

path_piece
    : any_name                          { $$ = $1; }
    | '/'                               { std::strcpy($$.text, "/"); }
    | '\\'                              { std::strcpy($$.text, "\\"); }
    | ':'                               { std::strcpy($$.text, ":"); }
    | '.'                               { std::strcpy($$.text, "."); }
    | SIGN                              { std::strcpy($$.text, $1.integer < 0 ? "-" : "+"); }
    ;

/* ---------------------------------------------------------------------------------------- */
/* Statement lists: the statements before the main expression become preliminary
   assignments, those after it consequent ones. */
statement_list
    : list_begin statements             { LSE_CHECK(lse_statement_list_end(lp)); }
    ;

list_begin
    : %empty                            { lse_statement_list_begin(lp); }
    ;

statements
    : statement
    | statements statement
    ;

statement
    : '=' expression_line               { LSE_CHECK(lse_statement_done(lp)); }
    | any_opener '=' expression_line    { LSE_CHECK(lse_statement_done(lp)); }
    | NUMCLUSTERS_WHILE while_option expression_line
                                        { LSE_CHECK(lse_statement_done(lp)); }
    | level_open target level_close assign_op expression_line
                                        { LSE_CHECK(lse_assign_statement(lp, $4.integer)); }
    | level_open target level_close INCREMENT EOL
                                        { LSE_CHECK(lse_step_statement(lp, 1)); }
    | level_open target level_close DECREMENT EOL
                                        { LSE_CHECK(lse_step_statement(lp, -1)); }
    | level_open construct level_close  { LSE_CHECK(lse_construct_statement(lp)); }
    | level_open call level_close EOL   { LSE_CHECK(lse_construct_statement(lp)); }
    | level_open target level_close MATRIX_ASSIGN expression_line
                                        { LSE_CHECK(lse_matrix_assign(lp)); }
    ;

assign_op
    : '='                               { $$.integer = 1; }
    | PLUS_ASSIGN                       { $$.integer = 2; }
    | MINUS_ASSIGN                      { $$.integer = 3; }
    | TIMES_ASSIGN                      { $$.integer = 4; }
    ;

/* A target is read in target context; a constant, sublayer or class name is refused. */
target
    : target_in reference target_out
    | ALIAS_NAME                        { lse_refuse_target(lp, $1.text); LSE_STOP(); }
    ;

target_in
    : %empty                            { lp->read_context = 0; }
    ;

target_out
    : %empty                            { lp->read_context = 1; }
    ;

while_option
    : %empty                            { LSE_CHECK(lse_clusters_while(lp)); }
    ;

/* An expression line leaves its value in the working node. */
expression_line
    : level_open expression EOL level_close
    | level_open construct level_close
    ;

level_open
    : %empty                            { LSE_CHECK(lse_level_open(lp)); }
    ;

level_close
    : %empty                            { lse_level_close(lp); }
    ;

/* ---------------------------------------------------------------------------------------- */
/* Expressions: operands are expressions pushed on the expression stack; each rule leaves its
   result in the working node. */
operand
    : expression                        { LSE_CHECK(lse_push(lp)); }
    ;

expression
    : '(' expression ')'                { lp->paren = 1; }
    | number %prec BIT_NUMBER           { LSE_CHECK(lse_constant_node(lp, $1.real)); }
    | SIGN number                       { LSE_CHECK(lse_constant_node(lp, $1.integer * $2.real)); }
    | reference                         { LSE_CHECK(lse_ref_value(lp)); }
    | operand SIGN operand              { LSE_CHECK(lse_op_add(lp, $2.integer)); }
    | operand '*' operand               { LSE_CHECK(lse_op_multiply(lp)); }
    | operand '/' operand               { LSE_CHECK(lse_op_divide(lp)); }
    | operand '^' operand               { LSE_CHECK(lse_op_power(lp)); }
    | operand '%' operand               { LSE_CHECK(lse_op_modulo(lp)); }
    | operand comparison relation_mark operand %prec EQ
                                        { LSE_CHECK(lse_op_compare(lp, $2.integer, $3.integer)); }
    | NOT operand %prec UNARY           { LSE_CHECK(lse_op_not(lp)); }
    | operand OR operand %prec SIGN     { LSE_CHECK(lse_op_or(lp)); }
    | operand AND operand %prec '*'     { LSE_CHECK(lse_op_and(lp)); }
    | reference MATRIX_EQUAL reference  { LSE_CHECK(lse_op_matrix_equal(lp)); }
    | '(' operand '?' operand ':' operand ')'
                                        { LSE_CHECK(lse_op_conditional(lp)); }
    | call
    ;

comparison
    : EQ                                { $$.integer = 1; }
    | NEQ                               { $$.integer = 2; }
    | LT                                { $$.integer = 3; }
    | LE                                { $$.integer = 4; }
    | GT                                { $$.integer = 5; }
    | GE                                { $$.integer = 6; }
    ;

/* Keeps whether the left operand was written in parentheses (or was a NOT). */
relation_mark
    : %empty                            { $$.integer = lp->paren; }
    ;

/* Variable references; indices are read in read context. */
reference
    : NAME                              { LSE_CHECK(lse_ref_name(lp, $1.text)); }
    | NAME '[' index_open operand ']'   { LSE_CHECK(lse_ref_index(lp, $1.text)); }
    | NAME '[' index_open operand ',' operand ']'
                                        { LSE_CHECK(lse_ref_table(lp, $1.text)); }
    | SOURCE NAME                       { LSE_CHECK(lse_ref_source(lp, $2.text)); }
    | SOURCE NAME '[' index_open operand ']'
                                        { LSE_CHECK(lse_ref_source_index(lp, $2.text)); }
    | UNWRAPPED NAME                    { LSE_CHECK(lse_ref_unwrapped(lp, $2.text)); }
    ;

index_open
    : %empty                            { ++lp->read_context; }
    ;

/* ---------------------------------------------------------------------------------------- */
/* Function calls: the operands are pushed on the current level; each call leaves its node in
   the working node. */
call
    : ZERO                              { LSE_CHECK(lse_call_nullary(lp, FUNC_ZERO)); }
    | ONE                               { LSE_CHECK(lse_call_nullary(lp, FUNC_ONE)); }
    | CONSTANT '(' const_expr ')'       { LSE_CHECK(lse_call_constant(lp, $3.real)); }
    | BAR operand BAR                   { LSE_CHECK(lse_call(lp, LSE_CALL_ABS, 1)); }
    | ABSOLUTE '(' operand ')'          { LSE_CHECK(lse_call(lp, LSE_CALL_ABS, 1)); }
    | ROW '(' operand ')'               { LSE_CHECK(lse_call(lp, LSE_CALL_ROW, 1)); }
    | COL '(' operand ')'               { LSE_CHECK(lse_call(lp, LSE_CALL_COL, 1)); }
    | EXPONENTIAL '(' operand ')'       { LSE_CHECK(lse_call(lp, LSE_CALL_EXP, 1)); }
    | EXPONENTIAL '^' operand           { LSE_CHECK(lse_call(lp, LSE_CALL_EXP, 1)); }
    | LOG '(' operand ')'               { LSE_CHECK(lse_call(lp, LSE_CALL_LOG, 1)); }
    | POWER '(' operand ',' operand ')' { LSE_CHECK(lse_call(lp, LSE_CALL_POWER, 2)); }
    | MODULO '(' operand ',' operand ')'
                                        { LSE_CHECK(lse_call(lp, LSE_CALL_MODULO, 2)); }
    | RESPONSE '(' operand ',' operand ',' operand ',' operand ')'
                                        { LSE_CHECK(lse_call(lp, LSE_CALL_RESPONSE, 4)); }
    | SEED '(' ')'                      { LSE_CHECK(lse_call_nullary(lp, FUNC_SEED)); }
    | SEED '(' operand ')'              { LSE_CHECK(lse_call(lp, LSE_CALL_SEED, 1)); }
    | FLOOR '(' operand ')'             { LSE_CHECK(lse_call(lp, LSE_CALL_FLOOR, 1)); }
    | FLOOR '(' operand ',' operand ')' { LSE_CHECK(lse_call(lp, LSE_CALL_FLOOR, 2)); }
    | ROUND '(' operand ')'             { LSE_CHECK(lse_call(lp, LSE_CALL_ROUND, 1)); }
    | ROUND '(' operand ',' operand ')' { LSE_CHECK(lse_call(lp, LSE_CALL_ROUND, 2)); }
    | CEIL '(' operand ')'              { LSE_CHECK(lse_call(lp, LSE_CALL_CEIL, 1)); }
    | CEIL '(' operand ',' operand ')'  { LSE_CHECK(lse_call(lp, LSE_CALL_CEIL, 2)); }
    | SIN '(' operand ')'               { LSE_CHECK(lse_call(lp, LSE_CALL_SIN, 1)); }
    | COS '(' operand ')'               { LSE_CHECK(lse_call(lp, LSE_CALL_COS, 1)); }
    | TAN '(' operand ')'               { LSE_CHECK(lse_call(lp, LSE_CALL_TAN, 1)); }
    | ARCSIN '(' operand ')'            { LSE_CHECK(lse_call(lp, LSE_CALL_ARCSIN, 1)); }
    | ARCCOS '(' operand ')'            { LSE_CHECK(lse_call(lp, LSE_CALL_ARCCOS, 1)); }
    | ARCTAN '(' operand ')'            { LSE_CHECK(lse_call(lp, LSE_CALL_ARCTAN, 1)); }
    | ARCTAN '(' operand ',' operand ')'
                                        { LSE_CHECK(lse_call(lp, LSE_CALL_ARCTAN, 2)); }
    | CLAMP '(' operand ',' operand ',' operand ')'
                                        { LSE_CHECK(lse_call(lp, LSE_CALL_CLAMP, 3)); }
    | MAX '(' operand ',' operand ')'   { LSE_CHECK(lse_call(lp, LSE_CALL_MAX, 2)); }
    | MIN '(' operand ',' operand ')'   { LSE_CHECK(lse_call(lp, LSE_CALL_MIN, 2)); }
    | LOCATION '(' operand ',' operand ')'
                                        { LSE_CHECK(lse_location_pair(lp)); }
    | NORMAL '(' operand ',' operand ')'
                                        { LSE_CHECK(lse_call_distribution(lp, FUNC_NORMAL, 2)); }
    | NORMAL PDF probability3           { LSE_CHECK(lse_call_distribution(lp, FUNC_NORMAL_PDF, 3)); }
    | NORMAL CDF probability3           { LSE_CHECK(lse_call_distribution(lp, FUNC_NORMAL_CDF, 3)); }
    | NORMAL TEMPORAL PDF probability3  { LSE_CHECK(lse_call_distribution(lp, FUNC_NORMAL_TEMPORAL_PDF, 3)); }
    | SKEWED NORMAL '(' operand ',' operand ',' operand ')'
                                        { LSE_CHECK(lse_call_distribution(lp, FUNC_SKEWED_NORMAL, 3)); }
    | SKEWED NORMAL PDF probability4    { LSE_CHECK(lse_call_distribution(lp, FUNC_SKEWED_NORMAL_PDF, 4)); }
    | SKEWED NORMAL CDF probability4    { LSE_CHECK(lse_call_distribution(lp, FUNC_SKEWED_NORMAL_CDF, 4)); }
    | SKEWED NORMAL TEMPORAL PDF probability4
                                        { LSE_CHECK(lse_call_distribution(lp, FUNC_SKEWED_NORMAL_TEMPORAL_PDF, 4)); }
    | LOG NORMAL '(' operand ',' operand ')'
                                        { LSE_CHECK(lse_call_distribution(lp, FUNC_LOG_NORMAL, 2)); }
    | LOG NORMAL PDF probability3       { LSE_CHECK(lse_call_distribution(lp, FUNC_LOG_NORMAL_PDF, 3)); }
    | LOG NORMAL CDF probability3       { LSE_CHECK(lse_call_distribution(lp, FUNC_LOG_NORMAL_CDF, 3)); }
    | LOG NORMAL TEMPORAL PDF probability3
                                        { LSE_CHECK(lse_call_distribution(lp, FUNC_LOG_NORMAL_TEMPORAL_PDF, 3)); }
    | WEIBULL '(' operand ',' operand ')'
                                        { LSE_CHECK(lse_call_distribution(lp, FUNC_WEIBULL, 2)); }
    | NEGEXP '(' operand ')'            { LSE_CHECK(lse_call_distribution(lp, FUNC_NEGEXP, 1)); }
    | POISSON '(' operand ')'           { LSE_CHECK(lse_call_distribution(lp, FUNC_POISSON, 1)); }
    | UNIFORM '(' operand ',' operand ')'
                                        { LSE_CHECK(lse_call_distribution(lp, FUNC_UNIFORM, 2)); }
    | UNIFORM TEMPORAL PDF probability3 { LSE_CHECK(lse_call_distribution(lp, FUNC_UNIFORM_TEMPORAL_PDF, 3)); }
    | bit_call
    | matrix_call
    | struct_call
    ;

probability3
    : '(' operand ',' operand ',' operand ')'
    ;

probability4
    : '(' operand ',' operand ',' operand ',' operand ')'
    ;

/* ---------------------------------------------------------------------------------------- */
/* Constructs: each leaves its node in the working node. Conditions and operands are built on
   levels of their own and pushed on the construct's level; block statements are stored on
   it. */
construct
    : if_construct
    | WHILE expression_line push block_statements end_line
                                        { LSE_CHECK(lse_if_block(lp, FUNC_WHILE)); }
    | SWITCH expression_line push switch_case
                                        { LSE_CHECK(lse_switch_end(lp)); }
    | WAIT_UNTIL opt_eol expression_line
                                        { LSE_CHECK(lse_condition_construct(lp, FUNC_WAIT_UNTIL)); }
    | PAUSE EOL                         { LSE_CHECK(lse_plain_construct(lp, FUNC_PAUSE, -1)); }
    | PAUSE '(' expression ')' EOL      { LSE_CHECK(lse_pause_duration(lp, false)); }
    | PAUSE '(' expression ')' push IF opt_eol expression_line
                                        { LSE_CHECK(lse_pause_duration(lp, true)); }
    | PAUSE_IF opt_eol expression_line  { LSE_CHECK(lse_condition_construct(lp, FUNC_PAUSE)); }
    | DEBUG EOL                         { LSE_CHECK(lse_plain_construct(lp, FUNC_DEBUG, 0)); }
    | DEBUG IF expression_line          { LSE_CHECK(lse_condition_construct(lp, FUNC_DEBUG)); }
    | RECOMPUTE EOL                     { LSE_CHECK(lse_plain_construct(lp, FUNC_RECOMPUTE, 0)); }
    | CRITICAL_SECTION '(' const_expr ')' EOL
                                        { LSE_CHECK(lse_plain_construct(lp, FUNC_CRITICAL_SECTION, $3.real)); }
    | region
    | OVER region push block_statements end_line
                                        { LSE_CHECK(lse_iterating_block(lp, FUNC_OVER_REGION)); }
    | OVER index_sequence push block_statements end_line
                                        { LSE_CHECK(lse_iterating_block(lp, FUNC_OVER_INDEX)); }
    | AT_LOCATION location_operand EOL push block_statements end_line
                                        { LSE_CHECK(lse_iterating_block(lp, FUNC_AT_LOCATION)); }
    | aggregate_keyword EOL aggregate_lines end_line
                                        { LSE_CHECK(lse_aggregate(lp, $1.integer)); }
    | table_construct
    | DISPLAY display_record EOL display_begin decision output_items end_line
                                        { LSE_CHECK(lse_output_end(lp)); }
    | OUTPUT display_record '(' reference ')' EOL output_begin decision output_items end_line
                                        { LSE_CHECK(lse_output_end(lp)); }
    ;

/* Output statements: labelled items after an optional decision. */
display_record
    : %empty
    | RECORD
    ;

display_begin
    : %empty                            { LSE_CHECK(lse_display_begin(lp)); }
    ;

output_begin
    : %empty                            { LSE_CHECK(lse_output_record_begin(lp)); }
    ;

output_items
    : output_item
    | output_items output_item
    ;

output_item
    : any_name ':' expression_line      { LSE_CHECK(lse_output_item(lp, $1.text)); }
    | any_name '#' const_expr ':' const_expr ':' expression_line
                                        { LSE_CHECK(lse_output_multi(lp, $1.text, $3.real, $5.real)); }
    | any_name ':' '$' reference EOL    { LSE_CHECK(lse_output_legend(lp, $1.text, false)); }
    | any_name ':' '$' reference '{' reference '}' EOL
                                        { LSE_CHECK(lse_output_legend(lp, $1.text, true)); }
    | NAME EOL                          { LSE_CHECK(lse_output_implicit(lp, $1.text, 0)); }
    | '$' NAME EOL                      { LSE_CHECK(lse_output_implicit(lp, $2.text, 1)); }
    | '$' NAME '{' reference '}' EOL    { LSE_CHECK(lse_output_implicit(lp, $2.text, 2)); }
    ;

push
    : %empty                            { LSE_CHECK(lse_push(lp)); }
    ;

/* The operands whose full-stack message ends with a period. */
push_period
    : %empty                            { LSE_CHECK(lse_push_checked(lp, true)); }
    ;

/* An expression, with or without its line end, or a construct. */
line_or_expression
    : expression_line
    | level_open expression level_close
    ;

/* A list end: END (or ENDFN) or "}", optionally followed by a name, then a line end. */
end_line
    : ENDFN EOL
    | ENDFN any_name EOL
    | '}' EOL
    ;

block_statements
    : %empty
    | block_statements block_in block_statement block_out
    ;

block_in
    : %empty                            { ++lp->block_open; }
    ;

block_out
    : %empty                            { --lp->block_open; }
    ;

block_statement
    : level_open target level_close assign_op expression_line
                                        { LSE_CHECK(lse_assign_statement(lp, $4.integer)); }
    | level_open target level_close INCREMENT EOL
                                        { LSE_CHECK(lse_step_statement(lp, 1)); }
    | level_open target level_close DECREMENT EOL
                                        { LSE_CHECK(lse_step_statement(lp, -1)); }
    | level_open construct level_close  { LSE_CHECK(lse_construct_statement(lp)); }
    | level_open call level_close EOL   { LSE_CHECK(lse_construct_statement(lp)); }
    | level_open target level_close MATRIX_ASSIGN expression_line
                                        { LSE_CHECK(lse_matrix_assign(lp)); }
    ;

if_construct
    : IF line_or_expression push_period THEN line_or_expression push_period ELSE expression_line push
                                        { LSE_CHECK(lse_if_then_else(lp)); }
    | IF expression_line push block_statements if_rest
    ;

/* The end of an IF block; an ELSE IF chain nests to the right and one END closes it. */
if_rest
    : end_line                          { LSE_CHECK(lse_if_block(lp, FUNC_DECISION_IF)); }
    | ELSE EOL level_open block_statements end_line
                                        { LSE_CHECK(lse_if_else(lp, false)); }
    | ELSE level_open IF expression_line push block_statements if_rest
                                        { LSE_CHECK(lse_if_else(lp, true)); }
    ;

/* SWITCH cases, each on a level of its own, built from the last one backwards. */
switch_case
    : FEATURE const_expr ':' opt_eol level_open block_statements switch_next
                                        { LSE_CHECK(lse_switch_case(lp, $2.real, $7.integer != 0)); }
    ;

switch_next
    : end_line                          { $$.integer = 0; }
    | switch_case                       { $$.integer = 1; }
    ;

/* ---------------------------------------------------------------------------------------- */
/* Regions: the parameters on a level of their own, the decision last. */
region
    : REGION level_open region_form level_close
                                        { LSE_CHECK(lse_region_keyword(lp, false)); }
    | STATIC_REGION level_open static_region_form level_close
                                        { LSE_CHECK(lse_region_keyword(lp, true)); }
    ;

decision
    : %empty %prec NO_DECISION          { LSE_CHECK(lse_push_one(lp)); }
    | DECISION expression_line          { LSE_CHECK(lse_push(lp)); }
    | '?' expression_line               { LSE_CHECK(lse_push(lp)); }
    ;

static_region_form
    : WHOLE_MAP EOL decision            { LSE_CHECK(lse_region_whole_map(lp)); }
    | RECT EOL BOTTOM ':' line_or_expression push_period LEFT ':' line_or_expression push_period
      TOP ':' line_or_expression push_period RIGHT ':' expression_line push decision
                                        { LSE_CHECK(lse_region_rect(lp)); }
    | RECT '(' operand ',' operand ',' operand ',' operand ')' EOL decision
                                        { LSE_CHECK(lse_region_rect(lp)); }
    | LOCATION_LIST '(' table_keys number_list ')' EOL decision
                                        { LSE_CHECK(lse_region_location_numbers(lp, $3.integer)); }
    | LOCATION_LIST EOL decision location_lines end_line
                                        { LSE_CHECK(lse_region_location_lines(lp)); }
    | LOCATION_LIST '(' reference ',' operand ')' EOL decision
                                        { LSE_CHECK(lse_region_location_variable(lp)); }
    | LOCATION '(' operand ')' EOL decision
                                        { LSE_CHECK(lse_region_location(lp)); }
    ;

/* Semantic values of the tails: the metric code, or twice the extra layers plus the wrapped
   flag. */
region_form
    : static_region_form
    | CENTRED '(' operand ',' operand centred_tail EOL decision
                                        { LSE_CHECK(lse_region_pair(lp, FUNC_REGION_CENTRED, $6.integer)); }
    | VECTOR '(' operand ',' operand ')' EOL decision
                                        { LSE_CHECK(lse_region_pair(lp, FUNC_REGION_VECTOR, 0)); }
    | COST_SURFACE '(' operand ',' operand ',' reference cost_layers EOL COST expression_line push
      decision                          { LSE_CHECK(lse_region_cost_surface(lp, 1 + $8.integer / 2, $8.integer % 2)); }
    | LEAST_COST_PATH least_cost_form   { LSE_CHECK(lse_region_least_cost(lp, $2.integer / 2, $2.integer % 2, false)); }
    | LEAST_COST_CORRIDOR least_cost_form
                                        { LSE_CHECK(lse_region_least_cost(lp, $2.integer / 2, $2.integer % 2, true)); }
    ;

centred_tail
    : ')'                               { $$.integer = 2; }
    | ',' metric ')'                    { $$.integer = $2.integer; }
    | ',' metric ',' WRAPPED wrap_value ')'
                                        { $$.integer = $2.integer + $5.integer; }
    | ',' WRAPPED wrap_value ')'        { $$.integer = 2 + $3.integer; }
    ;

metric
    : CARDINAL                          { $$.integer = 0; }
    | EUCLIDEAN                         { $$.integer = 2; }
    | RECT                              { $$.integer = 4; }
    ;

wrap_value
    : %empty                            { $$.integer = 1; }
    | ':' const_expr                    { $$.integer = $2.real == 1.0 ? 1 : 0; }
    ;

wrap_tail
    : ')'                               { $$.integer = 0; }
    | ',' WRAPPED wrap_value ')'        { $$.integer = $3.integer; }
    ;

cost_layers
    : wrap_tail                         { $$.integer = $1.integer; }
    | ',' reference wrap_tail           { $$.integer = 2 + $3.integer; }
    | ',' reference ',' reference wrap_tail
                                        { $$.integer = 4 + $5.integer; }
    ;

least_cost_form
    : '(' operand ',' operand wrap_tail EOL COST expression_line push decision
                                        { $$.integer = $5.integer; }
    | '(' operand ',' operand ',' reference least_cost_layers EOL decision
                                        { $$.integer = $7.integer; }
    ;

least_cost_layers
    : wrap_tail                         { $$.integer = 2 + $1.integer; }
    | ',' reference wrap_tail           { $$.integer = 4 + $3.integer; }
    ;

number_list
    : const_expr                        { LSE_CHECK(lse_number_list_add(lp, $1.real)); }
    | number_list ',' const_expr        { LSE_CHECK(lse_number_list_add(lp, $3.real)); }
    | number_list ';' const_expr        { LSE_CHECK(lse_number_list_add(lp, $3.real)); }
    ;

location_lines
    : expression_line push
    | location_lines expression_line push
    ;

index_sequence
    : INDEX level_open '(' operand ',' operand ')' EOL decision level_close_sequence
    ;

/* Builds the sequence from its level, then closes the level. */
level_close_sequence
    : %empty                            { LSE_CHECK(lse_index_sequence(lp)); lse_level_close(lp); }
    ;

location_operand
    : expression
    | '(' operand ',' operand ')'       { LSE_CHECK(lse_location_pair(lp)); }
    ;

/* ---------------------------------------------------------------------------------------- */
/* Bit functions. A bit operand is a mask (a range of two numbers joined by a sign, or a list
   of items separated by ";") with its value, or an expression pushed on the level (-1). */
bit_call
    : SETAT '(' operand ',' bit_arg ',' const_expr ')'
                                        { LSE_CHECK(lse_call_setat(lp, $5.real, $7.real, false)); }
    | SETAT '(' operand ',' bit_arg ',' const_expr ',' operand ')'
                                        { LSE_CHECK(lse_call_setat(lp, $5.real, $7.real, true)); }
    | SETRANGE '(' operand ',' operand ',' operand ',' const_expr ')'
                                        { LSE_CHECK(lse_call_setrange(lp, $9.real)); }
    | SELECTAT '(' operand ',' bit_arg ')'
                                        { LSE_CHECK(lse_call_selectat(lp, $5.real)); }
    | SHIFT RIGHT '(' operand ',' operand ')'
                                        { LSE_CHECK(lse_build_binary_node(lp, FUNC_SHIFT_RIGHT)); }
    | SHIFT LEFT '(' operand ',' operand ')'
                                        { LSE_CHECK(lse_build_binary_node(lp, FUNC_SHIFT_LEFT)); }
    | BITWISE OR '(' operand ',' operand ')'
                                        { LSE_CHECK(lse_build_binary_node(lp, FUNC_BITWISE_OR)); }
    | BITWISE AND '(' operand ',' operand ')'
                                        { LSE_CHECK(lse_build_binary_node(lp, FUNC_BITWISE_AND)); }
    | BITWISE XOR '(' operand ',' operand ')'
                                        { LSE_CHECK(lse_build_binary_node(lp, FUNC_BITWISE_XOR)); }
    | BITWISE NOT operand %prec UNARY   { LSE_CHECK(lse_build_unary_node(lp, FUNC_BITWISE_NOT)); }
    | MAX_POSITION '(' operand ')'      { LSE_CHECK(lse_build_unary_node(lp, FUNC_MAX_POSITION)); }
    | MIN_POSITION '(' operand ')'      { LSE_CHECK(lse_build_unary_node(lp, FUNC_MIN_POSITION)); }
    ;

bit_arg
    : operand                           { $$.real = -1.0; }
    | number SIGN number                { $$.real = lse_mask_range($1.real, $3.real); }
    | bit_list                          { $$ = $1; }
    ;

bit_list
    : bit_item ';' bit_item             { $$.real = static_cast<uint32_t>($1.real) | static_cast<uint32_t>($3.real); }
    | bit_list ';' bit_item             { $$.real = static_cast<uint32_t>($1.real) | static_cast<uint32_t>($3.real); }
    ;

bit_item
    : number                            { $$.real = lse_mask_bit($1.real); }
    | number SIGN number                { $$.real = lse_mask_range($1.real, $3.real); }
    ;

/* ---------------------------------------------------------------------------------------- */
/* Calls on global vectors and matrices (named by references), tables, sizes and locations. */
matrix_call
    : SUM '(' reference ')'             { LSE_CHECK(lse_matrix_call(lp, FUNC_SUM_ELEMENTS, 0)); }
    | SUM ROWS '(' reference ')'        { LSE_CHECK(lse_matrix_call(lp, FUNC_SUM_ROWS_COLS, 0)); }
    | SUM COLS '(' reference ')'        { LSE_CHECK(lse_matrix_call(lp, FUNC_SUM_ROWS_COLS, 2)); }
    | TRANSPOSE '(' reference ')'       { LSE_CHECK(lse_matrix_call(lp, FUNC_TRANSPOSE, 0)); }
    | SORT '(' reference ',' operand ')'
                                        { LSE_CHECK(lse_matrix_sort(lp, 1)); }
    | SORT '(' reference ',' operand ',' operand ')'
                                        { LSE_CHECK(lse_matrix_sort(lp, 2)); }
    | SORT '(' reference ',' operand ',' operand ',' operand ')'
                                        { LSE_CHECK(lse_struct_call(lp, LSE_SV_SORT, 4)); }
    | CONTAG '(' reference ',' reference ')'
                                        { LSE_CHECK(lse_matrix_pair(lp, FUNC_CONTAG)); }
    | MPM_MULT '(' reference ',' reference ')'
                                        { LSE_CHECK(lse_matrix_pair(lp, FUNC_MPM_MULT)); }
    | INTERPOLATION '(' reference ',' operand ',' operand ')'
                                        { LSE_CHECK(lse_table_call(lp, FUNC_TABLE_INTERPOLATE, 2)); }
    | LOOKUP '(' reference ',' operand ',' operand ',' operand ')'
                                        { LSE_CHECK(lse_table_call(lp, FUNC_TABLE_LOOKUP, 3)); }
    | HISTOGRAM '(' reference ',' reference ')'
                                        { LSE_CHECK(lse_histogram(lp, 0)); }
    | HISTOGRAM '(' reference ',' reference ',' operand ')'
                                        { LSE_CHECK(lse_histogram(lp, 1)); }
    | RESIZE '(' operand ',' operand ')'
                                        { LSE_CHECK(lse_resize(lp)); }
    | DISTANCE '(' operand ',' operand ')'
                                        { LSE_CHECK(lse_location_call(lp, FUNC_DISTANCE)); }
    | DIRECTION '(' operand ',' operand ')'
                                        { LSE_CHECK(lse_location_call(lp, FUNC_DIRECTION)); }
    ;

/* ---------------------------------------------------------------------------------------- */
/* Operations on structured variables: the name, the structured variable, then the further
   operands. A name with one operand more than its own count is refused by its action; GET,
   GET LINK, SET and SET LINK name another operation with one operand more. */
struct_call
    : struct_name1 '(' reference ')'    { LSE_CHECK(lse_struct_call(lp, $1.integer, 1)); }
    | struct_name2 '(' reference ',' operand ')'
                                        { LSE_CHECK(lse_struct_call(lp, $1.integer, 2)); }
    | struct_name2 '(' reference ',' operand ',' operand ')'
                                        { LSE_CHECK(lse_struct_call(lp, $1.integer, 3)); }
    | struct_name3 '(' reference ',' operand ',' operand ')'
                                        { LSE_CHECK(lse_struct_call(lp, $1.integer, 3)); }
    | struct_name3 '(' reference ',' operand ',' operand ',' operand ')'
                                        { LSE_CHECK(lse_struct_call(lp, $1.integer, 4)); }
    | struct_name4 '(' reference ',' operand ',' operand ',' operand ')'
                                        { LSE_CHECK(lse_struct_call(lp, $1.integer, 4)); }
    | GET '(' reference ',' operand ')' { LSE_CHECK(lse_struct_call(lp, LSE_SV_GET, 2)); }
    | GET '(' reference ',' operand ',' operand ')'
                                        { LSE_CHECK(lse_struct_call(lp, LSE_SV_GET_VALUE, 3)); }
    | GET LINK '(' reference ',' operand ')'
                                        { LSE_CHECK(lse_struct_call(lp, LSE_SV_GET_LINK, 2)); }
    | GET LINK '(' reference ',' operand ',' operand ')'
                                        { LSE_CHECK(lse_struct_call(lp, LSE_SV_GET_LINK_VALUE, 3)); }
    | SET '(' reference ',' operand ',' operand ')'
                                        { LSE_CHECK(lse_struct_call(lp, LSE_SV_SET, 3)); }
    | SET '(' reference ',' operand ',' operand ',' operand ')'
                                        { LSE_CHECK(lse_struct_call(lp, LSE_SV_SET_VALUE, 4)); }
    | SET LINK '(' reference ',' operand ',' operand ')'
                                        { LSE_CHECK(lse_struct_call(lp, LSE_SV_SET_LINK, 3)); }
    | SET LINK '(' reference ',' operand ',' operand ',' operand ')'
                                        { LSE_CHECK(lse_struct_call(lp, LSE_SV_SET_LINK_VALUE, 4)); }
    ;

struct_name1
    : REMOVEALL                         { $$.integer = LSE_SV_REMOVE_ALL; }
    | REMOVEALL LINKS                   { $$.integer = LSE_SV_REMOVE_ALL_LINKS; }
    | SIZE                              { $$.integer = LSE_SV_SIZE; }
    | SIZE LINKS                        { $$.integer = LSE_SV_SIZE_LINKS; }
    | ISEMPTY                           { $$.integer = LSE_SV_IS_EMPTY; }
    | ISEMPTY LINKS                     { $$.integer = LSE_SV_IS_EMPTY_LINKS; }
    | FIRST                             { $$.integer = LSE_SV_FIRST; }
    | HEAD                              { $$.integer = LSE_SV_FIRST; }
    | ROOT                              { $$.integer = LSE_SV_FIRST; }
    | FIRST LINK                        { $$.integer = LSE_SV_FIRST_LINK; }
    | TAIL                              { $$.integer = LSE_SV_TAIL; }
    | REMOVE HEAD                       { $$.integer = LSE_SV_REMOVE_HEAD; }
    | REMOVE TAIL                       { $$.integer = LSE_SV_REMOVE_TAIL; }
    | GET HEAD                          { $$.integer = LSE_SV_GET_HEAD; }
    | GET TAIL                          { $$.integer = LSE_SV_GET_TAIL; }
    ;

struct_name2
    : NEXT                              { $$.integer = LSE_SV_NEXT; }
    | NEXT SIBLING                      { $$.integer = LSE_SV_NEXT; }
    | NEXT DFS                          { $$.integer = LSE_SV_NEXT_DFS; }
    | NEXT POSTORDER DFS                { $$.integer = LSE_SV_NEXT_POSTORDER_DFS; }
    | NEXT LINK                         { $$.integer = LSE_SV_NEXT_LINK; }
    | PREV                              { $$.integer = LSE_SV_PREV; }
    | PARENT                            { $$.integer = LSE_SV_PREV; }
    | PREV SIBLING                      { $$.integer = LSE_SV_PREV_SIBLING; }
    | REMOVE                            { $$.integer = LSE_SV_REMOVE; }
    | REMOVE NODE                       { $$.integer = LSE_SV_REMOVE; }
    | REMOVE LINK                       { $$.integer = LSE_SV_REMOVE_LINK; }
    | GET ATINDEX                       { $$.integer = LSE_SV_GET_AT_INDEX; }
    | POS_AT_INDEX                      { $$.integer = LSE_SV_POS_AT_INDEX; }
    | REMOVE ATINDEX                    { $$.integer = LSE_SV_REMOVE_AT_INDEX; }
    | INSERT                            { $$.integer = LSE_SV_INSERT; }
    | INSERT NODE                       { $$.integer = LSE_SV_INSERT; }
    | INSERT HEAD                       { $$.integer = LSE_SV_INSERT_HEAD; }
    | INSERT TAIL                       { $$.integer = LSE_SV_INSERT_TAIL; }
    | INSERT ROOT                       { $$.integer = LSE_SV_INSERT_ROOT; }
    | CONTAINS                          { $$.integer = LSE_SV_CONTAINS; }
    | CONTAINS LINK                     { $$.integer = LSE_SV_CONTAINS_LINK; }
    | UNION                             { $$.integer = LSE_SV_UNION; }
    | INTERSECTION                      { $$.integer = LSE_SV_INTERSECTION; }
    | SUBTRACT                          { $$.integer = LSE_SV_SUBTRACT; }
    | CHILDREN                          { $$.integer = LSE_SV_CHILDREN; }
    | LEFT CHILD                        { $$.integer = LSE_SV_LEFT_CHILD; }
    | RIGHT CHILD                       { $$.integer = LSE_SV_RIGHT_CHILD; }
    | GET LEFT CHILD                    { $$.integer = LSE_SV_GET_LEFT_CHILD; }
    | GET RIGHT CHILD                   { $$.integer = LSE_SV_GET_RIGHT_CHILD; }
    ;

struct_name3
    : FIND                              { $$.integer = LSE_SV_FIND; }
    | FIND LINK                         { $$.integer = LSE_SV_FIND_LINK; }
    | INSERT_BEFORE                     { $$.integer = LSE_SV_INSERT_BEFORE; }
    | INSERT_AFTER                      { $$.integer = LSE_SV_INSERT_AFTER; }
    | INSERT ATINDEX                    { $$.integer = LSE_SV_INSERT_AT_INDEX; }
    | INSERT LEFT CHILD                 { $$.integer = LSE_SV_INSERT_LEFT_CHILD; }
    | INSERT RIGHT CHILD                { $$.integer = LSE_SV_INSERT_RIGHT_CHILD; }
    | CHILD                             { $$.integer = LSE_SV_CHILD; }
    | GET CHILD                         { $$.integer = LSE_SV_GET_CHILD; }
    ;

struct_name4
    : FIND NEXT                         { $$.integer = LSE_SV_FIND_NEXT; }
    | FIND NEXT LINK                    { $$.integer = LSE_SV_FIND_NEXT_LINK; }
    | SORT LINKS                        { $$.integer = LSE_SV_SORT_LINKS; }
    | INSERT CHILD                      { $$.integer = LSE_SV_INSERT_CHILD; }
    | INSERT LINK                       { $$.integer = LSE_SV_INSERT_LINK; }
    | LINKED                            { $$.integer = LSE_SV_LINKED; }
    ;

/* ---------------------------------------------------------------------------------------- */
/* Aggregates and comparison chains over expression lines. The keyword's value: the kind plus
   1000 times the form for an aggregate, minus the relation code for a comparison. */
aggregate_keyword
    : SUM                               { $$.integer = FUNC_SUM; }
    | OR                                { $$.integer = FUNC_SUM + 1000; }
    | PRODUCT                           { $$.integer = FUNC_PRODUCT; }
    | AND                               { $$.integer = FUNC_PRODUCT + 1000; }
    | DIVIDE                            { $$.integer = FUNC_DIVIDE; }
    | GEOMETRIC AVERAGE                 { $$.integer = FUNC_GEOMETRIC_MEAN; }
    | AVERAGE                           { $$.integer = FUNC_MEAN; }
    | MIN                               { $$.integer = FUNC_MIN; }
    | MAX                               { $$.integer = FUNC_MAX; }
    | EQ                                { $$.integer = -1; }
    | NEQ                               { $$.integer = -2; }
    | LT                                { $$.integer = -3; }
    | STRICT_ORDERED                    { $$.integer = -3; }
    | LE                                { $$.integer = -4; }
    | ORDERED                           { $$.integer = -4; }
    | GT                                { $$.integer = -5; }
    | GE                                { $$.integer = -6; }
    ;

aggregate_lines
    : expression_line push
    | aggregate_lines expression_line push
    ;

/* ---------------------------------------------------------------------------------------- */
/* Classification, interpolation and lookup tables. The mode markers keep the table mode they
   found, which the construct restores. */
table_construct
    : CLASSIFIED '(' reference ')' classify_mode table1
                                        { LSE_CHECK(lse_table_construct(lp, LSE_TABLE_CLASSIFY, 0, $5.integer)); }
    | INTERPOLATION '(' reference ')' interval classify_mode table1
                                        { LSE_CHECK(lse_table_construct(lp, LSE_TABLE_INTERPOLATE, $5.integer, $6.integer)); }
    | LOOKUP_TABLE '(' reference ')' lookup_mode table1
                                        { LSE_CHECK(lse_table_construct(lp, LSE_TABLE_LOOKUP, 0, $5.integer)); }
    | CLASSIFIED '(' reference ',' reference ')' classify_mode table2
                                        { LSE_CHECK(lse_table_construct2(lp, LSE_TABLE_CLASSIFY, 0, $7.integer)); }
    | INTERPOLATION '(' reference ',' reference ')' interval classify_mode table2
                                        { LSE_CHECK(lse_table_construct2(lp, LSE_TABLE_INTERPOLATE, $7.integer, $8.integer)); }
    | LOOKUP_TABLE '(' reference ',' reference ')' lookup_mode table2
                                        { LSE_CHECK(lse_table_construct2(lp, LSE_TABLE_LOOKUP, 0, $7.integer)); }
    | CLASSIFIED_DIST pdf_cdf table1    { LSE_CHECK(lse_classified_dist(lp, $2.integer)); }
    | CLASSIFIED_DIST pdf_cdf '(' NAME '[' row_col ':' reference ']' ')' EOL
                                        { LSE_CHECK(lse_classified_dist_matrix(lp, $2.integer, $4.text, $6.integer)); }
    ;

classify_mode
    : %empty                            { $$.integer = lp->table_mode; lp->table_mode = 0; }
    ;

lookup_mode
    : %empty                            { $$.integer = lp->table_mode; lp->table_mode = 1; }
    ;

interval
    : %empty                            { $$.integer = 0; }
    | INTERVAL ':' INTEGER              { $$.integer = $3.integer; }
    ;

pdf_cdf
    : %empty                            { $$.integer = 0; }
    | PDF                               { $$.integer = 0; }
    | CDF                               { $$.integer = 1; }
    ;

row_col
    : ROW                               { $$.integer = 0; }
    | COL                               { $$.integer = 1; }
    ;

/* Each table leaves its node in the working node. */
table1
    : '[' table_keys number_list ']' EOL
                                        { LSE_CHECK(lse_table_numbers(lp, $2.integer)); }
    | '[' NAME ']' EOL                  { LSE_CHECK(lse_table_named(lp, $2.text, true)); }
    | '(' any_name ')' EOL              { LSE_CHECK(lse_table_named(lp, $2.text, false)); }
    | EOL table_keys class_lines end_line
                                        { LSE_CHECK(lse_table_classes(lp, $2.integer)); }
    | path EOL                          { LSE_CHECK(lse_table_file(lp, $1.text, nullptr)); }
    | path ',' any_name EOL             { LSE_CHECK(lse_table_file(lp, $1.text, $3.text)); }
    ;

table2
    : path EOL                          { LSE_CHECK(lse_table_numbered_file(lp, $1.text)); }
    ;

/* The number of values in the number list when a table starts: its own values follow. */
table_keys
    : %empty                            { $$.integer = lp->key_count; }
    ;

class_lines
    : class_line
    | class_lines class_line
    ;

class_line
    : const_expr ':' expression_line    { LSE_CHECK(lse_table_class_line(lp, $1.real)); }
    | FEATURE const_expr ':' expression_line
                                        { LSE_CHECK(lse_table_class_line(lp, $2.real)); }
    ;

%%
