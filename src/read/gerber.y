// The block structure of a Gerber file. The actions are one-line calls into the reader;
// with default reductions they run as soon as their last token is read, before the
// scanner stores the coordinates of the next block.

%code requires {
class Gerber;
class GerberScanner;
class NodeT;
}

%code {
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "read/gerber.h"
#include "read/gerber_parse.h"
#include "numeric.h"

static int yylex(YYSTYPE* value, Gerber& g, GerberScanner& scanner) {
  return scanner.lex(value, g);
}
static void yyerror(Gerber& g, GerberScanner& scanner, const char* msg);

#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

// Stacks beyond the first 200 entries. Every error leaves yyparse by an exception,
// past the skeleton's own release, so the blocks are held here and dropped when the
// next parse on the same thread starts.
static thread_local std::vector<std::unique_ptr<char[]>> stackBlocks;
static void* allocateStack(std::size_t bytes) {
  stackBlocks.emplace_back(new char[bytes]);
  return stackBlocks.back().get();
}
#define YYSTACK_ALLOC allocateStack

static void storePrimitive(Gerber& g, double code);
}

%define api.pure full
%define parse.error custom
%parse-param {Gerber& g} {GerberScanner& scanner}
%lex-param {Gerber& g} {GerberScanner& scanner}
%expect 0

%union {
  const char* YS_string;
  double YS_float;
  int YS_int;
  NodeT* YS_NodeT;
}

%token <YS_int> PARAMETER_ADD 258
%token PARAMETER_AM 259
%token PARAMETER 260
%token <YS_float> NUMBER 261
%token <YS_int> VARIABLE 262
%token CODE 263
%token SYMBOL_X 264
%token MACRONAME 265
%token EMPTY_MACRO 267
%left '+' '-'
%left 'X' '/'
%token UNARY 266
%precedence UNARY
%token '%' '*' ',' '(' ')' 'D' 'G' 'M'

%type <YS_float> ad_number
%type <YS_NodeT> expr expr_list

%initial-action { stackBlocks.clear(); }

%%

gerber
  : data_block
  | gerber data_block
  ;

data_block
  : '%' paramRS274_list '%'
  | '%' PARAMETER_AM MACRONAME am_primitive_list asterisk '%'
  | '%' PARAMETER_AM MACRONAME asterisk EMPTY_MACRO  { storePrimitive(g, SPECIAL_COMMENT); }
  | command_list '*'        { g.processDataBlock(); }
  | '*'
  | '%'
  ;

paramRS274_list
  : paramRS274 asterisk
  | paramRS274_list paramRS274 asterisk
  ;

paramRS274
  : PARAMETER
  | PARAMETER_ADD MACRONAME ',' ad_modifier_list  { g.process_AD_block($1); }
  | PARAMETER_ADD MACRONAME                       { g.process_AD_block($1); }
  ;

ad_modifier_list
  : ad_number                       { g.variables.push_back($1); }
  | ad_modifier_list 'X' ad_number  { g.variables.push_back($3); }
  | ad_modifier_list 'X'            { g.warning("modified expected after X"); }
  ;

ad_number
  : '-' NUMBER  { $$ = -$2; }
  | '+' NUMBER  { $$ = $2; }
  | NUMBER      { $$ = $1; }
  ;

am_primitive_list
  : asterisk am_primitve
  | am_primitive_list asterisk am_primitve
  ;

am_primitve
  : NUMBER ',' expr_list  { storePrimitive(g, $1); }
  ;

expr_list
  : expr                { g.temporaryParameters.push_back($1); }
  | expr_list ',' expr  { g.temporaryParameters.push_back($3); }
  ;

expr
  : VARIABLE                { $$ = g.newNode(VAR, &$1, &g.variables); }
  | NUMBER                  { $$ = g.newNode(CONSTANT, &$1, nullptr); }
  | expr '+' expr           { $$ = g.newNode(OPADD, $1, $3); }
  | expr '-' expr           { $$ = g.newNode(OPSUB, $1, $3); }
  | expr 'X' expr           { $$ = g.newNode(OPMUL, $1, $3); }
  | expr '/' expr           { $$ = g.newNode(OPDIV, $1, $3); }
  | '-' expr %prec UNARY    { $$ = g.newNode(OPNEG, $2, nullptr); }
  | '+' expr %prec UNARY    { $$ = $2; }
  | '(' expr ')'            { $$ = $2; }
  ;

command_list
  : command
  | command_list command
  ;

command
  : 'D' NUMBER  { g.process_D_command(truncateToInt($2)); }
  | 'G' NUMBER  { g.process_G_command(truncateToInt($2)); }
  | 'M' NUMBER
  | CODE
  ;

asterisk
  : '*'
  | asterisk '*'
  ;

%%

// The primitive field holds only codes its type can represent (-128 to 127); any code
// beyond is as invalid as the unknown codes inside that range and behaves the same.
static PRIMITIVE primitiveOf(double code) {
  const int value = truncateToInt(code);
  return value >= -128 && value <= 127 ? static_cast<PRIMITIVE>(value) : PRIMITIVE_INVALID;
}

static void storePrimitive(Gerber& g, double code) {
  g.macro_apertures.emplace_back();
  Aperture& primitive = g.macro_apertures.back();
  primitive.primitive = primitiveOf(code);
  primitive.parameter = g.temporaryParameters;
  primitive.nameMacro = g.temporaryNameMacro;
  primitive.linenum_at_definition = g.currentLine;
  g.temporaryParameters.clear();
}

/// A symbol as the messages name it; this bison calls the first two "end of file" and
/// "invalid token".
static std::string symbolName(yysymbol_kind_t symbol) {
  switch (symbol) {
    case YYSYMBOL_YYEOF:
      return "$end";
    case YYSYMBOL_YYUNDEF:
      return "$undefined";
    default:
      return yysymbol_name(symbol);
  }
}

// Up to four expected tokens are listed, in symbol order; more say nothing useful. Only
// the current format's scanner makes EMPTY_MACRO, so it is never named as expected.
static int yyreport_syntax_error(const yypcontext_t* context, Gerber& g, GerberScanner& scanner) {
  std::string message = "syntax error, unexpected " + symbolName(yypcontext_token(context));
  yysymbol_kind_t expected[YYNTOKENS];
  const int all = std::max(0, yypcontext_expected_tokens(context, expected, YYNTOKENS));
  const auto last = std::remove(expected, expected + all, YYSYMBOL_EMPTY_MACRO);
  const int count = last - expected <= 4 ? static_cast<int>(last - expected) : 0;
  for (int i = 0; i < count; ++i) {
    message += (i == 0 ? ", expecting " : " or ") + symbolName(expected[i]);
  }
  yyerror(g, scanner, message.c_str());
  return 0;
}

// A token the grammar does not know is named by its own text, and what it would have
// expected says nothing.
static void yyerror(Gerber&, GerberScanner& scanner, const char* msg) {
  std::string message = msg;
  const std::size_t undefined = message.find("$undefined");
  if (undefined != std::string::npos) {
    message.replace(undefined, std::string::npos, "'" + std::string(scanner.text()) + "'");
  }
  throw InputError(message);
}
