// xml_stream: XML parts read in chunks, with namespaces resolved and hostile documents refused.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "engine/error.hpp"
#include "engine/workbook/xml_names.hpp"
#include "engine/workbook/xml_tokenizer.hpp"

struct XML_ParserStruct;

namespace lumaro::workbook {

/// Deeper element nesting fails the parse; no workbook part comes near it.
inline constexpr std::size_t MAX_XML_DEPTH = 256;
/// A tag, attribute or comment is held whole before it is reported; a longer one (only a
/// hostile part has one) fails the parse instead of growing the buffer.
inline constexpr std::size_t MAX_XML_TOKEN_BYTES = 16u << 20;
/// How many of a handler's known namespaces get an id.
inline constexpr std::size_t MAX_KNOWN_NAMESPACES = 16;

/// A resolved name: the namespace URI (empty for none), the local part, and the namespace's
/// id among those the handler knows (0 for any other).
struct XmlName {
  std::string_view ns;
  std::string_view local;
  std::uint32_t ns_id = 0;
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
  /// The value of the first attribute with that namespace ("" for an unprefixed one) and name.
  std::optional<std::string_view> get(std::string_view ns, std::string_view local) const {
    // Inline for unprefixed names, most of those asked for: with the name known where it is
    // asked for, each comparison is a few instructions.
    if (!ns.empty()) return get_prefixed(ns, local);
    for (const auto& attribute : all_) {
      if (same_name(attribute.name, local)) return attribute.value;
    }
    return std::nullopt;
  }
  /// The same for a prefixed attribute in a namespace the handler knows, by its id (from 1).
  std::optional<std::string_view> get(std::uint32_t ns_id, std::string_view local) const;
  /// Every attribute as written (raw name, normalised value), in document order.
  std::span<const XmlAttribute> all() const { return all_; }
  /// Calls f(ns_id, local, value) for each prefixed attribute in a namespace the handler
  /// knows, in document order: one pass where several get() calls would each make one.
  template <class F>
  void each_known(F&& f) const;

 private:
  std::optional<std::string_view> get_prefixed(std::string_view ns, std::string_view local) const;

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
  /// The namespaces the handler tells apart by number: a name in the n-th (from 0) has ns_id
  /// n + 1, which costs one comparison where a URI costs one per byte. Asked once, by the
  /// stream's constructor; at most MAX_KNOWN_NAMESPACES are used.
  virtual std::span<const std::string_view> known_namespaces() const { return {}; }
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
  // A namespace in scope: its URI and its id among the handler's known ones.
  struct Namespace {
    std::string_view uri;
    std::uint32_t id = 0;
  };
  std::uint32_t known_id(std::string_view uri) const;
  const Namespace* lookup(std::string_view prefix) const;
  struct CachedPrefix;
  [[gnu::noinline]] const Namespace* lookup_uncached(std::string_view prefix,
                                                     CachedPrefix& slot) const;
  [[gnu::always_inline]] bool resolve(std::string_view raw, XmlName& out);
  [[gnu::noinline]] bool resolve_kept(std::string_view raw, XmlName& out);
  bool resolve_now(std::string_view raw, XmlName& out);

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
  std::array<std::string_view, MAX_KNOWN_NAMESPACES> known_{};
  std::size_t known_count_ = 0;
  Namespace xml_ns_;        // the "xml" prefix, bound by XML itself
  Namespace no_namespace_;  // unprefixed names where no default namespace is bound
  // Namespace bindings in scope, innermost last: prefix ("" for the default), URI, depth.
  struct Binding {
    std::string prefix;
    std::string uri;
    std::size_t depth;
    Namespace ns;  // views `uri`: a deque never moves its elements
  };
  // A deque: a binding's text stays where it is while inner ones come and go, so views of it
  // (an open element's namespace) stay valid.
  std::deque<Binding> bindings_;
  // Of each open element: its namespace and where its local name starts, for its end tag.
  struct Open {
    Namespace ns;
    std::size_t local;
  };
  std::vector<Open> open_;
  const Namespace* default_ns_ = nullptr;  // the default namespace in scope, once looked up
  // Prefixes looked up, by a hash of their length and end bytes: a part uses a handful of
  // them for almost every name, so one probe nearly always finds the prefix.
  struct CachedPrefix {
    std::string_view prefix;
    const Namespace* ns = nullptr;  // nullptr: an empty entry
  };
  mutable std::array<CachedPrefix, 16> cache_{};
  // The last element name resolved at each depth, while the bindings stay as they were:
  // siblings mostly share their name (cells of a row, rows of a table).
  static constexpr std::size_t KEPT_NAME_BYTES = 32;
  struct KeptName {
    std::uint64_t generation = 0;  // of the bindings it was resolved under; 0 for none
    Namespace ns;
    std::uint8_t size = 0;
    std::uint8_t local = 0;  // where the local part starts
    char name[KEPT_NAME_BYTES];
  };
  std::vector<KeptName> kept_names_;  // by depth, made on first use
  std::uint64_t generation_ = 1;      // counts the changes of the bindings
  // The attributes of the tag being reported, resolved on the first lookup by namespace id.
  struct Resolved {
    std::uint32_t ns_id;  // 0 also for an unprefixed attribute, a binding or an unbound prefix
    std::string_view local;
  };
  void resolve_attributes(std::span<const XmlAttribute> all) const;
  mutable std::vector<Resolved> resolved_;
  mutable bool attributes_resolved_ = false;
};

template <class F>
void XmlAttributes::each_known(F&& f) const {
  if (!xml_.attributes_resolved_) xml_.resolve_attributes(all_);
  for (std::size_t i = 0; i < all_.size(); ++i) {
    const auto& r = xml_.resolved_[i];
    if (r.ns_id != 0) f(r.ns_id, r.local, all_[i].value);
  }
}

}  // namespace lumaro::workbook
