#include "engine/workbook/xml_stream.hpp"

#include <expat.h>

#include <climits>
#include <cstring>
#include <string>

namespace lumaro::workbook {
namespace {

constexpr std::string_view XML_NS = "http://www.w3.org/XML/1998/namespace";

bool is_binding(const char* name) {
  return name[0] == 'x' && std::strncmp(name, "xmlns", 5) == 0 &&
         (name[5] == '\0' || name[5] == ':');
}

// Compares a NUL-terminated name with `want` without measuring the name first.
bool equals(const char* name, std::string_view want) {
  return std::strncmp(name, want.data(), want.size()) == 0 && name[want.size()] == '\0';
}

}  // namespace

// Unprefixed attributes have no namespace; one with an unbound prefix matches nothing.
std::optional<std::string_view> XmlAttributes::get(std::string_view ns,
                                                   std::string_view local) const {
  for (const char** pair = pairs_; *pair != nullptr; pair += 2) {
    const char* name = pair[0];
    if (ns.empty()) {
      if (equals(name, local)) return std::string_view(pair[1]);
      continue;
    }
    const char* colon = std::strchr(name, ':');
    if (colon == nullptr || !equals(colon + 1, local) || is_binding(name)) continue;
    const auto uri = xml_.lookup(std::string_view(name, static_cast<std::size_t>(colon - name)));
    if (uri && *uri == ns) return std::string_view(pair[1]);
  }
  return std::nullopt;
}

XmlStream::XmlStream(XmlHandler& handler)
    // Prefixes are resolved here rather than by expat, whose own resolution copies the whole
    // URI into every element and attribute name and costs a third of the parse.
    : parser_(XML_ParserCreate(nullptr)), handler_(handler) {
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, &XmlStream::on_start, &XmlStream::on_end);
  XML_SetCharacterDataHandler(parser_, &XmlStream::on_text);
  XML_SetProcessingInstructionHandler(parser_, &XmlStream::on_other);
  XML_SetCommentHandler(parser_, &XmlStream::on_comment);
  // Workbook parts never carry a document type; refusing it closes entity-expansion attacks.
  XML_SetStartDoctypeDeclHandler(parser_, &XmlStream::on_doctype);
  XML_SetEntityDeclHandler(parser_, &XmlStream::on_entity);
  XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
}

XmlStream::~XmlStream() { XML_ParserFree(parser_); }

std::size_t XmlStream::line() const { return XML_GetCurrentLineNumber(parser_); }

void XmlStream::stop() { XML_StopParser(parser_, XML_FALSE); }

void XmlStream::fail(Error error) {
  if (done_ || failure_) return;
  failure_ = std::move(error);
  stop();
}

void XmlStream::finish_early() {
  if (done_ || failure_) return;
  done_ = true;
  stop();
}

Result<void> XmlStream::feed(std::string_view chunk, bool last) {
  if (failure_) return *failure_;
  if (done_) return {};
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
      failure_ = Error::excel_read("XML parse error at line " + std::to_string(line()) + ": " +
                                   XML_ErrorString(XML_GetErrorCode(parser_)));
      return *failure_;
    }
    if (unreported_ > MAX_XML_TOKEN_BYTES) {
      failure_ = Error::excel_read("XML parse error at line " + std::to_string(line()) +
                                   ": a token longer than " + std::to_string(MAX_XML_TOKEN_BYTES) +
                                   " bytes");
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

void XmlStream::syntax_error(const std::string& what) {
  fail(Error::excel_read("XML parse error at line " + std::to_string(line()) + ": " + what));
}

std::optional<std::string_view> XmlStream::lookup(std::string_view prefix) const {
  for (const auto& hit : cache_) {
    if (hit.uri && hit.prefix == prefix) return hit.uri;
  }
  std::optional<std::string_view> uri;
  std::string_view key;
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
    if (it->prefix == prefix) {
      uri = std::string_view(it->uri);
      key = it->prefix;  // a view of the binding's own text, which outlives the element
      break;
    }
  }
  if (!uri && prefix == "xml") uri = XML_NS, key = "xml";
  if (!uri && prefix.empty()) uri = std::string_view{}, key = {};
  if (uri) {
    cache_[next_cache_] = {key, uri};
    next_cache_ = (next_cache_ + 1) % cache_.size();
  }
  return uri;
}

// Unprefixed attributes have no namespace; unprefixed elements take the default one.
bool XmlStream::resolve(std::string_view raw, bool is_attribute, XmlName& out) {
  const auto colon = raw.find(':');
  if (colon == std::string_view::npos) {
    out.local = raw;
    out.ns = is_attribute ? std::string_view{} : *lookup({});
    return true;
  }
  const auto uri = lookup(raw.substr(0, colon));
  if (!uri) {
    syntax_error("unbound prefix \"" + std::string(raw.substr(0, colon)) + "\"");
    return false;
  }
  out.ns = *uri;
  out.local = raw.substr(colon + 1);
  return true;
}

void XmlStream::on_start(void* self, const char* name, const char** attributes) {
  auto& xml = *static_cast<XmlStream*>(self);
  xml.unreported_ = 0;
  if (xml.failure_ || xml.done_) return;
  if (++xml.depth_ > MAX_XML_DEPTH) {
    xml.syntax_error("elements nested deeper than " + std::to_string(MAX_XML_DEPTH));
    return;
  }
  for (const char** pair = attributes; *pair != nullptr; pair += 2) {
    if (!is_binding(pair[0])) continue;
    xml.bindings_.push_back(
        {pair[0][5] == ':' ? std::string(pair[0] + 6) : std::string(), pair[1], xml.depth_});
    xml.cache_ = {};
  }
  // An attribute with an unbound prefix is not checked here: it simply never matches.
  XmlName element;
  if (!xml.resolve(name, false, element)) return;
  xml.handler_.start(xml, element, XmlAttributes(xml, attributes));
}

void XmlStream::on_end(void* self, const char* name) {
  auto& xml = *static_cast<XmlStream*>(self);
  xml.unreported_ = 0;
  if (xml.failure_ || xml.done_) return;
  XmlName element;
  if (!xml.resolve(name, false, element)) return;
  xml.handler_.end(xml, element);
  while (!xml.bindings_.empty() && xml.bindings_.back().depth == xml.depth_) {
    xml.bindings_.pop_back();
    xml.cache_ = {};
  }
  --xml.depth_;
}

void XmlStream::on_text(void* self, const char* chars, int length) {
  auto& xml = *static_cast<XmlStream*>(self);
  xml.unreported_ = 0;
  if (xml.failure_ || xml.done_) return;
  xml.handler_.text(xml, std::string_view(chars, static_cast<std::size_t>(length)));
}

void XmlStream::on_doctype(void* self, const char*, const char*, const char*, int) {
  auto& xml = *static_cast<XmlStream*>(self);
  xml.fail(Error::excel_read("XML parse error at line " + std::to_string(xml.line()) +
                             ": a DOCTYPE declaration is not allowed"));
}

void XmlStream::on_entity(void* self, const char*, int, const char*, int, const char*, const char*,
                          const char*, const char*) {
  auto& xml = *static_cast<XmlStream*>(self);
  xml.fail(Error::excel_read("XML parse error at line " + std::to_string(xml.line()) +
                             ": an entity declaration is not allowed"));
}

}  // namespace lumaro::workbook
