#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "service/service.h"
#include "switching/operations.h"

// What the daemon's watch tells of its actions and failures (record.h), in
// words: pure functions of what happened.
namespace corvane {

// Whether a snapshot is held could not be told.
std::string heldUnknownLine(const std::string& why);

// The look for new services failed before any was found.
std::string lookFailedLine(const std::string& why);

// New services were found, but the take-in failed as a whole.
std::string takeInFailedLine(const std::vector<std::string>& names, const std::string& why);

// A take-in that added nothing: the services left out, each with its reason;
// empty when none was left out.
std::string noneTakenInLine(const std::vector<LeftOut>& leftOut);

// The records of `taken` were switched to the local proxy at `port`.
std::string switchedLine(const TakenIn& taken, std::uint16_t port);

// Switching them failed (`why`), and their own settings were written back.
std::string switchFailedLine(const TakenIn& taken, const std::string& why);

// Switching them failed (`why`), and so did writing their settings back
// (`rollBackWhy`): the snapshot keeps them.
std::string rollBackFailedLine(const TakenIn& taken, const std::string& why,
                               const std::string& rollBackWhy);

// The watch gave the settings back because of `reason` (the endpoint's
// verdict); each note tells of a record that was not live.
std::string gaveBackLine(const std::string& reason, const std::vector<GiveBackNote>& notes);

// The give-back that `reason` called for failed (`why`); `progress` says
// which live records it wrote back before, and which not.
std::string giveBackFailedLine(const std::string& reason, const std::string& why,
                               const GiveBackProgress& progress = {});

}  // namespace corvane
