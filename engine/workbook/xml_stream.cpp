#include "engine/workbook/xml_stream.hpp"

#include <expat.h>

#include <climits>
#include <cstring>
#include <string>

namespace lumaro::workbook {
namespace {

// Joins a namespace URI and a local name in expat's output; it cannot occur in XML text.
constexpr char NS_SEPARATOR = '\x01';

XmlName split_name(const char* raw) {
  const std::string_view name(raw);
  const auto cut = name.find(NS_SEPARATOR);
  if (cut == std::string_view::npos) return {{}, name};
  return {name.substr(0, cut), name.substr(cut + 1)};
}

}  // namespace

std::optional<std::string_view> XmlAttributes::get(std::string_view ns,
                                                   std::string_view local) const {
  for (const char** pair = pairs_; *pair != nullptr; pair += 2) {
    const XmlName name = split_name(pair[0]);
    if (name.local == local && name.ns == ns) return std::string_view(pair[1]);
  }
  return std::nullopt;
}

XmlStream::XmlStream(XmlHandler& handler)
    : parser_(XML_ParserCreateNS(nullptr, NS_SEPARATOR)), handler_(handler) {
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
    const XML_Status status =
        XML_Parse(parser_, chunk.data(), static_cast<int>(piece), final_piece ? XML_TRUE : XML_FALSE);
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

void XmlStream::on_comment(void* self, const char*) { static_cast<XmlStream*>(self)->unreported_ = 0; }

void XmlStream::on_start(void* self, const char* name, const char** attributes) {
  auto& xml = *static_cast<XmlStream*>(self);
  xml.unreported_ = 0;
  if (xml.failure_ || xml.done_) return;
  if (++xml.depth_ > MAX_XML_DEPTH) {
    xml.fail(Error::excel_read("XML parse error at line " + std::to_string(xml.line()) +
                               ": elements nested deeper than " + std::to_string(MAX_XML_DEPTH)));
    return;
  }
  xml.handler_.start(xml, split_name(name), XmlAttributes(attributes));
}

void XmlStream::on_end(void* self, const char* name) {
  auto& xml = *static_cast<XmlStream*>(self);
  xml.unreported_ = 0;
  if (xml.failure_ || xml.done_) return;
  --xml.depth_;
  xml.handler_.end(xml, split_name(name));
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

void XmlStream::on_entity(void* self, const char*, int, const char*, int, const char*,
                          const char*, const char*, const char*) {
  auto& xml = *static_cast<XmlStream*>(self);
  xml.fail(Error::excel_read("XML parse error at line " + std::to_string(xml.line()) +
                             ": an entity declaration is not allowed"));
}

}  // namespace lumaro::workbook
