/* Grammar of scenario scripts: statements into commands, expressions into trees. */
%define api.prefix {scenario_yy}
%expect 0

%code requires {
class CScenarioExpr;
}

%{
#include <vector>

#include "scenario/scenario_grammar.h"
#include "scenario/scenario_runner.h"
#include "scenario/scenario_scanner.h"

// Tokens come from the scanner through grammar_lex, which turns their values into leaves.
#undef yylex
#define yylex grammar_lex
static int grammar_lex();
#define YYMAXDEPTH 10000
#define CHECK(ok) do { if (!(ok)) YYABORT; } while (0)
%}

%union {
  CScenarioExpr* expr;
  int code;
}

%token <expr> TK_INTEGER 258
%token <expr> TK_REAL 259
%token <code> TK_SIGN 260
%token <expr> TK_STRING 261
%token <expr> TK_STRING_VAR 262
%token <expr> TK_GLOBAL_VAR 263
%token <expr> TK_NAME 264
%token <expr> TK_STRAY 265
%token TK_EOL 266
%token TK_END_FILE 267
%token TK_LT 268
%token TK_LE 269
%token TK_GT 270
%token TK_GE 271
%token TK_SHL 272
%token TK_SHR 273
%token TK_MARBO 274
%token TK_SCENARIO 275
%token TK_INFORMATION 276
%token TK_MODEL 277
%token TK_ROWS 278
%token TK_COLS 279
%token TK_DIMENSIONS 280
%token TK_SHARE 281
%token TK_EXTERNAL 282
%token TK_SIMSTART 283
%token TK_SIMPRIORITY 284
%token TK_NORMAL_PRIORITY 285
%token TK_HIGH_PRIORITY 286
%token TK_LOW_PRIORITY 287
%token TK_VLOW_PRIORITY 288
%token TK_RESET_OUTPUT 289
%token TK_MINIMIZE 290
%token TK_ALL 291
%token TK_INITIAL_STATE 292
%token TK_STATIC 293
%token TK_TILE 294
%token TK_CLOSE 295
%token TK_SYSTEM 296
%token TK_MKDIR 297
%token TK_DRYRUN 298
%token TK_DEBUG 299
%token TK_SAVE 300
%token TK_GRASS 301
%token TK_COMPRESSED 302
%token TK_UNCOMPRESSED 303
%token TK_ASCII 304
%token TK_ARC 305
%token TK_GRID 306
%token TK_ERDAS8 307
%token TK_ERDAS16 308
%token TK_JPEG 309
%token TK_DISPLAY_RESOLUTION 310
%token TK_CWD 311
%token TK_FOR 312
%token TK_WHILE 313
%token TK_IF 314
%token TK_ELSE 315
%token TK_END 316
%token TK_SCHEDULE 317
%token TK_ALIGN 318
%token TK_RESIZE 319
%token TK_RESCALE 320
%token TK_RELINK 321
%token TK_LEGEND 322
%token TK_PAUSE 323
%token TK_SEQUENCED 324
%token TK_WAIT 325
%token TK_ROUND 326
%token TK_CEIL 327
%token TK_FLOOR 328
%token TK_UNIFORM 329
%token TK_AND 330
%token TK_OR 331
%token TK_NOT 332
%token TK_EQ 333
%token TK_NEQ 334

%type <expr> leaf value scale
%type <code> priority format rescale_mode

%destructor { delete $$; } <expr>

%left TK_AND TK_OR
%precedence TK_NOT
%left TK_EQ TK_NEQ TK_LT TK_LE TK_GT TK_GE
%left TK_SIGN
%left '*' '/' '%'
%left TK_SHL TK_SHR
%left '^'
%precedence NOT_INDEXED
%precedence '['

%%

script
  : header stmts TK_END_FILE          { scenario_close_file(); YYACCEPT; }
  | TK_STRAY                          { scenario_build_stray($1); YYABORT; }
  ;

header
  : TK_MARBO TK_SCENARIO TK_EOL
  | TK_SCENARIO TK_INFORMATION TK_EOL
  ;

stmts
  : stmt
  | stmts stmt
  ;

stmt
  : header
  | command TK_EOL
  | TK_SCENARIO ':' value TK_EOL      { CScenarioExpr* file = $3;
                                        $3 = nullptr;  // taken: not freed again on an error
                                        CHECK(scenario_build_subscenario(file)); }
    sub_script
  | TK_FOR '(' TK_STRING_VAR '=' leaf ')' TK_EOL
        { CHECK(scenario_build_block(SC_CMD_WILDCARD_LOOP, {$3, $5})); }
  | TK_FOR '(' TK_STRING_VAR '=' value ':' value ')' TK_EOL
        { CHECK(scenario_build_block(SC_CMD_SEQUENCED_LOOP,
                                     {$3, $5, $7, scenario_build_number(1)})); }
  | TK_FOR '(' TK_STRING_VAR '=' value ':' value ',' value ')' TK_EOL
        { CHECK(scenario_build_block(SC_CMD_SEQUENCED_LOOP, {$3, $5, $7, $9})); }
  | TK_WHILE value TK_EOL             { CHECK(scenario_build_block(SC_CMD_WHILE_LOOP, {$2})); }
  | TK_IF value TK_EOL                { CHECK(scenario_build_block(SC_CMD_IF, {$2})); }
  | TK_SCHEDULE value TK_EOL          { CHECK(scenario_build_block(SC_CMD_SCHEDULE, {$2})); }
  | TK_ELSE TK_EOL                    { CHECK(scenario_build_else()); }
  | TK_ELSE TK_IF value TK_EOL        { CHECK(scenario_build_else_if($3)); }
  | TK_END TK_EOL                     { CHECK(scenario_build_end()); }
  ;

sub_script
  : stmts TK_END_FILE                 { scenario_close_file(); }
  | TK_STRAY                          { scenario_build_stray($1); YYABORT; }
  ;

command
  : TK_MODEL TK_ROWS ':' value        { CHECK(scenario_build_command(SC_CMD_ROWS, {$4})); }
  | TK_MODEL TK_COLS ':' value        { CHECK(scenario_build_command(SC_CMD_COLS, {$4})); }
  | TK_MODEL TK_DIMENSIONS ':' value ',' value
        { CHECK(scenario_build_command(SC_CMD_DIMENSIONS, {$4, $6})); }
  | TK_MODEL TK_DIMENSIONS ':' value  { CHECK(scenario_build_command(SC_CMD_DIMENSIONS, {$4})); }
  | leaf
        { CHECK(scenario_build_command(SC_CMD_MODEL_FILE, {$1, scenario_build_number(1)})); }
  | leaf '*' value                    { CHECK(scenario_build_command(SC_CMD_MODEL_FILE, {$1, $3})); }
  | leaf '=' values                   { CHECK(scenario_build_assignment($1)); }
  | leaf '[' value ']' '=' values     { CHECK(scenario_build_indexed_assignment($1, $3)); }
  | leaf '=' value TK_SEQUENCED       { CHECK(scenario_build_sequenced($1, $3)); }
  | TK_RELINK leaf '=' leaf           { CHECK(scenario_build_command(SC_CMD_RELINK, {$2, $4})); }
  | TK_LEGEND leaf '=' '{' pairs '}'  { CHECK(scenario_build_legend($2)); }
  | leaf value                        { CHECK(scenario_build_command(SC_CMD_LSEVENT_CONTROL, {$1, $2})); }
  | leaf TK_DEBUG
        { CHECK(scenario_build_command(SC_CMD_LSEVENT_CONTROL, {$1, scenario_build_number(2)})); }
  | TK_SHARE leaf                     { CHECK(scenario_build_command(SC_CMD_SHARE_MEMORY, {$2, $2})); }
  | TK_SHARE leaf '=' leaf            { CHECK(scenario_build_command(SC_CMD_SHARE_MEMORY, {$2, $4})); }
  | TK_EXTERNAL leaf                  { CHECK(scenario_build_command(SC_CMD_EXTERNAL_MEMORY, {$2, $2})); }
  | TK_EXTERNAL leaf '=' leaf         { CHECK(scenario_build_command(SC_CMD_EXTERNAL_MEMORY, {$2, $4})); }
  | TK_SIMSTART value value priority
        { CHECK(scenario_build_command(SC_CMD_START_SIMULATION,
                                       {$2, $3, scenario_build_number($4)})); }
  | TK_SIMSTART value priority
        { CHECK(scenario_build_command(SC_CMD_START_SIMULATION,
                                       {$2, scenario_build_number(1), scenario_build_number($3)})); }
  | TK_SIMPRIORITY priority
        { CHECK(scenario_build_command(SC_CMD_SET_PRIORITY, {scenario_build_number($2)})); }
  | TK_MINIMIZE                       { CHECK(scenario_build_command(SC_CMD_MINIMIZE, {})); }
  | TK_MINIMIZE TK_MARBO              { CHECK(scenario_build_command(SC_CMD_MINIMIZE, {})); }
  | TK_MINIMIZE TK_ALL                { CHECK(scenario_build_command(SC_CMD_MINIMIZE_ALL, {})); }
  | TK_MINIMIZE TK_INITIAL_STATE      { CHECK(scenario_build_command(SC_CMD_MINIMIZE_INITIAL_STATE, {})); }
  | TK_MINIMIZE TK_STATIC             { CHECK(scenario_build_command(SC_CMD_MINIMIZE_STATIC, {})); }
  | TK_MINIMIZE leaf                  { CHECK(scenario_build_command(SC_CMD_MINIMIZE_LAYER, {$2})); }
  | TK_TILE                           { CHECK(scenario_build_command(SC_CMD_TILE, {})); }
  | TK_DISPLAY_RESOLUTION ':' value   { CHECK(scenario_build_command(SC_CMD_SET_RESOLUTION, {$3})); }
  | TK_ALIGN leaf leaf                { CHECK(scenario_build_command(SC_CMD_ALIGN, {$2, $3})); }
  | TK_RESIZE leaf value value value value
        { CHECK(scenario_build_command(SC_CMD_RESIZE, {$2, $3, $4, $5, $6})); }
  | TK_RESCALE rescale_mode leaf value value
        { CHECK(scenario_build_command(SC_CMD_RESCALE,
                                       {$3, $4, scenario_build_number($2), $5})); }
  | TK_RESCALE rescale_mode leaf value
        { CHECK(scenario_build_command(SC_CMD_RESCALE, {$3, $4, scenario_build_number($2)})); }
  | TK_CWD leaf                       { CHECK(scenario_build_command(SC_CMD_CWD, {$2})); }
  | TK_CLOSE                          { CHECK(scenario_build_close()); }
  | TK_CLOSE TK_ALL                   { CHECK(scenario_build_command(SC_CMD_CLOSE_ALL, {})); }
  | TK_CLOSE leaf                     { CHECK(scenario_build_command(SC_CMD_CLOSE_LAYER, {$2})); }
  | TK_SYSTEM leaf                    { CHECK(scenario_build_command(SC_CMD_SYSTEM, {$2})); }
  | TK_MKDIR leaf                     { CHECK(scenario_build_mkdir($2)); }
  | TK_WAIT leaf value                { CHECK(scenario_build_command(SC_CMD_WAIT, {$2, $3})); }
  | TK_PAUSE value                    { CHECK(scenario_build_command(SC_CMD_PAUSE, {$2})); }
  | TK_RESET_OUTPUT value             { CHECK(scenario_build_command(SC_CMD_RESET_OUTPUT, {$2})); }
  | TK_DRYRUN
  | TK_SAVE leaf leaf format
        { CHECK(scenario_build_command(SC_CMD_SAVE, {$2, $3, scenario_build_number($4 & 0xff),
                                                     scenario_build_number($4 >> 8)})); }
  | TK_SAVE leaf leaf TK_JPEG scale
        { CHECK(scenario_build_command(SC_CMD_SAVE_JPEG,
                                       {$2, $3, $5, scenario_build_number(0), scenario_build_number(0),
                                        scenario_build_number(-1), scenario_build_number(-1)})); }
  | TK_SAVE leaf leaf TK_JPEG scale '[' value ',' value ',' value ',' value ']'
        { CHECK(scenario_build_command(SC_CMD_SAVE_JPEG, {$2, $3, $5, $7, $9, $11, $13})); }
  ;

values
  : items
  | '[' items ',' value ']'           { CHECK(scenario_build_push($4)); }
  ;

items
  : value                             { CHECK(scenario_build_push($1)); }
  | items ',' value                   { CHECK(scenario_build_push($3)); }
  ;

pairs
  : pair
  | pairs ',' pair
  ;

pair
  : value ':' value                   { if (!scenario_build_push($1)) { delete $3; YYABORT; }
                                        CHECK(scenario_build_push($3)); }
  ;

priority
  : %empty                            { $$ = 0; }
  | TK_NORMAL_PRIORITY                { $$ = 0; }
  | TK_HIGH_PRIORITY                  { $$ = 1; }
  | TK_LOW_PRIORITY                   { $$ = 2; }
  | TK_VLOW_PRIORITY                  { $$ = 3; }
  ;

format
  : TK_GRASS                          { $$ = 0; }
  | TK_GRASS TK_UNCOMPRESSED          { $$ = 0; }
  | TK_GRASS TK_COMPRESSED            { $$ = 0 | 1 << 8; }
  | TK_GRASS TK_ASCII                 { $$ = 2; }
  | TK_ARC                            { $$ = 3; }
  | TK_ARC TK_GRID                    { $$ = 3; }
  | TK_ARC TK_ASCII                   { $$ = 3; }
  | TK_ERDAS8                         { $$ = 4; }
  | TK_ERDAS16                        { $$ = 5; }
  ;

scale
  : %empty                            { $$ = scenario_build_number(0); CHECK($$); }
  | value                             { $$ = $1; }
  ;

rescale_mode
  : '|' '=' '|'                       { $$ = 0; }
  | '='                               { $$ = 1; }
  | '[' ']'                           { $$ = 2; }
  | '?'                               { $$ = 3; }
  | TK_LT                             { $$ = 4; }
  | TK_GT                             { $$ = 5; }
  ;

leaf
  : TK_NAME
  | TK_STRING
  | TK_STRING_VAR
  ;

value
  : TK_INTEGER
  | TK_REAL
  | leaf %prec NOT_INDEXED            { $$ = $1; }
  | leaf '[' value ']'                { $$ = scenario_build_indexed($1, $3); CHECK($$); }
  | TK_GLOBAL_VAR %prec NOT_INDEXED   { $$ = $1; }
  | TK_GLOBAL_VAR '[' value ']'       { $$ = scenario_build_indexed($1, $3); CHECK($$); }
  | '(' value ')'                     { $$ = $2; }
  | value TK_SIGN value               { $$ = scenario_build_binary($2 > 0 ? SC_OP_ADD : SC_OP_SUBTRACT, $1, $3); CHECK($$); }
  | value '*' value                   { $$ = scenario_build_binary(SC_OP_MULTIPLY, $1, $3); CHECK($$); }
  | value '/' value                   { $$ = scenario_build_binary(SC_OP_DIVIDE, $1, $3); CHECK($$); }
  | value '%' value                   { $$ = scenario_build_binary(SC_OP_MODULO, $1, $3); CHECK($$); }
  | value '^' value                   { $$ = scenario_build_binary(SC_OP_POWER, $1, $3); CHECK($$); }
  | TK_ROUND '(' value ')'            { $$ = scenario_build_unary(SC_OP_ROUND, $3); CHECK($$); }
  | TK_CEIL '(' value ')'             { $$ = scenario_build_unary(SC_OP_CEIL, $3); CHECK($$); }
  | TK_FLOOR '(' value ')'            { $$ = scenario_build_unary(SC_OP_FLOOR, $3); CHECK($$); }
  | '|' value '|'                     { $$ = scenario_build_unary(SC_OP_ABS, $2); CHECK($$); }
  | TK_UNIFORM '(' value ',' value ')' { $$ = scenario_build_binary(SC_OP_UNIFORM, $3, $5); CHECK($$); }
  | value TK_AND value                { $$ = scenario_build_binary(SC_OP_AND, $1, $3); CHECK($$); }
  | value TK_OR value                 { $$ = scenario_build_binary(SC_OP_OR, $1, $3); CHECK($$); }
  | TK_NOT value                      { $$ = scenario_build_unary(SC_OP_NOT, $2); CHECK($$); }
  | value TK_EQ value                 { $$ = scenario_build_binary(SC_OP_EQ, $1, $3); CHECK($$); }
  | value TK_NEQ value                { $$ = scenario_build_binary(SC_OP_NEQ, $1, $3); CHECK($$); }
  | value TK_LT value                 { $$ = scenario_build_binary(SC_OP_LT, $1, $3); CHECK($$); }
  | value TK_LE value                 { $$ = scenario_build_binary(SC_OP_LE, $1, $3); CHECK($$); }
  | value TK_GT value                 { $$ = scenario_build_binary(SC_OP_GT, $1, $3); CHECK($$); }
  | value TK_GE value                 { $$ = scenario_build_binary(SC_OP_GE, $1, $3); CHECK($$); }
  | value TK_SHR value                { $$ = scenario_build_binary(SC_OP_SHR, $1, $3); CHECK($$); }
  | value TK_SHL value                { $$ = scenario_build_binary(SC_OP_SHL, $1, $3); CHECK($$); }
  ;

%%


// The parser's token numbers are the scanner's.
static_assert(int{TK_INTEGER} == int{SC_INTEGER});
static_assert(int{TK_REAL} == int{SC_REAL});
static_assert(int{TK_SIGN} == int{SC_SIGN});
static_assert(int{TK_STRING} == int{SC_STRING});
static_assert(int{TK_STRING_VAR} == int{SC_STRING_VAR});
static_assert(int{TK_GLOBAL_VAR} == int{SC_GLOBAL_VAR});
static_assert(int{TK_NAME} == int{SC_NAME});
static_assert(int{TK_STRAY} == int{SC_STRAY});
static_assert(int{TK_EOL} == int{SC_EOL});
static_assert(int{TK_END_FILE} == int{SC_END_FILE});
static_assert(int{TK_LT} == int{SC_LT});
static_assert(int{TK_LE} == int{SC_LE});
static_assert(int{TK_GT} == int{SC_GT});
static_assert(int{TK_GE} == int{SC_GE});
static_assert(int{TK_SHL} == int{SC_SHL});
static_assert(int{TK_SHR} == int{SC_SHR});
static_assert(int{TK_MARBO} == int{SC_MARBO});
static_assert(int{TK_SCENARIO} == int{SC_SCENARIO});
static_assert(int{TK_INFORMATION} == int{SC_INFORMATION});
static_assert(int{TK_MODEL} == int{SC_MODEL});
static_assert(int{TK_ROWS} == int{SC_ROWS});
static_assert(int{TK_COLS} == int{SC_COLS});
static_assert(int{TK_DIMENSIONS} == int{SC_DIMENSIONS});
static_assert(int{TK_SHARE} == int{SC_SHARE});
static_assert(int{TK_EXTERNAL} == int{SC_EXTERNAL});
static_assert(int{TK_SIMSTART} == int{SC_SIMSTART});
static_assert(int{TK_SIMPRIORITY} == int{SC_SIMPRIORITY});
static_assert(int{TK_NORMAL_PRIORITY} == int{SC_NORMAL_PRIORITY});
static_assert(int{TK_HIGH_PRIORITY} == int{SC_HIGH_PRIORITY});
static_assert(int{TK_LOW_PRIORITY} == int{SC_LOW_PRIORITY});
static_assert(int{TK_VLOW_PRIORITY} == int{SC_VLOW_PRIORITY});
static_assert(int{TK_RESET_OUTPUT} == int{SC_RESET_OUTPUT});
static_assert(int{TK_MINIMIZE} == int{SC_MINIMIZE});
static_assert(int{TK_ALL} == int{SC_ALL});
static_assert(int{TK_INITIAL_STATE} == int{SC_INITIAL_STATE});
static_assert(int{TK_STATIC} == int{SC_STATIC});
static_assert(int{TK_TILE} == int{SC_TILE});
static_assert(int{TK_CLOSE} == int{SC_CLOSE});
static_assert(int{TK_SYSTEM} == int{SC_SYSTEM});
static_assert(int{TK_MKDIR} == int{SC_MKDIR});
static_assert(int{TK_DRYRUN} == int{SC_DRYRUN});
static_assert(int{TK_DEBUG} == int{SC_DEBUG});
static_assert(int{TK_SAVE} == int{SC_SAVE});
static_assert(int{TK_GRASS} == int{SC_GRASS});
static_assert(int{TK_COMPRESSED} == int{SC_COMPRESSED});
static_assert(int{TK_UNCOMPRESSED} == int{SC_UNCOMPRESSED});
static_assert(int{TK_ASCII} == int{SC_ASCII});
static_assert(int{TK_ARC} == int{SC_ARC});
static_assert(int{TK_GRID} == int{SC_GRID});
static_assert(int{TK_ERDAS8} == int{SC_ERDAS8});
static_assert(int{TK_ERDAS16} == int{SC_ERDAS16});
static_assert(int{TK_JPEG} == int{SC_JPEG});
static_assert(int{TK_DISPLAY_RESOLUTION} == int{SC_DISPLAY_RESOLUTION});
static_assert(int{TK_CWD} == int{SC_CWD});
static_assert(int{TK_FOR} == int{SC_FOR});
static_assert(int{TK_WHILE} == int{SC_WHILE});
static_assert(int{TK_IF} == int{SC_IF});
static_assert(int{TK_ELSE} == int{SC_ELSE});
static_assert(int{TK_END} == int{SC_END});
static_assert(int{TK_SCHEDULE} == int{SC_SCHEDULE});
static_assert(int{TK_ALIGN} == int{SC_ALIGN});
static_assert(int{TK_RESIZE} == int{SC_RESIZE});
static_assert(int{TK_RESCALE} == int{SC_RESCALE});
static_assert(int{TK_RELINK} == int{SC_RELINK});
static_assert(int{TK_LEGEND} == int{SC_LEGEND});
static_assert(int{TK_PAUSE} == int{SC_PAUSE});
static_assert(int{TK_SEQUENCED} == int{SC_SEQUENCED});
static_assert(int{TK_WAIT} == int{SC_WAIT});
static_assert(int{TK_ROUND} == int{SC_ROUND});
static_assert(int{TK_CEIL} == int{SC_CEIL});
static_assert(int{TK_FLOOR} == int{SC_FLOOR});
static_assert(int{TK_UNIFORM} == int{SC_UNIFORM});
static_assert(int{TK_AND} == int{SC_AND});
static_assert(int{TK_OR} == int{SC_OR});
static_assert(int{TK_NOT} == int{SC_NOT});
static_assert(int{TK_EQ} == int{SC_EQ});
static_assert(int{TK_NEQ} == int{SC_NEQ});

static int grammar_lex() {
  const int token = scenario_yylex();
  switch (token) {
    case SC_INTEGER: scenario_yylval.expr = scenario_build_number(scenario_token.integer); break;
    case SC_REAL: scenario_yylval.expr = scenario_build_number(scenario_token.real); break;
    case SC_SIGN: scenario_yylval.code = scenario_token.integer; break;
    case SC_STRING:
    case SC_NAME:
    case SC_STRAY: scenario_yylval.expr = scenario_build_name(scenario_token.text.c_str()); break;
    case SC_STRING_VAR:
      scenario_yylval.expr = scenario_build_name(("$" + scenario_token.text + "$").c_str());
      break;
    case SC_GLOBAL_VAR:
      scenario_yylval.expr = scenario_build_indexed(scenario_build_name(scenario_token.text.c_str()), nullptr);
      break;
    default: break;
  }
  return token;
}

int scenario_parse_tokens() {
  const int result = scenario_yyparse();
  return result == 0 ? 1 : -1;
}
