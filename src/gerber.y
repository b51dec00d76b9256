%code requires {
class Gerber;
class NodeT;
}
%code {
#include "gerber.h"
#include "gerber_parse.h"
int yylex(Gerber& g);
void yyerror(Gerber& g, const char* msg);
}
%parse-param {Gerber& g}
%lex-param {Gerber& g}
%union { const char* YS_string; double YS_float; int YS_int; NodeT* YS_NodeT; }
%token PARAMETER_ADD PARAMETER_AM PARAMETER NUMBER VARIABLE CODE SYMBOL_X MACRONAME UNARY
%%
gerber: '*' ;
%%
void yyerror(Gerber&, const char* msg) { throw InputError(msg); }
