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
#include "lang/token_value.h"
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
#include "lang/model_statements.h"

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
    | leading_eols reload_begin         { model_reload_start(mp); }
      table_passes                      { MODEL_CHECK(model_reload_finish(mp)); }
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
    | NAME ':' EOL                              { model_set_name(mp, ""); }
    | MODEL NAME ':' name EOL                   { model_set_name(mp, $4.text); }
    | MODEL NAME ':' EOL                        { model_set_name(mp, ""); }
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
    | sim_statement
    | pattern_statement
    ;

/* ---------------------------------------------------------------------------------------- */
/* Statements of the pattern models. */
pattern_statement
    : opt_num START POINTS ':' expr EOL             { model_spatial_setting(mp, 0, $5.real); }
    | USE OLD opt_model ':' flag EOL                { model_spatial_setting(mp, 1, $5.integer); }
    | OLD opt_model ':' flag EOL                    { model_spatial_setting(mp, 1, $4.integer); }
    | COLOUR DISPLAY ':' flag EOL                   { model_spatial_setting(mp, 2, $4.integer); }
    | USE CONTAGION ':' flag EOL                    { model_use_contagion(mp, $4.integer); }
    | CONTAGION ':' value_list EOL                  { model_contagion_list(mp); }
    | CONTAGION expr ':' expr EOL                   { model_contagion_entry(mp, $2.real, $4.real); }
    | RELATIVE PROBABILITY ':' value_list EOL       { model_probability_list(mp); }
    | RELATIVE PROBABILITY expr ':' expr EOL        { model_probability_entry(mp, $3.real, $5.real); }
    | EXACT PROPORTIONS EOL                         { model_exact_proportions(mp); }
    | FRACTAL DEGREE ':' expr EOL                   { model_fractal_setting(mp, 0, $4.real); }
    | FRACTAL RATIO ':' expr EOL                    { model_fractal_setting(mp, 1, $4.real); }
    | CONCAVITY_THRESHOLD ':' expr EOL              { model_fractal_setting(mp, 2, $3.real); }
    | CONCAVITY_SLOPE ':' expr EOL                  { model_fractal_setting(mp, 3, $3.real); }
    | RANDOM TRIANGULATION ':' flag EOL             { model_fractal_setting(mp, 4, $4.integer); }
    | NUM HEIGHT POINTS ':' expr EOL                { model_height_points_begin(mp, $5.real); }
      point_lines                                   { model_height_points_end(mp); }
    | CONTROL HEIGHT POINTS opt_colon EOL           { model_height_points_begin(mp, -1); }
      point_lines
    | OPERATION ':' expr EOL                        { model_value_setting(mp, 0, $3.real); }
    | REGION LEFT ':' expr EOL                      { model_value_setting(mp, 1, $4.real); }
    | REGION BOTTOM ':' expr EOL                    { model_value_setting(mp, 2, $4.real); }
    | REGION RIGHT ':' expr EOL                     { model_value_setting(mp, 3, $4.real); }
    | REGION TOP ':' expr EOL                       { model_value_setting(mp, 4, $4.real); }
    | CELL EXPRESSION FILE ':' path EOL             { MODEL_CHECK(model_cell_expression_file(mp, $5.text)); }
    ;

opt_num
    : %empty
    | NUM
    ;

opt_model
    : %empty
    | MODEL
    ;

point_lines
    : %empty
    | point_lines point_line
    ;

point_line
    : HEIGHT POINTS ':' pair ',' expr EOL   { model_height_point(mp, $4.pair[0], $4.pair[1], $6.real); }
    | OPEN expr ',' expr ',' expr CLOSE EOL { model_height_point(mp, $2.real, $4.real, $6.real); }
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
    : expr expr                         { $$.pair[0] = saturate_to_int32($1.real); $$.pair[1] = saturate_to_int32($2.real); }
    | expr ',' expr                     { $$.pair[0] = saturate_to_int32($1.real); $$.pair[1] = saturate_to_int32($3.real); }
    | expr ':' expr                     { $$.pair[0] = saturate_to_int32($1.real); $$.pair[1] = saturate_to_int32($3.real); }
    | expr ';' expr                     { $$.pair[0] = saturate_to_int32($1.real); $$.pair[1] = saturate_to_int32($3.real); }
    | OPEN expr ',' expr CLOSE          { $$.pair[0] = saturate_to_int32($2.real); $$.pair[1] = saturate_to_int32($4.real); }
    ;

/* A plain name, or the value of a $string$ variable. */
name
    : IDENT
    | '$' IDENT '$'                     { model_string_variable(mp, $2.text, $$.text); }
    | '$' keyword '$'                   { model_string_variable(mp, $2.text, $$.text); }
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


/* ---------------------------------------------------------------------------------------- */
/* Statements of the simulation model. */
sim_statement
    : OUTPUT FREQ expr EOL                              { model_output_frequency(mp, $3.real); }
    | events_header event_entries
    | view_header view_entries                          { model_view_end(mp); }
    | SPATIAL CONSTANTS opt_colon EOL                   { model_spatial_header(mp, false); }
      constant_entries
    | SPATIAL VARIABLES opt_colon EOL                   { model_spatial_header(mp, true); }
      spatial_entries
    | bounds_header bounds_entries                      { model_bounds_end(mp); }
    | OUTPUT MODEL_FREQ opt_colon EOL                   { model_freq_header(mp); }
      freq_entries
    | EXTERNAL VARIABLES opt_colon EOL                  { model_external_header(mp); }
      external_entries
    | MACROS opt_colon EOL                              { model_macros_header(mp); }
      macro_entries
    | globals_header global_entries                     { model_globals_end(mp); }
    | constants_header global_entries
    | GLOBAL OUTPUT VARIABLES opt_colon EOL             { model_globals_header(mp, 2); }
      output_entries
    | LEGENDS opt_colon EOL                             { model_globals_header(mp, 3); }
      legend_entries
    ;

/* Landscape event files and their states. */
events_header
    : NUM LANDSCAPE_EVENTS ':' expr EOL                 { model_events_header(mp); }
    | LANDSCAPE_EVENTS opt_colon EOL                    { model_events_header(mp); }
    ;

event_entries
    : %empty
    | event_entries event_prefix path event_state EOL   { model_event_entry(mp, $3.text, $4.integer); }
    ;

event_prefix
    : %empty
    | FILE ':'
    | LANDSCAPE_EVENT ':'
    | LANDSCAPE_EVENT FILE ':'
    ;

event_state
    : %empty                            { $$.integer = 1; }
    | flag
    | DEBUG                             { $$.integer = 2; }
    ;

flag
    : ON                                { $$.integer = 1; }
    | OFF                               { $$.integer = 0; }
    | INTEGER                           { $$.integer = $1.integer != 0; }
    ;

opt_flag_on
    : %empty                            { $$.integer = 1; }
    | flag
    ;

opt_flag_off
    : %empty                            { $$.integer = 0; }
    | flag
    ;

opt_accumulate
    : %empty                            { $$.integer = 0; }
    | ACCUMULATE                        { $$.integer = 1; }
    ;

opt_sign
    : %empty
    | SIGN
    ;

/* Variable-input and variable-output view maps. */
view_header
    : NUM VARIABLE opt_sign INPUT VIEW_MAPS ':' expr EOL    { model_view_header(mp, false, true, $7.real); }
    | NUM VARIABLE_INPUT VIEW_MAPS ':' expr EOL             { model_view_header(mp, false, true, $5.real); }
    | VARIABLE opt_sign INPUT VIEW_MAPS opt_colon EOL       { model_view_header(mp, false, false, 0); }
    | VARIABLE_INPUT VIEW_MAPS opt_colon EOL                { model_view_header(mp, false, false, 0); }
    | INPUT VIEW_MAPS opt_colon EOL                         { model_view_header(mp, false, false, 0); }
    | VIEW_MAPS opt_colon EOL                               { model_view_header(mp, false, false, 0); }
    | NUM VARIABLE opt_sign OUTPUT VIEW_MAPS ':' expr EOL   { model_view_header(mp, true, true, $7.real); }
    | NUM VARIABLE_OUTPUT VIEW_MAPS ':' expr EOL            { model_view_header(mp, true, true, $5.real); }
    | VARIABLE opt_sign OUTPUT VIEW_MAPS opt_colon EOL      { model_view_header(mp, true, false, 0); }
    | VARIABLE_OUTPUT VIEW_MAPS opt_colon EOL               { model_view_header(mp, true, false, 0); }
    | OUTPUT VIEW_MAPS opt_colon EOL                        { model_view_header(mp, true, false, 0); }
    ;

view_entries
    : %empty
    | view_entries view_entry
    ;

view_entry
    : name '=' name opt_accumulate EOL  { MODEL_CHECK(model_view_entry(mp, $1.text, $3.text, $4.integer)); }
    | name opt_accumulate EOL           { MODEL_CHECK(model_view_entry(mp, $1.text, $1.text, $2.integer)); }
    | name '=' UNASSIGNED EOL
    | name '=' tuple opt_accumulate EOL { MODEL_CHECK(model_view_tuple(mp, $1.text, $4.integer)); }
    ;

/* ( element, element ... ): names, or a sign for an empty element. */
tuple
    : OPEN tuple_element ',' tuple_elements CLOSE
    ;

tuple_elements
    : tuple_element
    | tuple_elements ',' tuple_element
    ;

tuple_element
    : name                              { MODEL_CHECK(model_tuple_add(mp, $1.text)); }
    | SIGN                              { MODEL_CHECK(model_tuple_add(mp, "")); }
    ;

/* Spatial constants: initial-state layers. */
constant_entries
    : %empty
    | constant_entries constant_entry
    ;

constant_entry
    : name '=' name EOL                 { MODEL_CHECK(model_spatial_constant(mp, $1.text, $3.text, 1)); }
    | name EOL                          { MODEL_CHECK(model_spatial_constant(mp, $1.text, $1.text, 2)); }
    | name '=' tuple EOL                { MODEL_CHECK(model_spatial_constant_tuple(mp, $1.text)); }
    ;

/* Spatial variables: output layers with their bounds and initial values. */
spatial_entries
    : %empty
    | spatial_entries spatial_entry
    ;

spatial_entry
    : name '=' name bounds spatial_init opt_accumulate EOL
        { MODEL_CHECK(model_spatial_variable(mp, $1.text, $3.text, $4.pair[0], $4.pair[1],
                                             $5.real == $5.real ? &$5.real : nullptr, nullptr, $6.integer, 1)); }
    | name '=' name bounds arrow name opt_accumulate EOL
        { MODEL_CHECK(model_spatial_variable(mp, $1.text, $3.text, $4.pair[0], $4.pair[1], nullptr,
                                             $6.text, $7.integer, 1)); }
    | name bounds spatial_init opt_accumulate EOL
        { MODEL_CHECK(model_spatial_variable(mp, $1.text, $1.text, $2.pair[0], $2.pair[1],
                                             $3.real == $3.real ? &$3.real : nullptr, nullptr, $4.integer, 3)); }
    | name bounds arrow name opt_accumulate EOL
        { MODEL_CHECK(model_spatial_variable(mp, $1.text, $1.text, $2.pair[0], $2.pair[1], nullptr,
                                             $4.text, $5.integer, 3)); }
    | name '=' tuple spatial_init opt_accumulate EOL
        { MODEL_CHECK(model_spatial_variable_tuples(mp, $1.text, false, $5.integer)); }
    | name '=' tuple arrow tuple opt_accumulate EOL
        { MODEL_CHECK(model_spatial_variable_tuples(mp, $1.text, true, $6.integer)); }
    ;

/* A value range: none (0 to 1), an upper end, or a pair. */
bounds
    : %empty                            { $$.pair[0] = 0; $$.pair[1] = 1; }
    | opt_colon expr                    { $$.pair[0] = 0; $$.pair[1] = saturate_to_int32($2.real); }
    | opt_colon range_pair              { $$ = $2; }
    ;

range_pair
    : expr expr                         { $$.pair[0] = saturate_to_int32($1.real); $$.pair[1] = saturate_to_int32($2.real); }
    | expr ',' expr                     { $$.pair[0] = saturate_to_int32($1.real); $$.pair[1] = saturate_to_int32($3.real); }
    | expr ';' expr                     { $$.pair[0] = saturate_to_int32($1.real); $$.pair[1] = saturate_to_int32($3.real); }
    ;

arrow
    : ARROW
    | '<' '='
    ;

/* An initial value: the value of plain-expr; NaN when none is given. */
spatial_init
    : %empty                            { $$.real = __builtin_nan(""); }
    | arrow plain_expr                  { $$.real = $2.real; }
    ;

/* An expression in which a global name is no term. */
plain_expr
    : plain_term
    | plain_expr '^' plain_expr         { $$.real = model_arith('^', $1.real, $3.real); }
    | plain_expr '*' plain_expr         { $$.real = model_arith('*', $1.real, $3.real); }
    | plain_expr '/' plain_expr         { $$.real = model_arith('/', $1.real, $3.real); }
    | plain_expr '%' plain_expr         { $$.real = model_arith('%', $1.real, $3.real); }
    | plain_expr SIGN plain_expr        { $$.real = $1.real + $2.integer * $3.real; }
    ;

plain_term
    : INTEGER                           { $$.real = $1.integer; }
    | REAL                              { $$.real = $1.real; }
    | NUMROWS                           { $$.real = model_numrows(mp); }
    | NUMCOLS                           { $$.real = model_numcols(mp); }
    | NUMCELLS                          { $$.real = model_numrows(mp) * model_numcols(mp); }
    | CONST_NAME                        { MODEL_CHECK(model_global_term(mp, $1.text, &$$.real)); }
    | OPEN plain_expr CLOSE             { $$.real = $2.real; }
    ;

/* Output model bounds. */
bounds_header
    : NUM OUTPUT MODEL BOUNDS ':' expr EOL  { model_bounds_header(mp, true, $6.real); }
    | OUTPUT MODEL BOUNDS opt_colon EOL     { model_bounds_header(mp, false, 0); }
    | OUTPUT VIEW BOUNDS opt_colon EOL      { model_bounds_header(mp, false, 0); }
    ;

bounds_entries
    : %empty
    | bounds_entries bounds_entry
    ;

bounds_entry
    : name MIN opt_type ':' expr count_word ':' expr EOL
        { const int lo = saturate_to_int32($5.real);
          MODEL_CHECK(model_bounds_entry(mp, $1.text, lo, lo + saturate_to_int32($8.real) - 1)); }
    | name MIN opt_type ':' expr MAX opt_type ':' expr EOL
        { MODEL_CHECK(model_bounds_entry(mp, $1.text, saturate_to_int32($5.real), saturate_to_int32($9.real))); }
    | name bounds_value EOL             { MODEL_CHECK(model_bounds_entry(mp, $1.text, $2.pair[0], $2.pair[1])); }
    ;

bounds_value
    : range_pair
    | ':' range_pair                    { $$ = $2; }
    | expr                              { $$.pair[0] = 0; $$.pair[1] = saturate_to_int32($1.real); }
    | ':' expr                          { $$.pair[0] = 0; $$.pair[1] = saturate_to_int32($2.real); }
    ;

opt_type
    : %empty
    | TYPE
    ;

count_word
    : TYPE
    | NUMTYPES
    ;

/* Periodic raster output of output views. */
freq_entries
    : %empty
    | freq_entries freq_entry
    ;

freq_entry
    : name FREQ plain_expr file_or_dir ':' path TYPE ':' raster_format opt_relative EOL
        { MODEL_CHECK(model_freq_entry(mp, $1.text, $3.real, nullptr, $4.integer, $6.text,
                                       $9.pair[0], $9.pair[1], $10.integer)); }
    | name FREQ GLOBAL_NAME file_or_dir ':' path TYPE ':' raster_format opt_relative EOL
        { MODEL_CHECK(model_freq_entry(mp, $1.text, 0, $3.text, $4.integer, $6.text,
                                       $9.pair[0], $9.pair[1], $10.integer)); }
    ;

file_or_dir
    : FILE                              { $$.integer = 1; }
    | DIR                               { $$.integer = 0; }
    ;

opt_relative
    : %empty                            { $$.integer = 0; }
    | RELATIVE                          { $$.integer = 1; }
    ;

/* Format code and compressed flag. */
raster_format
    : GRASS opt_binary                  { $$.pair[0] = 0; $$.pair[1] = 0; }
    | GRASS opt_binary UNCOMPRESSED     { $$.pair[0] = 0; $$.pair[1] = 0; }
    | GRASS opt_binary COMPRESSED       { $$.pair[0] = 0; $$.pair[1] = 1; }
    | GRASS ASCII                       { $$.pair[0] = 2; $$.pair[1] = 0; }
    | ARC ASCII                         { $$.pair[0] = 3; $$.pair[1] = 0; }
    | ERDAS8                            { $$.pair[0] = 4; $$.pair[1] = 0; }
    | ERDAS16                           { $$.pair[0] = 5; $$.pair[1] = 0; }
    ;

opt_binary
    : %empty
    | BINARY
    ;

/* External string variables. */
external_entries
    : %empty
    | external_entries external_entry
    ;

external_entry
    : '$' variable_name '$' '=' path EOL  { MODEL_CHECK(model_external_entry(mp, $2.text, $5.text)); }
    | '$' variable_name '$' EOL           { MODEL_CHECK(model_external_entry(mp, $2.text, nullptr)); }
    ;

variable_name
    : IDENT
    | keyword
    ;

/* Keywords read as names between dollar signs ($scenario$). */
keyword
    : NEUTRAL | SITE | FRACTAL | VALUE | MARBO | MODEL | SUBMODEL | NAME | COLS | ROWS | SIZE
    | NUMROWS | NUMCOLS | NUMCELLS | MIN | MAX | TYPE | NUMTYPES | NUM | START | HEIGHT | POINTS
    | USE | OLD | COLOUR | DISPLAY | EXACT | PROPORTIONS | RELATIVE | PROBABILITY | CONTAGION
    | DEGREE | RATIO | RANDOM | TRIANGULATION | CONTROL | OPERATION | REGION | LEFT | RIGHT
    | BOTTOM | TOP | CELL | EXPRESSION | BOUNDS | DEBUG | FILE | DIR | VARIABLE | INPUT | OUTPUT
    | VIEW | EXTERNAL | GLOBAL | SPATIAL | VARIABLES | CONSTANTS | ACCUMULATE | LEGENDS | MACROS
    | RECORD | SEQ | GRASS | BINARY | COMPRESSED | UNCOMPRESSED | ASCII | ARC | ERDAS16 | ERDAS8
    | ON | OFF
    ;

/* Macros: named cell-expression files. */
macro_entries
    : %empty
    | macro_entries macro_entry
    ;

macro_entry
    : name '=' path EOL                 { MODEL_CHECK(model_macro_entry(mp, $1.text, $3.text)); }
    ;

/* Global variables and constants. */
globals_header
    : GLOBAL VARIABLES opt_colon EOL                    { model_globals_header(mp, 0); }
    | EXTERNAL GLOBAL VARIABLES opt_colon EOL           { model_globals_header(mp, 0); }
    | NUM GLOBAL VARIABLES ':' expr EOL                 { model_globals_header(mp, 0); }
    | NUM EXTERNAL GLOBAL VARIABLES ':' expr EOL        { model_globals_header(mp, 0); }
    ;

constants_header
    : GLOBAL CONSTANTS opt_colon EOL                    { model_globals_header(mp, 1); }
    ;

global_entries
    : %empty
    | global_entries global_entry
    ;

global_entry
    : name '=' value_list opt_accumulate opt_flag_on EOL
        { MODEL_CHECK(model_global_list(mp, $1.text, false, $4.integer, $5.integer)); }
    | CONST_NAME '=' value_list opt_accumulate opt_flag_on EOL
        { model_remember_global(mp, $1.text); MODEL_CHECK(model_global_list(mp, $1.text, true, $4.integer, $5.integer)); }
    | GLOBAL_NAME '=' value_list opt_accumulate opt_flag_on EOL
        { model_remember_global(mp, $1.text); MODEL_CHECK(model_global_list(mp, $1.text, true, $4.integer, $5.integer)); }
    | name OPEN expr CLOSE '=' expr opt_accumulate opt_flag_off EOL
        { MODEL_CHECK(model_global_fill(mp, $1.text, saturate_to_int32($3.real), 1, false, $6.real,
                                        $7.integer, $8.integer)); }
    | name OPEN expr ',' expr CLOSE '=' expr opt_accumulate opt_flag_off EOL
        { MODEL_CHECK(model_global_fill(mp, $1.text, saturate_to_int32($3.real), saturate_to_int32($5.real),
                                        true, $8.real, $9.integer, $10.integer)); }
    | name '=' path opt_column table_format opt_accumulate opt_flag_off EOL
        { MODEL_CHECK(model_table_direct(mp, $1.text, $3.text, $4.integer, $5.pair[1], $5.pair[0],
                                         $6.integer, $7.integer)); }
    | name '=' path opt_column opt_seq  { MODEL_CHECK(model_table_open(mp, $3.text, $4.integer, $5.integer, false)); }
      EOL table_passes table_tail       { MODEL_CHECK(model_table_finish(mp, $1.text, $9.pair[0], $9.pair[1])); }
    | table_format OUTPUT path '=' any_name EOL
        { MODEL_CHECK(model_table_write(mp, $3.text, $5.text, $1.pair[1], $1.pair[0])); }
    ;

/* One value, values separated by commas, or the same in brackets. */
value_list
    : list_values
    | OPEN expr ','                     { MODEL_CHECK(model_list_add(mp, $2.real)); }
      list_values CLOSE
    ;

list_values
    : expr                              { MODEL_CHECK(model_list_add(mp, $1.real)); }
    | list_values ',' expr              { MODEL_CHECK(model_list_add(mp, $3.real)); }
    ;

opt_column
    : %empty                            { $$.integer = -1; }
    | expr                              { $$.integer = saturate_to_int32($1.real); if ($$.integer < 0) $$.integer = -2; }
    ;

/* ASCII or BINARY, SEQ before or after: binary flag, sequenced flag. */
table_format
    : ASCII                             { $$.pair[0] = 0; $$.pair[1] = 0; }
    | BINARY                            { $$.pair[0] = 1; $$.pair[1] = 0; }
    | SEQ ASCII                         { $$.pair[0] = 0; $$.pair[1] = 1; }
    | SEQ BINARY                        { $$.pair[0] = 1; $$.pair[1] = 1; }
    | ASCII SEQ                         { $$.pair[0] = 0; $$.pair[1] = 1; }
    | BINARY SEQ                        { $$.pair[0] = 1; $$.pair[1] = 1; }
    ;

/* Global output variables. */
output_entries
    : %empty
    | output_entries output_entry
    ;

output_entry
    : name '=' path EOL                 { MODEL_CHECK(model_global_output(mp, $1.text, $3.text)); }
    ;

/* Legends: ( index : label ... ). */
legend_entries
    : %empty
    | legend_entries legend_entry
    ;

legend_entry
    : name '=' OPEN                     { model_legend_begin(mp); }
      legend_items CLOSE EOL            { MODEL_CHECK(model_legend_end(mp, $1.text)); }
    ;

legend_entry
    : name '=' path opt_column opt_seq  { MODEL_CHECK(model_table_open(mp, $3.text, $4.integer, $5.integer, true)); }
      EOL column_pass data_pass         { MODEL_CHECK(model_legend_file_done(mp, $1.text)); }
    ;

legend_items
    : %empty
    | legend_item
    | EOL legend_items
    ;

legend_item
    : expr ':'                          { MODEL_CHECK(model_legend_index(mp, $1.real)); }
      label_start label_rest
    ;

label_start
    : label_word                        { MODEL_CHECK(model_legend_label(mp, $1.text, true)); }
    | CONST_NAME                        { model_remember_global(mp, $1.text); MODEL_CHECK(model_legend_constant_label(mp)); }
    | GLOBAL_NAME                       { model_remember_global(mp, $1.text); MODEL_CHECK(model_legend_constant_label(mp)); }
    ;

/* After a label: more of it (characters and names without blanks), or the next entry. */
label_rest
    : %empty
    | label_char label_word             { MODEL_CHECK(model_legend_label(mp, $1.text, false));
                                          MODEL_CHECK(model_legend_label(mp, $2.text, false)); }
      label_rest
    | ',' name                          { MODEL_CHECK(model_legend_label(mp, ",", false));
                                          MODEL_CHECK(model_legend_label(mp, $2.text, false)); }
      label_rest
    | ',' legend_item
    | ',' EOL legend_items
    | EOL legend_items
    | legend_item
    ;

/* A piece of a label: a name, or a keyword read as one (Old/Growth). */
label_word
    : name
    | keyword
    ;

label_char
    : '.'                               { std::strcpy($$.text, "."); }
    | ';'                               { std::strcpy($$.text, ";"); }
    | '&'                               { std::strcpy($$.text, "&"); }
    | '='                               { std::strcpy($$.text, "="); }
    | '\\'                              { std::strcpy($$.text, "\\"); }
    | '/'                               { std::strcpy($$.text, "/"); }
    | '*'                               { std::strcpy($$.text, "*"); }
    | '^'                               { std::strcpy($$.text, "^"); }
    | '%'                               { std::strcpy($$.text, "%"); }
    | SIGN                              { std::strcpy($$.text, $1.integer > 0 ? "+" : "-"); }
    ;

/* ---------------------------------------------------------------------------------------- */
/* Tables read through the grammar: the file is read three times, and the words after the table
   stand at the start of the next line of the model file. */
opt_seq
    : %empty                            { $$.integer = 0; }
    | SEQ                               { $$.integer = 1; }
    ;

table_tail
    : %empty                            { $$.pair[0] = 0; $$.pair[1] = 0; }
    | ACCUMULATE opt_flag_off EOL       { $$.pair[0] = 1; $$.pair[1] = $2.integer; }
    | flag EOL                          { $$.pair[0] = 0; $$.pair[1] = $1.integer; }
    ;

table_passes
    : column_pass row_pass data_pass
    ;

/* The first two lines give the columns; then the file is read again. */
column_pass
    : table_line table_line             { MODEL_CHECK(model_table_columns_done(mp)); }
    | table_line END_MARKER             { MODEL_CHECK(model_table_columns_done(mp)); }
    | END_MARKER                        { MODEL_CHECK(model_table_columns_done(mp)); }
    ;

row_pass
    : table_lines END_MARKER            { MODEL_CHECK(model_table_rows_done(mp)); }
    ;

data_pass
    : table_lines END_MARKER            { MODEL_CHECK(model_table_data_done(mp)); }
    ;

table_lines
    : %empty
    | table_lines table_line
    ;

table_line
    : table_items EOL                   { MODEL_CHECK(model_table_line_end(mp)); }
    ;

table_items
    : table_item
    | table_items table_item
    ;

table_item
    : table_value
    | ':' table_value
    ;

/* A value, or a name with the punctuation that follows it. */
table_value
    : expr                              { model_table_value(mp, $1.real); }
    | table_word
    ;

table_word
    : name                              { model_table_name(mp, $1.text); }
    | table_word table_char
    ;

table_char
    : '.'                               { model_table_char(mp, '.'); }
    | ','                               { model_table_char(mp, ','); }
    | ';'                               { model_table_char(mp, ';'); }
    | '&'                               { model_table_char(mp, '&'); }
    | '='                               { model_table_char(mp, '='); }
    | '\\'                              { model_table_char(mp, '\\'); }
    | '/'                               { model_table_char(mp, '/'); }
    | '*'                               { model_table_char(mp, '*'); }
    | '^'                               { model_table_char(mp, '^'); }
    | '%'                               { model_table_char(mp, '%'); }
    | SIGN                              { model_table_char(mp, $1.integer > 0 ? '+' : '-'); }
    ;

%%
