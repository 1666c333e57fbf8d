// The XML tokenizer is held to expat: for each document both accept it with the same events
// or both reject it with the same error, however the bytes arrive.
#include <expat.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/workbook/xml_stream.hpp"

namespace lumaro::workbook {
namespace {

// Turns the event stream into one string, so two readers can be compared with a single string
// comparison. A tag becomes "<{ns}local name=[value]>" and a run of text becomes "T[...]", however
// many text calls delivered it. That merging matters because the same text may arrive in more
// pieces when the chunks are smaller.
class Recorder final : public XmlHandler {
 public:
  std::string events;
  void start(XmlStream&, const XmlName& name, const XmlAttributes& attributes) override {
    // Closing the pending text first keeps the order of events and puts the "]" before the tag, as
    // in "T[x]</{}a>".
    close_text();
    events += "<{" + std::string(name.ns) + "}" + std::string(name.local);
    for (const auto& a : attributes.all()) {
      events += " " + std::string(a.name) + "=[" + std::string(a.value) + "]";
    }
    events += ">";
  }
  void end(XmlStream&, const XmlName& name) override {
    close_text();
    events += "</{" + std::string(name.ns) + "}" + std::string(name.local) + ">";
  }
  void text(XmlStream&, std::string_view chars) override {
    // Only the first piece of a run opens the bracket; later pieces are appended inside it until a
    // tag, or the end of read(), closes it.
    if (!in_text_) events += "T[";
    in_text_ = true;
    events += chars;
  }
  // Does nothing when no text is open, so callers need not check. It is public because read() must
  // close text that is still open when the document stops.
  void close_text() {
    if (in_text_) events += "]";
    in_text_ = false;
  }

 private:
  bool in_text_ = false;
};

// The events, then "!" and the error's text when the document is refused.
std::string read(std::string_view doc, XmlStream::Reader reader, std::size_t chunk) {
  Recorder recorder;
  XmlStream xml(recorder, reader);
  std::size_t at = 0;
  std::string error;
  // An empty document still gets one feed: n is 0 and the last-chunk flag is already true. The
  // loop has no other way out than done() or an error, so it counts on the stream being done after
  // a successful last feed.
  while (!xml.done()) {
    // The min keeps the last chunk inside the document. With 10 bytes and chunks of 3 the sizes
    // are 3, 3, 3 and 1, and only the last passes true for "no more follows".
    const std::size_t n = std::min(chunk, doc.size() - at);
    auto fed = xml.feed(doc.substr(at, n), at + n == doc.size());
    at += n;
    if (!fed) {
      error = "!" + fed.error().message();
      break;
    }
  }
  // Refused documents and text with no tag after it would otherwise leave a "T[" without its
  // bracket.
  recorder.close_text();
  // A refused document yields its error alone, without the events that came before it, so
  // comparing two refusals compares the message and its line.
  return error.empty() ? recorder.events : error;
}

// expat itself on a document read whole: "" when it accepts it, else its error's words. One
// parser serves every call, as creating one costs more than most documents take to read.
std::string expat_verdict(std::string_view doc) {
  // Made without namespace processing, so prefixes are just part of the names here. The null
  // encoding leaves the encoding to be found from the document itself.
  static XML_Parser parser = XML_ParserCreate(nullptr);
  // A parser that has finished or failed takes no further document until it is reset, so this must
  // come before each parse.
  XML_ParserReset(parser, nullptr);
  if (XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), XML_TRUE) == XML_STATUS_OK) {
    return {};
  }
  return XML_ErrorString(XML_GetErrorCode(parser));
}

// Ours on the same document: "" or the words after the line.
std::string own_verdict(std::string_view doc) {
  // The chunk size is the document's own size, so everything arrives in one feed, as in
  // expat_verdict.
  const std::string got = read(doc, XmlStream::Reader::Own, doc.size());
  // Recorded events begin with "<" and errors with "!", so the first character tells them apart.
  // Indexing an empty string at 0 gives a null character, which counts as accepted.
  if (got[0] != '!') return {};
  return got.substr(got.find(": ", got.find("line ")) + 2);
}

// Encodes one code point by splitting it into groups of six bits from the low end, with the lead
// byte taking the rest. U+00E9 gives C3 A9 and U+1F600 gives F0 9F 98 80. It checks nothing, so
// the caller must leave out surrogates and values above U+10FFFF.
std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// Runs through the whole Unicode range and compares only the verdicts, not the events, as both
// sides see each document whole.
TEST(xml_tokenizer, names_and_text_take_the_characters_expat_takes_for_every_code_point) {
  std::size_t differences = 0;
  for (char32_t c = 0; c < 0x110000; ++c) {
    // Surrogates are not characters and have no valid UTF-8 form; utf8() would produce malformed
    // bytes for them.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string ch = utf8(c);
    // The three documents put the character first in a name, inside a name, and in text, since XML
    // allows a different set in each place. For code point 0 the strings really hold a zero byte,
    // because they are joined as std::string and passed on with their length.
    for (const std::string& doc : {"<" + ch + "/>", "<xml" + ch + "b/>", "<a>" + ch + "</a>"}) {
      const std::string own = own_verdict(doc);
      const std::string expat = expat_verdict(doc);
      // The counter rises on every difference, but only the first ten are printed, so a broad
      // mismatch does not flood the log while the final check still gives the full number.
      if (own != expat && ++differences <= 10) {
        ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(c) << " in " << doc
                      << ": we say \"" << own << "\", expat \"" << expat << "\"";
      }
    }
  }
  EXPECT_EQ(differences, 0u);
}

TEST(xml_tokenizer, malformed_bytes_are_refused_as_expat_refuses_them) {
  // Every lead byte with every second byte, and the bytes after at the edges of the ranges;
  // the document ends after one, two, three or four bytes of the sequence too.
  const unsigned char tails[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  std::size_t differences = 0;
  for (unsigned lead = 0x80; lead < 0x100; ++lead) {
    // Bytes past a sequence's length are plain text: fewer of them tell all.
    const std::size_t needed = lead >= 0xF0 && lead <= 0xF4 ? 11 : lead >= 0xE0 ? 2 : 1;
    for (unsigned second = 0; second < 0x100; ++second) {
      for (std::size_t i = 0; i < needed; ++i) {
        for (std::size_t j = 0; j < (needed == 11 ? 11 : 2); ++j) {
          const unsigned char third = tails[needed == 1 ? 1 + j : i];
          const unsigned char fourth = tails[needed == 1 ? 3 : needed == 11 ? j : 1 + j];
          // A list of chars makes a string of exactly four bytes, so a 0x00 among them is kept and
          // does not end it.
          const std::string seq = {static_cast<char>(lead), static_cast<char>(second),
                                   static_cast<char>(third), static_cast<char>(fourth)};
          // The second document breaks off inside or just after the sequence and has no end tag,
          // so what is compared there is which error gets reported. The length kept cycles from 1
          // to 4: with i and j at 0, a second byte of 0x80 keeps one byte and 0x81 keeps two.
          for (const std::string& doc :
               {"<a>" + seq + "</a>", "<a>" + seq.substr(0, 1 + (second + i + j) % 4)}) {
            const std::string own = own_verdict(doc);
            const std::string expat = expat_verdict(doc);
            if (own != expat && ++differences <= 10) {
              // The plus signs promote the bytes to int; without them the stream would print raw
              // characters instead of hex numbers.
              ADD_FAILURE() << std::hex << lead << " " << second << " " << +third << " " << +fourth
                            << ": we say \"" << own << "\", expat \"" << expat << "\"";
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(differences, 0u);
}

TEST(xml_tokenizer, documents_read_as_expat_reads_them_whole_and_byte_by_byte) {
  // The two groups only help whoever reads the list: nothing asserts that a row is accepted or
  // refused, just that both readers agree on it. A new row can therefore go anywhere.
  const char* const docs[] = {
      // Accepted: the markup of the workbook parts and the forms around it.
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<a x=\"1\">t</a>",
      "<?xml version='1.0' encoding='utf-8'?><a/>",
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<a/>",
      "\xEF\xBB\xBF<a/>",
      "<?xml-stylesheet href=\"x\"?><a/>",
      "<!-- c --><?pi x?>\n<a><!-- - --><?p?></a><!--e--> <?q r?>\n",
      "<a>x\r\ny\rz\n\r\r\nw</a>",
      "<a>&lt;&gt;&amp;&apos;&quot;&#65;&#x42;&#x10FFFF;&#xE9;&#127;&#x85;</a>",
      "<a b=\"x\ty\r\nz\rw\nv\" c='&#9;&#10;&#13;&#32;' d=\"&lt;&amp;\" e='\"' f=\"'\"/>",
      "<a  b = \"1\"\n\tc\r\n=\r\n'2'  />",
      "<a><![CDATA[<b>&amp;]]]]><![CDATA[]]><![CDATA[x\r\ny\r]]></a>",
      "<a>]</a>",
      "<a>]]</a>",
      "<a>]x]]x]]]</a>",
      "<a>>]></a>",
      "<x:a xmlns:x=\"urn:x\" xmlns=\"urn:d\" x:b=\"1\"><c/><x:d/></x:a>",
      "<:a/>",
      "<a:b:c xmlns:a=\"u\"/>",
      "<\xCE\xA9\xC2\xB7 \xE4\xB8\xAD=\"1\"/>",
      "<a>\xF0\x9F\x98\x80\xEF\xBF\xBD\x7F</a>",
      "<a></a >",
      "<a/>\n\n",
      // Refused, each with expat's own words.
      "",
      "   ",
      "<a>",
      "<a",
      "<a b",
      "<a b=",
      "<a b=\"",
      "<a></b>",
      "<a></a></a>",
      "<a/><b/>",
      "<a/>x",
      "<a/>&amp;",
      "<a/><?xml version=\"1.0\"?>",
      "<a/>]]",
      "<a/><!DOCTYPE a>",
      "x<a/>",
      "&amp;<a/>",
      "%x;<a/>",
      "\"lit\" <a/>",
      "#x <a/>",
      ")* <a/>",
      "]] <a/>",
      "<![ <a/>",
      "<!ELEMENT a ANY><a/>",
      "<!DOCTYPE a><a/>",
      "<!DOCTYPE a SYSTEM \"x\"><a/>",
      "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
      " <?xml version=\"1.0\"?><a/>",
      "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><a/>",
      "<?xml version=\"2.0\"?><a/>",
      "<?xml encoding=\"UTF-8\"?><a/>",
      "<?xml version=\"1.0\" encoding=\"latin-1\"?><a/>",
      "<?xml version=\"1.0\" standalone=\"maybe\"?><a/>",
      "<?xml?><a/>",
      "<?XML version=\"1.0\"?><a/>",
      "<a><?xml x?></a>",
      "<a><?XmL x?></a>",
      "<a><?xml?></a>",
      "<a><?x y?z?></a>",
      "<a>]]></a>",
      "<a>x]]>y</a>",
      "<a>&foo;</a>",
      "<a>&#0;</a>",
      "<a>&#x110000;</a>",
      "<a>&#xD800;</a>",
      "<a>&#xFFFE;</a>",
      "<a>&#X41;</a>",
      "<a>&#;</a>",
      "<a>&#65</a>",
      "<a>& </a>",
      "<a>&amp</a>",
      "<a b=\"&foo;\"/>",
      "<a b=\"&#1;\"/>",
      "<a b=\"<\"/>",
      "<a b=\"1\" b=\"2\"/>",
      "<a b=\"1\"c=\"2\"/>",
      "<a b=\"1\" c/>",
      "<a b/>",
      "<a/ >",
      "<1a/>",
      "<a>\x01</a>",
      "<a>\x0C</a>",
      "<a b=\"\x01\"/>",
      "<a><!-- a -- b --></a>",
      "<a><!--></a>",
      "<a><!-x --></a>",
      "<a><![CDATA[x</a>",
      "<a><![CDATX[x]]></a>",
      "<a><![CDATA[\x01]]></a>",
      "<a>\r",
      "<a>]",
      "<a>]]",
      "<a>\xC3",
      "<a>\xE2\x82",
      "<a>\xFF</a>",
      "<a>\xC0\x80</a>",
      "<a\xC3",
      "\xC3",
      "<a/>\xC3",
      "<a/>\x01",
      "<a>\n\n<b>\r\n</c>",
      "\n\n<a>\n<b>\n</a>",
      "\xEF\xBB",
      "\xEF\xBB\xBF",
      "\xEF\xBB<a/>",
      "<",
      "<!",
      "<?",
  };
  // Each row is copied from a C string and so ends at its first zero byte; a document holding one
  // cannot be tested through this list.
  for (const std::string doc : docs) {
    SCOPED_TRACE(doc);
    // The reference goes through XmlStream with the expat reader rather than through bare expat,
    // so events, message prefix and line number all come in the same format.
    const std::string want = read(doc, XmlStream::Reader::Expat, doc.size());
    EXPECT_EQ(read(doc, XmlStream::Reader::Own, doc.size()), want);
    // One byte at a time puts a chunk border inside every tag, reference, CR LF pair and
    // multi-byte character; chunks of three give other borders, with several bytes between them.
    EXPECT_EQ(read(doc, XmlStream::Reader::Own, 1), want);
    EXPECT_EQ(read(doc, XmlStream::Reader::Own, 3), want);
  }
}

TEST(xml_tokenizer, documents_in_other_encodings_are_read_by_expat) {
  const std::string latin1 =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a b=\"\xE9\">\xE9</a>";
  // Five-byte chunks cut the encoding's name into "ISO-8" and "859-1", so it is not known until
  // several feeds have passed. The single byte E9 must come out as UTF-8, C3 A9, in attribute and
  // text alike.
  EXPECT_EQ(read(latin1, XmlStream::Reader::Own, 5), "<{}a b=[\xC3\xA9]>T[\xC3\xA9]</{}a>");
  // FF FE is the byte order mark of little-endian UTF-16.
  std::string utf16 = "\xFF\xFE";
  // Each ASCII character becomes its own byte followed by a zero byte, which is its little-endian
  // UTF-16 form.
  for (const char c : std::string_view("<a>x</a>")) utf16 += std::string{c, '\0'};
  // An odd chunk size makes borders fall between the two bytes of a unit: the first chunk is FF FE
  // and "<" without its zero byte.
  EXPECT_EQ(read(utf16, XmlStream::Reader::Own, 3), "<{}a>T[x]</{}a>");
}

TEST(xml_tokenizer, a_part_split_anywhere_gives_the_same_events) {
  const std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<sst xmlns=\"urn:s\"><si><t>\xD0\x98\xD0\xBC"
      "\xD1\x8F &amp; \xF0\x9F\x98\x80</t></si><si><t xml:space=\"preserve\"> a\r\nb </t></si>"
      "<!-- note --><si><t><![CDATA[x]]]></t></si></sst>";
  const std::string want = read(doc, XmlStream::Reader::Expat, doc.size());
  // A chunk size of k puts the first border after byte k, so across the loop every position in the
  // document is cut at least once, including those inside the Cyrillic letters, the emoji,
  // "&amp;", CR LF and "]]]>".
  for (std::size_t chunk = 1; chunk <= doc.size(); ++chunk) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(read(doc, XmlStream::Reader::Own, chunk), want);
  }
}

// Records events until the one numbered `stop_at` (from 1), where it ends the parse.
class Stopper final : public XmlHandler {
 public:
  Stopper(int stop_at, bool fail) : stop_at_(stop_at), fail_(fail) {}
  std::string events;
  void start(XmlStream& xml, const XmlName& name, const XmlAttributes&) override {
    event(xml, "<" + std::string(name.local));
  }
  void end(XmlStream& xml, const XmlName& name) override {
    event(xml, "</" + std::string(name.local));
  }
  void text(XmlStream& xml, std::string_view chars) override {
    event(xml, "T" + std::string(chars));
  }

 private:
  void event(XmlStream& xml, const std::string& what) {
    // The event is recorded before the stop is considered, so the event that stops the parse is
    // part of the expected string.
    events += what + " ";
    // Testing for equality means an event delivered after the stop is still appended to `events`,
    // where it spoils the comparison, instead of stopping a second time.
    if (++count_ != stop_at_) return;
    if (fail_) {
      // This path must make the running feed() return the error; the other one must leave feed()
      // successful and the stream done.
      xml.fail(Error::excel_read("stopped"));
    } else {
      xml.finish_early();
    }
  }
  int stop_at_;
  bool fail_;
  int count_ = 0;
};

TEST(xml_stream, a_handler_that_ends_the_parse_gets_no_event_after_it) {
  // What follows the stop is malformed, so reading on would also fail the parse. Text of one
  // byte, as text may come in pieces.
  const std::string doc = "<r><c a=\"1\"><v>7</v></c><c/><![CDATA[x]]></r>\x01<<";
  struct Case {
    int stop_at;
    const char* events;
  };
  // Events are counted from 1, and a start, an end and a piece of text each count. Stop 7 falls on
  // the start of "<c/>", whose end comes from the same tag and must be held back as well.
  const Case cases[] = {
      {1, "<r "},
      {2, "<r <c "},
      {3, "<r <c <v "},
      {4, "<r <c <v T7 "},
      {5, "<r <c <v T7 </v "},
      {7, "<r <c <v T7 </v </c <c "},
      {8, "<r <c <v T7 </v </c <c </c "},
      {9, "<r <c <v T7 </v </c <c </c Tx "},
  };
  for (const auto reader : {XmlStream::Reader::Own, XmlStream::Reader::Expat}) {
    for (const bool fail : {false, true}) {
      for (const auto& c : cases) {
        // With the whole document in one chunk the malformed tail has already been handed over
        // when the handler stops; with single bytes it has not been fed yet.
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{5}, doc.size()}) {
          SCOPED_TRACE(std::to_string(c.stop_at) + (fail ? " fail" : " finish") + " chunk " +
                       std::to_string(chunk) +
                       (reader == XmlStream::Reader::Own ? " own" : " expat"));
          Stopper stopper(c.stop_at, fail);
          XmlStream xml(stopper, reader);
          Result<void> fed;
          // Feeding stops at the first error or as soon as the stream is done. `at` may step past
          // the end on the last round, which only ends the loop, as the size is subtracted after
          // the check that `at` is below it.
          for (std::size_t at = 0; at < doc.size() && fed && !xml.done(); at += chunk) {
            const std::size_t n = std::min(chunk, doc.size() - at);
            fed = xml.feed(std::string_view(doc).substr(at, n), at + n == doc.size());
          }
          EXPECT_EQ(stopper.events, c.events);
          if (fail) {
            ASSERT_FALSE(fed);
            // The handler's own words must survive in the error that feed() returns.
            EXPECT_NE(fed.error().message().find("stopped"), std::string::npos);
          } else {
            EXPECT_TRUE(fed);
            EXPECT_TRUE(xml.done());
          }
        }
      }
    }
  }
}

TEST(xml_stream, end_tags_keep_their_namespace_while_inner_elements_bind_many_more) {
  std::string doc = "<a xmlns=\"urn:a\"><b xmlns=\"urn:b\">";
  // The declarations show up in the expected text because the attribute list that Recorder prints
  // includes them.
  std::string want = "<{urn:a}a xmlns=[urn:a]><{urn:b}b xmlns=[urn:b]>";
  // Every inner element binds a new prefix and closes at once, while <a> and <b> stay open with
  // bindings made long before. For i = 7 the tag <c xmlns:p7="u7"/> should give <{urn:b}c
  // xmlns:p7=[u7]></{urn:b}c>, the namespace coming from <b>.
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    doc += "<c xmlns:p" + n + "=\"u" + n + "\"/>";
    want += "<{urn:b}c xmlns:p" + n + "=[u" + n + "]></{urn:b}c>";
  }
  doc += "</b></a>";
  want += "</{urn:b}b></{urn:a}a>";
  for (const auto reader : {XmlStream::Reader::Own, XmlStream::Reader::Expat}) {
    EXPECT_EQ(read(doc, reader, 7), want);
  }
}

// Records each element's namespace id and the known-namespace attributes asked by id, and
// checks that asking by URI gives the same values.
class KnownRecorder final : public XmlHandler {
 public:
  // A namespace's id is its place in this list counted from 1: "urn:a" is 1, "urn:b" is 2 and the
  // XML namespace is 3. Id 0 is left for everything else, so reordering the list changes every
  // expected string below.
  static constexpr std::string_view KNOWN[] = {"urn:a", "urn:b",
                                               "http://www.w3.org/XML/1998/namespace"};
  std::string events;
  std::span<const std::string_view> known_namespaces() const override { return KNOWN; }
  void start(XmlStream&, const XmlName& name, const XmlAttributes& attributes) override {
    events += "<" + std::string(name.local) + "#" + std::to_string(name.ns_id);
    // Checks both directions at once: the id is given when the URI matches and is not given when
    // it does not.
    for (std::uint32_t id = 1; id <= 3; ++id) EXPECT_EQ(name.ns == KNOWN[id - 1], name.ns_id == id);
    EXPECT_FALSE(attributes.get(0u, "x")) << "no known namespace has id 0";
    EXPECT_FALSE(attributes.get(0u, "")) << "no known namespace has id 0";
    for (std::uint32_t id = 1; id <= 3; ++id) {
      for (const std::string_view local : {"x", "space"}) {
        const auto by_id = attributes.get(id, local);
        // Compares the lookups themselves before any value is read, so an attribute missing by id
        // must be missing by URI too.
        EXPECT_EQ(by_id, attributes.get(KNOWN[id - 1], local)) << local;
        if (by_id)
          events += " " + std::to_string(id) + ":" + std::string(local) + "=" + std::string(*by_id);
      }
    }
    // Attributes were written by id and then by local name, not in document order, which is why a
    // row can expect "1:space=3 2:x=1" although x comes first in its tag.
    events += ">";
  }
  void end(XmlStream&, const XmlName& name) override {
    events += "</" + std::string(name.local) + "#" + std::to_string(name.ns_id) + ">";
  }
  void text(XmlStream&, std::string_view) override {}
};

TEST(xml_stream, known_namespaces_are_told_apart_by_id_as_their_uris_tell_them_apart) {
  // More prefixes than the stream caches, each used twice, alternating two namespaces.
  std::string many = "<r xmlns:xml2=\"urn:c\"";
  std::string many_uses, many_want = "<r#0>";
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 24; ++i) {
      // Even numbers bind "urn:a" and odd ones "urn:b", so p0 has id 1 and p3 has id 2, and
      // neighbouring uses never share a namespace.
      const std::string p = "p" + std::to_string(i), id = std::to_string(1 + i % 2);
      // Only the first round declares the prefixes, since repeating a declaration in the same tag
      // would be a duplicate attribute. The second round returns to each prefix after the 23
      // others have been used.
      if (round == 0) many += " xmlns:" + p + "=\"urn:" + (i % 2 == 0 ? "a" : "b") + "\"";
      many_uses += "<" + p + ":e " + p + ":x=\"" + p + "\"/>";
      many_want += "<e#" + id + " " + id + ":x=" + p + "></e#" + id + ">";
    }
  }
  // The uses were gathered separately because all declarations must be written before the root's
  // start tag closes.
  many += ">" + many_uses + "</r>";
  many_want += "</r#0>";
  // In `want`, "#" is followed by the element's namespace id, and "2:x=3" means the attribute x in
  // namespace 2 has the value 3. Attributes outside the known namespaces do not appear.
  const struct {
    const char* name;
    std::string doc;
    std::string want;
  } rows[] = {
      {"two prefixes of one namespace: the first attribute wins",
       "<a xmlns:p=\"urn:a\" xmlns:q=\"urn:a\" q:x=\"1\" p:x=\"2\"/>", "<a#0 1:x=1></a#0>"},
      {"an inner binding shadows the prefix, and its end restores it",
       "<p:a xmlns:p=\"urn:a\"><p:b xmlns:p=\"urn:b\" p:x=\"3\"/><p:c p:x=\"4\"/></p:a>",
       "<a#1><b#2 2:x=3></b#2><c#1 1:x=4></c#1></a#1>"},
      {"the default namespace names elements, never attributes",
       "<a xmlns=\"urn:b\" x=\"5\"><b xmlns=\"\"/></a>", "<a#2><b#0></b#0></a#2>"},
      {"an unknown namespace has no id", "<p:a xmlns:p=\"urn:c\" p:x=\"6\"/>", "<a#0></a#0>"},
      {"the xml prefix is bound by XML itself", "<a xml:space=\"preserve\"/>",
       "<a#0 3:space=preserve></a#0>"},
      {"a binding is no attribute, even with its prefix bound",
       "<a xmlns:xmlns=\"urn:a\" xmlns:x=\"urn:b\"/>", "<a#0></a#0>"},
      {"an unbound prefix matches nothing", "<a z:x=\"7\" x=\"8\"/>", "<a#0></a#0>"},
      {"a name with two colons", "<a xmlns:p=\"urn:a\" p:q:x=\"9\" p:x=\"10\"/>",
       "<a#0 1:x=10></a#0>"},
      {"long prefixes, the colon early or late in the name",
       "<longprefix:a xmlns:longprefix=\"urn:a\" xmlns:abcdefg=\"urn:b\" abcdefg:x=\"1\" "
       "pp:q:r:s:t:x=\"2\" longprefix:space=\"3\"/>",
       "<a#1 1:space=3 2:x=1></a#1>"},
      {"siblings of one name while one of them binds its prefix anew",
       "<root xmlns:pfx=\"urn:a\"><pfx:cell/><pfx:cell xmlns:pfx=\"urn:b\"><pfx:cell/></pfx:cell>"
       "<pfx:cell/></root>",
       "<root#0><cell#1></cell#1><cell#2><cell#2></cell#2></cell#2><cell#1></cell#1></root#0>"},
      {"a name too long to keep, twice",
       "<r xmlns:averyveryverylongprefix=\"urn:b\"><averyveryverylongprefix:longelementname/>"
       "<averyveryverylongprefix:longelementname/></r>",
       "<r#0><longelementname#2></longelementname#2><longelementname#2></longelementname#2></r#0>"},
      {"more prefixes than the cache holds", many, many_want},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    for (const auto reader : {XmlStream::Reader::Own, XmlStream::Reader::Expat}) {
      KnownRecorder recorder;
      XmlStream xml(recorder, reader);
      // Every row must be accepted, even those with an unbound prefix or two colons in a name. A
      // failure here ends the test, so later rows are not tried.
      ASSERT_TRUE(xml.feed(r.doc, true));
      EXPECT_EQ(recorder.events, r.want);
    }
  }
}

TEST(xml_tokenizer, long_names_of_open_elements_are_kept_once_not_at_every_chunk) {
  // 100 open elements with names of 100 KiB, in 1 KiB chunks: copying every open name at
  // each chunk would copy a terabyte.
  std::string doc;
  std::string closing;
  for (int i = 0; i < 100; ++i) {
    // The number makes each name distinct near its start, and the 102,400 letters after it spread
    // every name over about a hundred chunks.
    const std::string name = "n" + std::to_string(i) + std::string(100 << 10, 'x');
    doc += "<" + name + ">";
    // Each new end tag goes in front, so the innermost element closes first: n99, then n98, down
    // to n0.
    closing = "</" + name + ">" + closing;
  }
  doc += "t" + closing;
  Recorder recorder;
  XmlStream xml(recorder);
  for (std::size_t at = 0; at < doc.size(); at += 1024) {
    // substr shortens the last piece by itself, and the flag is true only for that piece. The
    // document is about 20 MB, so this runs some 20,000 times.
    ASSERT_TRUE(xml.feed(std::string_view(doc).substr(at, 1024), at + 1024 >= doc.size()));
  }
  EXPECT_TRUE(xml.done());
  // The text is followed directly by the end of n99, the last element opened, so its name was
  // still whole after the chunks that brought it were gone.
  EXPECT_NE(recorder.events.find("T[t]</{}n99x"), std::string::npos);
}

TEST(xml_tokenizer, error_lines_in_long_documents_are_expat_lines_in_any_chunks) {
  // Lines of many lengths: LF only, with a run of blank lines (far more than 255 breaks at
  // each place of a 16-byte block), then LF, CR LF and lone CR mixed; the mismatched tag is
  // on the last line.
  std::string lf_only = "<a>";
  std::string mixed = "<a>";
  for (int i = 0; i < 6000; ++i) {
    lf_only += std::string(static_cast<std::size_t>(i % 5 == 0 ? 0 : i % 47), 'x') + "\n";
    // These 20,000 breaks in a row put 1,250 at each place of a 16-byte block, well past what a
    // one-byte counter can hold.
    if (i == 100) lf_only += std::string(20000, '\n');
    const char* ends[] = {"\n", "\r\n", "\r", "\n\n", "\r\r\n"};
    // The ending changes every third line while the length changes on each, so line ends meet many
    // different offsets. "\n\n" and "\r\r\n" each count as two breaks.
    if (i < 3000) mixed += std::string(static_cast<std::size_t>(i % 37), 'y') + ends[(i / 3) % 5];
  }
  for (std::string* doc : {&lf_only, &mixed}) {
    *doc += "<b></a>";
    const std::string want = expat_verdict(*doc);
    // Makes sure the document fails at the tag on its last line; an earlier error would leave most
    // of the line counting untested.
    ASSERT_EQ(want, "mismatched tag");
    // The line expat reports, from the document it read whole.
    const std::string expat_line = read(*doc, XmlStream::Reader::Expat, doc->size());
    // Chunks of one byte separate every CR from its LF, where a pair could be counted twice; the
    // larger sizes mix split pairs with whole ones.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{64}, doc->size()}) {
      SCOPED_TRACE(chunk);
      EXPECT_EQ(read(*doc, XmlStream::Reader::Own, chunk), expat_line);
    }
  }
}

TEST(xml_tokenizer, error_lines_count_lf_cr_lf_and_lone_cr_once) {
  EXPECT_EQ(read("<a>\n\r\n\r<b></a>", XmlStream::Reader::Own, 2),
            "!Excel read error: XML parse error at line 4: mismatched tag");
  EXPECT_EQ(read("<a>\n<b c=\"1\" c=\"2\"/></a>", XmlStream::Reader::Own, 1),
            "!Excel read error: XML parse error at line 2: duplicate attribute");
}

}  // namespace
}  // namespace lumaro::workbook
