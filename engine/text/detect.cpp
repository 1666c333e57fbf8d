#include "engine/text/detect.hpp"

#include <uchardet/uchardet.h>
#include <unicode/ucsdet.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/cores.hpp"
#include "engine/text/encoding.hpp"
#include "engine/text/unicode.hpp"

namespace lumaro::text {
namespace {

// Detection reads no further than this from the first byte that is not ASCII: enough
// evidence for any contact file, and a bounded cost for a large one.
constexpr std::size_t DETECT_WINDOW = 16 * 1024;

constexpr std::string_view FALLBACK = "windows-1251";

// The encodings a text without a mark can be found in (UTF-16 apart, which its NULs show).
constexpr std::array<std::string_view, 9> CANDIDATES = {
    "windows-1251", "KOI8-R", "windows-1252", "windows-1250", "ISO-8859-2",
    "Shift_JIS",    "GBK",    "Big5",         "EUC-KR"};

bool is_candidate(std::string_view name) {
  return std::find(CANDIDATES.begin(), CANDIDATES.end(), name) != CANDIDATES.end();
}

// UTF-16 without a mark: contact text, with its digits and separators, has a NUL in one byte
// of many code units and in the other byte of almost none; other text has next to no NULs.
// A NUL in one unit of sixteen is enough; `strict` allows none in the other byte.
std::optional<bool> utf16_by_nul_pattern(std::string_view prefix, bool strict) {
  const std::size_t units = prefix.size() / 2;
  std::size_t even = 0, odd = 0;
  for (std::size_t i = 0; i + 1 < prefix.size(); i += 2) {
    even += prefix[i] == '\0';
    odd += prefix[i + 1] == '\0';
  }
  const std::size_t most = std::max(even, odd), least = std::min(even, odd);
  if (most < 2 || most * 16 < units || least * 4 > most || (strict && least > 0))
    return std::nullopt;
  return odd > even;  // NULs in the odd bytes: the high byte comes second, little-endian
}

// A detector's name for an encoding as one of the candidates; nothing for any other name.
// "ASCII" says nothing about the bytes above 0x7F, so it maps to nothing too.
std::optional<std::string_view> as_candidate(std::string_view detector_name) {
  const auto lowered = ascii_lower(detector_name);
  if (lowered.empty() || lowered == "ascii" || lowered == "us-ascii") return std::nullopt;
  if (lowered == "uhc" || lowered == "cp949") return "EUC-KR";
  if (lowered == "iso-8859-15") return "windows-1252";  // Western text reads the same
  const auto name = resolve_encoding_label(lowered);
  if (!name) return std::nullopt;
  if (*name == "gb18030") return "GBK";  // the same decoder
  if (!is_candidate(*name)) return std::nullopt;
  return name;
}

std::optional<std::string_view> by_uchardet(std::string_view window) {
  struct Delete {
    void operator()(uchardet_t u) const { uchardet_delete(u); }
  };
  const std::unique_ptr<uchardet, Delete> detector(uchardet_new());
  if (!detector || uchardet_handle_data(detector.get(), window.data(), window.size()) != 0)
    return std::nullopt;
  uchardet_data_end(detector.get());
  return as_candidate(uchardet_get_charset(detector.get()));
}

// ICU's best match among the candidates, with its confidence (0 to 100).
std::optional<std::pair<std::string_view, int>> by_icu(std::string_view window) {
  struct Close {
    void operator()(UCharsetDetector* d) const { ucsdet_close(d); }
  };
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UCharsetDetector, Close> detector(ucsdet_open(&status));
  if (U_FAILURE(status)) return std::nullopt;
  ucsdet_setText(detector.get(), window.data(), static_cast<int32_t>(window.size()), &status);
  int32_t count = 0;
  const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
  if (U_FAILURE(status)) return std::nullopt;
  for (int32_t i = 0; i < count; ++i) {  // best first
    const char* name = ucsdet_getName(matches[i], &status);
    const int confidence = ucsdet_getConfidence(matches[i], &status);
    if (U_FAILURE(status)) return std::nullopt;
    if (const auto candidate = as_candidate(name)) return std::pair{*candidate, confidence};
  }
  return std::nullopt;
}

// --- Russian in windows-1251 ---------------------------------------------------------------

// Russian letter frequencies in per mille, а to я, for the lower-case form.
constexpr std::array<int, 32> RUSSIAN_PER_MILLE = {80, 16, 45, 17,  30, 85, 9,  17, 74, 12, 35,
                                                   44, 32, 67, 110, 28, 47, 55, 63, 26, 3,  10,
                                                   5,  14, 7,  4,   1,  19, 17, 3,  6,  20};

// A byte's letter in a Cyrillic code page: 0 to 31 for а to я (ё counts as е), and whether
// it is upper case; nothing for any other byte.
struct CyrillicLetter {
  int index;
  bool upper;
};
using CyrillicTable = std::array<std::optional<CyrillicLetter>, 256>;

const CyrillicTable& windows_1251_letters() {
  static const CyrillicTable table = [] {
    CyrillicTable t{};
    for (int b = 0xC0; b <= 0xFF; ++b) t[b] = CyrillicLetter{(b - 0xC0) % 32, b < 0xE0};
    t[0xA8] = CyrillicLetter{5, true};
    t[0xB8] = CyrillicLetter{5, false};
    return t;
  }();
  return table;
}

const CyrillicTable& koi8_r_letters() {
  // KOI8-R orders its letters by their Latin sounds: юабцдефгхийклмнопярстужвьызшэщчъ.
  static constexpr int ORDER[32] = {30, 0,  1,  22, 4,  5,  20, 3, 21, 8,  9, 10, 11, 12, 13, 14,
                                    15, 31, 16, 17, 18, 19, 6,  2, 28, 27, 7, 24, 29, 25, 23, 26};
  static const CyrillicTable table = [] {
    CyrillicTable t{};
    for (int b = 0xC0; b <= 0xFF; ++b) t[b] = CyrillicLetter{ORDER[(b - 0xC0) % 32], b >= 0xE0};
    t[0xB3] = CyrillicLetter{5, true};
    t[0xA3] = CyrillicLetter{5, false};
    return t;
  }();
  return table;
}

bool ascii_letter(unsigned char b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }

struct CyrillicReading {
  std::size_t letters = 0;         // Russian letters
  std::size_t other_high = 0;      // bytes above 0x7F that are neither letters nor usual marks
  std::size_t words = 0;           // runs of Russian letters
  std::size_t mixed_words = 0;     // runs touching an ASCII letter
  std::size_t miscased_words = 0;  // a lower-case letter followed by an upper-case one
  double log_likelihood = 0;       // of the letters, by their Russian frequencies
};

// Reads `window` as Russian text in the code page of `letters`; `marks` are the page's bytes
// of punctuation a Russian text uses (quotes, dashes, the numero sign, no-break space).
CyrillicReading read_cyrillic(std::string_view window, const CyrillicTable& letters,
                              std::string_view marks) {
  CyrillicReading r;
  const auto* p = reinterpret_cast<const unsigned char*>(window.data());
  const std::size_t n = window.size();
  for (std::size_t i = 0; i < n;) {
    if (!letters[p[i]]) {
      if (p[i] >= 0x80 && marks.find(static_cast<char>(p[i])) == std::string_view::npos)
        ++r.other_high;
      ++i;
      continue;
    }
    const std::size_t start = i;
    bool miscased = false, seen_lower = false;
    for (; i < n && letters[p[i]]; ++i) {
      const CyrillicLetter l = *letters[p[i]];
      miscased = miscased || (seen_lower && l.upper);
      seen_lower = seen_lower || !l.upper;
      r.log_likelihood += std::log(RUSSIAN_PER_MILLE[static_cast<std::size_t>(l.index)] + 1.0);
      ++r.letters;
    }
    ++r.words;
    if ((start > 0 && ascii_letter(p[start - 1])) || (i < n && ascii_letter(p[i]))) ++r.mixed_words;
    if (miscased) ++r.miscased_words;
  }
  return r;
}

// True when `window` reads as Russian in windows-1251: its bytes above 0x7F are Russian
// letters and punctuation, whole words of them, cased as words are, and more like Russian
// than the same bytes in KOI8-R. Such a text is never read in another encoding.
bool russian_in_windows_1251(std::string_view window) {
  static constexpr std::string_view MARKS_1251 = "\x84\x85\x91\x92\x93\x94\x96\x97\xA0\xAB\xB9\xBB";
  static constexpr std::string_view MARKS_KOI8 = "\x9A";
  const CyrillicReading w = read_cyrillic(window, windows_1251_letters(), MARKS_1251);
  if (w.letters == 0 || w.other_high * 20 > w.letters) return false;
  if (w.mixed_words * 10 > w.words || w.miscased_words * 10 > w.words) return false;
  const CyrillicReading k = read_cyrillic(window, koi8_r_letters(), MARKS_KOI8);
  // KOI8-R puts lower case where windows-1251 puts upper case: the casing of the words and
  // the letter frequencies both tell them apart.
  const double w_score = w.log_likelihood - 4.0 * static_cast<double>(w.miscased_words);
  const double k_score = k.log_likelihood - 4.0 * static_cast<double>(k.miscased_words);
  return w_score >= k_score;
}

// --- Latin code pages ------------------------------------------------------------------------

bool is_latin(std::string_view name) {
  return name == "windows-1252" || name == "windows-1250" || name == "ISO-8859-2";
}

// How a code page's byte above 0x7F reads in a Latin text.
enum class Kind : std::uint8_t {
  Letter,
  Polish,   // a letter of Polish and of no other of our languages: ą ć ę ł ń ś ź ż
  Czech,    // a letter of Czech or Slovak only: č ď ě ľ ň ř š ť ů
  Western,  // a letter of the Western code page only: à è ì ò ù ê ñ ø œ and their kin
  Mark,     // punctuation that texts use: quotes, dashes, no-break space, €, §, °
  Sign,     // any other sign, which does not sit inside a word
  Control,  // a C1 control or a byte without a character: never in a text
};
using KindTable = std::array<Kind, 128>;

KindTable kinds_of(std::string_view name) {
  static constexpr std::u32string_view POLISH = U"ąćęłńśźżĄĆĘŁŃŚŹŻ";
  static constexpr std::u32string_view CZECH = U"čďěľňřšťůČĎĚĽŇŘŠŤŮ";
  static constexpr std::u32string_view WESTERN = U"àèìòùêûãõñåæøïÿœÀÈÌÒÙÊÛÃÕÑÅÆØÏŸŒ";
  static constexpr std::u32string_view MARKS = U"\u00A0«»‹›‚„“”‘’–—…•€§°·\u00AD";
  KindTable t{};
  for (int b = 0x80; b <= 0xFF; ++b) {
    const std::string text = decode_bytes(std::string(1, static_cast<char>(b)), name);
    std::size_t pos = 0;
    const char32_t c = next_scalar(text, pos);
    Kind k = Kind::Sign;
    if (c < 0xA0 || c == 0xFFFD)
      k = Kind::Control;
    else if (POLISH.find(c) != std::u32string_view::npos)
      k = Kind::Polish;
    else if (CZECH.find(c) != std::u32string_view::npos)
      k = Kind::Czech;
    else if (WESTERN.find(c) != std::u32string_view::npos)
      k = Kind::Western;
    else if (MARKS.find(c) != std::u32string_view::npos)
      k = Kind::Mark;
    // Not ˇ ˘, nor Icelandic ð þ and the rare ÿ, which our languages do not write.
    else if (is_alphabetic(c) &&
             std::u32string_view(U"ˇ˘ðþÿÐÞ").find(c) == std::u32string_view::npos)
      k = Kind::Letter;
    t[static_cast<std::size_t>(b - 0x80)] = k;
  }
  return t;
}

// How well `window` reads in a Latin code page: 0 at best, less for each control, each sign
// inside a word, and for letters of Polish, of Czech and of the Western languages side by
// side (a text mixes them rarely).
long latin_score(std::string_view window, const KindTable& kinds) {
  const auto* p = reinterpret_cast<const unsigned char*>(window.data());
  const std::size_t n = window.size();
  auto letter_at = [&](std::size_t i) {
    if (p[i] < 0x80) return ascii_letter(p[i]);
    const Kind k = kinds[p[i] - 0x80];
    return k == Kind::Letter || k == Kind::Polish || k == Kind::Czech || k == Kind::Western;
  };
  long controls = 0, signs_in_words = 0, polish = 0, czech = 0, western = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] < 0x80) continue;
    const Kind k = kinds[p[i] - 0x80];
    if (k == Kind::Control) ++controls;
    if (k == Kind::Polish) ++polish;
    if (k == Kind::Czech) ++czech;
    if (k == Kind::Western) ++western;
    if (k == Kind::Sign && ((i > 0 && letter_at(i - 1)) || (i + 1 < n && letter_at(i + 1))))
      ++signs_in_words;
  }
  return -5 * controls - 3 * signs_in_words - std::min(polish, czech) -
         std::min(polish + czech, western);
}

// A Latin code page and how well `window` reads in it (latin_score).
struct LatinReading {
  std::string_view name;
  long score;
};

// The Latin code page that reads `window` best; a tie goes to `suggested`, then to the
// first of windows-1252, windows-1250, ISO-8859-2.
LatinReading best_latin(std::string_view window, std::string_view suggested) {
  static const KindTable WINDOWS_1252 = kinds_of("windows-1252");
  static const KindTable WINDOWS_1250 = kinds_of("windows-1250");
  static const KindTable ISO_8859_2 = kinds_of("ISO-8859-2");
  const LatinReading readings[] = {{"windows-1252", latin_score(window, WINDOWS_1252)},
                                   {"windows-1250", latin_score(window, WINDOWS_1250)},
                                   {"ISO-8859-2", latin_score(window, ISO_8859_2)}};
  LatinReading best = readings[0];
  for (const LatinReading& r : readings) {
    if (r.score > best.score || (r.score == best.score && r.name == suggested)) best = r;
  }
  return best;
}

std::size_t high_bytes(std::string_view window) {
  return static_cast<std::size_t>(std::count_if(
      window.begin(), window.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
}

// --- double-byte scripts -------------------------------------------------------------------

bool is_double_byte(std::string_view name) {
  return name == "Shift_JIS" || name == "GBK" || name == "Big5" || name == "EUC-KR";
}

// Characters of `window` in `name` that do not decode; a sequence cut at the window's end
// does not count.
std::size_t undecodable(std::string_view window, std::string_view name) {
  std::string text = decode_bytes(window, name);
  if (text.ends_with("\xEF\xBF\xBD")) text.resize(text.size() - 3);
  std::size_t count = 0;
  for (std::size_t pos = text.find("\xEF\xBF\xBD"); pos != std::string::npos;
       pos = text.find("\xEF\xBF\xBD", pos + 3))
    ++count;
  return count;
}

// Characters of `text` past ASCII, C1 controls and U+FFFD aside.
std::size_t wide_characters(std::string_view text) {
  std::size_t wide = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = next_scalar(text, pos);
    wide += c >= 0xA0 && c != 0xFFFD;
  }
  return wide;
}

// Among the double-byte candidates that read `window` without a fault, the one whose text
// has the most characters of its own script: kana for Shift_JIS, Hangul for EUC-KR, and
// for GBK and Big5 the ideographs of their first, common level.
std::optional<std::string_view> double_byte_by_script(std::string_view window) {
  std::optional<std::string_view> best;
  double best_share = 0.3;  // below this no script shows
  for (const std::string_view name : {"Shift_JIS", "EUC-KR", "GBK", "Big5"}) {
    if (undecodable(window, name) > 0) continue;
    const std::string text = decode_bytes(window, name);
    std::size_t own = 0, wide = 0;
    for (std::size_t pos = 0; pos < text.size();) {
      const char32_t c = next_scalar(text, pos);
      if (c < 0xA0 || c == 0xFFFD) continue;  // as wide_characters counts
      ++wide;
      const bool kana = c >= 0x3040 && c <= 0x30FF;
      const bool hangul = c >= 0xAC00 && c <= 0xD7A3;
      const bool ideograph = c >= 0x4E00 && c <= 0x9FFF;
      if (name == "Shift_JIS" && (kana || ideograph)) ++own;
      if (name == "EUC-KR" && hangul) ++own;
      if ((name == "GBK" || name == "Big5") && ideograph) ++own;
    }
    if (wide < 3) continue;  // fewer than three characters are no evidence of a script
    const double share = static_cast<double>(own) / static_cast<double>(wide);
    if (share > best_share) {
      best = name;
      best_share = share;
    }
  }
  return best;
}

// The part of the characters above U+007F in `text` that sit between two ASCII letters, as
// the accented letters of a Latin word do and the characters of a double-byte script do not.
double share_inside_latin_words(std::string_view text) {
  std::size_t wide = 0, inside = 0;
  bool after_letter = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = next_scalar(text, pos);
    if (c < 0x80) {
      after_letter = ascii_letter(static_cast<unsigned char>(c));
      continue;
    }
    ++wide;
    if (after_letter && pos < text.size() && ascii_letter(static_cast<unsigned char>(text[pos])))
      ++inside;
    after_letter = false;
  }
  return wide == 0 ? 0 : static_cast<double>(inside) / static_cast<double>(wide);
}

// True when `window` is UTF-8 but for a few bytes: more well-formed sequences above 0x7F
// than four times its malformed ones. Such a text is in no candidate encoding.
bool mostly_utf8(std::string_view window) {
  std::size_t good = 0, bad = 0;
  for (std::size_t pos = 0; pos < window.size();) {
    if (static_cast<unsigned char>(window[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    const char32_t c = next_scalar(window, pos);
    const bool malformed = c == 0xFFFD && window.substr(start, 3) != "\xEF\xBF\xBD";
    ++(malformed ? bad : good);
  }
  return good >= 2 && good > 4 * bad;
}

// The order of evidence: Russian that reads right in windows-1251 first, whatever the
// detectors say; then uchardet, or ICU's detector where uchardet finds nothing, each answer
// checked against what the bytes show (a double-byte script must decode, a Latin code page
// must read without signs among its letters); then the scripts and Latin words our own
// readings find; and windows-1251 when nothing holds.
std::string_view choose(std::string_view window) {
  if (russian_in_windows_1251(window)) return "windows-1251";
  if (mostly_utf8(window)) return FALLBACK;
  auto found = by_uchardet(window);
  if (!found) {
    const auto icu = by_icu(window);
    if (icu && icu->second >= 10) found = icu->first;
  }
  // Fewer than three characters of a double-byte script are no evidence of it.
  if (found && is_double_byte(*found) && wide_characters(decode_bytes(window, *found)) < 3)
    found.reset();
  const LatinReading latin = best_latin(window, found ? *found : std::string_view());
  // A double-byte text reads in a code page too, but with signs and controls among its
  // letters; a Latin text has next to none.
  const bool latin_reads = latin.score * -10 < static_cast<long>(high_bytes(window));
  if (found && is_double_byte(*found) && undecodable(window, *found) == 0) {
    // A Latin text can read as a double-byte one, whose characters then sit inside words.
    const bool latin_words = share_inside_latin_words(decode_bytes(window, *found)) > 0.25;
    if (!(latin.score == 0 && latin_words)) return *found;
    return latin.name;
  }
  if (found && is_latin(*found)) {
    if (latin_reads) return latin.name;
    found.reset();  // signs among letters: the detector guessed
  }
  if (const auto script = double_byte_by_script(window)) return *script;
  if (found && !is_double_byte(*found)) return *found;
  if (latin.score == 0 && share_inside_latin_words(decode_bytes(window, latin.name)) > 0.25)
    return latin.name;
  return FALLBACK;
}

}  // namespace

std::string_view detect_encoding(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return "UTF-8";
  if (bytes.starts_with("\xFF\xFE")) return "UTF-16LE";
  if (bytes.starts_with("\xFE\xFF")) return "UTF-16BE";
  // UTF-16 of Latin or Cyrillic text is often valid UTF-8 too: its NULs decide first, and
  // for valid UTF-8 none may sit in the other byte, for a stray NUL is valid UTF-8.
  const std::string_view prefix = bytes.substr(0, DETECT_WINDOW);
  const bool utf8 = is_valid_utf8(bytes, usable_cores());
  if (const auto little = utf16_by_nul_pattern(prefix, utf8))
    return *little ? "UTF-16LE" : "UTF-16BE";
  if (utf8) return "UTF-8";
  // The window starts at the line of the first byte above 0x7F: ASCII before it says nothing.
  const auto first_high = std::find_if(
      bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  std::size_t start = static_cast<std::size_t>(first_high - bytes.begin());
  const std::size_t line = bytes.rfind('\n', start);
  start = line == std::string_view::npos ? 0 : line + 1;
  return choose(bytes.substr(start, DETECT_WINDOW));
}

DecodedText decode_text(std::string_view bytes, std::optional<std::string_view> forced) {
  if (bytes.starts_with("\xFF\xFE")) return {decode_utf16(bytes.substr(2), true), "UTF-16LE"};
  if (bytes.starts_with("\xFE\xFF")) return {decode_utf16(bytes.substr(2), false), "UTF-16BE"};
  if (bytes.starts_with("\xEF\xBB\xBF")) return {decode_utf8_lossy(bytes.substr(3)), "UTF-8"};
  const std::string_view name = forced ? *forced : detect_encoding(bytes);
  if (name == "UTF-8" && !forced) return {std::string(bytes), "UTF-8"};
  if (name == "windows-1251") return {decode_windows_1251(bytes), "windows-1251"};
  return {decode_bytes(bytes, name), std::string(name)};
}

std::string decode_text_bytes(std::string_view bytes) { return decode_text(bytes).text; }

}  // namespace lumaro::text
