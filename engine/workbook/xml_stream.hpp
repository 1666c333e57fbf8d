// xml_stream: XML parts read in chunks, with namespaces resolved and hostile documents refused.
#pragma once
#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "engine/error.hpp"
#include "engine/workbook/xml_tokenizer.hpp"

struct XML_ParserStruct;

namespace lumaro::workbook {

/// Deeper element nesting fails the parse; no workbook part comes near it.
inline constexpr std::size_t MAX_XML_DEPTH = 256;
/// A tag, attribute or comment is held whole before it is reported; a longer one (only a
/// hostile part has one) fails the parse instead of growing the buffer.
inline constexpr std::size_t MAX_XML_TOKEN_BYTES = 16u << 20;

/// A resolved name: the namespace URI (empty for none) and the local part.
struct XmlName {
  std::string_view ns;
  std::string_view local;
  bool is(std::string_view want_ns, std::string_view want_local) const {
    return local == want_local && ns == want_ns;
  }
};

class XmlStream;

/// The attributes of one start tag, valid during that callback only; names are resolved
/// when asked for, as most attributes are never looked at.
class XmlAttributes {
 public:
  XmlAttributes(const XmlStream& xml, std::span<const XmlAttribute> all) : xml_(xml), all_(all) {}
  /// The value of the attribute with that namespace ("" for an unprefixed one) and name.
  std::optional<std::string_view> get(std::string_view ns, std::string_view local) const;
  /// Every attribute as written (raw name, normalised value), in document order.
  std::span<const XmlAttribute> all() const { return all_; }

 private:
  const XmlStream& xml_;
  std::span<const XmlAttribute> all_;
};

/// Receives the document's events; text may come in several pieces.
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void start(XmlStream& xml, const XmlName& name, const XmlAttributes& attributes) = 0;
  virtual void end(XmlStream& xml, const XmlName& name) = 0;
  virtual void text(XmlStream& xml, std::string_view chars) = 0;
};

/// One document parsed from successive chunks. A DOCTYPE or entity declaration, nesting
/// deeper than MAX_XML_DEPTH, a token over MAX_XML_TOKEN_BYTES, an unbound prefix or
/// malformed XML fails with ExcelRead "XML parse error at line N: ...", with expat's words
/// for a syntax error.
class XmlStream final : private XmlSink {
 public:
  /// Own: our tokenizer reads UTF-8 documents, expat those in any other encoding. Expat:
  /// expat reads every document (the reference the tokenizer is held to).
  enum class Reader { Own, Expat };
  explicit XmlStream(XmlHandler& handler, Reader reader = Reader::Own);
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  /// Parses the next chunk; `last` marks the end of the document. After fail() it returns
  /// that error, after finish_early() success, and later calls do nothing.
  Result<void> feed(std::string_view chunk, bool last);
  /// From a handler: ends the parse with this error.
  void fail(Error error);
  /// From a handler: ends the parse successfully, ignoring the rest of the document.
  void finish_early();
  /// True once the document is complete or finish_early() was called.
  bool done() const { return done_; }

 private:
  enum class Mode { Undecided, Own, Expat };
  std::size_t line() const;
  Result<void> feed_expat(std::string_view chunk, bool last);
  Result<void> feed_own(std::string_view chunk, bool last);
  void start_expat();
  // XmlSink: the events of either reader.
  void start_element(std::string_view name, std::span<const XmlAttribute> attributes) override;
  void end_element(std::string_view name) override;
  void characters(std::string_view chars) override;

  static void on_start(void* self, const char* name, const char** attributes);
  static void on_end(void* self, const char* name);
  static void on_text(void* self, const char* chars, int length);
  static void on_other(void* self, const char*, const char*);
  static void on_comment(void* self, const char*);
  static void on_doctype(void* self, const char*, const char*, const char*, int);
  static void on_entity(void* self, const char*, int, const char*, int, const char*, const char*,
                        const char*, const char*);
  void stop();
  friend class XmlAttributes;
  void syntax_error(const std::string& what);
  std::optional<std::string_view> lookup(std::string_view prefix) const;
  bool resolve(std::string_view raw, bool is_attribute, XmlName& out);

  XML_ParserStruct* parser_ = nullptr;
  XmlTokenizer tokenizer_;
  Mode mode_;
  std::string head_;  // the document's first bytes, until they tell which reader takes it
  std::vector<XmlAttribute> expat_attributes_;
  XmlHandler& handler_;
  std::size_t depth_ = 0;
  std::size_t unreported_ = 0;  // bytes fed since the last event
  bool done_ = false;
  std::optional<Error> failure_;
  // Namespace bindings in scope, innermost last: prefix ("" for the default), URI, depth.
  struct Binding {
    std::string prefix;
    std::string uri;
    std::size_t depth;
  };
  // A deque: a binding's text stays where it is while inner ones come and go, so views of it
  // (an open element's namespace) stay valid.
  std::deque<Binding> bindings_;
  // Of each open element: its namespace and where its local name starts, for its end tag.
  struct Open {
    std::string_view ns;
    std::size_t local;
  };
  std::vector<Open> open_;
  std::optional<std::string_view> default_ns_;  // the default namespace in scope, once looked up
  // The last prefixes looked up: a part uses a handful of them for almost every name.
  struct CachedPrefix {
    std::string_view prefix;
    std::optional<std::string_view> uri;
  };
  mutable std::array<CachedPrefix, 8> cache_{};
  mutable std::size_t next_cache_ = 0;
};

}  // namespace lumaro::workbook
