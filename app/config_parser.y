/* Grammar of the configuration file. */
%require "3.8"
%define api.prefix {config_yy}
%define api.pure full
%define api.token.prefix {CONFIG_T_}
%define api.value.type {int64_t}
/* After a line feed an end marker either completes the line end or would stop the
   statement lines; it completes the line end (shift). */
%expect 1

%parse-param {ConfigReader* reader}
%lex-param {ConfigReader* reader}

%code requires {
#include <cstdint>
struct ConfigReader;
}

%code top {
// Bison's own texts, as the reader reports them.
static inline const char* config_parser_text(const char* text);
#define YY_(Msgid) config_parser_text(Msgid)
}

%code {
#include <cstring>
#include <string>

#include "app/config_scanner.h"
#include "app/marbo_app.h"

static inline const char* config_parser_text(const char* text) {
  if (std::strcmp(text, "syntax error") == 0) return "parse error";
  if (std::strcmp(text, "memory exhausted") == 0) return "parser stack overflow";
  return text;
}

static int config_yylex(int64_t* value, ConfigReader* reader) {
  const int token = config_yylex(&reader->scan);
  *value = reader->scan.integer;
  return token;
}

static void config_reject_first(ConfigReader* reader) {
  const std::string message = "Invalid command token '" + reader->scan.token + "' found";
  config_yyerror(reader, message.c_str());
}
}

%token MARBO CONFIG DEFAULT OPEN FILE TYPE ALL SCENARIO INTERFACE
%token INTEGER REAL SIGN STRING NAME PATH_WORD CHARACTER OPEN_BRACKET CLOSE_BRACKET
%token COLON EOL END_MARKER STRAY

%%

configuration
  : header statement_lines stop        { YYACCEPT; }
  | STRAY                              { config_reject_first(reader); YYABORT; }
  ;

header
  : MARBO CONFIG line_end
  ;

statement_lines
  : %empty
  | statement_lines statement line_end
  ;

statement
  : DEFAULT OPEN FILE TYPE COLON ALL       { reader->app->m_bScenarioFilter = 0; }
  | DEFAULT OPEN FILE TYPE COLON SCENARIO  { reader->app->m_bScenarioFilter = 1; }
  | INTERFACE INTEGER                    { reader->app->m_bInteractive = $2 != 0 ? 1 : 0; }
  ;

line_end
  : EOL
  | END_MARKER
  | EOL END_MARKER
  ;

/* Any token that cannot begin a statement ends the statement lines. */
stop
  : MARBO | CONFIG | OPEN | FILE | TYPE | ALL | SCENARIO
  | INTEGER | REAL | SIGN | STRING | NAME | PATH_WORD | CHARACTER | OPEN_BRACKET
  | CLOSE_BRACKET | COLON | EOL | END_MARKER | STRAY
  ;

%%
