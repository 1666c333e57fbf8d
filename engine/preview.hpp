// preview: the one line of a contact that the preview and check screens show.
#pragma once
#include <cstddef>
#include <string>
#include "engine/mapping.hpp"

namespace lumaro {

struct PreviewContact {
  std::size_t row_number = 0;  // 1-based, the header row being row 1
  std::string name;            // display_name
  std::string phone;           // display_phones
  std::string email;           // display_emails
  std::string organization;
  std::string title = {};
  std::string address = {};   // display_addresses
  std::string birthday = {};  // as stored: "YYYY-MM-DD" or "--MM-DD"
  std::string website = {};   // display_websites
  friend bool operator==(const PreviewContact&, const PreviewContact&) = default;
};

PreviewContact preview_contact(const MappedRow& row);
/// The same for a contact of a vCard file, numbered by the caller.
PreviewContact preview_contact(const Contact& contact, std::size_t row_number);

}  // namespace lumaro
