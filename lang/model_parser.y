/* Grammar of model files and generator model files. */
%require "3.8"
%define api.prefix {model_yy}
%define api.pure full
%define api.token.prefix {MODEL_T_}
%define api.value.type {ModelTokenValue}
%expect 0

%parse-param {ModelParser* mp} {ModelScanner* scan}
%lex-param {ModelScanner* scan}

%code requires {
#include "lang/model_token.h"
struct ModelParser;
struct ModelScanner;
// The token value is plain data, so the parser's stacks may grow by copying.
#define MODEL_YYSTYPE_IS_TRIVIAL 1
}

%code top {
// Bison's own texts, as the parser reports them.
static inline const char* model_parser_text(const char* text);
#define YY_(Msgid) model_parser_text(Msgid)
}

%code {
#include <cstring>

#include "lang/model_parse_state.h"
#include "lang/model_scanner.h"

#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

static inline const char* model_parser_text(const char* text) {
  if (std::strcmp(text, "syntax error") == 0) return "parse error";
  if (std::strcmp(text, "memory exhausted") == 0) return "parser stack overflow";
  return text;
}

// Stops the parse from an action.
#define MODEL_STOP() do { model_stop(mp); YYABORT; } while (0)
// Stops the parse when an action routine returns a negative result.
#define MODEL_CHECK(call) do { if ((call) < 0) MODEL_STOP(); } while (0)
}

/* Keywords */
%token NEUTRAL SITE FRACTAL VALUE MARBO MODEL SUBMODEL NAME COLS ROWS SIZE NUMROWS NUMCOLS
%token NUMCELLS MIN MAX TYPE NUMTYPES NUM TIME_UNITS START HEIGHT POINTS USE OLD COLOUR
%token DISPLAY EXACT PROPORTIONS RELATIVE PROBABILITY CONTAGION DEGREE RATIO
%token CONCAVITY_THRESHOLD CONCAVITY_SLOPE RANDOM TRIANGULATION CONTROL OPERATION REGION
%token LEFT RIGHT BOTTOM TOP CELL EXPRESSION LANDSCAPE_EVENTS LANDSCAPE_EVENT BOUNDS DEBUG
%token FILE DIR VARIABLE INPUT VARIABLE_INPUT OUTPUT VARIABLE_OUTPUT UNASSIGNED MODEL_FREQ
%token FREQ VIEW VIEW_MAPS EXTERNAL GLOBAL SPATIAL VARIABLES CONSTANTS ACCUMULATE LEGENDS
%token MACROS RECORD SEQ GRASS BINARY COMPRESSED UNCOMPRESSED ASCII ARC ERDAS16 ERDAS8 ON OFF
/* Values, brackets, line ends and the end of a file */
%token INTEGER REAL STRING IDENT CONST_NAME GLOBAL_NAME SIGN ARROW OPEN CLOSE OTHER EOL
%token END_MARKER

/* Operators, lowest first; all group to the left. */
%left SIGN
%left '*' '/' '%'
%left '^'

%start model_file

%%

/* A model file: header, settings, statements up to the end of the top file. A file that
   does not begin with a header kind is a bare table. */
model_file
    : leading_eols header settings statements   { MODEL_CHECK(model_end_of_statements(mp)); }
    | leading_eols OTHER                         { model_invalid_token(mp, $2.text); MODEL_STOP(); }
    | leading_eols reload_begin
    ;

leading_eols
    : %empty
    | leading_eols EOL
    ;

reload_begin
    : %empty                            { model_reload_begin(mp); }
    ;

header
    : model_kind header_words EOL
    ;

model_kind
    : NEUTRAL                           { model_header(mp, 1); }
    | SITE                              { model_header(mp, 2); }
    | FRACTAL                           { model_header(mp, 3); }
    | VALUE                             { model_header(mp, 4); }
    | MARBO                             { model_header(mp, 5); }
    ;

header_words
    : %empty
    | header_words MODEL
    | header_words FILE
    | header_words IDENT
    | header_words CONST_NAME
    | header_words GLOBAL_NAME
    ;

/* ---------------------------------------------------------------------------------------- */
/* Settings: before the first statement, each on its own line. */
settings
    : %empty
    | settings setting
    ;

setting
    : NAME ':' name EOL                         { model_set_name(mp, $3.text); }
    | MODEL NAME ':' name EOL                   { model_set_name(mp, $4.text); }
    | MODEL ROWS ':' expr EOL                   { model_set_rows(mp, $4.real); }
    | MODEL HEIGHT ':' expr EOL                 { model_set_rows(mp, $4.real); }
    | COLS ':' expr EOL                         { model_set_cols(mp, $3.real); }
    | MODEL COLS ':' expr EOL                   { model_set_cols(mp, $4.real); }
    | SIZE ':' pair EOL                         { model_set_size(mp, $3.pair[0], $3.pair[1]); }
    | MODEL SIZE ':' pair EOL                   { model_set_size(mp, $4.pair[0], $4.pair[1]); }
    | TYPE ':' expr EOL                         { model_set_type_range(mp, 0, $3.real); }
    | NUMTYPES ':' expr EOL                     { model_set_type_range(mp, 0, $3.real); }
    | MIN ':' expr EOL                          { model_set_type_range(mp, 1, $3.real); }
    | MIN TYPE ':' expr EOL                     { model_set_type_range(mp, 1, $4.real); }
    | MAX ':' expr EOL                          { model_set_type_range(mp, 2, $3.real); }
    | MAX TYPE ':' expr EOL                     { model_set_type_range(mp, 2, $4.real); }
    | MODEL RECORD FILE ':' name EOL            { model_set_record_file(mp, $5.text); }
    | TIME_UNITS opt_colon name name expr EOL   { model_set_time_units(mp, $3.text, $4.text, $5.real, nullptr); }
    | TIME_UNITS opt_colon name name expr expr EOL
                                                { model_set_time_units(mp, $3.text, $4.text, $5.real, &$6.real); }
    ;

opt_colon
    : %empty
    | ':'
    ;

/* ---------------------------------------------------------------------------------------- */
/* Statements, until the end of the top file. The statements of the model kinds join here. */
statements
    : %empty
    | statements statement
    ;

statement
    : EOL
    | END_MARKER                        { if (model_end_file(mp) > 0) yyclearin; }
    | SUBMODEL ':' path                 { MODEL_CHECK(model_submodel(mp, $3.text)); }
      EOL
    | OTHER                             { model_invalid_token(mp, $1.text); MODEL_STOP(); }
    ;

/* ---------------------------------------------------------------------------------------- */
/* Values. */

/* A numeric expression, evaluated as it is read. */
expr
    : term
    | expr '^' expr                     { $$.real = model_arith('^', $1.real, $3.real); }
    | expr '*' expr                     { $$.real = model_arith('*', $1.real, $3.real); }
    | expr '/' expr                     { $$.real = model_arith('/', $1.real, $3.real); }
    | expr '%' expr                     { $$.real = model_arith('%', $1.real, $3.real); }
    | expr SIGN expr                    { $$.real = $1.real + $2.integer * $3.real; }
    ;

term
    : INTEGER                           { $$.real = $1.integer; }
    | REAL                              { $$.real = $1.real; }
    | NUMROWS                           { $$.real = model_numrows(mp); }
    | NUMCOLS                           { $$.real = model_numcols(mp); }
    | NUMCELLS                          { $$.real = model_numrows(mp) * model_numcols(mp); }
    | CONST_NAME                        { MODEL_CHECK(model_global_term(mp, $1.text, &$$.real)); }
    | GLOBAL_NAME                       { MODEL_CHECK(model_global_term(mp, $1.text, &$$.real)); }
    | OPEN expr CLOSE                   { $$.real = $2.real; }
    | query
    ;

/* A query on a layer or a global variable. */
query
    : query_kind OPEN any_name CLOSE    { MODEL_CHECK(model_query(mp, $1.integer, 0, $3.text, &$$.real)); }
    | NUM '>' INTEGER OPEN any_name CLOSE
                                        { MODEL_CHECK(model_query(mp, MODEL_Q_NUM_ABOVE, $3.integer, $5.text, &$$.real)); }
    ;

query_kind
    : ROWS                              { $$.integer = MODEL_Q_ROWS; }
    | COLS                              { $$.integer = MODEL_Q_COLS; }
    | SIZE                              { $$.integer = MODEL_Q_SIZE; }
    | MIN                               { $$.integer = MODEL_Q_MIN; }
    | MAX                               { $$.integer = MODEL_Q_MAX; }
    | CELL COLS                         { $$.integer = MODEL_Q_CELL_COLS; }
    | CELL ROWS                         { $$.integer = MODEL_Q_CELL_ROWS; }
    | CELL HEIGHT                       { $$.integer = MODEL_Q_CELL_ROWS; }
    | CELL SIZE                         { $$.integer = MODEL_Q_CELL_ROWS; }
    | TOP                               { $$.integer = MODEL_Q_TOP; }
    | BOTTOM                            { $$.integer = MODEL_Q_BOTTOM; }
    | LEFT                              { $$.integer = MODEL_Q_LEFT; }
    | RIGHT                             { $$.integer = MODEL_Q_RIGHT; }
    ;

/* Two integers. */
pair
    : expr expr                         { $$.pair[0] = model_integer($1.real); $$.pair[1] = model_integer($2.real); }
    | expr ',' expr                     { $$.pair[0] = model_integer($1.real); $$.pair[1] = model_integer($3.real); }
    | expr ':' expr                     { $$.pair[0] = model_integer($1.real); $$.pair[1] = model_integer($3.real); }
    | expr ';' expr                     { $$.pair[0] = model_integer($1.real); $$.pair[1] = model_integer($3.real); }
    | OPEN expr ',' expr CLOSE          { $$.pair[0] = model_integer($2.real); $$.pair[1] = model_integer($4.real); }
    ;

/* A plain name, or the value of a $string$ variable. */
name
    : IDENT
    | '$' IDENT '$'                     { model_string_variable(mp, $2.text, $$.text); }
    ;

any_name
    : name
    | CONST_NAME                        { model_remember_global(mp, $1.text); }
    | GLOBAL_NAME                       { model_remember_global(mp, $1.text); }
    ;

/* A file name: names, strings and separators joined without blanks, ending in a word. */
path
    : path_pieces                       { MODEL_CHECK(model_path_done(mp)); }
    ;

path_pieces
    : path_piece
    | path_pieces path_piece            { $$ = $1; MODEL_CHECK(model_path_append(mp, $$.text, $2.text)); }
    ;

path_piece
    : name                              { model_path_mark(mp, true); }
    | STRING                            { MODEL_CHECK(model_path_string(mp, $1.text, $$.text)); }
    | '/'                               { model_path_char(mp, $$.text, '/'); }
    | '\\'                              { model_path_char(mp, $$.text, '\\'); }
    | ':'                               { model_path_char(mp, $$.text, ':'); }
    | '.'                               { model_path_char(mp, $$.text, '.'); }
    | SIGN                              { model_path_char(mp, $$.text, $1.integer > 0 ? '+' : '-'); }
    ;

%%
