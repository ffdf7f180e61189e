// Parsing the statements of a control script: member calls, property
// assignments and host directives, with their literals.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/automation/variant.h"

namespace vellumark::cli {

struct Statement {
  enum class Kind { Blank, Call, Assign, Directive };
  Kind kind = Kind::Blank;
  std::string name;           // member name, or directive name without the dot
  std::vector<Variant> args;  // Call: arguments; Assign: the value
  // Arguments written as @NAME (objects the host made with a directive):
  // their index in args (which holds an empty variant there) and the name.
  std::vector<std::pair<size_t, std::string>> objectArgs;
  std::vector<std::string> words;  // Directive: the words after the name
  std::string rest;                // Directive: the text after the name, as written
};

struct ParseResult {
  bool ok = true;
  std::string error;
  Statement statement;
};

// Parses one line. Blank lines and comments (' or #) give Kind::Blank.
ParseResult ParseLine(const std::string& line);

// Parses one literal: integers (-12, 0x1F, &H1F), doubles (1.5, -2e3),
// strings in double quotes with "" for a quote, True, False.
bool ParseLiteral(const std::string& text, Variant& out);

// An integer literal of a directive's words (-12, 0x1F, &H1F).
bool ParseIntWord(const std::string& word, int& out);

// The text a .expect directive compares with the last printed line: its
// rest as written, or the string when the rest is one quoted literal.
std::string ExpectedText(const Statement& expect);

}  // namespace vellumark::cli
