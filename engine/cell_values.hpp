// cell_values: the several phones or e-mail addresses that one cell or vCard value holds.
#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

namespace lumaro {

/// The most values one cell gives; the parts after them are not read.
inline constexpr std::size_t MAX_CELL_VALUES = 32;

/// The phones of one cell, in order, as trimmed views into it: the parts between " ::: ",
/// and the parts between line breaks, ",", ";" or " / " when every one of them is a phone of
/// its own (six digits or more, nothing but "+-(). " beside them, an extension marker at the
/// end allowed). A part that is only an extension ("доб. 5") stays with the phone before
/// it, so "+7 900 111-22-33, доб. 5" is one value. A blank cell gives no value; a cell that
/// splits no way gives itself.
std::vector<std::string_view> split_phones(std::string_view cell);

/// The same for e-mail addresses: a part is an address of its own when validate_email takes
/// it once a "mailto:" in front is removed.
std::vector<std::string_view> split_emails(std::string_view cell);

/// The same into `out`, whose contents they replace, so that a caller splitting many values
/// keeps one list.
void split_phones(std::string_view cell, std::vector<std::string_view>& out);
void split_emails(std::string_view cell, std::vector<std::string_view>& out);

}  // namespace lumaro
