// known_headers: what a column of the big address books' exports holds, by its header text.
#pragma once
#include <optional>
#include <string_view>

namespace lumaro {

/// What a column holds. The kinds after Note feed no contact field yet; each group keeps a
/// kind of its own so that a field added later takes its columns in one place (guess_field).
enum class ColumnKind {
  GivenName,
  FamilyName,
  FullName,  // a whole name or a display name
  Phone,     // every kind of number: mobile, fax, pager, callback, ISDN, car, assistant's...
  Email,
  Organization,
  Note,
  MiddleName,  // middle, additional or second given names, a patronymic
  NamePrefix,  // "Mr.", "Dr."; Outlook calls this column "Title"
  NameSuffix,
  Nickname,
  OtherNameForm,  // short name, maiden name, initials, "file as"
  Phonetic,       // phonetic or yomi readings of a name or an organisation
  OtherPerson,    // assistant, manager, spouse, children, relations
  JobTitle,       // job title, profession, job description
  Department,
  Office,    // office location, room
  Address,   // a postal address or one of its parts (street, city, postal code...)
  Birthday,  // the date or one of its parts
  Website,
  Messenger,    // screen names and instant-messenger addresses
  ValueDetail,  // the type, label or display form of another column's value
  Other,        // a known column with nothing of the above (categories, gender...)
};

/// The kind of a known header; `lowered` is the header lower-cased and trimmed. Digit runs,
/// "_" and runs of white space are compared loosely ("E-mail 2 Address" as "e-mail 1
/// address", "first_name" as "first name"). Nothing for a header no known export uses.
std::optional<ColumnKind> known_column(std::string_view lowered);

}  // namespace lumaro
