#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "networksetup/runner.h"

namespace corvane {

// Why the output of a query whose output is kept as the user's settings is
// no report the tool prints: its error sentence, or a report without the
// lines the tool always prints for that query ("Enabled:" in a proxy report,
// "URL:" and "Enabled:" in the automatic-configuration report, "Auto Proxy
// Discovery:", and a bypass listing that is not empty, and whose every line
// may be a domain: the tool words "none" as a sentence, bypassListingFault). Nothing when it may be
// a report. The lenient readers would take any of these as "nothing set", which a restore would
// then write back. A query not named here is judged only for the error sentence. Input must be
// valid UTF-8.
std::optional<std::string> queryOutputFault(const ToolArgs& args, std::string_view output);

}  // namespace corvane
