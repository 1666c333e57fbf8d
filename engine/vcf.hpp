// vcf: vCard text to contacts and back.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/error.hpp"
#include "engine/model.hpp"

namespace lumaro {

/// One parameter of a property line: "CHARSET=UTF-8" gives name "CHARSET" (ASCII upper case)
/// and value "UTF-8" (as written: not trimmed, quotes kept).
struct VcfParameter {
  std::string name;
  std::string value;
  friend bool operator==(const VcfParameter&, const VcfParameter&) = default;
};

/// Reads the cards of a vCard file's bytes, any vCard version, in file order. The file's
/// encoding is its byte-order mark's, else `forced_encoding` (a WHATWG label; one that names
/// nothing is ignored), else the one its bytes show; a value with a CHARSET parameter is read
/// in that character set. Text without a usable card gives an empty list, not an error. Fails
/// with VcfLineTooLong when any physical line has more than 10000 characters (checked before
/// anything else), and with TooManyContacts when a 10001st non-empty card ends; no contacts
/// come with an error. A file of 512 KiB or more is read on several threads, one for each
/// 256 KiB and never more than usable_cores(), in three pieces for each; the result is the
/// same as on one.
Result<std::vector<Contact>> parse_vcf(std::string_view bytes,
                                       std::optional<std::string_view> forced_encoding = {});
/// parse_vcf cut at card boundaries into at most `threads` pieces, whatever the file's size,
/// read at once on up to as many threads as there are pieces and cores; the result is the
/// same for any count.
Result<std::vector<Contact>> parse_vcf(std::string_view bytes,
                                       std::optional<std::string_view> forced_encoding,
                                       std::size_t threads);

/// The canonical name of the encoding parse_vcf reads the file's own bytes in.
std::string_view vcf_file_encoding(std::string_view bytes,
                                   std::optional<std::string_view> forced_encoding = {});

/// Decodes one raw value of a UTF-8 file: quoted-printable only when a parameter ENCODING
/// equals "quoted-printable" (in CHARSET's encoding; without a known one, UTF-8 when the bytes
/// are UTF-8 and a guess from the bytes otherwise), or a whole UTF-8 "q" encoded-word; then
/// backslash escapes, control characters, trimming and the cap of `max_chars` characters.
std::string decode_vcf_value(std::string_view raw, std::span<const VcfParameter> params,
                             std::size_t max_chars);

/// Quoted-printable bytes to bytes; a bad "=" sequence is copied, a final "=" is dropped.
std::string qp_decode_bytes(std::string_view bytes);

/// Removes the C0 controls and DEL except TAB, LF and CR.
std::string strip_c0_controls(std::string_view text);

/// Writes vCard 3.0 with CR LF lines folded at 75 bytes (never cut inside a character nor
/// before white space) and an empty line after each card.
/// Never fails; empty contacts are skipped, and an empty list gives an empty text. The
/// contacts are written as given: apply_invariants is not called.
std::string write_vcf(std::span<const Contact> contacts);

/// write_vcf a card at a time, for contacts that are made one by one: the same text without
/// a list that holds them all.
class VcfWriter {
 public:
  /// Room for `bytes` more of text, so that the text grows without copies.
  void reserve(std::size_t bytes) { out_.reserve(out_.size() + bytes); }
  /// Appends the contact's card as write_vcf writes it; an empty contact adds nothing.
  void add(const Contact& contact);
  /// The text so far; the writer is empty afterwards.
  std::string take() { return std::move(out_); }

 private:
  void emit(std::string_view prefix, std::string_view value);
  void phone_line(const std::string& phone, const std::string& extension);
  std::string out_;
  std::string line_;  // one content line before folding, reused
};

/// Escapes a value: backslash, ";", "," and line feed, and the "=" that starts a value which
/// reads as a UTF-8 "q" encoded-word; everything else is copied.
std::string escape_vcf_value(std::string_view text);

}  // namespace lumaro
