#include "engine/text/detect.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lumaro::text {
namespace {

using namespace std::string_literals;

TEST(decode_text, byte_order_mark_then_utf8_then_the_detected_encoding) {
  const struct { const char* name; std::string bytes; std::string want; const char* encoding; } rows[] = {
      {"UTF-16LE mark", "\xFF\xFE" "A\0\x36\x04"s, "Aж", "UTF-16LE"},
      {"UTF-16BE mark", "\xFE\xFF" "\0A\x04\x36"s, "Aж", "UTF-16BE"},
      {"UTF-16LE odd last byte", "\xFF\xFE" "A\0B"s, "A\uFFFD", "UTF-16LE"},
      {"UTF-32LE mark read as UTF-16LE", "\xFF\xFE\0\0"s, "\0"s, "UTF-16LE"},
      {"UTF-8 mark", "\xEF\xBB\xBFИмя", "Имя", "UTF-8"},
      {"UTF-8 mark, invalid byte kept as U+FFFD", "\xEF\xBB\xBF" "a\xC0z", "a\uFFFDz", "UTF-8"},
      {"valid UTF-8 unchanged", "Имя;Ωμέγα\r\n", "Имя;Ωμέγα\r\n", "UTF-8"},
      {"NUL bytes are valid UTF-8", "a\0b"s, "a\0b"s, "UTF-8"},
      {"windows-1251", "\xC8\xEC\xFF", "Имя", "windows-1251"},
      {"lone mark byte read as windows-1251", "\xFF", "я", "windows-1251"},
      {"UTF-16LE without a mark", "\x18\x04\x3C\x04\x4F\x04,\0+\0" "7\0"s, "Имя,+7", "UTF-16LE"},
      {"UTF-16BE without a mark", "\x04\x18\x04\x3C\x04\x4F\0,\0+\0" "7"s, "Имя,+7", "UTF-16BE"},
      {"empty", "", "", "UTF-8"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const DecodedText decoded = decode_text(r.bytes);
    EXPECT_EQ(decoded.text, r.want);
    EXPECT_EQ(decoded.encoding, r.encoding);
    EXPECT_EQ(decode_text_bytes(r.bytes), r.want);
  }
}

TEST(decode_text, a_forced_encoding_yields_to_a_mark_only) {
  const struct { const char* name; std::string bytes; const char* forced; std::string want; const char* encoding; } rows[] = {
      {"code page over the guess", "M\xFC" "ller", "windows-1252", "Müller", "windows-1252"},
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

}  // namespace
}  // namespace lumaro::text
