#include "engine/text/encoding.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/cores.hpp"
#include "engine/text/ascii.hpp"

#include "engine/text/unicode.hpp"

namespace lumaro::text {
namespace {

enum class Enc : std::uint8_t {
  Utf8,
  Ibm866,
  Iso8859_2,
  Iso8859_3,
  Iso8859_4,
  Iso8859_5,
  Iso8859_6,
  Iso8859_7,
  Iso8859_8,
  Iso8859_8I,
  Iso8859_10,
  Iso8859_13,
  Iso8859_14,
  Iso8859_15,
  Iso8859_16,
  Koi8R,
  Koi8U,
  Macintosh,
  Windows874,
  Windows1250,
  Windows1251,
  Windows1252,
  Windows1253,
  Windows1254,
  Windows1255,
  Windows1256,
  Windows1257,
  Windows1258,
  XMacCyrillic,
  Gbk,
  Gb18030,
  Big5,
  EucJp,
  Iso2022Jp,
  ShiftJis,
  EucKr,
  Replacement,
  Utf16Be,
  Utf16Le,
  XUserDefined,
  Count,
};

struct EncodingInfo {
  std::string_view name;  // the standard's spelling of the canonical name
  const char* icu;        // ICU converter; single-byte tables are built from it once
  bool single_byte;
};

// Indexed by Enc.
constexpr std::array<EncodingInfo, static_cast<std::size_t>(Enc::Count)> ENCODINGS = {{
    {"UTF-8", nullptr, false},
    {"IBM866", "ibm-866_P100-1995", true},
    {"ISO-8859-2", "ibm-912_P100-1995", true},
    {"ISO-8859-3", "ibm-913_P100-2000", true},
    {"ISO-8859-4", "ibm-914_P100-1995", true},
    {"ISO-8859-5", "ibm-915_P100-1995", true},
    {"ISO-8859-6", "ibm-1089_P100-1995", true},
    {"ISO-8859-7", "ibm-9005_X110-2007", true},
    {"ISO-8859-8", "ibm-5012_P100-1999", true},
    // The logical-order label decodes exactly like the visual one.
    {"ISO-8859-8-I", "ibm-5012_P100-1999", true},
    {"ISO-8859-10", "iso-8859_10-1998", true},
    {"ISO-8859-13", "ibm-921_P100-1995", true},
    {"ISO-8859-14", "iso-8859_14-1998", true},
    {"ISO-8859-15", "ibm-923_P100-1998", true},
    // ICU's data lacks ISO-8859-16: its table is written out below.
    {"ISO-8859-16", nullptr, true},
    {"KOI8-R", "ibm-878_P100-1996", true},
    {"KOI8-U", "ibm-1168_P100-2002", true},
    {"macintosh", "macos-0_2-10.2", true},
    {"windows-874", "windows-874-2000", true},
    {"windows-1250", "ibm-5346_P100-1998", true},
    {"windows-1251", nullptr, true},
    {"windows-1252", "ibm-5348_P100-1997", true},
    {"windows-1253", "ibm-5349_P100-1998", true},
    {"windows-1254", "ibm-5350_P100-1998", true},
    {"windows-1255", "ibm-9447_P100-2002", true},
    {"windows-1256", "ibm-9448_X100-2005", true},
    {"windows-1257", "ibm-9449_P100-2002", true},
    {"windows-1258", "ibm-5354_P100-1998", true},
    {"x-mac-cyrillic", "macos-7_3-10.2", true},
    // The standard's GBK decoder is its gb18030 decoder.
    {"GBK", "gb18030", false},
    {"gb18030", "gb18030", false},
    // The standard's Big5 is Big5 with the HKSCS extension.
    {"Big5", "ibm-1375_P100-2008", false},
    {"EUC-JP", "euc-jp-2007", false},
    {"ISO-2022-JP", "ISO_2022,locale=ja,version=0", false},
    {"Shift_JIS", "ibm-943_P15A-2003", false},
    // The standard's EUC-KR is Microsoft's code page 949.
    {"EUC-KR", "windows-949-2000", false},
    {"replacement", nullptr, false},
    {"UTF-16BE", nullptr, false},
    {"UTF-16LE", nullptr, false},
    {"x-user-defined", nullptr, false},
}};

struct Label {
  std::string_view label;
  Enc encoding;
};

// Every label of the Encoding Standard, sorted by label for binary search.
constexpr Label LABELS[] = {
    {"866", Enc::Ibm866},
    {"ansi_x3.4-1968", Enc::Windows1252},
    {"arabic", Enc::Iso8859_6},
    {"ascii", Enc::Windows1252},
    {"asmo-708", Enc::Iso8859_6},
    {"big5", Enc::Big5},
    {"big5-hkscs", Enc::Big5},
    {"chinese", Enc::Gbk},
    {"cn-big5", Enc::Big5},
    {"cp1250", Enc::Windows1250},
    {"cp1251", Enc::Windows1251},
    {"cp1252", Enc::Windows1252},
    {"cp1253", Enc::Windows1253},
    {"cp1254", Enc::Windows1254},
    {"cp1255", Enc::Windows1255},
    {"cp1256", Enc::Windows1256},
    {"cp1257", Enc::Windows1257},
    {"cp1258", Enc::Windows1258},
    {"cp819", Enc::Windows1252},
    {"cp866", Enc::Ibm866},
    {"csbig5", Enc::Big5},
    {"cseuckr", Enc::EucKr},
    {"cseucpkdfmtjapanese", Enc::EucJp},
    {"csgb2312", Enc::Gbk},
    {"csibm866", Enc::Ibm866},
    {"csiso2022jp", Enc::Iso2022Jp},
    {"csiso2022kr", Enc::Replacement},
    {"csiso58gb231280", Enc::Gbk},
    {"csiso88596e", Enc::Iso8859_6},
    {"csiso88596i", Enc::Iso8859_6},
    {"csiso88598e", Enc::Iso8859_8},
    {"csiso88598i", Enc::Iso8859_8I},
    {"csisolatin1", Enc::Windows1252},
    {"csisolatin2", Enc::Iso8859_2},
    {"csisolatin3", Enc::Iso8859_3},
    {"csisolatin4", Enc::Iso8859_4},
    {"csisolatin5", Enc::Windows1254},
    {"csisolatin6", Enc::Iso8859_10},
    {"csisolatin9", Enc::Iso8859_15},
    {"csisolatinarabic", Enc::Iso8859_6},
    {"csisolatincyrillic", Enc::Iso8859_5},
    {"csisolatingreek", Enc::Iso8859_7},
    {"csisolatinhebrew", Enc::Iso8859_8},
    {"cskoi8r", Enc::Koi8R},
    {"csksc56011987", Enc::EucKr},
    {"csmacintosh", Enc::Macintosh},
    {"csshiftjis", Enc::ShiftJis},
    {"csunicode", Enc::Utf16Le},
    {"cyrillic", Enc::Iso8859_5},
    {"dos-874", Enc::Windows874},
    {"ecma-114", Enc::Iso8859_6},
    {"ecma-118", Enc::Iso8859_7},
    {"elot_928", Enc::Iso8859_7},
    {"euc-jp", Enc::EucJp},
    {"euc-kr", Enc::EucKr},
    {"gb18030", Enc::Gb18030},
    {"gb2312", Enc::Gbk},
    {"gb_2312", Enc::Gbk},
    {"gb_2312-80", Enc::Gbk},
    {"gbk", Enc::Gbk},
    {"greek", Enc::Iso8859_7},
    {"greek8", Enc::Iso8859_7},
    {"hebrew", Enc::Iso8859_8},
    {"hz-gb-2312", Enc::Replacement},
    {"ibm819", Enc::Windows1252},
    {"ibm866", Enc::Ibm866},
    {"iso-10646-ucs-2", Enc::Utf16Le},
    {"iso-2022-cn", Enc::Replacement},
    {"iso-2022-cn-ext", Enc::Replacement},
    {"iso-2022-jp", Enc::Iso2022Jp},
    {"iso-2022-kr", Enc::Replacement},
    {"iso-8859-1", Enc::Windows1252},
    {"iso-8859-10", Enc::Iso8859_10},
    {"iso-8859-11", Enc::Windows874},
    {"iso-8859-13", Enc::Iso8859_13},
    {"iso-8859-14", Enc::Iso8859_14},
    {"iso-8859-15", Enc::Iso8859_15},
    {"iso-8859-16", Enc::Iso8859_16},
    {"iso-8859-2", Enc::Iso8859_2},
    {"iso-8859-3", Enc::Iso8859_3},
    {"iso-8859-4", Enc::Iso8859_4},
    {"iso-8859-5", Enc::Iso8859_5},
    {"iso-8859-6", Enc::Iso8859_6},
    {"iso-8859-6-e", Enc::Iso8859_6},
    {"iso-8859-6-i", Enc::Iso8859_6},
    {"iso-8859-7", Enc::Iso8859_7},
    {"iso-8859-8", Enc::Iso8859_8},
    {"iso-8859-8-e", Enc::Iso8859_8},
    {"iso-8859-8-i", Enc::Iso8859_8I},
    {"iso-8859-9", Enc::Windows1254},
    {"iso-ir-100", Enc::Windows1252},
    {"iso-ir-101", Enc::Iso8859_2},
    {"iso-ir-109", Enc::Iso8859_3},
    {"iso-ir-110", Enc::Iso8859_4},
    {"iso-ir-126", Enc::Iso8859_7},
    {"iso-ir-127", Enc::Iso8859_6},
    {"iso-ir-138", Enc::Iso8859_8},
    {"iso-ir-144", Enc::Iso8859_5},
    {"iso-ir-148", Enc::Windows1254},
    {"iso-ir-149", Enc::EucKr},
    {"iso-ir-157", Enc::Iso8859_10},
    {"iso-ir-58", Enc::Gbk},
    {"iso8859-1", Enc::Windows1252},
    {"iso8859-10", Enc::Iso8859_10},
    {"iso8859-11", Enc::Windows874},
    {"iso8859-13", Enc::Iso8859_13},
    {"iso8859-14", Enc::Iso8859_14},
    {"iso8859-15", Enc::Iso8859_15},
    {"iso8859-2", Enc::Iso8859_2},
    {"iso8859-3", Enc::Iso8859_3},
    {"iso8859-4", Enc::Iso8859_4},
    {"iso8859-5", Enc::Iso8859_5},
    {"iso8859-6", Enc::Iso8859_6},
    {"iso8859-7", Enc::Iso8859_7},
    {"iso8859-8", Enc::Iso8859_8},
    {"iso8859-9", Enc::Windows1254},
    {"iso88591", Enc::Windows1252},
    {"iso885910", Enc::Iso8859_10},
    {"iso885911", Enc::Windows874},
    {"iso885913", Enc::Iso8859_13},
    {"iso885914", Enc::Iso8859_14},
    {"iso885915", Enc::Iso8859_15},
    {"iso88592", Enc::Iso8859_2},
    {"iso88593", Enc::Iso8859_3},
    {"iso88594", Enc::Iso8859_4},
    {"iso88595", Enc::Iso8859_5},
    {"iso88596", Enc::Iso8859_6},
    {"iso88597", Enc::Iso8859_7},
    {"iso88598", Enc::Iso8859_8},
    {"iso88599", Enc::Windows1254},
    {"iso_8859-1", Enc::Windows1252},
    {"iso_8859-15", Enc::Iso8859_15},
    {"iso_8859-1:1987", Enc::Windows1252},
    {"iso_8859-2", Enc::Iso8859_2},
    {"iso_8859-2:1987", Enc::Iso8859_2},
    {"iso_8859-3", Enc::Iso8859_3},
    {"iso_8859-3:1988", Enc::Iso8859_3},
    {"iso_8859-4", Enc::Iso8859_4},
    {"iso_8859-4:1988", Enc::Iso8859_4},
    {"iso_8859-5", Enc::Iso8859_5},
    {"iso_8859-5:1988", Enc::Iso8859_5},
    {"iso_8859-6", Enc::Iso8859_6},
    {"iso_8859-6:1987", Enc::Iso8859_6},
    {"iso_8859-7", Enc::Iso8859_7},
    {"iso_8859-7:1987", Enc::Iso8859_7},
    {"iso_8859-8", Enc::Iso8859_8},
    {"iso_8859-8:1988", Enc::Iso8859_8},
    {"iso_8859-9", Enc::Windows1254},
    {"iso_8859-9:1989", Enc::Windows1254},
    {"koi", Enc::Koi8R},
    {"koi8", Enc::Koi8R},
    {"koi8-r", Enc::Koi8R},
    {"koi8-ru", Enc::Koi8U},
    {"koi8-u", Enc::Koi8U},
    {"koi8_r", Enc::Koi8R},
    {"korean", Enc::EucKr},
    {"ks_c_5601-1987", Enc::EucKr},
    {"ks_c_5601-1989", Enc::EucKr},
    {"ksc5601", Enc::EucKr},
    {"ksc_5601", Enc::EucKr},
    {"l1", Enc::Windows1252},
    {"l2", Enc::Iso8859_2},
    {"l3", Enc::Iso8859_3},
    {"l4", Enc::Iso8859_4},
    {"l5", Enc::Windows1254},
    {"l6", Enc::Iso8859_10},
    {"l9", Enc::Iso8859_15},
    {"latin1", Enc::Windows1252},
    {"latin2", Enc::Iso8859_2},
    {"latin3", Enc::Iso8859_3},
    {"latin4", Enc::Iso8859_4},
    {"latin5", Enc::Windows1254},
    {"latin6", Enc::Iso8859_10},
    {"logical", Enc::Iso8859_8I},
    {"mac", Enc::Macintosh},
    {"macintosh", Enc::Macintosh},
    {"ms932", Enc::ShiftJis},
    {"ms_kanji", Enc::ShiftJis},
    {"replacement", Enc::Replacement},
    {"shift-jis", Enc::ShiftJis},
    {"shift_jis", Enc::ShiftJis},
    {"sjis", Enc::ShiftJis},
    {"sun_eu_greek", Enc::Iso8859_7},
    {"tis-620", Enc::Windows874},
    {"ucs-2", Enc::Utf16Le},
    {"unicode", Enc::Utf16Le},
    {"unicode-1-1-utf-8", Enc::Utf8},
    {"unicode11utf8", Enc::Utf8},
    {"unicode20utf8", Enc::Utf8},
    {"unicodefeff", Enc::Utf16Le},
    {"unicodefffe", Enc::Utf16Be},
    {"us-ascii", Enc::Windows1252},
    {"utf-16", Enc::Utf16Le},
    {"utf-16be", Enc::Utf16Be},
    {"utf-16le", Enc::Utf16Le},
    {"utf-8", Enc::Utf8},
    {"utf8", Enc::Utf8},
    {"visual", Enc::Iso8859_8},
    {"windows-1250", Enc::Windows1250},
    {"windows-1251", Enc::Windows1251},
    {"windows-1252", Enc::Windows1252},
    {"windows-1253", Enc::Windows1253},
    {"windows-1254", Enc::Windows1254},
    {"windows-1255", Enc::Windows1255},
    {"windows-1256", Enc::Windows1256},
    {"windows-1257", Enc::Windows1257},
    {"windows-1258", Enc::Windows1258},
    {"windows-31j", Enc::ShiftJis},
    {"windows-874", Enc::Windows874},
    {"windows-949", Enc::EucKr},
    {"x-cp1250", Enc::Windows1250},
    {"x-cp1251", Enc::Windows1251},
    {"x-cp1252", Enc::Windows1252},
    {"x-cp1253", Enc::Windows1253},
    {"x-cp1254", Enc::Windows1254},
    {"x-cp1255", Enc::Windows1255},
    {"x-cp1256", Enc::Windows1256},
    {"x-cp1257", Enc::Windows1257},
    {"x-cp1258", Enc::Windows1258},
    {"x-euc-jp", Enc::EucJp},
    {"x-gbk", Enc::Gbk},
    {"x-mac-cyrillic", Enc::XMacCyrillic},
    {"x-mac-roman", Enc::Macintosh},
    {"x-mac-ukrainian", Enc::XMacCyrillic},
    {"x-sjis", Enc::ShiftJis},
    {"x-unicode20utf8", Enc::Utf8},
    {"x-user-defined", Enc::XUserDefined},
    {"x-x-big5", Enc::Big5},
};

constexpr bool labels_sorted() {
  for (std::size_t i = 1; i < std::size(LABELS); ++i)
    if (!(LABELS[i - 1].label < LABELS[i].label)) return false;
  return true;
}
static_assert(labels_sorted(), "LABELS must stay sorted for the binary search");

constexpr char32_t REPLACEMENT = 0xFFFD;

// Bytes 0x80-0xFF of windows-1251.
constexpr std::array<char16_t, 128> WINDOWS_1251 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Bytes 0xA0-0xFF of ISO-8859-16 (0x80-0x9F are the C1 controls).
constexpr std::array<char16_t, 96> ISO_8859_16_HIGH = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB,
    0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

// The UTF-8 form of each high byte, so decoding is a copy per byte.
struct SingleByteTable {
  struct Entry {
    std::uint8_t length;
    char bytes[3];
  };
  std::array<Entry, 128> high;
};

SingleByteTable make_table(const std::array<char32_t, 128>& code_points) {
  SingleByteTable table{};
  for (std::size_t i = 0; i < 128; ++i) {
    std::string utf8;
    append_utf8(utf8, code_points[i]);
    table.high[i].length = static_cast<std::uint8_t>(utf8.size());
    std::memcpy(table.high[i].bytes, utf8.data(), utf8.size());
  }
  return table;
}

// Builds the 128 high code points of a single-byte code page by asking ICU for each byte;
// a byte ICU leaves unmapped becomes U+FFFD.
std::array<char32_t, 128> icu_high_code_points(const char* icu_name) {
  std::array<char32_t, 128> points{};
  points.fill(REPLACEMENT);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(icu_name, &status);
  if (U_FAILURE(status) || conv == nullptr) return points;
  for (int b = 0x80; b <= 0xFF; ++b) {
    status = U_ZERO_ERROR;
    ucnv_reset(conv);
    ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    const char in = static_cast<char>(b);
    UChar out[4];
    const int32_t n = ucnv_toUChars(conv, out, 4, &in, 1, &status);
    if (U_SUCCESS(status) && n == 1) points[static_cast<std::size_t>(b - 0x80)] = out[0];
  }
  ucnv_close(conv);
  return points;
}

std::array<char32_t, 128> high_code_points(Enc enc) {
  std::array<char32_t, 128> points{};
  if (enc == Enc::Windows1251) {
    std::copy(WINDOWS_1251.begin(), WINDOWS_1251.end(), points.begin());
    return points;
  }
  if (enc == Enc::Iso8859_16) {
    for (std::size_t i = 0; i < 32; ++i) points[i] = static_cast<char32_t>(0x80 + i);
    std::copy(ISO_8859_16_HIGH.begin(), ISO_8859_16_HIGH.end(), points.begin() + 32);
    return points;
  }
  points = icu_high_code_points(ENCODINGS[static_cast<std::size_t>(enc)].icu);
  // Where ICU's tables differ from the standard's indexes:
  switch (enc) {
    case Enc::Windows874:
      // ICU fills the unassigned Thai bytes with private-use characters; they are errors.
      for (int b : {0xDB, 0xDC, 0xDD, 0xDE, 0xFC, 0xFD, 0xFE, 0xFF})
        points[static_cast<std::size_t>(b - 0x80)] = REPLACEMENT;
      break;
    case Enc::Koi8U:
      // The standard's KOI8-U carries the Belarusian short U of KOI8-RU.
      points[0xAE - 0x80] = 0x045E;
      points[0xBE - 0x80] = 0x040E;
      break;
    case Enc::Windows1253:
      points[0xAA - 0x80] = REPLACEMENT;  // unassigned in the standard's index
      break;
    case Enc::Windows1255:
      points[0xCA - 0x80] = 0x05BA;
      break;
    default:
      break;
  }
  return points;
}

const SingleByteTable& single_byte_table(Enc enc) {
  // Built once, on first use, for every single-byte encoding together.
  static const std::vector<SingleByteTable> tables = [] {
    std::vector<SingleByteTable> all(ENCODINGS.size());
    for (std::size_t i = 0; i < ENCODINGS.size(); ++i)
      if (ENCODINGS[i].single_byte) all[i] = make_table(high_code_points(static_cast<Enc>(i)));
    return all;
  }();
  return tables[static_cast<std::size_t>(enc)];
}

// True when none of the eight bytes at `p` has its high bit set.
bool ascii_word(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080ULL) == 0;
}

// The bytes of UTF-8 that `bytes` decode to. Runs of ASCII, which stays as it is, are taken
// eight bytes at a time, here and in the writing.
std::size_t single_byte_size(std::string_view bytes, const SingleByteTable& table) {
  const std::size_t n = bytes.size();
  std::size_t size = 0;
  for (std::size_t i = 0; i < n;) {
    if (i + 8 <= n && ascii_word(bytes.data() + i)) {
      size += 8;
      i += 8;
      continue;
    }
    const auto b = static_cast<unsigned char>(bytes[i++]);
    size += b < 0x80 ? 1 : table.high[b - 0x80].length;
  }
  return size;
}

// Writes the decoding of `bytes` from `w` and returns where it ended, writing nothing past
// that: every byte gives at least one, so a character is copied as three bytes, whatever its
// length, except among the last two, where that could reach into what follows.
char* write_single_byte(std::string_view bytes, const SingleByteTable& table, char* w) {
  const std::size_t n = bytes.size() - std::min<std::size_t>(bytes.size(), 2);
  for (std::size_t i = 0; i < n;) {
    if (i + 8 <= n && ascii_word(bytes.data() + i)) {
      std::memcpy(w, bytes.data() + i, 8);
      w += 8;
      i += 8;
      continue;
    }
    const auto b = static_cast<unsigned char>(bytes[i++]);
    if (b < 0x80) {
      *w++ = static_cast<char>(b);
      continue;
    }
    const auto& e = table.high[b - 0x80];
    std::memcpy(w, e.bytes, 3);  // the length says how many count
    w += e.length;
  }
  for (const char c : bytes.substr(n)) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      *w++ = c;
      continue;
    }
    const auto& e = table.high[b - 0x80];
    std::memcpy(w, e.bytes, e.length);
    w += e.length;
  }
  return w;
}

// A text is decoded in pieces of at least this size, on threads of their own.
constexpr std::size_t PIECE_BYTES = 128 * 1024;

std::size_t pieces_for(std::size_t bytes) {
  return piece_count(bytes, PIECE_BYTES, usable_cores());
}

std::string decode_single_byte(std::string_view bytes, const SingleByteTable& table,
                               std::size_t threads) {
  // A first pass sizes the text exactly, so the second writes without growing it.
  const std::size_t pieces =
      std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(bytes.size(), 1));
  if (pieces == 1) {
    std::string out(single_byte_size(bytes, table), '\0');
    write_single_byte(bytes, table, out.data());
    return out;
  }
  // Each piece writes from the sum of the sizes before it.
  const auto piece = [&](std::size_t k) {
    const std::size_t from = piece_start(bytes.size(), pieces, k);
    return bytes.substr(from, piece_start(bytes.size(), pieces, k + 1) - from);
  };
  std::vector<std::size_t> offsets(pieces + 1, 0);
  run_pieces(pieces, [&](std::size_t k) { offsets[k + 1] = single_byte_size(piece(k), table); });
  for (std::size_t k = 0; k < pieces; ++k) offsets[k + 1] += offsets[k];
  std::string out(offsets[pieces], '\0');
  run_pieces(pieces,
             [&](std::size_t k) { write_single_byte(piece(k), table, out.data() + offsets[k]); });
  return out;
}

// Where the standard's decoder recovers from an error otherwise than ICU does.
struct ErrorRules {
  // What a lone byte 0x80 stands for, where the standard gives it a character and ICU does
  // not: the euro sign in GBK and gb18030, U+0080 in Shift_JIS.
  UChar lone_80 = 0xFFFD;
  // An unmapped pair whose second byte is ASCII gives U+FFFD and that ASCII character: the
  // standard reads the byte again, ICU swallows it with the pair.
  bool keeps_ascii_trail = false;
  // gb18030 and GBK: a digit after a lead byte begins a four-byte sequence, not a pair.
  bool digit_trail_is_four_byte = false;
};

// A malformed or unmapped sequence becomes U+FFFD, whatever substitute the converter names,
// with the corrections of the ErrorRules that `context` points to.
void write_replacement(const void* context, UConverterToUnicodeArgs* args, const char* units,
                       int32_t length, UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;  // close, clone and reset need nothing
  const auto& rules = *static_cast<const ErrorRules*>(context);
  UChar replacement[] = {0xFFFD, 0};
  int32_t count = 1;
  if (length == 1 && static_cast<unsigned char>(units[0]) == 0x80) replacement[0] = rules.lone_80;
  if (length == 2 && rules.keeps_ascii_trail) {
    const auto trail = static_cast<unsigned char>(units[1]);
    const bool digit = trail >= '0' && trail <= '9';
    if (trail < 0x80 && !(digit && rules.digit_trail_is_four_byte)) {
      replacement[1] = trail;
      count = 2;
    }
  }
  *status = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, replacement, count, 0, status);
}

std::string decode_with_icu(std::string_view bytes, const char* icu_name, const ErrorRules& rules) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> conv(ucnv_open(icu_name, &status),
                                                          &ucnv_close);
  if (U_FAILURE(status) || !conv) return decode_utf8_lossy(bytes);
  ucnv_setToUCallBack(conv.get(), write_replacement, &rules, nullptr, nullptr, &status);
  std::string out;
  out.reserve(bytes.size() * 2);
  const char* source = bytes.data();
  const char* source_end = source + bytes.size();
  UChar buffer[1024];
  char32_t pending = 0;  // a high surrogate whose partner is in the next fill
  for (bool done = false; !done;) {
    UChar* target = buffer;
    status = U_ZERO_ERROR;
    ucnv_toUnicode(conv.get(), &target, buffer + std::size(buffer), &source, source_end, nullptr,
                   true, &status);
    done = status != U_BUFFER_OVERFLOW_ERROR;
    for (const UChar* u = buffer; u < target; ++u) {
      const char32_t c = *u;
      if (pending != 0) {
        if (c >= 0xDC00 && c <= 0xDFFF) {
          append_utf8(out, 0x10000 + ((pending - 0xD800) << 10) + (c - 0xDC00));
          pending = 0;
          continue;
        }
        append_utf8(out, REPLACEMENT);
        pending = 0;
      }
      if (c >= 0xD800 && c <= 0xDBFF) {
        pending = c;
      } else if (c >= 0xDC00 && c <= 0xDFFF) {
        append_utf8(out, REPLACEMENT);
      } else {
        append_utf8(out, c);
      }
    }
  }
  if (pending != 0) append_utf8(out, REPLACEMENT);
  return out;
}

std::string decode_x_user_defined(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    append_utf8(out, b < 0x80 ? b : static_cast<char32_t>(0xF780 + (b - 0x80)));
  }
  return out;
}

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

std::optional<std::string_view> resolve_encoding_label(std::string_view label) {
  while (!label.empty() && ascii_space(label.front())) label.remove_prefix(1);
  while (!label.empty() && ascii_space(label.back())) label.remove_suffix(1);
  char lowered[32];
  if (label.empty() || label.size() > sizeof lowered) return std::nullopt;
  for (std::size_t i = 0; i < label.size(); ++i) lowered[i] = ascii_lower_char(label[i]);
  const std::string_view key(lowered, label.size());
  const auto it = std::lower_bound(std::begin(LABELS), std::end(LABELS), key,
                                   [](const Label& l, std::string_view k) { return l.label < k; });
  if (it == std::end(LABELS) || it->label != key) return std::nullopt;
  return ENCODINGS[static_cast<std::size_t>(it->encoding)].name;
}

std::string decode_bytes(std::string_view bytes, std::string_view canonical_name) {
  std::size_t index = 0;
  while (index < ENCODINGS.size() && !ascii_iequal(ENCODINGS[index].name, canonical_name)) ++index;
  if (index == ENCODINGS.size()) return decode_utf8_lossy(bytes);
  const auto enc = static_cast<Enc>(index);
  const EncodingInfo& info = ENCODINGS[index];
  if (info.single_byte) {
    return decode_single_byte(bytes, single_byte_table(enc), pieces_for(bytes.size()));
  }
  switch (enc) {
    case Enc::Utf8:
      return decode_utf8_lossy(bytes);
    case Enc::Utf16Be:
      return decode_utf16(bytes, false);
    case Enc::Utf16Le:
      return decode_utf16(bytes, true);
    case Enc::Replacement:
      return bytes.empty() ? std::string() : std::string("\xEF\xBF\xBD");
    case Enc::XUserDefined:
      return decode_x_user_defined(bytes);
    case Enc::Gbk:
    case Enc::Gb18030: {
      static constexpr ErrorRules rules{0x20AC, true, true};
      return decode_with_icu(bytes, info.icu, rules);
    }
    case Enc::ShiftJis: {
      static constexpr ErrorRules rules{0x0080, true, false};
      return decode_with_icu(bytes, info.icu, rules);
    }
    case Enc::Big5:
    case Enc::EucJp:
    case Enc::EucKr: {
      static constexpr ErrorRules rules{0xFFFD, true, false};
      return decode_with_icu(bytes, info.icu, rules);
    }
    default: {
      static constexpr ErrorRules rules{};
      return decode_with_icu(bytes, info.icu, rules);
    }
  }
}

std::string decode_utf8_lossy(std::string_view bytes) {
  // Each maximal subpart of an ill-formed sequence becomes one U+FFFD, as the standard's
  // UTF-8 decoder does; well-formed text is copied as it stands.
  std::string out;
  out.reserve(bytes.size());
  const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* p = begin;
  const auto* end = p + bytes.size();
  const auto* copied = p;  // start of the well-formed stretch not yet appended
  while (p < end) {
    const unsigned char b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    bool well_formed = false;
    const std::size_t seen =
        utf8_sequence_length(bytes, static_cast<std::size_t>(p - begin), well_formed);
    if (well_formed) {
      p += seen;
      continue;
    }
    out.append(reinterpret_cast<const char*>(copied), reinterpret_cast<const char*>(p));
    out.append("\xEF\xBF\xBD");
    p += seen;
    copied = p;
  }
  out.append(reinterpret_cast<const char*>(copied), reinterpret_cast<const char*>(end));
  return out;
}

std::string decode_utf16(std::string_view bytes, bool little_endian) {
  // Each unit gives at most three bytes (a pair gives four for two units), plus U+FFFD for an
  // odd last byte; written into a buffer of that size, then cut.
  const std::size_t units = bytes.size() / 2;
  std::string out(units * 3 + 3, '\0');
  char* w = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned hi = little_endian ? 1 : 0;
  auto unit = [&](std::size_t i) -> char32_t { return p[2 * i + hi] << 8 | p[2 * i + (1 - hi)]; };
  auto put = [&](char32_t c) {
    if (c < 0x80) {
      *w++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *w++ = static_cast<char>(0xC0 | (c >> 6));
      *w++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *w++ = static_cast<char>(0xE0 | (c >> 12));
      *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *w++ = static_cast<char>(0xF0 | (c >> 18));
      *w++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *w++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t u = unit(i);
    if (u < 0xD800 || u > 0xDFFF) {
      put(u);
    } else if (u <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      put(0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else {
      put(REPLACEMENT);
    }
  }
  if (bytes.size() % 2 != 0) put(REPLACEMENT);
  out.resize(static_cast<std::size_t>(w - out.data()));
  if (out.capacity() > out.size() + out.size() / 4) out.shrink_to_fit();  // keep no idle half
  return out;
}

std::string decode_windows_1251(std::string_view bytes) {
  return decode_windows_1251(bytes, pieces_for(bytes.size()));
}

std::string decode_windows_1251(std::string_view bytes, std::size_t threads) {
  // Its own table, from the built-in code points: the shared one for every single-byte
  // encoding asks ICU for each of them, which costs a CSV read most of a millisecond.
  static const SingleByteTable table = make_table(high_code_points(Enc::Windows1251));
  return decode_single_byte(bytes, table, threads);
}

}  // namespace lumaro::text
