/*
 * Runs decode_text, decode_text_bytes and detect_encoding over tables of byte strings and compares
 * the text or encoding name they give. Bytes are written by hand or made from UTF-8 literals by
 * corpus::Encoder. The last test takes labelled samples from corpus::generate, turns the answers
 * into a percentage per encoding and size, prints the table and then holds it to thresholds. The
 * table rows share one loop, so SCOPED_TRACE puts the row's name into a failure message.
 */
#include "engine/text/detect.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/tests/encoding_corpus.hpp"
#include "engine/text/encoding.hpp"

namespace lumaro::text {
namespace {

using namespace std::string_literals;

// The unmarked UTF-16 rows consist of bytes below 0x80 and so are valid UTF-8 too: 18 04 3C 04
// must still come out as Им. UTF-16 therefore has to be recognised before valid UTF-8 is accepted,
// while the single NUL in "a\0b" must not trigger it.
TEST(decode_text, byte_order_mark_then_utf8_then_the_detected_encoding) {
  const struct {
    const char* name;
    // Rows with a NUL need the s suffix, because a plain literal would end at its first NUL when
    // made into a string. Literals are split where the next character would join an escape: \xFE
    // before A would read as one longer hex number, and \0 before 7 as an octal one.
    std::string bytes;
    std::string want;
    const char* encoding;
  } rows[] = {{"UTF-16LE mark",
               "\xFF\xFE"
               "A\0\x36\x04"s,
               "Aж", "UTF-16LE"},
              {"UTF-16BE mark",
               "\xFE\xFF"
               "\0A\x04\x36"s,
               "Aж", "UTF-16BE"},
              {"UTF-16LE odd last byte",
               "\xFF\xFE"
               "A\0B"s,
               "A\uFFFD", "UTF-16LE"},
              {"UTF-32LE mark read as UTF-16LE", "\xFF\xFE\0\0"s, "\0"s, "UTF-16LE"},
              {"UTF-8 mark", "\xEF\xBB\xBFИмя", "Имя", "UTF-8"},
              {"UTF-8 mark, invalid byte kept as U+FFFD",
               "\xEF\xBB\xBF"
               "a\xC0z",
               "a\uFFFDz", "UTF-8"},
              {"valid UTF-8 unchanged", "Имя;Ωμέγα\r\n", "Имя;Ωμέγα\r\n", "UTF-8"},
              {"NUL bytes are valid UTF-8", "a\0b"s, "a\0b"s, "UTF-8"},
              {"windows-1251", "\xC8\xEC\xFF", "Имя", "windows-1251"},
              {"lone mark byte read as windows-1251", "\xFF", "я", "windows-1251"},
              {"UTF-16LE without a mark",
               "\x18\x04\x3C\x04\x4F\x04,\0+\0"
               "7\0"s,
               "Имя,+7", "UTF-16LE"},
              {"UTF-16BE without a mark",
               "\x04\x18\x04\x3C\x04\x4F\0,\0+\0"
               "7"s,
               "Имя,+7", "UTF-16BE"},
              {"empty", "", "", "UTF-8"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const DecodedText decoded = decode_text(r.bytes);
    EXPECT_EQ(decoded.text, r.want);
    EXPECT_EQ(decoded.encoding, r.encoding);
    EXPECT_EQ(decode_text_bytes(r.bytes), r.want);
  }
}

// A forced name replaces the detector's guess and even the valid UTF-8 check: Ж is the bytes D0
// 96, which windows-1252 reads as Ð and –. With the mark EF BB BF in front, the forced name is
// ignored and C3 BC reads as ü.
TEST(decode_text, a_forced_encoding_yields_to_a_mark_only) {
  const struct {
    const char* name;
    std::string bytes;
    const char* forced;
    std::string want;
    const char* encoding;
  } rows[] = {{"code page over the guess",
               "M\xFC"
               "ller",
               "windows-1252", "Müller", "windows-1252"},
              {"code page over valid UTF-8", "Ж", "windows-1252", "Ð–", "windows-1252"},
              {"UTF-8 with a bad byte", "a\xC0z", "UTF-8", "a\uFFFDz", "UTF-8"},
              {"the mark wins", "\xEF\xBB\xBF\xC3\xBC", "windows-1252", "ü", "UTF-8"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const DecodedText decoded = decode_text(r.bytes, r.forced);
    EXPECT_EQ(decoded.text, r.want);
    EXPECT_EQ(decoded.encoding, r.encoding);
  }
}

// Each text makes a round trip: written in the row's encoding, detected, then decoded back to the
// same UTF-8.
TEST(detect_encoding, short_contact_lines_in_each_encoding) {
  const struct {
    const char* encoding;
    const char* text;
  } rows[] = {{"windows-1251", "Фамилия;Имя;Телефон\r\nИванов;Пётр;+7 912 345-67-89\r\n"},
              {"windows-1251", "ИВАНОВ ПЁТР,+7 912 345-67-89"},
              {"windows-1251", "Юрий,+7 900 000-00-00"},
              {"KOI8-R", "Фамилия;Имя;Телефон\r\nИванов;Пётр;+7 912 345-67-89\r\n"},
              {"windows-1252", "Vorname;Nachname;Telefon\r\nJürgen;Müller;+49 30 1234567\r\n"},
              {"windows-1252", "Nombre,Teléfono\r\nJosé Núñez,+34 600 123 456\r\n"},
              {"windows-1252", "Prénom;Nom\r\nFrançois;Lefèvre\r\nHélène;Bérénger\r\n"},
              {"windows-1250", "Imię;Nazwisko\r\nŁukasz;Woźniak\r\nMałgorzata;Dąbrowska\r\n"},
              {"windows-1250", "Jméno;Příjmení\r\nJiří;Dvořák\r\nŠárka;Kovářová\r\n"},
              {"ISO-8859-2", "Imię;Nazwisko\r\nŁukasz;Woźniak\r\nMałgorzata;Dąbrowska\r\n"},
              {"ISO-8859-2", "Jméno;Příjmení\r\nJiří;Dvořák\r\nŠárka;Kovářová\r\n"},
              {"Shift_JIS", "姓,名,電話番号\r\n山田,太郎,090-1234-5678\r\n"},
              {"Shift_JIS", "山田,太郎,090-1234-5678\r\n"},
              {"GBK", "姓名,手机\r\n王伟,+86 138 0013 8000\r\n张秀英,+86 139 0000 0000\r\n"},
              {"Big5", "姓名,電話\r\n陳志明,+886 912 345 678\r\n林淑芬,+886 933 111 222\r\n"},
              {"EUC-KR", "이름,휴대전화\r\n김민준,010-1234-5678\r\n이서연,010-9876-5432\r\n"},
              {"UTF-16LE", "Фамилия;Имя\r\nИванов;Пётр\r\n"},
              {"UTF-16BE", "이름,휴대전화\r\n김민준,010-1234-5678\r\n"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.encoding) + ": " + r.text);
    // For GBK, Big5 and EUC-KR the bytes are written by the same ICU converters that the corpus
    // table uses; other names go to ICU as they stand. Comparing with a string_view compares
    // characters, where two char pointers would compare addresses.
    const corpus::Encoder encode(r.encoding == std::string_view("GBK")      ? "windows-936-2000"
                                 : r.encoding == std::string_view("Big5")   ? "windows-950-2000"
                                 : r.encoding == std::string_view("EUC-KR") ? "windows-949-2000"
                                                                            : r.encoding);
    const std::string bytes = encode(r.text);
    EXPECT_EQ(detect_encoding(bytes), r.encoding);
    EXPECT_EQ(decode_text(bytes).text, r.text);
  }
}

// The byte DF is Я in windows-1251 and is the one hint in its row. In the last row the NULs sit at
// offsets 1 and 2, one odd and one even, so neither byte order of UTF-16 fits.
TEST(detect_encoding, weak_evidence_falls_back_to_windows_1251) {
  const struct {
    const char* name;
    std::string bytes;
    const char* want;
  } rows[] = {{"ASCII is UTF-8", "Name,Phone\r\nAnna,+7 900\r\n", "UTF-8"},
              {"one Russian letter", "Name,Phone\r\n\xDF,+7 900\r\n", "windows-1251"},
              {"UTF-8 but for one byte", "Имя;Телефон\r\nIvan\xC0,1", "windows-1251"},
              {"bytes no detector reads", "\x80\x81\x82\x83", "windows-1251"},
              {"a lone NUL in valid UTF-8 stays UTF-8", "ab\0cd"s, "UTF-8"},
              {"NULs in both bytes are no UTF-16", "a\0\0b \xDF"s, "windows-1251"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(detect_encoding(r.bytes), r.want);
  }
}

TEST(detect_encoding, reads_a_bounded_window_from_the_first_byte_above_ascii) {
  const corpus::Encoder koi8("KOI8-R"), cp1252("windows-1252");
  const std::string russian = koi8("Иванов;Пётр;ул. Садовая\r\n");
  // Megabytes of ASCII before the evidence do not hide it.
  EXPECT_EQ(detect_encoding(std::string(3 << 20, 'a') + "\n" + russian), "KOI8-R");
  // Evidence far past the window's start is not read: what the window holds decides.
  std::string text = cp1252("Jürgen;Müller\r\n");
  while (text.size() < (1u << 20)) text += cp1252("Jürgen;Müller;Köln\r\n");
  // The first byte above ASCII is the ü at offset 1, so the window opens there and the KOI8-R
  // line, at least 1 MiB later, must not change the answer.
  EXPECT_EQ(detect_encoding(text + russian), "windows-1252");
}

TEST(detect_encoding, a_large_text_is_utf8_only_when_all_of_it_is) {
  // Large enough to be checked in pieces; the one bad byte sits in each of them in turn.
  std::string text;
  while (text.size() < (1u << 20)) text += "Пётр;Иванов;+7 916 123-45-67\r\n";
  EXPECT_EQ(detect_encoding(text), "UTF-8");
  // The offsets fall near the start, at a third, just past the half, just past five sixths and on
  // the last byte.
  for (const std::size_t at : {std::size_t{20}, text.size() / 3, text.size() / 2 + 1,
                               text.size() * 5 / 6 + 2, text.size() - 1}) {
    SCOPED_TRACE(at);
    std::string damaged = text;
    // FF occurs nowhere in valid UTF-8, so the damage counts whether it lands on the first or a
    // later byte of a character.
    damaged[at] = '\xFF';
    EXPECT_NE(detect_encoding(damaged), "UTF-8");
  }
}

// Right when the detected encoding reads the text exactly as its own does: windows-1250
// and ISO-8859-2 read a text without ą, ś, ź, š, ť, ž alike, and either answer is right.
TEST(detect_encoding, accuracy_on_generated_contact_files) {
  const struct {
    std::size_t length, count;
  } sizes[] = {{100, 300},  {200, 300},  {300, 300},  {500, 300},
               {1000, 200}, {3000, 100}, {10000, 60}, {100000, 12}};
  // One share is added per size, in the order of sizes, so shares[i] belongs to sizes[i]. The keys
  // view string literals of the corpus table and outlive the samples.
  std::map<std::string_view, std::vector<double>> table;
  for (const auto& size : sizes) {
    std::map<std::string_view, std::pair<std::size_t, std::size_t>> tally;  // right, all
    for (const corpus::Sample& sample : corpus::generate(size.length, size.count)) {
      const std::string_view got = detect_encoding(sample.bytes);
      const bool right =
          decode_bytes(sample.bytes, got) == decode_bytes(sample.bytes, sample.encoding);
      // A new key starts at zero for both counts.
      auto& [ok, all] = tally[sample.encoding];
      ok += right;
      ++all;
      // A Russian text in windows-1251 is never read otherwise, however short.
      if (sample.encoding == "windows-1251") {
        EXPECT_EQ(got, "windows-1251")
            << size.length << " bytes: " << decode_bytes(sample.bytes, sample.encoding);
      }
    }
    for (const auto& [encoding, counts] : tally)
      table[encoding].push_back(100.0 * static_cast<double>(counts.first) /
                                static_cast<double>(counts.second));
  }
  std::printf("%-14s", "bytes");
  for (const auto& size : sizes) std::printf("%8zu", size.length);
  std::printf("\n");
  for (const auto& [encoding, shares] : table) {
    // A string_view need not end in NUL, so its length is passed as the precision.
    std::printf("%-14.*s", static_cast<int>(encoding.size()), encoding.data());
    for (const double share : shares) std::printf("%7.1f%%", share);
    std::printf("\n");
  }
  for (const auto& [encoding, shares] : table) {
    SCOPED_TRACE(encoding);
    // True for both UTF-16 forms as well, which puts them under the 300-byte rule.
    const bool code_page =
        encoding != "Shift_JIS" && encoding != "GBK" && encoding != "Big5" && encoding != "EUC-KR";
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
      SCOPED_TRACE(sizes[i].length);
      // Latin and Cyrillic code pages and UTF-16: 99 % from 300 bytes on. The double-byte
      // scripts, measured: 99 % from 100 bytes on.
      if (!code_page || sizes[i].length >= 300) {
        // With 300 samples 99 % allows three misses, with 200 two and with 100 one. At 60 samples
        // a single miss gives 98.3 % and fails, so the two largest sizes must be read without a
        // miss.
        EXPECT_GE(shares[i], 99.0);
      }
    }
  }
}

}  // namespace
}  // namespace lumaro::text
