// Wildcard matching of the engine's 8-bit texts and the character classes of
// the expression tokenizer.
#pragma once

#include <cstdint>
#include <string_view>

#include "tablestore/base/LocaleCompare.h"

// Matches a value against a pattern. Style 0 knows only "*" (any run of
// characters); any other style knows "%" (any run) and "_" (one character).
// An escape text of one character makes the pattern character after it
// literal. Characters compare under the user's default locale, ignoring case
// unless caseSensitive. A remaining pattern of exactly one "*" (or "%")
// matches even an empty rest of the value; two or more need one character.
// Iterative: the depth of the pattern or value costs no stack.
bool LikeMatch(std::string_view value, std::string_view pattern,
               std::uint8_t wildcardStyle, std::string_view escape,
               bool caseSensitive);

// The LIKE predicate of filter expressions: "%" any run, "_" one character,
// an escape byte (0 for none) makes the next pattern character literal.
// Case is significant; characters compare under the locale (locale 0 by
// byte). Value and pattern are zero-terminated.
bool MatchLikePattern(TVersoLocaleID localeId, const char* value,
                      const char* pattern, char escape);

bool IsIdentStartChar(char c);  // A..Z, a..z, "_" and the codes 128 to 254
bool IsDigitChar(char c);       // 0..9
bool IsIdentChar(char c);       // identifier start character or digit
bool IsExtraIdentChar(char c);  // "!", "$" and "@"
bool IsOperatorChar(char c);    // * + , - . / : ; < = > \ and the grave accent
