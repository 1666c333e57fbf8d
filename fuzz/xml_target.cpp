// Our XML tokenizer against expat: the same bytes, fed in chunks whose sizes the input's first
// two bytes pick, must be rejected by both or give both the same events (text pieces joined).
// With LUMARO_FUZZ_XML_MESSAGES set, the two errors must also read the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/workbook/xml_stream.hpp"
#include "fuzz/properties.hpp"

namespace {

using namespace lumaro;
using workbook::XmlStream;

// Writes every event as text: names with their namespace, attributes in order with values.
class Recorder final : public workbook::XmlHandler {
 public:
  std::string events;

  void start(XmlStream&, const workbook::XmlName& name,
             const workbook::XmlAttributes& attributes) override {
    close_text();
    events += "<{" + std::string(name.ns) + "}" + std::string(name.local);
    for (const auto& a : attributes.all()) {
      events += " " + std::string(a.name) + "=" + std::to_string(a.value.size()) + ":" +
                std::string(a.value);
    }
    events += ">\n";
  }
  void end(XmlStream&, const workbook::XmlName& name) override {
    close_text();
    events += "</{" + std::string(name.ns) + "}" + std::string(name.local) + ">\n";
  }
  void text(XmlStream&, std::string_view chars) override {
    if (!in_text_) events += "T:";
    in_text_ = true;
    events += chars;
  }
  void close_text() {
    if (in_text_) events += "\n";
    in_text_ = false;
  }

 private:
  bool in_text_ = false;
};

struct Outcome {
  bool ok = true;
  std::string message;
  std::string events;
};

Outcome parse(std::string_view doc, XmlStream::Reader reader, std::size_t small, std::size_t big) {
  Recorder recorder;
  XmlStream xml(recorder, reader);
  Outcome out;
  std::size_t at = 0;
  for (bool odd = false; !xml.done(); odd = !odd) {
    const std::size_t n = std::min(odd ? big : small, doc.size() - at);
    const bool last = at + n == doc.size();
    auto fed = xml.feed(doc.substr(at, n), last);
    at += n;
    if (!fed) {
      out.ok = false;
      out.message = fed.error().message();
      break;
    }
  }
  recorder.close_text();
  out.events = std::move(recorder.events);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t small = 1 + data[0] % 17;
  const std::size_t big = 1 + data[1] * 3;
  const std::string_view doc(reinterpret_cast<const char*>(data) + 2, size - 2);
  const Outcome own = parse(doc, XmlStream::Reader::Own, small, big);
  const Outcome expat = parse(doc, XmlStream::Reader::Expat, doc.size() + 1, doc.size() + 1);
  fuzz::require(own.ok == expat.ok,
                own.ok ? "expat rejects what we accept" : "we reject what expat accepts",
                own.ok ? expat.message : own.message);
  if (own.ok) fuzz::require(own.events == expat.events, "the same events as expat", own.events);
  static const bool messages = std::getenv("LUMARO_FUZZ_XML_MESSAGES") != nullptr;
  if (messages && !own.ok) {
    fuzz::require(own.message == expat.message, "the same error as expat",
                  own.message + " / " + expat.message);
  }
  return 0;
}
