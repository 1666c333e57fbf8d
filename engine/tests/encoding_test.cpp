/*
 * Compares the decoders' output byte by byte with UTF-8 written in the source. An encoding label
 * first resolves to a canonical name, and that name then selects the decoder in decode_bytes; the
 * two steps are tested apart, so a failure points at one of them. The UTF-8, UTF-16 and
 * windows-1251 decoders are also called directly. Later tests build on decoders checked earlier:
 * windows-1251 output is passed through the lossy UTF-8 decoder, compared with decode_bytes, and
 * finally compared with itself across thread counts.
 */
#include "engine/text/encoding.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using lumaro::text::decode_bytes;
using lumaro::text::decode_utf16;
using lumaro::text::decode_utf8_lossy;
using lumaro::text::decode_windows_1251;
using lumaro::text::resolve_encoding_label;

namespace {
// U+FFFD, the replacement character, as its three UTF-8 bytes. It is a std::string so that rows
// can join it to plain literals with +.
const std::string FFFD = "\xEF\xBF\xBD";
}

TEST(resolve_encoding_label, labels_give_the_canonical_name) {
  const struct {
    const char* label;
    const char* want;
  } rows[] = {
      {"utf-8", "UTF-8"},
      {"UTF8", "UTF-8"},
      {"unicode-1-1-utf-8", "UTF-8"},
      {"  utf-8\t", "UTF-8"},
      {"\n\f\rutf-8 ", "UTF-8"},
      // The Latin-1 and ASCII labels all mean windows-1252.
      {"latin1", "windows-1252"},
      {"ISO-8859-1", "windows-1252"},
      {"iso_8859-1:1987", "windows-1252"},
      {"ascii", "windows-1252"},
      {"US-ASCII", "windows-1252"},
      {"ansi_x3.4-1968", "windows-1252"},
      {"cp819", "windows-1252"},
      {"iso-8859-9", "windows-1254"},
      {"latin5", "windows-1254"},
      {"tis-620", "windows-874"},
      {"iso-8859-11", "windows-874"},
      {"iso-8859-8-i", "ISO-8859-8-I"},
      {"logical", "ISO-8859-8-I"},
      {"visual", "ISO-8859-8"},
      {"csiso88598e", "ISO-8859-8"},
      {"iso-8859-6-e", "ISO-8859-6"},
      {"l9", "ISO-8859-15"},
      {"iso-8859-16", "ISO-8859-16"},
      {"cyrillic", "ISO-8859-5"},
      {"866", "IBM866"},
      {"cp1251", "windows-1251"},
      {"x-cp1251", "windows-1251"},
      {"WINDOWS-1251", "windows-1251"},
      {"koi", "KOI8-R"},
      {"koi8_r", "KOI8-R"},
      {"koi8-u", "KOI8-U"},
      {"koi8-ru", "KOI8-U"},
      {"mac", "macintosh"},
      {"x-mac-ukrainian", "x-mac-cyrillic"},
      {"gb2312", "GBK"},
      {"chinese", "GBK"},
      {"x-gbk", "GBK"},
      {"gb18030", "gb18030"},
      {"big5", "Big5"},
      {"big5-hkscs", "Big5"},
      {"x-x-big5", "Big5"},
      {"euc-jp", "EUC-JP"},
      {"csiso2022jp", "ISO-2022-JP"},
      {"sjis", "Shift_JIS"},
      {"windows-31j", "Shift_JIS"},
      {"euc-kr", "EUC-KR"},
      {"ks_c_5601-1987", "EUC-KR"},
      {"windows-949", "EUC-KR"},
      {"iso-2022-kr", "replacement"},
      {"hz-gb-2312", "replacement"},
      {"iso-2022-cn-ext", "replacement"},
      // The replacement encoding's own name is one of its labels.
      {"replacement", "replacement"},
      {" Replacement ", "replacement"},
      {"utf-16", "UTF-16LE"},
      {"unicodefeff", "UTF-16LE"},
      {"utf-16be", "UTF-16BE"},
      {"x-user-defined", "x-user-defined"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    const auto name = resolve_encoding_label(r.label);
    // Must stop the test here, since the next line dereferences the optional. The rows after a
    // failing one are therefore not run.
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(*name, r.want);
  }
}

TEST(resolve_encoding_label, unknown_labels_give_nothing) {
  // Inner white space and non-ASCII spaces are not trimmed.
  const char* rows[] = {"",
                        " ",
                        "no-such-set",
                        "utf-7",
                        "utf 8",
                        "utf-8x",
                        "\xC2\xA0utf-8",
                        "utf-32",
                        "iso-8859-12",
                        "x-user-defined-and-a-label-longer-than-any-of-the-table"};
  for (const char* label : rows) {
    SCOPED_TRACE(label);
    // A label of white space alone trims down to the empty label, and both must give an empty
    // optional rather than a default encoding.
    EXPECT_FALSE(resolve_encoding_label(label).has_value());
  }
}

TEST(decode_bytes, each_family_decodes_its_bytes) {
  const struct {
    const char* name;
    // A \x escape takes in each hex digit that follows, so a literal is split where the next
    // character is one: "\xF3" "d" is two bytes, while "\xF3d" would be a single escape too large
    // for a char. Rows holding NUL bytes pass an explicit length, because construction from a bare
    // literal stops at the first NUL.
    std::string bytes;
    std::string want;
  } rows[] = {
      {"UTF-8", "\xD0\x9F\xD1\x80", "Пр"},
      {"windows-1252", "caf\xE9 \x80", "café €"},
      // Bytes the code page leaves undefined are C1 controls, not errors.
      {"windows-1252", "\x81\x9D", "\xC2\x81\xC2\x9D"},
      {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
      {"KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет"},
      {"KOI8-U", "\xA4\xAE\xBE", "єўЎ"},
      {"IBM866", "\x8F\xE0\xA8\xA2\xA5\xE2", "Привет"},
      {"ISO-8859-5", "\xBF\xE0\xD8\xD2\xD5\xE2", "Привет"},
      {"x-mac-cyrillic", "\x8F\xF0\xE8\xE2\xE5\xF2\xFF", "Привет€"},
      {"macintosh", "\x8E\xDB", "é€"},
      {"ISO-8859-2",
       "\xA3\xF3"
       "d\xBC",
       "Łódź"},
      {"ISO-8859-7", "\xE1\xE2\xE3", "αβγ"},
      {"ISO-8859-8", "\xE0\xE1", "אב"},
      {"ISO-8859-8-I", "\xE0\xE1", "אב"},
      {"ISO-8859-15", "\xA4\xBD", "€œ"},
      {"ISO-8859-16", "\xA4\xAA\xDE\x80", "€ȘȚ\xC2\x80"},
      {"windows-1254", "\xD0\xFD", "Ğı"},
      {"windows-1255", "\xCA", "\xD6\xBA"},
      {"windows-1253", "\xE1\xAA", "α" + FFFD},
      {"windows-874", "\xA1\xDB", "ก" + FFFD},
      {"Shift_JIS", "\x82\xA0\x93\xFA", "あ日"},
      {"EUC-JP", "\xA4\xA2\xC6\xFC", "あ日"},
      {"ISO-2022-JP", "\x1B$B$\"\x1B(B!", "あ!"},
      {"GBK", "\xC4\xE3\xBA\xC3", "你好"},
      {"gb18030", "\x81\x30\x81\x30", "\xC2\x80"},
      // A lone 0x80 is the euro sign in GBK and gb18030, U+0080 in Shift_JIS.
      {"GBK",
       "\x80"
       "5",
       "€5"},
      {"gb18030", "a\x80", "a€"},
      {"Shift_JIS", "\x80\xA1", "\xC2\x80\xEF\xBD\xA1"},
      {"Big5", "\xA4\xA4\xA4\xE5", "中文"},
      {"EUC-KR", "\xB0\xA1", "가"},
      {"UTF-16LE", std::string("A\0\x3D\xD8\x00\xDE", 6), "A😀"},
      {"UTF-16BE", std::string("\0A\xD8\x3D\xDE\x00", 6), "A😀"},
      {"x-user-defined", "a\x80\xFF", "a\xEF\x9E\x80\xEF\x9F\xBF"},
      // Any non-empty input of the replacement encoding is one U+FFFD.
      {"replacement", "\x1B$)C abc", FFFD},
      {"replacement", "", ""},
      // Canonical names match without regard to ASCII case.
      {"shift_jis", "\x82\xA0", "あ"},
      // A name that is not canonical decodes as UTF-8.
      {"no-such-set", "\xCF\xF0", FFFD + FFFD},
  };
  // The UTF-16LE row shows how a pair combines: 3D D8 and 00 DE are the units D83D and DE00,
  // giving 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600. In the x-user-defined row the bytes 80 and FF
  // become U+F780 and U+F7FF. The ISO-2022-JP row carries state: ESC $ B switches to two-byte
  // characters and ESC ( B back to ASCII, so the final "!" is read as itself.
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " " + r.want);
    EXPECT_EQ(decode_bytes(r.bytes, r.name), r.want);
  }
}

TEST(decode_bytes, malformed_multibyte_input_becomes_replacement_characters) {
  // A lead byte cut off by the end of the input must still yield one U+FFFD instead of vanishing.
  // Bytes around the error keep their meaning, so most rows put a plain letter or a valid
  // character beside it.
  const struct {
    const char* name;
    std::string bytes;
    std::string want;
  } rows[] = {
      {"Shift_JIS", "a\x82", "a" + FFFD},
      {"Shift_JIS",
       "\x82\xA0\xFD"
       "b",
       "あ" + FFFD + "b"},
      {"EUC-JP", "\xA4", FFFD},
      {"GBK", "x\xC4", "x" + FFFD},
      {"Big5",
       "\xA4\xA4\xFF"
       "c",
       "中" + FFFD + "c"},
      {"EUC-KR", "\xB0", FFFD},
      // An unmapped pair's ASCII second byte is read again as a character of its own.
      {"Shift_JIS", "\x82@z", FFFD + "@z"},
      {"EUC-KR", "\x81@z", FFFD + "@z"},
      {"Big5", "\x85@z", FFFD + "@z"},
      {"EUC-JP", "\xA4@z", FFFD + "@z"},
      // In gb18030 a digit after a lead byte begins four bytes: cut short, they are one error.
      {"gb18030", "\x81\x30", FFFD},
      {"GBK", "\x81\x30z", FFFD + "0z"},
  };
  // The same bytes 81 30 part ways by name: gb18030 takes the digit as part of an unfinished
  // four-byte sequence, while GBK reports the lead byte alone and reads "0" again.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(decode_bytes(r.bytes, r.name), r.want);
  }
}

TEST(decode_bytes, long_multibyte_input_crosses_buffer_fills_intact) {
  // 3000 four-byte gb18030 sequences for U+1F600 decode to surrogate pairs, which straddle
  // the converter's internal buffer boundaries somewhere.
  std::string bytes, want;
  for (int i = 0; i < 3000; ++i) {
    // The four bytes give (0x94 - 0x90) * 12600 + 9 * 1260 + (0xFC - 0x81) * 10 + 6 = 62976 =
    // 0xF600, which is added to 0x10000. The "x" matters: each round is three UTF-16 units, so
    // pairs begin at units 1, 4, 7 and so on, at odd and even offsets alike. Without it each pair
    // would begin at an even offset and could not straddle the end of an even-sized buffer.
    bytes += "x\x94\x39\xFC\x36";
    want += "x😀";
  }
  const std::string got = decode_bytes(bytes, "gb18030");
  // EXPECT_TRUE keeps a failure from printing two strings of 15000 bytes; the offset is reported
  // instead. The four-iterator form of mismatch stops at the shorter string, so a truncated result
  // is handled too.
  EXPECT_TRUE(got == want)
      << "first difference at byte "
      << std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
}

TEST(decode_utf8_lossy, each_maximal_subpart_becomes_one_replacement) {
  // A maximal subpart is the longest prefix that could still begin a valid sequence. E2 82 is one,
  // so it costs a single U+FFFD. After E0 the byte 80 is not allowed, so E0, 80 and AF are three
  // separate errors; ED A0 80 and F4 90 80 80 split byte by byte for the same reason.
  const struct {
    const char* what;
    std::string bytes;
    std::string want;
  } rows[] = {
      {"ascii", "plain", "plain"},
      {"valid mix", "a\xD0\x96\xE2\x82\xAC\xF0\x9F\x98\x80", "aЖ€😀"},
      {"lone continuation",
       "a\x80"
       "b",
       "a" + FFFD + "b"},
      {"invalid lead", "\xFF\xFE", FFFD + FFFD},
      {"overlong two-byte", "\xC0\xAF", FFFD + FFFD},
      {"overlong three-byte", "\xE0\x80\xAF", FFFD + FFFD + FFFD},
      {"truncated three-byte",
       "\xE2\x82"
       "A",
       FFFD + "A"},
      {"truncated at end", "ok\xF0\x9F\x98", "ok" + FFFD},
      {"surrogate", "\xED\xA0\x80", FFFD + FFFD + FFFD},
      {"above U+10FFFF", "\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},
      {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(decode_utf8_lossy(r.bytes), r.want);
  }
}

TEST(decode_utf16, pairs_decode_and_broken_units_become_replacements) {
  const struct {
    const char* what;
    std::string bytes;
    // Sets the byte order for the whole input: 1F 04 is U+041F when true, and 04 1F is the same
    // letter when false.
    bool little_endian;
    std::string want;
  } rows[] = {
      {"le text", std::string("\x1F\x04\x40\x04", 4), true, "Пр"},
      {"be text", std::string("\x04\x1F\x04\x40", 4), false, "Пр"},
      {"le pair", std::string("\x3D\xD8\x00\xDE", 4), true, "😀"},
      {"lone high at end", std::string("a\0\x3D\xD8", 4), true, "a" + FFFD},
      {"high before non-low",
       std::string("\x3D\xD8"
                   "b\0",
                   4),
       true, FFFD + "b"},
      {"lone low", std::string("\xDC\x00\0c", 4), false, FFFD + "c"},
      {"odd last byte", std::string("d\0e", 3), true, "d" + FFFD},
      {"empty", "", true, ""},
  };
  // An unpaired high surrogate uses up only its own two bytes. In "high before non-low" the unit
  // after D83D is 0062, which must still come out as "b".
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(decode_utf16(r.bytes, r.little_endian), r.want);
  }
}

TEST(decode_windows_1251, every_byte_maps_to_a_character) {
  EXPECT_EQ(decode_windows_1251("Tel \xB9 5, \xC8\xE2\xE0\xED \xA8\xB8"), "Tel № 5, Иван Ёё");
  // 0x98 has no character in this code page and becomes the control U+0098, written C2 98, rather
  // than an error.
  EXPECT_EQ(decode_windows_1251("\x88\x98\xA0\xFF"), "€\xC2\x98\xC2\xA0я");
  EXPECT_EQ(decode_windows_1251("a\x85"), "a…");  // a three-byte character last
  EXPECT_EQ(decode_windows_1251(""), "");
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string decoded = decode_windows_1251(all);
  // ASCII bytes map to themselves one for one, so the first 128 bytes of output must equal the
  // first 128 of input.
  EXPECT_EQ(decoded.substr(0, 128), all.substr(0, 128));
  EXPECT_EQ(decode_utf8_lossy(decoded), decoded);  // valid UTF-8 throughout
  // Needed besides the check above: U+FFFD is itself valid UTF-8 and would pass through the lossy
  // decoder unchanged.
  EXPECT_EQ(decoded.find(FFFD), std::string::npos);
}

// The CSV reader's decoder has a table of its own; it must read every byte, in runs of ASCII
// and alone, as the decoder of the encoding's name does.
TEST(decode_windows_1251, agrees_with_the_named_decoder_on_every_byte) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  // Sets ASCII runs of different lengths between high bytes, then adds the full byte range at a
  // shifted offset.
  const std::string mixed = "Name\xC8\xE2\xE0\xED Ivanov 12345678\xA8" + every_byte + "x";
  for (const std::string& bytes : {every_byte, mixed}) {
    EXPECT_EQ(decode_windows_1251(bytes), decode_bytes(bytes, "windows-1251"));
  }
}

namespace lumaro::text {
namespace {

TEST(decode_windows_1251, pieces_decode_alike_on_any_number_of_threads) {
  // Every byte, where a piece can end on each of them: two-byte characters (Cyrillic),
  // three-byte ones (the euro sign, dashes) and ASCII, in runs long and short.
  std::string bytes;
  std::string want;
  for (int round = 0; round < 40; ++round) {
    for (int b = 0; b < 256; ++b) {
      // 37 is odd and so shares no factor with 256: as b runs from 0 to 255, each byte value
      // occurs exactly once per round, in scattered order. In round 0, b = 7 gives 259 % 256 = 3.
      // Adding round shifts the sequence, so values meet the split points differently.
      const std::string one(1, static_cast<char>((b * 37 + round) % 256));
      bytes += one;
      // The expected text is built from one-byte inputs on one thread, which leaves nothing to
      // split.
      want += decode_windows_1251(one, 1);
      if (b % 16 == 0) {
        // The run of "a" grows from 0 to 39 with the round, moving the characters after it to new
        // offsets. The three bytes that follow decode to 2, 2 and 3 bytes, so input and output
        // offsets drift apart.
        bytes += std::string(round, 'a') + "\xC8\xE2\x88";
        want += std::string(round, 'a') + "Ив€";
      }
    }
  }
  // The single-threaded result has to hold first, or the comparisons below would not tell a
  // splitting error from a decoding one.
  ASSERT_EQ(decode_windows_1251(bytes, 1), want);
  for (const std::size_t threads : {2, 3, 4, 7, 16, 64, 300}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(decode_windows_1251(bytes, threads), want);
  }
  // Large enough to be split by default, in each decoder of a single-byte encoding.
  std::string large;
  while (large.size() < (300u << 10)) large += bytes;
  // Thirteen copies of the 24640 bytes make 320320, the first multiple to reach 300 KiB. The
  // single-threaded result is the reference for the calls that leave the thread count out.
  const std::string decoded = decode_windows_1251(large, 1);
  EXPECT_EQ(decode_windows_1251(large), decoded);
  EXPECT_EQ(decode_bytes(large, "windows-1251"), decoded);
  // More threads than bytes, and no bytes at all, must not change the result.
  EXPECT_EQ(decode_windows_1251("\xC8", 5), "И");
  EXPECT_EQ(decode_windows_1251("", 5), "");
}

}  // namespace
}  // namespace lumaro::text
