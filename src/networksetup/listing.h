#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The enabled service names in a "-listallnetworkservices" output, in order,
// however many there are: the limit on records is the snapshot's, and a
// check that saved services still exist must see them all. Throws
// HelperFailure::invalid for none.
std::vector<std::string> serviceNames(std::string_view output);

// Whether the output starts, after blank lines, with the header line the tool
// prints above every listing ("An asterisk (*) denotes ...").
bool startsWithListingHeader(std::string_view output);

// Why `output` is not a listing as the tool prints it, in a sentence that
// says no record is judged gone on its word: its header first, at least one
// service, and no error sentence (printed with status 0, one would read as a
// service's name, and every held service would seem gone). Nothing when it
// is one.
std::optional<std::string> notAListing(std::string_view output);

// Every service in a listing, enabled or not, in order, as a report to the
// user shows them. No limit, and none is an empty list: nothing is switched
// from it.
struct ListedService {
  std::string name;  // without the disabled mark
  bool disabled = false;
  bool operator==(const ListedService&) const = default;
};
std::vector<ListedService> listedServices(std::string_view output);

}  // namespace corvane
