/*
 * Flattens a contact into the strings of one preview line: lists come joined from the contact's
 * display methods, the other fields as stored.
 */
#include "engine/preview.hpp"

#include "engine/model.hpp"

namespace lumaro {

PreviewContact preview_contact(const MappedRow& row) {
  return preview_contact(row.contact, row.row_number);
}

PreviewContact preview_contact(const Contact& contact, std::size_t row_number) {
  // Values are matched to members by position, so both orders must stay the same.
  return PreviewContact{row_number,
                        contact.display_name(),
                        contact.display_phones(),
                        contact.display_emails(),
                        contact.organization,
                        contact.title,
                        contact.display_addresses(),
                        contact.birthday,
                        contact.display_websites()};
}

}  // namespace lumaro
