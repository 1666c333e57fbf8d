/*
 * Cuts UTF-8 XML into tokens and reports start tags, end tags and character data to sink_, while
 * comments and processing instructions are checked and dropped. feed() joins bytes carried from
 * earlier chunks with the new one and hands them to read_region(), which counts lines around
 * run(). run() picks a reader by state_: misc() outside the document element, cdata() inside a
 * CDATA section, and text(), start_tag(), end_tag() or markup() in content. A reader returns the
 * place to go on from, its own starting point to wait for more bytes, or nullptr once a failure is
 * recorded. Names in open_ view the bytes being read, so they are copied into kept_ before those
 * bytes go away.
 */
#include "engine/workbook/xml_tokenizer.hpp"

#include <emmintrin.h>
#include <expat.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "engine/text/unicode.hpp"
#include "engine/workbook/xml_names.hpp"

namespace lumaro::workbook {

// The outcome of scanning one token.
enum class XmlScan : unsigned char { Done, Partial, PartialChar, Invalid };

namespace {

// Both ends belong to the range. The tables built from it must stay sorted and free of overlaps,
// because in_ranges() finds its candidate by binary search.
struct CodeRange {
  char32_t first;
  char32_t last;
};

// expat's name classes (the older XML 1.0 ones), taken from expat itself code point by code
// point; characters beyond the BMP are never part of a name.
// Name start characters beyond ASCII.
constexpr CodeRange NAME_START_RANGES[] = {
    {0xC0, 0xD6},     {0xD8, 0xF6},     {0xF8, 0x131},    {0x134, 0x13E},   {0x141, 0x148},
    {0x14A, 0x17E},   {0x180, 0x1C3},   {0x1CD, 0x1F0},   {0x1F4, 0x1F5},   {0x1FA, 0x217},
    {0x250, 0x2A8},   {0x2BB, 0x2C1},   {0x386, 0x386},   {0x388, 0x38A},   {0x38C, 0x38C},
    {0x38E, 0x3A1},   {0x3A3, 0x3CE},   {0x3D0, 0x3D6},   {0x3DA, 0x3DA},   {0x3DC, 0x3DC},
    {0x3DE, 0x3DE},   {0x3E0, 0x3E0},   {0x3E2, 0x3F3},   {0x401, 0x40C},   {0x40E, 0x44F},
    {0x451, 0x45C},   {0x45E, 0x481},   {0x490, 0x4C4},   {0x4C7, 0x4C8},   {0x4CB, 0x4CC},
    {0x4D0, 0x4EB},   {0x4EE, 0x4F5},   {0x4F8, 0x4F9},   {0x531, 0x556},   {0x559, 0x559},
    {0x561, 0x586},   {0x5D0, 0x5EA},   {0x5F0, 0x5F2},   {0x621, 0x63A},   {0x641, 0x64A},
    {0x671, 0x6B7},   {0x6BA, 0x6BE},   {0x6C0, 0x6CE},   {0x6D0, 0x6D3},   {0x6D5, 0x6D5},
    {0x6E5, 0x6E6},   {0x905, 0x939},   {0x93D, 0x93D},   {0x958, 0x961},   {0x985, 0x98C},
    {0x98F, 0x990},   {0x993, 0x9A8},   {0x9AA, 0x9B0},   {0x9B2, 0x9B2},   {0x9B6, 0x9B9},
    {0x9DC, 0x9DD},   {0x9DF, 0x9E1},   {0x9F0, 0x9F1},   {0xA05, 0xA0A},   {0xA0F, 0xA10},
    {0xA13, 0xA28},   {0xA2A, 0xA30},   {0xA32, 0xA33},   {0xA35, 0xA36},   {0xA38, 0xA39},
    {0xA59, 0xA5C},   {0xA5E, 0xA5E},   {0xA72, 0xA74},   {0xA85, 0xA8B},   {0xA8D, 0xA8D},
    {0xA8F, 0xA91},   {0xA93, 0xAA8},   {0xAAA, 0xAB0},   {0xAB2, 0xAB3},   {0xAB5, 0xAB9},
    {0xABD, 0xABD},   {0xAE0, 0xAE0},   {0xB05, 0xB0C},   {0xB0F, 0xB10},   {0xB13, 0xB28},
    {0xB2A, 0xB30},   {0xB32, 0xB33},   {0xB36, 0xB39},   {0xB3D, 0xB3D},   {0xB5C, 0xB5D},
    {0xB5F, 0xB61},   {0xB85, 0xB8A},   {0xB8E, 0xB90},   {0xB92, 0xB95},   {0xB99, 0xB9A},
    {0xB9C, 0xB9C},   {0xB9E, 0xB9F},   {0xBA3, 0xBA4},   {0xBA8, 0xBAA},   {0xBAE, 0xBB5},
    {0xBB7, 0xBB9},   {0xC05, 0xC0C},   {0xC0E, 0xC10},   {0xC12, 0xC28},   {0xC2A, 0xC33},
    {0xC35, 0xC39},   {0xC60, 0xC61},   {0xC85, 0xC8C},   {0xC8E, 0xC90},   {0xC92, 0xCA8},
    {0xCAA, 0xCB3},   {0xCB5, 0xCB9},   {0xCDE, 0xCDE},   {0xCE0, 0xCE1},   {0xD05, 0xD0C},
    {0xD0E, 0xD10},   {0xD12, 0xD28},   {0xD2A, 0xD39},   {0xD60, 0xD61},   {0xE01, 0xE2E},
    {0xE30, 0xE30},   {0xE32, 0xE33},   {0xE40, 0xE45},   {0xE81, 0xE82},   {0xE84, 0xE84},
    {0xE87, 0xE88},   {0xE8A, 0xE8A},   {0xE8D, 0xE8D},   {0xE94, 0xE97},   {0xE99, 0xE9F},
    {0xEA1, 0xEA3},   {0xEA5, 0xEA5},   {0xEA7, 0xEA7},   {0xEAA, 0xEAB},   {0xEAD, 0xEAE},
    {0xEB0, 0xEB0},   {0xEB2, 0xEB3},   {0xEBD, 0xEBD},   {0xEC0, 0xEC4},   {0xF40, 0xF47},
    {0xF49, 0xF69},   {0x10A0, 0x10C5}, {0x10D0, 0x10F6}, {0x1100, 0x1100}, {0x1102, 0x1103},
    {0x1105, 0x1107}, {0x1109, 0x1109}, {0x110B, 0x110C}, {0x110E, 0x1112}, {0x113C, 0x113C},
    {0x113E, 0x113E}, {0x1140, 0x1140}, {0x114C, 0x114C}, {0x114E, 0x114E}, {0x1150, 0x1150},
    {0x1154, 0x1155}, {0x1159, 0x1159}, {0x115F, 0x1161}, {0x1163, 0x1163}, {0x1165, 0x1165},
    {0x1167, 0x1167}, {0x1169, 0x1169}, {0x116D, 0x116E}, {0x1172, 0x1173}, {0x1175, 0x1175},
    {0x119E, 0x119E}, {0x11A8, 0x11A8}, {0x11AB, 0x11AB}, {0x11AE, 0x11AF}, {0x11B7, 0x11B8},
    {0x11BA, 0x11BA}, {0x11BC, 0x11C2}, {0x11EB, 0x11EB}, {0x11F0, 0x11F0}, {0x11F9, 0x11F9},
    {0x1E00, 0x1E9B}, {0x1EA0, 0x1EF9}, {0x1F00, 0x1F15}, {0x1F18, 0x1F1D}, {0x1F20, 0x1F45},
    {0x1F48, 0x1F4D}, {0x1F50, 0x1F57}, {0x1F59, 0x1F59}, {0x1F5B, 0x1F5B}, {0x1F5D, 0x1F5D},
    {0x1F5F, 0x1F7D}, {0x1F80, 0x1FB4}, {0x1FB6, 0x1FBC}, {0x1FBE, 0x1FBE}, {0x1FC2, 0x1FC4},
    {0x1FC6, 0x1FCC}, {0x1FD0, 0x1FD3}, {0x1FD6, 0x1FDB}, {0x1FE0, 0x1FEC}, {0x1FF2, 0x1FF4},
    {0x1FF6, 0x1FFC}, {0x2126, 0x2126}, {0x212A, 0x212B}, {0x212E, 0x212E}, {0x2180, 0x2182},
    {0x3007, 0x3007}, {0x3021, 0x3029}, {0x3041, 0x3094}, {0x30A1, 0x30FA}, {0x3105, 0x312C},
    {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3},
};
// Name characters beyond ASCII (a superset of the start characters).
constexpr CodeRange NAME_RANGES[] = {
    {0xB7, 0xB7},     {0xC0, 0xD6},     {0xD8, 0xF6},     {0xF8, 0x131},    {0x134, 0x13E},
    {0x141, 0x148},   {0x14A, 0x17E},   {0x180, 0x1C3},   {0x1CD, 0x1F0},   {0x1F4, 0x1F5},
    {0x1FA, 0x217},   {0x250, 0x2A8},   {0x2BB, 0x2C1},   {0x2D0, 0x2D1},   {0x300, 0x345},
    {0x360, 0x361},   {0x386, 0x38A},   {0x38C, 0x38C},   {0x38E, 0x3A1},   {0x3A3, 0x3CE},
    {0x3D0, 0x3D6},   {0x3DA, 0x3DA},   {0x3DC, 0x3DC},   {0x3DE, 0x3DE},   {0x3E0, 0x3E0},
    {0x3E2, 0x3F3},   {0x401, 0x40C},   {0x40E, 0x44F},   {0x451, 0x45C},   {0x45E, 0x481},
    {0x483, 0x486},   {0x490, 0x4C4},   {0x4C7, 0x4C8},   {0x4CB, 0x4CC},   {0x4D0, 0x4EB},
    {0x4EE, 0x4F5},   {0x4F8, 0x4F9},   {0x531, 0x556},   {0x559, 0x559},   {0x561, 0x586},
    {0x591, 0x5A1},   {0x5A3, 0x5B9},   {0x5BB, 0x5BD},   {0x5BF, 0x5BF},   {0x5C1, 0x5C2},
    {0x5C4, 0x5C4},   {0x5D0, 0x5EA},   {0x5F0, 0x5F2},   {0x621, 0x63A},   {0x640, 0x652},
    {0x660, 0x669},   {0x670, 0x6B7},   {0x6BA, 0x6BE},   {0x6C0, 0x6CE},   {0x6D0, 0x6D3},
    {0x6D5, 0x6E8},   {0x6EA, 0x6ED},   {0x6F0, 0x6F9},   {0x901, 0x903},   {0x905, 0x939},
    {0x93C, 0x94D},   {0x951, 0x954},   {0x958, 0x963},   {0x966, 0x96F},   {0x981, 0x983},
    {0x985, 0x98C},   {0x98F, 0x990},   {0x993, 0x9A8},   {0x9AA, 0x9B0},   {0x9B2, 0x9B2},
    {0x9B6, 0x9B9},   {0x9BC, 0x9BC},   {0x9BE, 0x9C4},   {0x9C7, 0x9C8},   {0x9CB, 0x9CD},
    {0x9D7, 0x9D7},   {0x9DC, 0x9DD},   {0x9DF, 0x9E3},   {0x9E6, 0x9F1},   {0xA02, 0xA02},
    {0xA05, 0xA0A},   {0xA0F, 0xA10},   {0xA13, 0xA28},   {0xA2A, 0xA30},   {0xA32, 0xA33},
    {0xA35, 0xA36},   {0xA38, 0xA39},   {0xA3C, 0xA3C},   {0xA3E, 0xA42},   {0xA47, 0xA48},
    {0xA4B, 0xA4D},   {0xA59, 0xA5C},   {0xA5E, 0xA5E},   {0xA66, 0xA74},   {0xA81, 0xA83},
    {0xA85, 0xA8B},   {0xA8D, 0xA8D},   {0xA8F, 0xA91},   {0xA93, 0xAA8},   {0xAAA, 0xAB0},
    {0xAB2, 0xAB3},   {0xAB5, 0xAB9},   {0xABC, 0xAC5},   {0xAC7, 0xAC9},   {0xACB, 0xACD},
    {0xAE0, 0xAE0},   {0xAE6, 0xAEF},   {0xB01, 0xB03},   {0xB05, 0xB0C},   {0xB0F, 0xB10},
    {0xB13, 0xB28},   {0xB2A, 0xB30},   {0xB32, 0xB33},   {0xB36, 0xB39},   {0xB3C, 0xB43},
    {0xB47, 0xB48},   {0xB4B, 0xB4D},   {0xB56, 0xB57},   {0xB5C, 0xB5D},   {0xB5F, 0xB61},
    {0xB66, 0xB6F},   {0xB82, 0xB83},   {0xB85, 0xB8A},   {0xB8E, 0xB90},   {0xB92, 0xB95},
    {0xB99, 0xB9A},   {0xB9C, 0xB9C},   {0xB9E, 0xB9F},   {0xBA3, 0xBA4},   {0xBA8, 0xBAA},
    {0xBAE, 0xBB5},   {0xBB7, 0xBB9},   {0xBBE, 0xBC2},   {0xBC6, 0xBC8},   {0xBCA, 0xBCD},
    {0xBD7, 0xBD7},   {0xBE7, 0xBEF},   {0xC01, 0xC03},   {0xC05, 0xC0C},   {0xC0E, 0xC10},
    {0xC12, 0xC28},   {0xC2A, 0xC33},   {0xC35, 0xC39},   {0xC3E, 0xC44},   {0xC46, 0xC48},
    {0xC4A, 0xC4D},   {0xC55, 0xC56},   {0xC60, 0xC61},   {0xC66, 0xC6F},   {0xC82, 0xC83},
    {0xC85, 0xC8C},   {0xC8E, 0xC90},   {0xC92, 0xCA8},   {0xCAA, 0xCB3},   {0xCB5, 0xCB9},
    {0xCBE, 0xCC4},   {0xCC6, 0xCC8},   {0xCCA, 0xCCD},   {0xCD5, 0xCD6},   {0xCDE, 0xCDE},
    {0xCE0, 0xCE1},   {0xCE6, 0xCEF},   {0xD02, 0xD03},   {0xD05, 0xD0C},   {0xD0E, 0xD10},
    {0xD12, 0xD28},   {0xD2A, 0xD39},   {0xD3E, 0xD43},   {0xD46, 0xD48},   {0xD4A, 0xD4D},
    {0xD57, 0xD57},   {0xD60, 0xD61},   {0xD66, 0xD6F},   {0xE01, 0xE2E},   {0xE30, 0xE3A},
    {0xE40, 0xE4E},   {0xE50, 0xE59},   {0xE81, 0xE82},   {0xE84, 0xE84},   {0xE87, 0xE88},
    {0xE8A, 0xE8A},   {0xE8D, 0xE8D},   {0xE94, 0xE97},   {0xE99, 0xE9F},   {0xEA1, 0xEA3},
    {0xEA5, 0xEA5},   {0xEA7, 0xEA7},   {0xEAA, 0xEAB},   {0xEAD, 0xEAE},   {0xEB0, 0xEB9},
    {0xEBB, 0xEBD},   {0xEC0, 0xEC4},   {0xEC6, 0xEC6},   {0xEC8, 0xECD},   {0xED0, 0xED9},
    {0xF18, 0xF19},   {0xF20, 0xF29},   {0xF35, 0xF35},   {0xF37, 0xF37},   {0xF39, 0xF39},
    {0xF3E, 0xF47},   {0xF49, 0xF69},   {0xF71, 0xF84},   {0xF86, 0xF8B},   {0xF90, 0xF95},
    {0xF97, 0xF97},   {0xF99, 0xFAD},   {0xFB1, 0xFB7},   {0xFB9, 0xFB9},   {0x10A0, 0x10C5},
    {0x10D0, 0x10F6}, {0x1100, 0x1100}, {0x1102, 0x1103}, {0x1105, 0x1107}, {0x1109, 0x1109},
    {0x110B, 0x110C}, {0x110E, 0x1112}, {0x113C, 0x113C}, {0x113E, 0x113E}, {0x1140, 0x1140},
    {0x114C, 0x114C}, {0x114E, 0x114E}, {0x1150, 0x1150}, {0x1154, 0x1155}, {0x1159, 0x1159},
    {0x115F, 0x1161}, {0x1163, 0x1163}, {0x1165, 0x1165}, {0x1167, 0x1167}, {0x1169, 0x1169},
    {0x116D, 0x116E}, {0x1172, 0x1173}, {0x1175, 0x1175}, {0x119E, 0x119E}, {0x11A8, 0x11A8},
    {0x11AB, 0x11AB}, {0x11AE, 0x11AF}, {0x11B7, 0x11B8}, {0x11BA, 0x11BA}, {0x11BC, 0x11C2},
    {0x11EB, 0x11EB}, {0x11F0, 0x11F0}, {0x11F9, 0x11F9}, {0x1E00, 0x1E9B}, {0x1EA0, 0x1EF9},
    {0x1F00, 0x1F15}, {0x1F18, 0x1F1D}, {0x1F20, 0x1F45}, {0x1F48, 0x1F4D}, {0x1F50, 0x1F57},
    {0x1F59, 0x1F59}, {0x1F5B, 0x1F5B}, {0x1F5D, 0x1F5D}, {0x1F5F, 0x1F7D}, {0x1F80, 0x1FB4},
    {0x1FB6, 0x1FBC}, {0x1FBE, 0x1FBE}, {0x1FC2, 0x1FC4}, {0x1FC6, 0x1FCC}, {0x1FD0, 0x1FD3},
    {0x1FD6, 0x1FDB}, {0x1FE0, 0x1FEC}, {0x1FF2, 0x1FF4}, {0x1FF6, 0x1FFC}, {0x20D0, 0x20DC},
    {0x20E1, 0x20E1}, {0x2126, 0x2126}, {0x212A, 0x212B}, {0x212E, 0x212E}, {0x2180, 0x2182},
    {0x3005, 0x3005}, {0x3007, 0x3007}, {0x3021, 0x302F}, {0x3031, 0x3035}, {0x3041, 0x3094},
    {0x3099, 0x309A}, {0x309D, 0x309E}, {0x30A1, 0x30FA}, {0x30FC, 0x30FE}, {0x3105, 0x312C},
    {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3},
};

// The search gives the first range that starts above `c`, so the range before it is the only one
// that can hold `c`. For 0xD7 that is {0xC0, 0xD6}, whose end is too low, so the answer is false.
bool in_ranges(std::span<const CodeRange> ranges, char32_t c) {
  const auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                                   [](char32_t v, const CodeRange& r) { return v < r.first; });
  // A `c` below the first range yields begin(), which has no predecessor to look at; testing that
  // first keeps std::prev inside the table.
  return it != ranges.begin() && c <= std::prev(it)->last;
}

// ASCII classes: name start, name, white space, and bytes text may hold as they are.
enum : std::uint8_t { NAME_START = 1, NAME = 2, SPACE = 4 };

// Built at compile time and indexed by bytes below 0x80 only. Every start character carries NAME
// as well, so a scan past the first character needs to test one bit. ':' counts as a start
// character, so a prefixed name is scanned as one name.
constexpr std::array<std::uint8_t, 128> ASCII_CLASS = [] {
  std::array<std::uint8_t, 128> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = NAME_START | NAME;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = NAME_START | NAME;
  t['_'] = t[':'] = NAME_START | NAME;
  for (int c = '0'; c <= '9'; ++c) t[c] = NAME;
  t['-'] = t['.'] = NAME;
  t[' '] = t['\t'] = t['\r'] = t['\n'] = SPACE;
  return t;
}();

// Bytes from 0x80 get class 0, which makes them neither space nor control; callers must send them
// to the multi-byte check themselves.
inline std::uint8_t ascii_class(unsigned char c) { return c < 0x80 ? ASCII_CLASS[c] : 0; }
inline bool is_space(unsigned char c) { return ascii_class(c) & SPACE; }
// A control character other than tab, LF and CR; XML text may not hold one.
inline bool is_control(unsigned char c) { return c < 0x20 && !(ascii_class(c) & SPACE); }

// Partial means the bytes ran out before the sequence did, so more input may complete it. Invalid
// stays wrong whatever follows.
enum class Seq { Ok, Partial, Invalid };

// The multi-byte sequence led by `p[0]` (>= 0x80): its length, or why there is none. The
// lead byte alone decides how many bytes a sequence needs, as in expat: a truncated
// sequence is partial even where its bytes so far are already wrong.
inline Seq utf8_sequence(const unsigned char* p, const unsigned char* end, std::size_t& length,
                         char32_t& code) {
  const unsigned char lead = p[0];
  // 0x80 to 0xBF are continuation bytes and cannot lead; from 0xF5 the code would pass U+10FFFF.
  // 0xC0 and 0xC1 are let through here and refused below, once their second byte is there.
  if (lead < 0xC0 || lead > 0xF4) return Seq::Invalid;
  length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (static_cast<std::size_t>(end - p) < length) return Seq::Partial;
  // The second byte has tighter bounds after four leads: 0xE0 and 0xF0 would otherwise admit codes
  // that fit a shorter sequence, 0xED the surrogates from U+D800 to U+DFFF, and 0xF4 codes above
  // U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (lead < 0xC2 || p[1] < low || p[1] > high) return Seq::Invalid;
  // The shift leaves just the payload bits of the lead: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
  // For D0 96 the lead gives 0x10, and the next line makes it 0x400 | 0x16 = U+0416.
  code = lead & (0x7F >> length);
  code = (code << 6) | (p[1] & 0x3F);
  for (std::size_t i = 2; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return Seq::Invalid;
    code = (code << 6) | (p[i] & 0x3F);
  }
  // These two codes are well-formed UTF-8 but are not XML characters.
  if (code == 0xFFFE || code == 0xFFFF) return Seq::Invalid;
  return Seq::Ok;
}

// A character of a name at `p`: its length, or 0 with `seq` telling why there is none.
inline std::size_t name_char(const char* p, const char* end, bool start, Seq& seq) {
  const auto c = static_cast<unsigned char>(*p);
  seq = Seq::Invalid;
  if (c < 0x80) {
    // The comma expression sets `seq` and then returns the length 1, so `seq` is Ok exactly when
    // the result is not 0.
    if (ASCII_CLASS[c] & (start ? NAME_START : NAME)) return seq = Seq::Ok, 1;
    return 0;
  }
  std::size_t length = 0;
  char32_t code = 0;
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  seq = utf8_sequence(u, reinterpret_cast<const unsigned char*>(end), length, code);
  if (seq != Seq::Ok) return 0;
  // Both tables end at 0xD7A3, so a four-byte character is refused here although its encoding is
  // valid.
  if (!in_ranges(start ? std::span<const CodeRange>(NAME_START_RANGES)
                       : std::span<const CodeRange>(NAME_RANGES),
                 code)) {
    seq = Seq::Invalid;
    return 0;
  }
  return length;
}

// A byte of text or of a literal: 1 for ASCII that may stand there, the sequence's length for
// a valid multi-byte character, 0 otherwise with `seq` telling why.
inline std::size_t text_char(const char* p, const char* end, Seq& seq) {
  const auto c = static_cast<unsigned char>(*p);
  if (c < 0x80) {
    // Tab, LF and CR pass as well as 0x7F; a caller that must treat a line break in its own way
    // has to look for it before it calls this.
    seq = is_control(c) ? Seq::Invalid : Seq::Ok;
    return seq == Seq::Ok ? 1 : 0;
  }
  std::size_t length = 0;
  char32_t code = 0;
  seq = utf8_sequence(reinterpret_cast<const unsigned char*>(p),
                      reinterpret_cast<const unsigned char*>(end), length, code);
  return seq == Seq::Ok ? length : 0;
}

// The first byte of text that needs a look: '<', '&', CR, ']', a control character or a byte
// of a multi-byte character.
inline const char* find_text_special(const char* p, const char* end) {
  const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&'), cr = _mm_set1_epi8('\r');
  const __m128i rsqb = _mm_set1_epi8(']'), below = _mm_set1_epi8(0x20);
  const __m128i tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n');
  // A full block is loaded only while 16 bytes remain, so the load never reads past `end`; it
  // needs no alignment.
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed, bytes from 0x80 compare below 0x20 too.
    const __m128i low = _mm_andnot_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf)), _mm_cmplt_epi8(v, below));
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, rsqb)), low));
    const int mask = _mm_movemask_epi8(hit);
    // Bit i of the mask stands for byte i of the block, so the number of trailing zeros is the
    // distance to the first hit.
    if (mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask));
    p += 16;
  }
  // The last bytes, fewer than 16, are tested one at a time. This condition must name the same
  // bytes as the block above, or the outcome would depend on where a chunk happens to end.
  for (; p < end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '<' || c == '&' || c == '\r' || c == ']' || c >= 0x80 || is_control(c)) return p;
  }
  return end;
}

constexpr std::string_view NEWLINE = "\n";

using Tok = XmlScan;

// Of 16 bytes at `p`, a bit for each that is no ASCII name character.
inline unsigned not_ascii_name(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // A byte in [low, low + n) lands below -128 + n once shifted by 0x80 - low (mod 256).
  auto in_range = [](__m128i x, char low, char n) {
    // For 'a' and 26 the shift is 0x1F: 'a' becomes -128 and 'z' becomes -103, both below the
    // limit -102, while '{' lands on -102 and is out. One signed comparison thus tests both ends
    // of the range.
    const __m128i shifted = _mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(0x80 - low)));
    return _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + n)));
  };
  // Setting bit 0x20 folds capitals onto small letters. It brings in no other byte: '@' becomes
  // 0x60 and '[' becomes 0x7B, which lie just outside 'a' to 'z'.
  const __m128i letter = in_range(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 26);
  const __m128i digit = in_range(v, '0', 10);
  const __m128i dash_dot = in_range(v, '-', 2);  // '-' and '.'
  const __m128i other =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('_')), _mm_cmpeq_epi8(v, _mm_set1_epi8(':')));
  const __m128i name = _mm_or_si128(_mm_or_si128(letter, digit), _mm_or_si128(dash_dot, other));
  // The inversion also sets the bits above the 16 lanes, hence the mask; without it a block made
  // of name characters alone would not give 0.
  return ~static_cast<unsigned>(_mm_movemask_epi8(name)) & 0xFFFFu;
}

// Scans name characters from `p`; stops at the first other ASCII byte, or fails.
[[gnu::always_inline]] inline Tok scan_name(const char*& p, const char* end) {
  // ASCII names, nearly all of them: a short one byte by byte, the rest of a longer one 16
  // bytes at a time. Other characters take the loop below.
  for (int i = 0; i < 3 && p < end; ++i, ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80) break;
    // Done is returned only with `p` on an actual byte before `end`, here and below. Callers rely
    // on this when they read `*p` straight after a finished name.
    if (!(ASCII_CLASS[c] & NAME)) return Tok::Done;
  }
  while (end - p >= 16 && static_cast<unsigned char>(*p) < 0x80) {
    const unsigned stop = not_ascii_name(p);
    if (stop == 0) {
      p += 16;
      continue;
    }
    p += std::countr_zero(stop);
    // The stopping byte is either ASCII, which ends the name, or part of a multi-byte character,
    // which the loop below has to decode before it can tell.
    if (static_cast<unsigned char>(*p) < 0x80) return Tok::Done;
    break;
  }
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      if (!(ASCII_CLASS[c] & NAME)) return Tok::Done;
      ++p;
      continue;
    }
    Seq seq;
    const std::size_t n = name_char(p, end, false, seq);
    if (n == 0) return seq == Seq::Partial ? Tok::PartialChar : Tok::Invalid;
    p += n;
  }
  // Reaching `end` is not the end of the name, since the next chunk may continue it. The caller
  // therefore waits with the whole token rather than taking a name cut short.
  return Tok::Partial;
}

// Of 16 bytes of an attribute value at `p`, a bit for each that may not simply be taken: the
// closing quote, '<', '&', a control character (tab, CR and LF included) or a non-ASCII byte.
inline unsigned value_stops(const char* p, char quote) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Signed, bytes from 0x80 compare below 0x20 too.
  const __m128i hit = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(quote)), _mm_cmpeq_epi8(v, _mm_set1_epi8('<'))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')), _mm_cmplt_epi8(v, _mm_set1_epi8(0x20))));
  // Unlike text, a value stops on tab and LF too, because a literal one becomes a space and marks
  // the value for normalising. A plain space, 0x20, is not below the limit and passes.
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}

// Scans one name start character at `p`.
[[gnu::always_inline]] inline Tok scan_name_start(const char*& p, const char* end) {
  if (p == end) return Tok::Partial;
  const auto c = static_cast<unsigned char>(*p);
  if (c < 0x80) {
    // `p` stays on the refused byte, so the error is placed there: a digit or '-' may continue a
    // name but not begin one.
    if (!(ASCII_CLASS[c] & NAME_START)) return Tok::Invalid;
    ++p;
    return Tok::Done;
  }
  Seq seq;
  const std::size_t n = name_char(p, end, true, seq);
  if (n == 0) return seq == Seq::Partial ? Tok::PartialChar : Tok::Invalid;
  p += n;
  return Tok::Done;
}

// A whole name at `p`: a start character, then name characters.
[[gnu::always_inline]] inline Tok scan_whole_name(const char*& p, const char* end) {
  const Tok t = scan_name_start(p, end);
  // Even when the start character was the last byte available, scan_name() answers Partial, so a
  // one-letter name at the end of a chunk is not taken as finished.
  return t == Tok::Done ? scan_name(p, end) : t;
}

// A reference after '&' at `p`, as written: `p` ends past ';' or at the offending byte.
enum class Ref { Entity, Char };
// Checks the form only: whether an entity is known or a number names a permitted character is left
// to the callers. `kind` is set once the byte after '&' has been seen, so it may be read only when
// the result is Done.
inline Tok scan_reference(const char*& p, const char* end, Ref& kind) {
  ++p;
  if (p == end) return Tok::Partial;
  if (*p == '#') {
    kind = Ref::Char;
    ++p;
    if (p == end) return Tok::Partial;
    // Only a small 'x' marks hexadecimal. In "&#X41;" the 'X' is then taken for a digit and
    // refused.
    const bool hex = *p == 'x';
    if (hex) ++p;
    if (p == end) return Tok::Partial;
    auto digit = [hex](char c) {
      return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    };
    // At least one digit is required, so "&#;" and "&#x;" are invalid.
    if (!digit(*p)) return Tok::Invalid;
    for (++p; p < end; ++p) {
      if (*p == ';') return ++p, Tok::Done;
      if (!digit(*p)) return Tok::Invalid;
    }
    return Tok::Partial;
  }
  kind = Ref::Entity;
  if (const Tok t = scan_name_start(p, end); t != Tok::Done) return t;
  if (const Tok t = scan_name(p, end); t != Tok::Done) return t;
  if (*p != ';') return Tok::Invalid;
  ++p;
  return Tok::Done;
}

// The character a well-formed character reference `&#...;` names, or -1 where XML forbids it.
long char_reference_value(std::string_view ref) {
  // `ref` must have passed scan_reference(): the loop relies on valid digits and a closing ';' and
  // has no bounds check of its own. For "&#x416;" the value goes 4, 0x41, 0x416.
  long value = 0;
  const bool hex = ref[2] == 'x';
  for (std::size_t i = hex ? 3 : 2; ref[i] != ';'; ++i) {
    const char c = ref[i];
    // The digits sort before the letters in ASCII, so one comparison separates them; 'A' and 'a'
    // both come out as 10.
    const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    value = value * (hex ? 16 : 10) + digit;
    // Testing after each digit also keeps the number small: it is below 0x110000 before the next
    // multiplication by at most 16, so a reference with any number of digits cannot overflow.
    if (value >= 0x110000) return -1;
  }
  if (value >= 0xD800 && value <= 0xDFFF) return -1;
  if (value == 0xFFFE || value == 0xFFFF) return -1;
  if (value < 0x20 && value != '\t' && value != '\n' && value != '\r') return -1;
  return value;
}

// The text one of the five predefined entities stands for; empty for any other name.
std::string_view predefined_entity(std::string_view name) {
  // The names are compared exactly, so "LT" is unknown. Each known one gives a single character,
  // which is why an empty result can stand for "not found".
  if (name == "lt") return "<";
  if (name == "gt") return ">";
  if (name == "amp") return "&";
  if (name == "quot") return "\"";
  if (name == "apos") return "'";
  return {};
}

// Line breaks in [p, end): LF, CR LF and a lone CR count one each; `after_cr` carries a CR
// that ended the previous range.
std::size_t line_breaks(const char* p, const char* end, bool& after_cr) {
  std::size_t n = 0;
  // The CR was counted with its own range, so an LF that opens this one adds nothing. An empty
  // range leaves the flag set for the range after it.
  if (after_cr && p < end) {
    if (*p == '\n') ++p;  // the LF of a CR LF split between two ranges
    after_cr = false;
  }
  // Blocks without a CR: each lane of `lfs` counts the LF bytes at its place, 255 at most
  // before they are summed.
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  auto sum = [](__m128i counts) {
    // The instruction adds the 16 byte counters in two groups of eight and leaves one sum in each
    // 64-bit half; the shift by 8 bytes brings the upper one down.
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    return static_cast<std::size_t>(_mm_cvtsi128_si32(sums) +
                                    _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  };
  __m128i lfs = _mm_setzero_si128();
  int rounds = 0;
  for (;;) {
    if (end - p >= 32) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
      if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(a, cr), _mm_cmpeq_epi8(b, cr))) != 0) {
        // Once a block holds a CR, the rest of the range is counted byte by byte, as an LF counts
        // or not depending on the byte before it.
        break;
      }
      lfs = _mm_sub_epi8(lfs, _mm_cmpeq_epi8(a, lf));  // a match is -1
      lfs = _mm_sub_epi8(lfs, _mm_cmpeq_epi8(b, lf));
      p += 32;
      // Each round adds at most 2 to a lane, so 127 rounds reach at most 254; one round more could
      // wrap the byte and lose breaks.
      if (++rounds == 127) {
        n += sum(lfs);
        lfs = _mm_setzero_si128();
        rounds = 0;
      }
      continue;
    }
    if (end - p >= 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(a, cr)) == 0) {
        lfs = _mm_sub_epi8(lfs, _mm_cmpeq_epi8(a, lf));
        p += 16;
      }
    }
    break;
  }
  n += sum(lfs);
  // Takes what the blocks left over. In "a\r\nb\n" the CR counts one, the LF after it none and the
  // last LF one, which makes two breaks.
  for (; p < end; ++p) {
    if (*p == '\r') {
      ++n;
      after_cr = true;
      continue;
    }
    if (*p == '\n' && !after_cr) ++n;
    after_cr = false;
  }
  return n;
}

}  // namespace

// The caller has consumed these bytes itself. They are counted so that later lines are numbered
// from the document's start, and a CR at their end is remembered in after_cr_.
void XmlTokenizer::skip_head(std::string_view head) {
  lines_ += line_breaks(head.data(), head.data() + head.size(), after_cr_);
}

std::size_t XmlTokenizer::line() const {
  if (failed()) return failure_line_;
  // mark_ is set only around the start_element and end_element callbacks. Without it the answer
  // rests on the bytes already counted into lines_, plus one because lines are numbered from 1.
  if (mark_ == nullptr || region_ == nullptr) return lines_ + 1;
  // A copy, since asking for the line must not disturb the count: read_region() goes over the same
  // bytes again with the real flag.
  bool after_cr = after_cr_;
  return lines_ + line_breaks(region_, mark_, after_cr) + 1;
}

void XmlTokenizer::fail(int code, const char* at) {
  // The first failure stands; a later one met on the way out does not replace its code or line.
  if (failed()) return;
  failure_ = Failure::Syntax;
  error_code_ = code;
  bool after_cr = after_cr_;
  // `at` has to point into the current region, because the breaks are counted from region_ up to
  // it. An attribute's value qualifies as long as normalise() has not replaced it.
  failure_line_ = lines_ + line_breaks(region_, at, after_cr) + 1;
}

// An empty run is dropped, so the readers can call this before each special byte without first
// checking that there is text to send.
void XmlTokenizer::flush(const char* from, const char* to) {
  if (from != to) sink_.characters(std::string_view(from, static_cast<std::size_t>(to - from)));
}

bool XmlTokenizer::feed(std::string_view chunk, bool last, std::size_t max_token_bytes) {
  if (failed()) return false;
  static constexpr char NOTHING[1] = {};
  if (chunk.empty()) chunk = std::string_view(NOTHING, 0);  // nullptr means failure here
  if (!carry_.empty()) {
    // Complete the carried token with as little of the chunk as it takes, then go on in the
    // chunk itself; a long token is read again only each time it has doubled.
    std::size_t old = carry_.size();
    // `old` is how much of carry_ comes from earlier chunks and `appended` how much of this chunk
    // has been copied behind it. A position `used` in carry_ therefore equals `used - old` in the
    // chunk.
    std::size_t appended = 0;
    for (;;) {
      // With 100 bytes carried, retry_at_ at 200 and a chunk of 10000, the target is 4196, so 4096
      // bytes are copied. If reading then stops at 150, the chunk goes on from its byte 50.
      const std::size_t target = std::max(retry_at_, carry_.size() + 4096);
      const std::size_t want = std::min(chunk.size(), appended + (target - carry_.size()));
      carry_.append(chunk.substr(appended, want - appended));
      appended = want;
      const bool fin = last && appended == chunk.size();
      // Too little has arrived to make another try worthwhile, so the bytes are just kept. The end
      // of the document or a size over the limit forces the try regardless.
      if (!fin && carry_.size() < target && carry_.size() <= max_token_bytes) return true;
      const char* base = carry_.data();
      const char* stop = read_region(base, base + carry_.size(), fin);
      if (stop == nullptr) return false;
      const auto used = static_cast<std::size_t>(stop - base);
      // All bytes of earlier chunks are consumed, and what remains in carry_ is also in the chunk.
      // The copy can be dropped, since read_region() has already saved the open names that viewed
      // it.
      if (used >= old) {
        carry_.clear();
        retry_at_ = 0;
        if (fin || sink_.stopped()) return true;
        chunk.remove_prefix(used - old);
        break;
      }
      // The token that stopped the reading still begins among the older bytes. Only the part
      // before it is removed, and `old` shrinks with it so that the mapping to the chunk holds.
      carry_.erase(0, used);
      old -= used;
      // Waiting for double the size keeps the repeated scanning in proportion to the token: 5000
      // bytes left over are tried again at 10000, then at 20000.
      retry_at_ = 2 * carry_.size();
      if (sink_.stopped()) return true;
      if (carry_.size() > max_token_bytes) return token_too_long();
      if (appended == chunk.size()) return true;
    }
  }
  const char* begin = chunk.data();
  const char* end = begin + chunk.size();
  const char* stop = read_region(begin, end, last);
  if (stop == nullptr) return false;
  // A stopped sink wants nothing more, so the unread bytes are not kept.
  if (sink_.stopped() || stop == end) return true;
  // The rest is copied because `chunk` only views bytes of the caller, and the next call brings
  // others.
  carry_.assign(stop, end);
  retry_at_ = 2 * carry_.size();
  if (carry_.size() > max_token_bytes) return token_too_long();
  return true;
}

bool XmlTokenizer::token_too_long() {
  failure_ = Failure::TokenTooLong;
  // Both callers come here right after read_region(), which has counted everything before the
  // unfinished token, so lines_ + 1 is the line on which that token starts.
  failure_line_ = lines_ + 1;
  return false;
}

const char* XmlTokenizer::read_region(const char* begin, const char* end, bool last) {
  // Set before run(), as fail() and line() count breaks from here.
  region_ = begin;
  mark_ = nullptr;
  const char* stop = run(begin, end, last);
  if (stop == nullptr || failed()) return nullptr;
  // Only the consumed bytes are counted. The unread tail will be part of the next region and is
  // counted then, so no break counts twice.
  lines_ += line_breaks(begin, stop, after_cr_);
  region_ = nullptr;
  keep_open_names();
  return stop;
}

// kept_ holds the names of the outermost open elements, in the order of open_, so only the entries
// beyond its size still view the region. An element opened and closed within one region is thus
// never copied.
void XmlTokenizer::keep_open_names() {
  for (std::size_t i = kept_.size(); i < open_.size(); ++i) {
    kept_.emplace_back(open_[i]);
    open_[i] = kept_.back();  // a deque's strings stay where they are
  }
}

inline void XmlTokenizer::deliver_end(const char* tag, std::string_view name) {
  mark_ = tag;
  // The callback comes before the pops, because `name` may view the very string that
  // kept_.pop_back() destroys.
  sink_.end_element(name);
  mark_ = nullptr;
  open_.pop_back();
  // The innermost name has a copy only if its element outlived a region, so kept_ is shortened
  // only when it would be longer than open_.
  if (kept_.size() > open_.size()) kept_.pop_back();
  if (open_.empty()) state_ = State::Epilog;
}

inline const char* XmlTokenizer::end_tag(const char* p, const char* end, bool last) {
  const char* q = p + 2;
  // Most end tags are the open element's name and '>': that name was checked at its start.
  const std::string_view open = open_.back();
  if (static_cast<std::size_t>(end - q) > open.size() && q[open.size()] == '>' &&
      same_name(std::string_view(q, open.size()), open)) {
    // The strict size test above makes the byte after the name readable. A tag with white space
    // before '>', a cut one or one with another name falls through to the full scan.
    deliver_end(p, open);
    return q + open.size() + 1;
  }
  auto bad = [&](Tok t) { return name_stop(t, p, q, last); };
  Tok t = scan_whole_name(q, end);
  if (t != Tok::Done) return bad(t);
  const std::string_view name(p + 2, static_cast<std::size_t>(q - p - 2));
  while (is_space(static_cast<unsigned char>(*q))) {
    if (++q == end) return bad(Tok::Partial);
  }
  if (*q != '>') return bad(Tok::Invalid);
  ++q;
  // The names are compared once the whole tag has proved well formed, so a malformed end tag is
  // reported as an invalid token and not as a mismatch.
  if (!same_name(open, name)) {
    fail(XML_ERROR_TAG_MISMATCH, p + 2);
    return nullptr;
  }
  deliver_end(p, name);
  return q;
}

const char* XmlTokenizer::run(const char* p, const char* end, bool last) {
  for (;;) {
    if (failed()) return nullptr;
    // Tested before each token, so after the sink has stopped no further one is read; the position
    // goes back to feed(), which then discards the rest.
    if (sink_.stopped()) return p;
    const char* next = nullptr;
    switch (state_) {
      case State::Content:
        // Tags and text follow each other here until the document's end: they are read in
        // this loop, which leaves it only when a token changes the state, stops or fails.
        for (;;) {
          if (p == end) {
            // Content means that an element is still open, so a document may not end here. Without
            // `last` the reader just waits.
            if (last) fail(XML_ERROR_NO_ELEMENTS, end);
            return last ? nullptr : p;
          }
          if (*p != '<') {
            next = text(p, end, last);
          } else if (end - p >= 2 && p[1] == '/') {
            next = end_tag(p, end, last);
          } else if (end - p >= 2 && static_cast<unsigned char>(p[1]) < 0x80 &&
                     (ASCII_CLASS[static_cast<unsigned char>(p[1])] & NAME_START)) {
            next = start_tag(p, end, last);
          } else {
            next = markup(p, end, last);
          }
          if (next == nullptr || next == p || state_ != State::Content || failed() ||
              sink_.stopped()) {
            break;
          }
          p = next;
        }
        break;
      case State::CData:
        next = cdata(p, end, last);
        break;
      case State::Prolog:
      case State::Epilog:
        if (p == end) {
          // An empty prolog at the end means that no element ever came. After the document element
          // the end is what is expected, and `p` is returned as success.
          if (last && state_ == State::Prolog) fail(XML_ERROR_NO_ELEMENTS, end);
          return failed() ? nullptr : p;
        }
        next = misc(p, end, last);
        break;
    }
    if (next == nullptr) return nullptr;
    // No progress means that the token is incomplete or the sink has stopped. feed() then carries
    // the bytes from `p` on, unless the sink has stopped.
    if (next == p) {
      if (last && !sink_.stopped() && !failed()) fail(XML_ERROR_UNCLOSED_TOKEN, p);
      return failed() ? nullptr : p;
    }
    p = next;
  }
}

// An incomplete token at `start`: wait for more, or at the end of the document fail.
std::size_t XmlTokenizer::token_char(const char* p, const char* q, const char* end, bool last,
                                     const char*& stop) {
  Seq seq;
  // Takes one character at `q` inside the token that begins at `p`. `stop` is set only when the
  // length is 0, and is then what the caller must return: `p` to wait, or nullptr after a failure.
  const std::size_t n = text_char(q, end, seq);
  if (n == 0) {
    if (seq == Seq::Partial) {
      stop = incomplete(p, true, last);
    } else {
      fail(XML_ERROR_INVALID_TOKEN, q);
      stop = nullptr;
    }
  }
  return n;
}

const char* XmlTokenizer::incomplete(const char* start, bool partial_char, bool last) {
  // Returning the token's start makes the caller keep the whole token, which is scanned again from
  // its first byte when more has come.
  if (!last) return start;
  fail(partial_char ? XML_ERROR_PARTIAL_CHAR : XML_ERROR_UNCLOSED_TOKEN, start);
  return nullptr;
}

const char* XmlTokenizer::name_stop(Tok t, const char* start, const char* at, bool last) {
  // A wrong byte is reported where it stands, whereas a token cut off by the end of the document
  // is reported at its start.
  if (t == Tok::Invalid) {
    fail(XML_ERROR_INVALID_TOKEN, at);
    return nullptr;
  }
  return incomplete(start, t == Tok::PartialChar, last);
}

const char* XmlTokenizer::text(const char* p, const char* end, bool last) {
  // Start of the bytes not yet sent. Text that needs no change goes to the sink as one view of the
  // input, split only where something must be replaced.
  const char* run = p;
  for (;;) {
    p = find_text_special(p, end);
    // Text is passed on at the end of a region instead of being held back, so the length of a text
    // never counts against the token limit.
    if (p == end) {
      flush(run, end);
      return end;
    }
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      // Multi-byte characters usually come in runs (a word of Cyrillic).
      do {
        const auto lead = static_cast<unsigned char>(p[0]);
        // A lead from 0xC2 to 0xDF with any continuation byte is valid, so neither decoding nor
        // the tighter bounds of utf8_sequence() are needed.
        if (lead >= 0xC2 && lead <= 0xDF && end - p >= 2 &&
            (static_cast<unsigned char>(p[1]) & 0xC0) == 0x80) {
          p += 2;  // the common case: Cyrillic, Greek, accented Latin
          continue;
        }
        Seq seq;
        const std::size_t n = text_char(p, end, seq);
        if (n == 0) {
          // The text before the character goes out first. If the character is cut off, `p` is
          // returned, so on the next try that text is not sent again.
          flush(run, p);
          if (sink_.stopped()) return p;
          if (seq == Seq::Partial) return incomplete(p, true, last);
          fail(XML_ERROR_INVALID_TOKEN, p);
          return nullptr;
        }
        p += n;
      } while (p < end && static_cast<unsigned char>(*p) >= 0x80);
      continue;
    }
    switch (c) {
      case '<':
        flush(run, p);
        return p;
      case '&': {
        // Sent before the reference is scanned: when it is incomplete, the next call begins at '&'
        // and finds no text before it.
        flush(run, p);
        if (sink_.stopped()) return p;
        const char* q = p;
        Ref kind;
        const Tok t = scan_reference(q, end, kind);
        if (t == Tok::Invalid) {
          fail(XML_ERROR_INVALID_TOKEN, q);
          return nullptr;
        }
        if (t != Tok::Done) return incomplete(p, t == Tok::PartialChar, last);
        const std::string_view ref(p, static_cast<std::size_t>(q - p));
        if (kind == Ref::Char) {
          const long value = char_reference_value(ref);
          if (value < 0) {
            fail(XML_ERROR_BAD_CHAR_REF, p);
            return nullptr;
          }
          sink_.characters(std::string_view(
              scratch_, text::encode_utf8(static_cast<char32_t>(value), scratch_)));
        } else {
          const auto chars = predefined_entity(ref.substr(1, ref.size() - 2));
          if (chars.empty()) {
            fail(XML_ERROR_UNDEFINED_ENTITY, p);
            return nullptr;
          }
          sink_.characters(chars);
        }
        // One reference ends the call, so run() can see whether the sink has stopped before any
        // more text is sent.
        return q;
      }
      case '\r':
        flush(run, p);
        // Whether an LF follows is not known yet, and it decides between one break and two, so the
        // CR waits for the next chunk. At the end of the document it is sent as a break before the
        // failure.
        if (p + 1 == end) {
          if (!last) return p;
          if (!sink_.stopped()) sink_.characters(NEWLINE);
          if (!sink_.stopped()) fail(XML_ERROR_NO_ELEMENTS, p);
          return failed() ? nullptr : end;
        }
        if (sink_.stopped()) return p;
        sink_.characters(NEWLINE);
        return p + (p[1] == '\n' ? 2 : 1);
      case ']':
        // With three bytes at hand "]]>" can be told at once; it may not stand in text. Any other
        // ']' is plain text and stays in the run.
        if (end - p >= 3) {
          if (p[1] == ']' && p[2] == '>') {
            fail(XML_ERROR_INVALID_TOKEN, p + 2);
            return nullptr;
          }
          ++p;
          continue;
        }
        // "]" or "]]" at the end could become "]]>" with the next chunk, so it is held back. Two
        // bytes such as "]x" cannot, and go on as text.
        if (p + 1 == end || p[1] == ']') {
          flush(run, p);
          if (!last || sink_.stopped()) return p;
          flush(p, end);
          if (!sink_.stopped()) fail(XML_ERROR_NO_ELEMENTS, end);
          return failed() ? nullptr : end;
        }
        ++p;
        continue;
      default:  // a control character
        flush(run, p);
        if (sink_.stopped()) return p;
        fail(XML_ERROR_INVALID_TOKEN, p);
        return nullptr;
    }
  }
}

const char* XmlTokenizer::markup(const char* p, const char* end, bool last) {
  // run() comes here for a '<' that is followed by neither '/' nor an ASCII name start, which
  // includes a '<' with nothing after it yet.
  if (p + 1 == end) return incomplete(p, false, last);
  const char c = p[1];
  if (c == '/') return end_tag(p, end, last);
  if (c == '!') {
    if (p + 2 == end) return incomplete(p, false, last);
    if (p[2] == '-') return comment(p, end, last);
    if (p[2] == '[') {
      static constexpr std::string_view OPEN = "CDATA[";
      // All six bytes are awaited before they are compared, so a wrong one is reported only after
      // enough input has come.
      if (end - (p + 3) < static_cast<std::ptrdiff_t>(OPEN.size())) {
        return incomplete(p, false, last);
      }
      for (std::size_t i = 0; i < OPEN.size(); ++i) {
        if (p[3 + i] != OPEN[i]) {
          fail(XML_ERROR_INVALID_TOKEN, p + 3 + i);
          return nullptr;
        }
      }
      state_ = State::CData;
      // "<![CDATA[" is nine bytes. The changed state takes run() out of its content loop and on to
      // cdata().
      return p + 9;
    }
    fail(XML_ERROR_INVALID_TOKEN, p + 2);
    return nullptr;
  }
  if (c == '?') {
    bool declaration = false;
    const char* next = processing_instruction(p, end, last, declaration);
    // An unfinished instruction is returned before `declaration` is looked at, as the flag can be
    // set while the rest is still missing.
    if (next == nullptr || next == p) return next;
    if (declaration) {
      fail(XML_ERROR_MISPLACED_XML_PI, p);
      return nullptr;
    }
    return next;
  }
  // What is left is a name that starts with a non-ASCII character or a byte that cannot start one;
  // start_tag() accepts the first and fails on the second.
  return start_tag(p, end, last);
}

// "<!--" at `p`: a comment ends at "--", which must be followed by '>'.
const char* XmlTokenizer::comment(const char* p, const char* end, bool last) {
  // The callers have matched "<!-", so the second dash is the next byte to check.
  const char* q = p + 3;
  if (q == end) return incomplete(p, false, last);
  if (*q != '-') {
    fail(XML_ERROR_INVALID_TOKEN, q);
    return nullptr;
  }
  for (++q; q < end;) {
    const auto c = static_cast<unsigned char>(*q);
    if (c == '-') {
      // A dash at the end may be the first of "-->", so the comment is incomplete rather than
      // continued.
      if (q + 1 == end) break;
      if (q[1] != '-') {
        ++q;
        continue;
      }
      if (q + 2 == end) break;
      if (q[2] != '>') {
        fail(XML_ERROR_INVALID_TOKEN, q + 2);
        return nullptr;
      }
      return q + 3;
    }
    if (c >= 0x20 && c < 0x80) {
      ++q;
      continue;
    }
    const char* stop;
    const std::size_t n = token_char(p, q, end, last, stop);
    if (n == 0) return stop;
    q += n;
  }
  return incomplete(p, false, last);
}

// "<?" at `p`. A target spelt "xml" makes it a declaration; "XML" in any other case is
// reserved and refused.
const char* XmlTokenizer::processing_instruction(const char* p, const char* end, bool last,
                                                 bool& declaration) {
  const char* q = p + 2;
  const char* target = q;
  const Tok t = scan_whole_name(q, end);
  if (t != Tok::Done) return name_stop(t, p, q, last);
  const std::string_view name(target, static_cast<std::size_t>(q - target));
  const unsigned char c = static_cast<unsigned char>(*q);
  // The target must be followed by white space or by the closing "?>"; anything else, such as '=',
  // is refused where it stands.
  if (!is_space(c) && c != '?') {
    fail(XML_ERROR_INVALID_TOKEN, q);
    return nullptr;
  }
  if (name.size() == 3 && (name[0] | 0x20) == 'x' && (name[1] | 0x20) == 'm' &&
      (name[2] | 0x20) == 'l') {
    if (name != "xml") {
      fail(XML_ERROR_INVALID_TOKEN, q);
      return nullptr;
    }
    declaration = true;
  }
  if (c == '?') {
    if (q + 1 == end) return incomplete(p, false, last);
    if (q[1] != '>') {
      fail(XML_ERROR_INVALID_TOKEN, q + 1);
      return nullptr;
    }
    return q + 2;
  }
  for (++q; q < end;) {
    const auto b = static_cast<unsigned char>(*q);
    if (b == '?') {
      if (q + 1 == end) break;
      if (q[1] == '>') return q + 2;
      ++q;
      continue;
    }
    if (b >= 0x20 && b < 0x80) {
      ++q;
      continue;
    }
    const char* stop;
    const std::size_t n = token_char(p, q, end, last, stop);
    if (n == 0) return stop;
    q += n;
  }
  return incomplete(p, false, last);
}

// A start tag read whole: its attributes checked and normalised, then reported. As in expat,
// each attribute in turn is checked for a duplicate name, then for its references.
inline bool XmlTokenizer::deliver_start(const char* tag, std::string_view name) {
  const std::size_t count = attributes_.size();
  if (!to_normalise_.empty()) {
    std::size_t needed = 0;
    // The raw sizes are enough, as no replacement is longer than its source: "&lt;" gives 1 byte
    // for 4, "&#x416;" gives 2 for 7, and CR LF gives one space.
    for (const auto i : to_normalise_) needed += attributes_[i].value.size();
    values_.clear();
    values_.reserve(needed);  // views into it stay valid: it never grows past this
  }
  if (count > 1) {
    const bool many = count > 16;  // beyond a few, pairs would cost too much
    if (many) seen_.clear();
    std::size_t next_normalised = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view attribute_name = attributes_[i].name;
      bool duplicate = false;
      if (many) {
        // insert() reports whether the name was new, so a tag with many attributes costs one
        // lookup each instead of a comparison with every earlier name.
        duplicate = !seen_.insert(attribute_name).second;
      } else {
        for (std::size_t j = 0; j < i && !duplicate; ++j) {
          duplicate = same_name(attributes_[j].name, attribute_name);
        }
      }
      if (duplicate) {
        // A reference that fails in an earlier attribute's value fails first.
        while (next_normalised < to_normalise_.size() && to_normalise_[next_normalised] < i) {
          // These indexes are in document order, so only values before the duplicate are tried,
          // and the first error in the document is the one reported.
          if (!normalise(tag, to_normalise_[next_normalised++])) return false;
        }
        fail(XML_ERROR_DUPLICATE_ATTRIBUTE, attribute_name.data());
        return false;
      }
    }
  }
  // Reached only without a duplicate, since that path has returned; no value is therefore
  // normalised twice.
  for (const auto i : to_normalise_) {
    if (!normalise(tag, i)) return false;
  }
  mark_ = tag;
  sink_.start_element(name, attributes_);
  mark_ = nullptr;
  if (sink_.stopped()) return true;
  // Pushed after the callback, and not at all if the sink stopped in it. The view is of the
  // current region until keep_open_names() copies it.
  open_.push_back(name);
  state_ = State::Content;
  return true;
}

const char* XmlTokenizer::start_tag(const char* p, const char* end, bool last) {
  const char* q = p + 1;
  auto bad = [&](Tok t) { return name_stop(t, p, q, last); };
  Tok t = scan_whole_name(q, end);
  if (t != Tok::Done) return bad(t);
  const std::string_view name(p + 1, static_cast<std::size_t>(q - p - 1));
  // An earlier try at an unfinished tag may have left entries here. The tag is read again from
  // '<', so the lists must start empty.
  attributes_.clear();
  to_normalise_.clear();
  bool empty = false;
  // After the name or a value: white space, then '>' or "/>" or another attribute.
  for (;;) {
    if (q == end) return bad(Tok::Partial);
    // Remembers whether white space came before the next byte: `a="1">` needs none, but
    // `a="1"b="2"` is refused because a new attribute must be set apart.
    bool spaced = false;
    while (is_space(static_cast<unsigned char>(*q))) {
      spaced = true;
      if (++q == end) return bad(Tok::Partial);
    }
    if (*q == '>') {
      ++q;
      break;
    }
    if (*q == '/') {
      if (++q == end) return bad(Tok::Partial);
      if (*q != '>') return bad(Tok::Invalid);
      ++q;
      empty = true;
      break;
    }
    if (!spaced) return bad(Tok::Invalid);
    // An attribute: name, '=' between optional white space, quoted value.
    const char* attribute = q;
    t = scan_whole_name(q, end);
    if (t != Tok::Done) return bad(t);
    const auto name_size = static_cast<std::uint32_t>(q - attribute);
    while (is_space(static_cast<unsigned char>(*q))) {
      if (++q == end) return bad(Tok::Partial);
    }
    if (*q != '=') return bad(Tok::Invalid);
    do {
      if (++q == end) return bad(Tok::Partial);
    } while (is_space(static_cast<unsigned char>(*q)));
    const char open = *q;
    if (open != '"' && open != '\'') return bad(Tok::Invalid);
    const char* value = ++q;
    bool plain = true;
    for (;;) {
      // Plain ASCII runs 16 bytes at a time; the byte that stops one is read below.
      while (end - q >= 16) {
        const unsigned stop = value_stops(q, open);
        if (stop == 0) {
          q += 16;
          continue;
        }
        q += std::countr_zero(stop);
        break;
      }
      if (q == end) return bad(Tok::Partial);
      const auto c = static_cast<unsigned char>(*q);
      // Only the quote that opened the value ends it; the other kind is an ordinary character and
      // is taken further down.
      if (c == static_cast<unsigned char>(open)) break;
      if (c >= 0x20 && c < 0x80) {
        if (c == '<') return bad(Tok::Invalid);
        if (c == '&') {
          Ref kind;
          // Only the form is checked here. The character is looked up in normalise(), after the
          // whole tag has been read, so syntax errors later in the tag come first.
          t = scan_reference(q, end, kind);
          if (t != Tok::Done) return bad(t);
          plain = false;
          continue;
        }
        ++q;
        continue;
      }
      if (c < 0x80) {
        if (is_control(c)) return bad(Tok::Invalid);
        plain = false;  // tab, CR or LF, each read as a space
        ++q;
        continue;
      }
      Seq seq;
      const std::size_t n = text_char(q, end, seq);
      if (n == 0) return bad(seq == Seq::Partial ? Tok::PartialChar : Tok::Invalid);
      q += n;
    }
    // Taken before the push_back, so the size is the index this attribute is about to get. Plain
    // values are left out and keep viewing the input without a copy.
    if (!plain) to_normalise_.push_back(static_cast<std::uint32_t>(attributes_.size()));
    attributes_.push_back({std::string_view(attribute, name_size),
                           std::string_view(value, static_cast<std::size_t>(q - value))});
    ++q;
  }
  if (!deliver_start(p, name)) return nullptr;
  // "<a/>" reports its end at once, and as the outermost element it leads straight to the epilog.
  // If the sink stopped during the start, nothing was pushed and no end may follow.
  if (empty && !sink_.stopped()) deliver_end(p, name);
  return q;
}

// Replaces the references of attribute `i`'s value and reads tab, CR, LF and CR LF as one
// space each; the value then views values_.
bool XmlTokenizer::normalise(const char* tag, std::size_t i) {
  const std::string_view value = attributes_[i].value;
  // All values of the tag share values_; each one starts where the one before it ended.
  const std::size_t from = values_.size();
  for (std::size_t k = 0; k < value.size();) {
    const char c = value[k];
    if (c == '&') {
      // start_tag() has scanned the reference already, so the ';' is certain to be found.
      const std::size_t semi = value.find(';', k);
      const std::string_view ref = value.substr(k, semi + 1 - k);
      if (ref[1] == '#') {
        const long code = char_reference_value(ref);
        if (code < 0) {
          fail(XML_ERROR_BAD_CHAR_REF, value.data() + k);
          return false;
        }
        char buffer[4];
        // Appended as it is, so "&#10;" keeps a real LF in the value while a literal LF becomes a
        // space.
        values_.append(buffer, text::encode_utf8(static_cast<char32_t>(code), buffer));
      } else {
        const auto chars = predefined_entity(ref.substr(1, ref.size() - 2));
        if (chars.empty()) {
          fail(XML_ERROR_UNDEFINED_ENTITY, tag);
          return false;
        }
        values_ += chars;
      }
      k = semi + 1;
      continue;
    }
    if (c == '\r') {
      values_ += ' ';
      k += k + 1 < value.size() && value[k + 1] == '\n' ? 2 : 1;
      continue;
    }
    // Other bytes are copied singly, which also carries multi-byte characters over unchanged.
    // "a&amp;b", CR LF, "c" ends up as "a&b c".
    values_ += c == '\t' || c == '\n' ? ' ' : c;
    ++k;
  }
  attributes_[i].value = std::string_view(values_).substr(from);
  return true;
}

const char* XmlTokenizer::cdata(const char* p, const char* end, bool last) {
  const char* run = p;
  for (;;) {
    while (p < end) {
      const auto c = static_cast<unsigned char>(*p);
      if (c == ']' || c == '\r' || c >= 0x80 || is_control(c)) break;
      ++p;
    }
    if (p == end) {
      flush(run, end);
      // A section has to be closed before the document ends. Until then the bytes are passed on
      // and the state stays CData, so the next chunk goes on inside it.
      if (last && !sink_.stopped()) {
        fail(XML_ERROR_UNCLOSED_CDATA_SECTION, end);
        return nullptr;
      }
      return end;
    }
    const auto c = static_cast<unsigned char>(*p);
    if (c == ']') {
      // One or two ']' at the end may begin "]]>". They are held back, so that they are not sent
      // as text and then found to belong to the closing mark.
      if (p + 1 == end || (p[1] == ']' && p + 2 == end)) {
        flush(run, p);
        if (!last || sink_.stopped()) return p;
        fail(XML_ERROR_UNCLOSED_CDATA_SECTION, p);
        return nullptr;
      }
      if (p[1] == ']' && p[2] == '>') {
        flush(run, p);
        state_ = State::Content;
        return p + 3;
      }
      // Moves by a single byte so that "]]]>" still closes: the first ']' is text, and the check
      // at the second one succeeds.
      ++p;
      continue;
    }
    if (c == '\r') {
      flush(run, p);
      if (sink_.stopped()) return p;
      if (p + 1 == end) {
        if (!last) return p;
        fail(XML_ERROR_UNCLOSED_CDATA_SECTION, p);
        return nullptr;
      }
      sink_.characters(NEWLINE);
      p += p[1] == '\n' ? 2 : 1;
      // The next run starts after the break, which the sink has already received as a single LF
      // whether it was CR or CR LF.
      run = p;
      if (sink_.stopped()) return p;
      continue;
    }
    // The starting value covers control characters: they skip text_char(), get length 0 and are
    // therefore refused as invalid.
    Seq seq = Seq::Invalid;
    const std::size_t n = c >= 0x80 ? text_char(p, end, seq) : 0;
    if (n != 0) {
      p += n;
      continue;
    }
    flush(run, p);
    if (sink_.stopped()) return p;
    if (seq == Seq::Partial) return incomplete(p, true, last);
    fail(XML_ERROR_INVALID_TOKEN, p);
    return nullptr;
  }
}

// Outside the document element: white space, comments and processing instructions; before
// it also the element's start. Anything else is scanned as expat scans the prolog, to fail
// with the error expat gives for it.
const char* XmlTokenizer::misc(const char* p, const char* end, bool last) {
  const bool prolog = state_ == State::Prolog;
  const auto c = static_cast<unsigned char>(*p);
  if (is_space(c)) {
    while (p < end && is_space(static_cast<unsigned char>(*p))) ++p;
    return p;
  }
  // Another token that can stand here would be a syntax error before the element and junk
  // after it.
  auto misplaced = [&]() -> const char* {
    fail(prolog ? XML_ERROR_SYNTAX : XML_ERROR_JUNK_AFTER_DOC_ELEMENT, p);
    return nullptr;
  };
  const char* q = p;
  if (c == '<') {
    if (p + 1 == end) return incomplete(p, false, last);
    const auto d = static_cast<unsigned char>(p[1]);
    if (d == '?') {
      bool declaration = false;
      const char* next = processing_instruction(p, end, last, declaration);
      if (next == nullptr || next == p) return next;
      if (declaration) {
        // A declaration after the document element is junk like anything else there; before it,
        // the plain misplacement error applies.
        if (!prolog) return misplaced();
        fail(XML_ERROR_MISPLACED_XML_PI, p);
        return nullptr;
      }
      return next;
    }
    if (d == '!') {
      q = p + 2;
      if (q == end) return incomplete(p, false, last);
      if (*q == '-') return comment(p, end, last);
      if (*q == '[') return misplaced();
      // A declaration's keyword: ASCII name start characters only.
      auto decl_char = [](unsigned char b) { return b < 0x80 && (ASCII_CLASS[b] & NAME_START); };
      if (!decl_char(static_cast<unsigned char>(*q))) {
        fail(XML_ERROR_INVALID_TOKEN, q);
        return nullptr;
      }
      // The keyword runs up to the first byte that cannot start a name. Only white space or a '%'
      // may follow it; others, such as a digit or '>', are an invalid token.
      for (++q; q < end; ++q) {
        const auto b = static_cast<unsigned char>(*q);
        if (decl_char(b)) continue;
        if (b == '%') {
          if (q + 1 == end) return incomplete(p, false, last);
          const auto e = static_cast<unsigned char>(q[1]);
          if (is_space(e) || e == '%') {
            fail(XML_ERROR_INVALID_TOKEN, q);
            return nullptr;
          }
        } else if (!is_space(b)) {
          fail(XML_ERROR_INVALID_TOKEN, q);
          return nullptr;
        }
        // The keyword is complete here, and DOCTYPE in capitals before the element is the one told
        // apart; "<!doctype " or "<!ENTITY " counts as misplaced.
        if (!prolog) return misplaced();
        if (std::string_view(p + 2, static_cast<std::size_t>(q - p - 2)) != "DOCTYPE") {
          return misplaced();
        }
        // Recorded as a kind of its own instead of through fail(), so the caller can word it
        // differently. It is raised at the byte after the keyword, before any of the declaration's
        // content is read.
        failure_ = Failure::Doctype;
        bool after_cr = after_cr_;
        failure_line_ = lines_ + line_breaks(region_, p, after_cr) + 1;
        return nullptr;
      }
      return incomplete(p, false, last);
    }
    // For a non-ASCII byte just the lead is judged, and start_tag() decodes the character and
    // decides whether it may begin a name.
    if (d >= 0x80 ? (d >= 0xC0 && d <= 0xF4) : (ASCII_CLASS[d] & NAME_START)) {
      // A second element after the first has closed is junk, even if its tag is unfinished or
      // malformed.
      if (!prolog) return misplaced();
      return start_tag(p, end, last);
    }
    fail(XML_ERROR_INVALID_TOKEN, p + 1);
    return nullptr;
  }
  // A token that is complete only when the document ends here.
  auto at_end = [&]() -> const char* { return last ? misplaced() : p; };
  auto invalid_at = [&](const char* at) -> const char* {
    fail(XML_ERROR_INVALID_TOKEN, at);
    return nullptr;
  };
  // Finishes a name from `q`. The byte after it selects the error: a delimiter makes it a complete
  // but misplaced token, anything else an invalid one.
  auto name_tail = [&](bool nmtoken) -> const char* {
    const Tok t = scan_name(q, end);
    if (t == Tok::Partial) return at_end();
    if (t == Tok::PartialChar) return incomplete(p, true, last);
    if (t == Tok::Invalid) return invalid_at(q);
    const auto b = static_cast<unsigned char>(*q);
    if (is_space(b) || b == '>' || b == ')' || b == ',' || b == '|' || b == '[' || b == '%') {
      return misplaced();
    }
    if ((b == '+' || b == '*' || b == '?') && !nmtoken) return misplaced();
    return invalid_at(q);
  };
  // From here on no token is accepted: each path fails or waits for the bytes that decide which
  // error it is.
  switch (c) {
    case '"':
    case '\'':
      for (++q; q < end;) {
        const auto b = static_cast<unsigned char>(*q);
        // A closed literal still needs one byte more, since what follows it tells a misplaced
        // literal from an invalid token.
        if (b == c) {
          if (++q == end) return at_end();
          const auto e = static_cast<unsigned char>(*q);
          if (is_space(e) || e == '>' || e == '%' || e == '[') return misplaced();
          return invalid_at(q);
        }
        const char* stop;
        const std::size_t n = token_char(p, q, end, last, stop);
        if (n == 0) return stop;
        q += n;
      }
      return incomplete(p, false, last);
    case '%': {
      ++q;
      if (q == end) return incomplete(p, false, last);
      const auto b = static_cast<unsigned char>(*q);
      if (is_space(b) || b == '%') return misplaced();
      const Tok t = scan_whole_name(q, end);
      if (t != Tok::Done) return name_stop(t, p, q, last);
      if (*q != ';') return invalid_at(q);
      // A complete "%name;" has an error code of its own in the prolog; after the document element
      // it is junk.
      fail(prolog ? XML_ERROR_PARAM_ENTITY_REF : XML_ERROR_JUNK_AFTER_DOC_ELEMENT, p);
      return nullptr;
    }
    case ',':
    case '[':
    case '|':
    case '>':
    case '(':
      return misplaced();
    case ']':
      if (p + 1 == end) return at_end();
      // "]]" waits for a third byte before it is judged; at the end of the document it is an
      // unclosed token instead of a misplaced one.
      if (p[1] == ']' && end - p < 3) return incomplete(p, false, last);
      return misplaced();
    case ')': {
      if (p + 1 == end) return at_end();
      const auto b = static_cast<unsigned char>(p[1]);
      if (b == '*' || b == '?' || b == '+' || is_space(b) || b == '>' || b == ',' || b == '|' ||
          b == ')') {
        return misplaced();
      }
      return invalid_at(p + 1);
    }
    case '#': {
      ++q;
      const Tok t = scan_name_start(q, end);
      if (t == Tok::Invalid) return invalid_at(q);
      if (t != Tok::Done) return incomplete(p, t == Tok::PartialChar, last);
      const Tok u = scan_name(q, end);
      if (u == Tok::Partial) return at_end();
      // A character cut off inside the name waits for the rest of its bytes, and becomes a
      // partial-character error if the document ends there.
      if (u == Tok::PartialChar) return incomplete(p, u == Tok::PartialChar, last);
      if (u == Tok::Invalid) return invalid_at(q);
      const auto b = static_cast<unsigned char>(*q);
      if (is_space(b) || b == ')' || b == '>' || b == '%' || b == '|') return misplaced();
      return invalid_at(q);
    }
    default:
      break;
  }
  if (c >= 0x80) {
    Seq seq;
    std::size_t n = name_char(p, end, true, seq);
    bool nmtoken = false;
    // Partial is left alone, as the missing bytes may still make it a name start.
    if (n == 0 && seq == Seq::Invalid) {
      // A valid character that is no name start may still begin a name token.
      std::size_t length = 0;
      char32_t code = 0;
      if (utf8_sequence(reinterpret_cast<const unsigned char*>(p),
                        reinterpret_cast<const unsigned char*>(end), length, code) == Seq::Ok &&
          in_ranges(NAME_RANGES, code)) {
        n = length;
        nmtoken = true;
      }
    }
    if (n == 0) {
      if (seq == Seq::Partial) return incomplete(p, true, last);
      return invalid_at(p);
    }
    q = p + n;
    return name_tail(nmtoken);
  }
  const auto kind = ASCII_CLASS[c];
  if (kind & NAME) {
    q = p + 1;
    // A token that begins with a digit, '-' or '.' is no name, which matters for a suffix: "a*" is
    // misplaced, while "5*" is invalid at the '*'.
    return name_tail(!(kind & NAME_START));
  }
  // The remaining ASCII bytes, such as '&', '=' or a control character, begin no token here and
  // fail at once.
  return invalid_at(p);
}

}  // namespace lumaro::workbook
