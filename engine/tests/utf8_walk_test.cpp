// The UTF-8 readers against the byte-by-byte walks they replaced, kept here as the reference:
// every way of stepping through a byte string (decoding scalars, repairing it, validating it)
// must stay exactly as it was, malformed input included.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/text/encoding.hpp"
#include "engine/text/unicode.hpp"

using namespace lumaro::text;

namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

// The scalar decoder as it was: U+FFFD for a malformed sequence, which consumes its maximal
// valid prefix (at least one byte).
char32_t reference_decode(std::string_view s, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t value = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    ++pos;
    return REPLACEMENT;
  }
  std::size_t i = pos + 1;
  for (std::size_t k = 1; k < length; ++k, ++i) {
    if (i >= s.size()) {
      pos = i;
      return REPLACEMENT;
    }
    const auto b = static_cast<unsigned char>(s[i]);
    const unsigned char lo = k == 1 ? low : 0x80;
    const unsigned char hi = k == 1 ? high : 0xBF;
    if (b < lo || b > hi) {
      pos = i;
      return REPLACEMENT;
    }
    value = (value << 6) | (b & 0x3Fu);
  }
  pos = i;
  return value;
}

// The repairing decoder as it was: each maximal subpart becomes one U+FFFD.
std::string reference_lossy(std::string_view bytes) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  const auto* copied = p;
  while (p < end) {
    const unsigned char b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    std::size_t need = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    }
    std::size_t seen = 1;
    while (seen <= need && p + seen < end && p[seen] >= lower && p[seen] <= upper) {
      ++seen;
      lower = 0x80;
      upper = 0xBF;
    }
    if (need > 0 && seen == need + 1) {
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

// The validator as it was, one sequence at a time.
bool reference_valid(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const end = p + s.size();
  while (p < end) {
    const unsigned char lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    std::ptrdiff_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (end - p < length || p[1] < low || p[1] > high) return false;
    for (std::ptrdiff_t k = 2; k < length; ++k)
      if ((p[k] & 0xC0) != 0x80) return false;
    p += length;
  }
  return true;
}

// Every scalar and every position `next_scalar` steps to, in order.
std::vector<std::uint64_t> walk(std::string_view s, bool reference) {
  std::vector<std::uint64_t> steps;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const char32_t c = reference ? reference_decode(s, pos) : next_scalar(s, pos);
    steps.push_back((std::uint64_t{c} << 32) | pos);
  }
  return steps;
}

// Edge cases: the bounds of each lead byte's second-byte range, truncations at the end of the
// text, and well-formed text around them (long enough for the word-at-a-time path).
std::vector<std::string> edge_cases() {
  std::vector<std::string> cases = {
      "",
      "plain ASCII text that is longer than a word",
      "Zoë Ångström — Мария 中文 😀",
  };
  const unsigned char leads[] = {0x80, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC,
                                 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  const unsigned char seconds[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90,
                                   0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  for (const unsigned char lead : leads) {
    for (const unsigned char second : seconds) {
      for (std::size_t tail = 0; tail <= 3; ++tail) {
        std::string s = "prefix: ";
        s += static_cast<char>(lead);
        s += static_cast<char>(second);
        s.append(tail, '\x80');
        cases.push_back(s);
        cases.push_back(s + " and some ASCII after it");
        cases.push_back(s + "\xC3\xA9\xE2\x82\xAC");
      }
    }
    cases.push_back(std::string(1, static_cast<char>(lead)));
  }
  return cases;
}

// Random strings weighted towards lead and continuation bytes, where the walks can differ.
std::vector<std::string> random_cases() {
  std::mt19937 rng(20261225);
  const unsigned char pool[] = {'a',  ' ',  0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  std::uniform_int_distribution<std::size_t> length(0, 40);
  std::uniform_int_distribution<std::size_t> pick(0, sizeof pool - 1);
  std::uniform_int_distribution<int> any(0, 255);
  std::vector<std::string> cases;
  for (int n = 0; n < 20000; ++n) {
    std::string s(length(rng), '\0');
    for (char& c : s) c = static_cast<char>(n % 2 == 0 ? pool[pick(rng)] : any(rng));
    cases.push_back(std::move(s));
  }
  return cases;
}

TEST(utf8_walks, decode_repair_and_validate_exactly_as_the_byte_by_byte_walks_did) {
  for (const auto& cases : {edge_cases(), random_cases()}) {
    for (const std::string& s : cases) {
      SCOPED_TRACE(::testing::PrintToString(s));
      ASSERT_EQ(walk(s, false), walk(s, true));
      ASSERT_EQ(decode_utf8_lossy(s), reference_lossy(s));
      ASSERT_EQ(is_valid_utf8(s), reference_valid(s));
    }
  }
}

}  // namespace
