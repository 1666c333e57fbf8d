#include "engine/workbook/xml_stream.hpp"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "engine/workbook/xml_names.hpp"

namespace lumaro::workbook {
namespace {

constexpr std::string_view XML_NS = "http://www.w3.org/XML/1998/namespace";

// The cache slot of a prefix: the usual prefixes of workbook parts fall in slots of their own.
inline std::size_t prefix_slot(std::string_view prefix) {
  if (prefix.empty()) return 0;
  return (static_cast<unsigned char>(prefix.front()) * 14u +
          static_cast<unsigned char>(prefix.back()) * 10u + prefix.size() * 9u) %
         16;
}

[[gnu::always_inline]] inline bool is_binding(std::string_view name) {
  return name.size() >= 5 && name[0] == 'x' && same_name(name.substr(0, 5), "xmlns") &&
         (name.size() == 5 || name[5] == ':');
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Every failure of a part, whichever reader found it, reads "XML parse error at line N: ...".
Error parse_error(std::size_t line, std::string_view what) {
  return Error::excel_read("XML parse error at line " + std::to_string(line) + ": " +
                           std::string(what));
}

constexpr std::string_view DOCTYPE_REFUSED = "a DOCTYPE declaration is not allowed";

std::string token_too_long() {
  return "a token longer than " + std::to_string(MAX_XML_TOKEN_BYTES) + " bytes";
}

// What the first bytes of a document say about who reads it.
struct Start {
  enum Kind { Wait, Own, Expat } kind;
  std::size_t skip = 0;  // for Own: the byte-order mark and XML declaration
};

// A declaration of version 1.0, with UTF-8 or no encoding and an optional standalone flag,
// in the plain form every writer uses: its length (`d` ends at its "?>"), or 0 when expat is
// to judge it.
std::size_t plain_declaration(std::string_view d) {
  std::size_t i = 5;  // past "<?xml"
  auto spaces = [&] {
    const std::size_t from = i;
    while (i < d.size() && is_space(d[i])) ++i;
    return i > from;
  };
  enum Pseudo { Absent, Good, Bad };
  auto pseudo = [&](std::string_view name, auto&& accept) {
    const std::size_t from = i;
    if (!spaces() || d.substr(i, name.size()) != name) return i = from, Absent;
    i += name.size();
    spaces();
    if (i >= d.size() || d[i] != '=') return Bad;
    ++i;
    spaces();
    if (i >= d.size() || (d[i] != '"' && d[i] != '\'')) return Bad;
    const std::size_t close = d.find(d[i], i + 1);
    if (close == std::string_view::npos || !accept(d.substr(i + 1, close - i - 1))) return Bad;
    i = close + 1;
    return Good;
  };
  auto utf8 = [](std::string_view v) {
    if (v.size() != 5) return false;
    for (std::size_t k = 0; k < 5; ++k) {
      const char c = k < 3 ? static_cast<char>(v[k] | 0x20) : v[k];
      if (c != "utf-8"[k]) return false;
    }
    return true;
  };
  if (pseudo("version", [](std::string_view v) { return v == "1.0"; }) != Good) return 0;
  if (pseudo("encoding", utf8) == Bad) return 0;
  if (pseudo("standalone", [](std::string_view v) { return v == "yes" || v == "no"; }) == Bad) {
    return 0;
  }
  spaces();
  return i + 2 == d.size() ? d.size() : 0;
}

Start document_start(std::string_view data, bool last) {
  if (data.size() < 2) return {last ? Start::Expat : Start::Wait};
  const auto b0 = static_cast<unsigned char>(data[0]);
  const auto b1 = static_cast<unsigned char>(data[1]);
  // UTF-16 by its byte-order mark or its zero bytes.
  if (b0 == 0 || b1 == 0 || b0 >= 0xFE) return {Start::Expat};
  std::size_t bom = 0;
  if (b0 == 0xEF && b1 == 0xBB) {
    if (data.size() < 3) return {last ? Start::Expat : Start::Wait};
    if (static_cast<unsigned char>(data[2]) != 0xBF) return {Start::Expat};
    bom = 3;
  }
  const std::string_view rest = data.substr(bom);
  constexpr std::string_view DECLARATION = "<?xml";
  if (rest.size() <= DECLARATION.size()) {
    if (!DECLARATION.starts_with(rest)) return {Start::Own, bom};
    return {last ? Start::Expat : Start::Wait};
  }
  if (!rest.starts_with(DECLARATION) || (!is_space(rest[5]) && rest[5] != '?')) {
    return {Start::Own, bom};
  }
  const std::size_t close = rest.find("?>");
  if (close == std::string_view::npos) {
    return {!last && data.size() < 4096 ? Start::Wait : Start::Expat};
  }
  const std::size_t length = plain_declaration(rest.substr(0, close + 2));
  if (length == 0) return {Start::Expat};
  return {Start::Own, bom + length};
}

}  // namespace

// The prefix's own slot, inline; a miss takes the other slots, then the bindings.
inline const XmlStream::Namespace* XmlStream::lookup(std::string_view prefix) const {
  CachedPrefix& slot = cache_[prefix_slot(prefix)];
  if (slot.ns != nullptr && same_name(slot.prefix, prefix)) return slot.ns;
  return lookup_uncached(prefix, slot);
}

const XmlStream::Namespace* XmlStream::lookup_uncached(std::string_view prefix,
                                                       CachedPrefix& slot) const {
  for (const auto& other : cache_) {
    if (other.ns != nullptr && same_name(other.prefix, prefix)) return other.ns;
  }
  const Namespace* found = nullptr;
  std::string_view key;
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
    if (it->prefix == prefix) {
      found = &it->ns;
      key = it->prefix;  // a view of the binding's own text, which outlives the element
      break;
    }
  }
  if (found == nullptr && prefix == "xml") found = &xml_ns_, key = "xml";
  if (found == nullptr && prefix.empty()) found = &no_namespace_, key = {};
  if (found == nullptr) return nullptr;
  // Its own slot, else a free one: two prefixes of one slot do not keep evicting each other.
  CachedPrefix* place = &slot;
  for (std::size_t i = 0; place->ns != nullptr && i < cache_.size(); ++i) {
    if (cache_[i].ns == nullptr) place = &cache_[i];
  }
  *place = {key, found};
  return found;
}

// Unprefixed attributes have no namespace; one with an unbound prefix matches nothing.
std::optional<std::string_view> XmlAttributes::get_prefixed(std::string_view ns,
                                                            std::string_view local) const {
  for (const auto& attribute : all_) {
    const std::string_view name = attribute.name;
    const auto colon = name.find(':');
    if (colon == std::string_view::npos || name.substr(colon + 1) != local || is_binding(name)) {
      continue;
    }
    const auto* found = xml_.lookup(name.substr(0, colon));
    if (found != nullptr && found->uri == ns) return attribute.value;
  }
  return std::nullopt;
}

// The tag's attributes are resolved once, on the first such call; most handlers ask for a
// few attributes of every tag, each of which would otherwise look every prefix up again.
std::optional<std::string_view> XmlAttributes::get(std::uint32_t ns_id,
                                                   std::string_view local) const {
  if (ns_id == 0) return std::nullopt;  // the id of every name in no known namespace
  if (!xml_.attributes_resolved_) xml_.resolve_attributes(all_);
  for (std::size_t i = 0; i < all_.size(); ++i) {
    const auto& r = xml_.resolved_[i];
    if (r.ns_id == ns_id && same_name(r.local, local)) return all_[i].value;
  }
  return std::nullopt;
}

XmlStream::XmlStream(XmlHandler& handler, Reader reader)
    : tokenizer_(*this),
      mode_(reader == Reader::Expat ? Mode::Expat : Mode::Undecided),
      handler_(handler) {
  const auto known = handler.known_namespaces();
  known_count_ = std::min(known.size(), known_.size());
  std::copy_n(known.begin(), known_count_, known_.begin());
  xml_ns_ = {XML_NS, known_id(XML_NS)};
  if (mode_ == Mode::Expat) start_expat();
}

std::uint32_t XmlStream::known_id(std::string_view uri) const {
  if (uri.empty()) return 0;
  for (std::size_t i = 0; i < known_count_; ++i) {
    if (known_[i] == uri) return static_cast<std::uint32_t>(i + 1);
  }
  return 0;
}

// Prefixes are resolved here rather than by expat, whose own resolution copies the whole URI
// into every element and attribute name and costs a third of the parse.
void XmlStream::start_expat() {
  parser_ = XML_ParserCreate(nullptr);
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, &XmlStream::on_start, &XmlStream::on_end);
  XML_SetCharacterDataHandler(parser_, &XmlStream::on_text);
  XML_SetProcessingInstructionHandler(parser_, &XmlStream::on_other);
  XML_SetCommentHandler(parser_, &XmlStream::on_comment);
  // Workbook parts never carry a document type; refusing it closes entity-expansion attacks.
  XML_SetStartDoctypeDeclHandler(parser_, &XmlStream::on_doctype);
  XML_SetEntityDeclHandler(parser_, &XmlStream::on_entity);
  XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
  mode_ = Mode::Expat;
}

XmlStream::~XmlStream() {
  if (parser_ != nullptr) XML_ParserFree(parser_);
}

std::size_t XmlStream::line() const {
  if (parser_ != nullptr) return XML_GetCurrentLineNumber(parser_);
  return tokenizer_.line();
}

void XmlStream::stop() {
  if (parser_ != nullptr) XML_StopParser(parser_, XML_FALSE);
}

void XmlStream::fail(Error error) {
  if (done_ || failure_) return;
  failure_ = std::move(error);
  stopped_ = true;
  stop();
}

void XmlStream::finish_early() {
  if (done_ || failure_) return;
  done_ = true;
  stopped_ = true;
  stop();
}

Result<void> XmlStream::feed(std::string_view chunk, bool last) {
  if (failure_) return *failure_;
  if (done_) return {};
  if (mode_ == Mode::Undecided) {
    // A document in another encoding than UTF-8 goes to expat whole; the byte-order mark and
    // a plain declaration are read here, and our tokenizer takes the rest.
    if (!head_.empty()) head_.append(chunk);
    const std::string_view data = head_.empty() ? chunk : std::string_view(head_);
    const Start start = document_start(data, last);
    if (start.kind == Start::Wait) {
      if (head_.empty()) head_.assign(chunk);
      return {};
    }
    std::string head = std::move(head_);
    const std::string_view first = head.empty() ? chunk : std::string_view(head);
    if (start.kind == Start::Expat) {
      start_expat();
      return feed_expat(first, last);
    }
    mode_ = Mode::Own;
    tokenizer_.skip_head(first.substr(0, start.skip));
    return feed_own(first.substr(start.skip), last);
  }
  if (mode_ == Mode::Expat) return feed_expat(chunk, last);
  return feed_own(chunk, last);
}

Result<void> XmlStream::feed_own(std::string_view chunk, bool last) {
  const bool ok = tokenizer_.feed(chunk, last, MAX_XML_TOKEN_BYTES);
  if (failure_) return *failure_;
  if (done_) return {};
  if (!ok) {
    switch (tokenizer_.failure()) {
      case XmlTokenizer::Failure::Doctype:
        failure_ = parse_error(tokenizer_.line(), DOCTYPE_REFUSED);
        break;
      case XmlTokenizer::Failure::TokenTooLong:
        failure_ = parse_error(tokenizer_.line(), token_too_long());
        break;
      default:
        failure_ = parse_error(tokenizer_.line(),
                               XML_ErrorString(static_cast<XML_Error>(tokenizer_.error_code())));
        break;
    }
    return *failure_;
  }
  if (last) done_ = true;
  return {};
}

Result<void> XmlStream::feed_expat(std::string_view chunk, bool last) {
  while (!chunk.empty() || last) {
    const std::size_t piece = chunk.size() < INT_MAX / 2 ? chunk.size() : INT_MAX / 2;
    const bool final_piece = last && piece == chunk.size();
    unreported_ += piece;
    const XML_Status status = XML_Parse(parser_, chunk.data(), static_cast<int>(piece),
                                        final_piece ? XML_TRUE : XML_FALSE);
    chunk.remove_prefix(piece);
    if (failure_) return *failure_;
    if (done_) return {};
    if (status != XML_STATUS_OK) {
      failure_ = parse_error(line(), XML_ErrorString(XML_GetErrorCode(parser_)));
      return *failure_;
    }
    if (unreported_ > MAX_XML_TOKEN_BYTES) {
      failure_ = parse_error(line(), token_too_long());
      return *failure_;
    }
    if (final_piece) {
      done_ = true;
      return {};
    }
  }
  return {};
}

void XmlStream::on_other(void* self, const char*, const char*) {
  static_cast<XmlStream*>(self)->unreported_ = 0;
}

void XmlStream::on_comment(void* self, const char*) {
  static_cast<XmlStream*>(self)->unreported_ = 0;
}

void XmlStream::syntax_error(const std::string& what) { fail(parse_error(line(), what)); }

void XmlStream::resolve_attributes(std::span<const XmlAttribute> all) const {
  attributes_resolved_ = true;
  if (resolved_.size() < all.size()) resolved_.resize(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string_view name = all[i].name;
    const std::size_t colon = first_colon(name);
    resolved_[i] = {0, {}};
    if (colon == name.size() || is_binding(name)) continue;
    const Namespace* ns = lookup(name.substr(0, colon));
    if (ns != nullptr) resolved_[i] = {ns->id, name.substr(colon + 1)};
  }
}

// An element's name: an unprefixed one takes the default namespace.
[[gnu::always_inline]] inline bool XmlStream::resolve_now(std::string_view raw, XmlName& out) {
  std::size_t colon = 0;
  while (colon < raw.size() && raw[colon] != ':') ++colon;  // names are short: no memchr
  const Namespace* ns = nullptr;
  if (colon == raw.size()) {
    out.local = raw;
    if (default_ns_ == nullptr) default_ns_ = lookup({});
    ns = default_ns_;
  } else {
    ns = lookup(raw.substr(0, colon));
    if (ns == nullptr) {
      syntax_error("unbound prefix \"" + std::string(raw.substr(0, colon)) + "\"");
      return false;
    }
    out.local = raw.substr(colon + 1);
  }
  out.ns = ns->uri;
  out.ns_id = ns->id;
  return true;
}

// Names of more than a few bytes, prefixed as a rule, are looked up once per run of siblings
// that share them; the short ones are resolved as fast as they would be found.
inline bool XmlStream::resolve(std::string_view raw, XmlName& out) {
  if (raw.size() <= 4 || raw.size() > KEPT_NAME_BYTES) return resolve_now(raw, out);
  return resolve_kept(raw, out);
}

bool XmlStream::resolve_kept(std::string_view raw, XmlName& out) {
  if (kept_names_.empty()) kept_names_.resize(MAX_XML_DEPTH + 1);
  KeptName& kept = kept_names_[depth_];
  if (kept.generation == generation_ && same_name({kept.name, kept.size}, raw)) {
    out.local = raw.substr(kept.local);
    out.ns = kept.ns.uri;
    out.ns_id = kept.ns.id;
    return true;
  }
  if (!resolve_now(raw, out)) return false;
  kept.generation = generation_;
  kept.ns = {out.ns, out.ns_id};
  kept.size = static_cast<std::uint8_t>(raw.size());
  kept.local = static_cast<std::uint8_t>(raw.size() - out.local.size());
  std::memcpy(kept.name, raw.data(), raw.size());
  return true;
}

void XmlStream::start_element(std::string_view name, std::span<const XmlAttribute> attributes) {
  unreported_ = 0;
  if (failure_ || done_) return;
  if (++depth_ > MAX_XML_DEPTH) {
    syntax_error("elements nested deeper than " + std::to_string(MAX_XML_DEPTH));
    return;
  }
  for (const auto& attribute : attributes) {
    if (!is_binding(attribute.name)) continue;
    auto& binding = bindings_.emplace_back(
        Binding{attribute.name.size() > 5 ? std::string(attribute.name.substr(6)) : std::string(),
                std::string(attribute.value),
                depth_,
                {}});
    binding.ns = {binding.uri, known_id(binding.uri)};
    cache_ = {};
    default_ns_ = nullptr;
    ++generation_;
  }
  // An attribute with an unbound prefix is not checked here: it simply never matches.
  XmlName element;
  if (!resolve(name, element)) return;
  // The namespace views a binding, which lives as long as the element.
  open_.push_back({{element.ns, element.ns_id}, name.size() - element.local.size()});
  attributes_resolved_ = false;
  handler_.start(*this, element, XmlAttributes(*this, attributes));
}

// The end tag's name is the start tag's (both readers check it), resolved the same way.
void XmlStream::end_element(std::string_view name) {
  unreported_ = 0;
  if (failure_ || done_) return;
  const Open open = open_.back();
  open_.pop_back();
  handler_.end(*this, XmlName{open.ns.uri, name.substr(open.local), open.ns.id});
  while (!bindings_.empty() && bindings_.back().depth == depth_) {
    bindings_.pop_back();
    cache_ = {};
    default_ns_ = nullptr;
    ++generation_;
  }
  --depth_;
}

void XmlStream::characters(std::string_view chars) {
  unreported_ = 0;
  if (failure_ || done_) return;
  handler_.text(*this, chars);
}

void XmlStream::on_start(void* self, const char* name, const char** attributes) {
  auto& xml = *static_cast<XmlStream*>(self);
  xml.expat_attributes_.clear();
  for (const char** pair = attributes; *pair != nullptr; pair += 2) {
    xml.expat_attributes_.push_back({pair[0], pair[1]});
  }
  xml.start_element(name, xml.expat_attributes_);
}

void XmlStream::on_end(void* self, const char* name) {
  static_cast<XmlStream*>(self)->end_element(name);
}

void XmlStream::on_text(void* self, const char* chars, int length) {
  static_cast<XmlStream*>(self)->characters(
      std::string_view(chars, static_cast<std::size_t>(length)));
}

void XmlStream::on_doctype(void* self, const char*, const char*, const char*, int) {
  auto& xml = *static_cast<XmlStream*>(self);
  xml.fail(parse_error(xml.line(), DOCTYPE_REFUSED));
}

void XmlStream::on_entity(void* self, const char*, int, const char*, int, const char*, const char*,
                          const char*, const char*) {
  auto& xml = *static_cast<XmlStream*>(self);
  xml.fail(parse_error(xml.line(), "an entity declaration is not allowed"));
}

}  // namespace lumaro::workbook
