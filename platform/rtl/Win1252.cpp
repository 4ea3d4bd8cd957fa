// Windows-1252 <-> UTF-8 by table, and the platform's 8-bit case mapping.
#include "platform/rtl/Win1252.h"

#include "platform/rtl/Collation.h"

namespace {

// Code points of the bytes 0x80..0x9F; the rest of the code page is Latin-1.
constexpr char16_t HighControlBlock[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Byte 0x99 takes HighControlBlock[0x19] = 0x2122, while 0xE9 stands for itself. Being constexpr,
// this and MakeCaseTable let the tables below be filled at constant initialization, before dynamic
// initializers elsewhere run.
constexpr std::array<char16_t, 256> MakeCodePointTable() {
  std::array<char16_t, 256> t{};
  for (int b = 0; b < 256; ++b)
    t[b] = (b >= 0x80 && b <= 0x9F) ? HighControlBlock[b - 0x80] : static_cast<char16_t>(b);
  return t;
}

using TCaseTable = std::array<unsigned char, 256>;

// ASCII letters, the Latin-1 letters (not the multiplication and division
// signs) and the four letter pairs of the 0x80..0x9F block.
constexpr TCaseTable MakeCaseTable(bool upper) {
  TCaseTable t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
  // Writes one direction of a pair, so bytes without a partner keep the identity value set above.
  // With upper, t[0xE4] becomes 0xC4; without it, t[0xC4] becomes 0xE4.
  const auto pair = [&t, upper](int lower, int capital) {
    if (upper) t[lower] = static_cast<unsigned char>(capital);
    else t[capital] = static_cast<unsigned char>(lower);
  };
  for (int c = 'a'; c <= 'z'; ++c) pair(c, c - 0x20);
  for (int c = 0xE0; c <= 0xFE; ++c)
    if (c != 0xF7) pair(c, c - 0x20);
  pair(0x9A, 0x8A);  // š
  pair(0x9C, 0x8C);  // œ
  pair(0x9E, 0x8E);  // ž
  // Subtracting 0x20 does not work for this letter: 0xFF - 0x20 is 0xDF, the letter ß. Hence the
  // loop above ends at 0xFE.
  pair(0xFF, 0x9F);  // ÿ
  return t;
}

// Three forms suffice because the code points come from a char16_t table. 0x20AC takes the last
// form and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at pos; returns false (advancing one byte)
// on malformed input.
bool NextCodePoint(std::string_view s, std::size_t& pos, char32_t& cp) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  int extra = 0;
  // Smallest value that needs this sequence length; a smaller result is an overlong form and is
  // refused at the end.
  char32_t minimum = 0;
  if (lead < 0x80) { cp = lead; ++pos; return true; }
  if ((lead & 0xE0) == 0xC0) { extra = 1; cp = lead & 0x1F; minimum = 0x80; }
  else if ((lead & 0xF0) == 0xE0) { extra = 2; cp = lead & 0x0F; minimum = 0x800; }
  else if ((lead & 0xF8) == 0xF0) { extra = 3; cp = lead & 0x07; minimum = 0x10000; }
  else { ++pos; return false; }
  // The whole sequence must fit: a lead E2 with one byte after it leaves 2 bytes, and 2 <= 2
  // refuses it before the loop can read past the view.
  if (s.size() - pos <= static_cast<std::size_t>(extra)) { ++pos; return false; }
  for (int i = 1; i <= extra; ++i) {
    const auto next = static_cast<unsigned char>(s[pos + i]);
    if ((next & 0xC0) != 0x80) { ++pos; return false; }
    cp = (cp << 6) | (next & 0x3F);
  }
  pos += extra + 1;
  // The position is already past the whole sequence, so an overlong form, a surrogate or a value
  // above 0x10FFFF costs one false result, not one per byte.
  return cp >= minimum && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

int Sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

const std::array<char16_t, 256> Win1252CodePoints = MakeCodePointTable();
const TCaseTable AnsiUpperTable = MakeCaseTable(true);
const TCaseTable AnsiLowerTable = MakeCaseTable(false);

char16_t Win1252ToUnicode(char c) { return Win1252CodePoints[static_cast<unsigned char>(c)]; }

int UnicodeToWin1252(char32_t codePoint) {
  // 0x80..0x9F must go through the search: 0x81 is found at index 1 and maps to itself, whereas
  // 0x80 is not in the block and yields -1.
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return static_cast<int>(codePoint);
  for (int i = 0; i < 32; ++i)
    if (HighControlBlock[i] == codePoint) return 0x80 + i;
  return -1;
}

std::string Win1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) AppendUtf8(out, Win1252ToUnicode(c));
  return out;
}

// A pass consumes at least one byte and appends exactly one, so the reserved size is enough. A
// cut-off E2 82 gives two question marks, one for the lead and one for the stray continuation
// byte.
std::string Utf8ToWin1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = 0;
    const int byte = NextCodePoint(text, pos, cp) ? UnicodeToWin1252(cp) : -1;
    out += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return out;
}

std::string ToOsPath(std::string_view fileName) { return Win1252ToUtf8(fileName); }
std::string FromOsPath(std::string_view osPath) { return Utf8ToWin1252(osPath); }

std::string AnsiUpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AnsiUpperChar(c);
  return out;
}

std::string AnsiLowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AnsiLowerChar(c);
  return out;
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  return out;
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  return out;
}

int AnsiCompareStr(std::string_view a, std::string_view b) {
  return CollateCompare(LCID_GERMAN, a, b, 0);
}

int AnsiCompareText(std::string_view a, std::string_view b) {
  return CollateCompare(LCID_GERMAN, a, b, cfIgnoreCase);
}

bool AnsiSameStr(std::string_view a, std::string_view b) { return AnsiCompareStr(a, b) == 0; }
bool AnsiSameText(std::string_view a, std::string_view b) { return AnsiCompareText(a, b) == 0; }

int CompareStr(std::string_view a, std::string_view b) { return Sign(a.compare(b)); }

// Folding goes to upper case, which decides the order against the characters between Z and a: 'a'
// counts as 0x41 and precedes '_' (0x5F), while CompareStr puts it after. If one text is a prefix
// of the other, the shorter comes first.
int CompareText(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    if (ca >= 'a' && ca <= 'z') ca -= 0x20;
    if (cb >= 'a' && cb <= 'z') cb -= 0x20;
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return Sign(static_cast<int>(a.size() > b.size()) - static_cast<int>(a.size() < b.size()));
}

bool SameStr(std::string_view a, std::string_view b) { return a == b; }
bool SameText(std::string_view a, std::string_view b) { return CompareText(a, b) == 0; }
