// xml_tokenizer: our own streaming reader of UTF-8 XML, with expat's well-formedness rules.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace lumaro::workbook {

// How scanning one token ended, inside the tokenizer.
enum class XmlScan : unsigned char;

/// One attribute of a start tag as written: the raw name and the normalised value.
struct XmlAttribute {
  std::string_view name;
  std::string_view value;
};

/// Receives what the tokenizer reads; views are valid during the call only.
class XmlSink {
 public:
  virtual ~XmlSink() = default;
  virtual void start_element(std::string_view name, std::span<const XmlAttribute> attributes) = 0;
  virtual void end_element(std::string_view name) = 0;
  virtual void characters(std::string_view chars) = 0;
  /// True once the sink wants no more events (it failed or finished early).
  bool stopped() const { return stopped_; }

 protected:
  bool stopped_ = false;  // set by the sink; read after every event, so not a virtual call
};

/// A UTF-8 document read from successive chunks, giving the events expat gives for the same
/// bytes and rejecting what expat rejects, with expat's error code. The document's start
/// (byte-order mark, XML declaration) is left to the caller: feed the bytes after them.
/// Entity references other than the five predefined ones are undefined (no DTD is read).
class XmlTokenizer {
 public:
  explicit XmlTokenizer(XmlSink& sink) : sink_(sink) {}
  XmlTokenizer(const XmlTokenizer&) = delete;
  XmlTokenizer& operator=(const XmlTokenizer&) = delete;

  /// Counts the line breaks of what the caller read before the first chunk.
  void skip_head(std::string_view head);
  /// Reads the next chunk; `last` marks the end of the document. False on a syntax error
  /// (error_code() tells it), on a DOCTYPE, or on a partial token over `max_token_bytes`.
  bool feed(std::string_view chunk, bool last, std::size_t max_token_bytes);

  enum class Failure { None, Syntax, Doctype, TokenTooLong };
  Failure failure() const { return failure_; }
  /// expat's XML_Error value for a Syntax failure.
  int error_code() const { return error_code_; }
  /// The line (from 1) of the failure, or during a callback of the token being reported.
  std::size_t line() const;

 private:
  enum class State : std::uint8_t { Prolog, Content, CData, Epilog };
  // Each reader returns where it stopped: past what it read, at its start when the token is
  // incomplete (more input may complete it), or nullptr once fail() was called.
  const char* read_region(const char* begin, const char* end, bool last);
  const char* run(const char* p, const char* end, bool last);
  const char* text(const char* p, const char* end, bool last);
  const char* markup(const char* p, const char* end, bool last);
  const char* comment(const char* p, const char* end, bool last);
  const char* processing_instruction(const char* p, const char* end, bool last, bool& declaration);
  const char* start_tag(const char* p, const char* end, bool last);
  [[gnu::always_inline]] const char* end_tag(const char* p, const char* end, bool last);
  const char* cdata(const char* p, const char* end, bool last);
  const char* misc(const char* p, const char* end, bool last);
  const char* incomplete(const char* start, bool partial_char, bool last);
  // A name in the token at `start` that stopped at `at` short of its end: an invalid
  // character fails there, and a name cut off waits for more input (or fails at the end).
  const char* name_stop(XmlScan scan, const char* start, const char* at, bool last);
  // A character at `q` other than printable ASCII, inside the token that began at `p`: its
  // length, or 0 when the token stops there, with `stop` set to what the reader returns.
  std::size_t token_char(const char* p, const char* q, const char* end, bool last,
                         const char*& stop);
  // Inline: once per tag, and the call would cost a good part of what they do.
  [[gnu::always_inline]] bool deliver_start(const char* tag, std::string_view name);
  bool normalise(const char* tag, std::size_t i);
  [[gnu::always_inline]] void deliver_end(const char* tag, std::string_view name);
  void flush(const char* from, const char* to);
  void keep_open_names();
  void fail(int code, const char* at);
  bool token_too_long();
  bool failed() const { return failure_ != Failure::None; }

  XmlSink& sink_;
  State state_ = State::Prolog;
  Failure failure_ = Failure::None;
  int error_code_ = 0;
  // Lines before `region_`, the buffer being read; the failure's or token's place in it.
  std::size_t lines_ = 0;
  bool after_cr_ = false;
  const char* region_ = nullptr;
  const char* mark_ = nullptr;
  std::size_t failure_line_ = 0;
  // The part of an incomplete token carried over from the previous chunk, and its buffer.
  std::string carry_;
  std::size_t retry_at_ = 0;  // the carry's size at which to read it again
  // Raw names of the open elements: views of the buffer being read, each copied once into
  // `kept_` when that buffer is left (the first kept_.size() of them view their copies).
  std::vector<std::string_view> open_;
  std::deque<std::string> kept_;
  // The attributes of the tag being reported, and the normalised values that needed it.
  std::vector<XmlAttribute> attributes_;     // values as written until normalised
  std::vector<std::uint32_t> to_normalise_;  // those with a reference, tab, CR or LF
  std::string values_;
  std::unordered_set<std::string_view> seen_;
  char scratch_[4] = {};
};

}  // namespace lumaro::workbook
