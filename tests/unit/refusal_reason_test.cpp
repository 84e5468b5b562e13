// Every refusal says why, where it is decided: which run ended how, which
// limit, which file check. The reason never leaves the process; the
// administrator's check prints it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "common/failure.h"
#include "networksetup/listing.h"
#include "networksetup/runner.h"
#include "snapshot/file.h"
#include "support/memory_tool.h"
#include "support/temp_dir.h"
#include "switching/limits.h"
#include "switching/operations.h"

namespace corvane {
namespace {

std::string reasonOf(const std::function<void()>& refused) {
  try {
    refused();
  } catch (const HelperFailure& refusal) {
    return refusal.reason();
  }
  ADD_FAILURE() << "not refused";
  return {};
}

std::string sh(const std::string& script) {
  return runTool("/bin/sh", {"-c", script});
}

std::string enabledListing(int count) {
  std::string listing = "An asterisk (*) denotes that a network service is disabled.\n";
  for (int i = 0; i < count; ++i) listing += "Service " + std::to_string(i) + "\n";
  return listing;
}

Snapshot recordsNamed(const std::vector<std::string>& names) {
  Snapshot snapshot;
  const ProxyValues off(false, "", 0);
  for (const auto& name : names)
    snapshot.emplace_back(name, off, off, off, std::vector<std::string>{});
  return snapshot;
}

TEST(RefusalReason, NamesWhatWasFoundWrong) {
  testing::TempDir dir;
  const std::string file = dir / "system-proxy-snapshot.json";
  const ProxyValues off(false, "", 0);
  struct Row {
    const char* name;
    std::function<void()> refused;
    std::string reason;
  };
  const std::vector<Row> rows = {
      {"a run's exit status", [] { sh("exit 4"); }, "/bin/sh -c exited with status 4"},
      {"a run killed", [] { sh("kill -9 $$"); }, "/bin/sh -c was killed by signal 9"},
      {"a run that did not end in time",
       [] {
         runTool("/bin/sh", {"-c", "exec sleep 1000"}, std::chrono::seconds(1));
       },
       "/bin/sh -c did not end within 1 s"},
      {"a run's text that is not UTF-8",
       [] {
         runToolStrict("/bin/sh", {"-c", "printf '\\377'"});
       },
       "/bin/sh -c printed text that is not UTF-8"},
      {"a setting refused in words",
       [] {
         runSetting("/bin/sh", {"-c", "echo '** Error: The parameters were not valid.'"});
       },
       "/bin/sh -c printed an error sentence"},
      {"the services limit of a capture",
       [] {
         testing::MemoryTool tool({});
         captureSettings(tool, serviceNames(enabledListing(33)));
       },
       "33 enabled services are listed; a snapshot holds at most 32"},
      {"an empty listing", [] { serviceNames(enabledListing(0)); },
       "the service listing names no enabled service"},
      {"the records limit",
       [] { checkSnapshot(recordsNamed(std::vector<std::string>(33, "Wi-Fi")), {"Wi-Fi"}); },
       "the snapshot holds 33 records, more than 32"},
      {"a service not listed, with nothing known of the disabled",
       [] { checkSnapshot(recordsNamed({"Ethernet"}), {"Wi-Fi"}); },
       "a held service is not listed as enabled: \"Ethernet\""},
      {"a service gone", [] { checkSnapshot(recordsNamed({"Ethernet"}), {"Wi-Fi"}, {{"VPN"}}); },
       "a held service no longer exists: \"Ethernet\""},
      {"a service disabled",
       [] {
         checkSnapshot(recordsNamed({"Ethernet"}), {"Wi-Fi"}, {{"VPN", "Ethernet"}});
       },
       "a held service is disabled: \"Ethernet\""},
      {"a service disabled, through the listing",
       [] {
         testing::MemoryTool tool({{"Wi-Fi", {}, {}, {}, {}, false, false, true},
                                   {"Ethernet", {}, {}, {}, {}, false, false, false}});
         checkAgainstLive(tool, recordsNamed({"Ethernet", "Wi-Fi"}));
       },
       "a held service is disabled: \"Wi-Fi\""},
      {"a service not listed, on a listing that is no listing",
       [] {
         testing::MemoryTool tool({{"Wi-Fi", {}, {}, {}, {}, false, false, false}});
         tool.listAs("Error: Unable to read network database.\n");
         checkAgainstLive(tool, recordsNamed({"Wi-Fi"}));
       },
       "the service listing is not one as the tool prints it (it does not start with the tool's "
       "header line); no record is judged gone on its word"},
      {"a record's limit",
       [off] {
         checkSnapshot({ProxySnapshot("Wi-Fi", ProxyValues(true, "proxy", 70000), off, off, {})},
                       {"Wi-Fi"});
       },
       "a held record breaks a limit, web port 70000 is not from 0 to 65535: \"Wi-Fi\""},
      {"a missing snapshot file", [file] { readSnapshotFile(file); },
       "cannot examine the snapshot file " + file + ": No such file or directory"},
      {"the snapshot file's mode",
       [file] {
         testing::writeFile(file, "[]");
         ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
         readSnapshotFile(file);
       },
       "the snapshot file " + file + " is open to group or others (mode 0640)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(reasonOf(row.refused), row.reason);
  }
}

}  // namespace
}  // namespace corvane
