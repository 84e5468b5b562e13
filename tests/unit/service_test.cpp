#include "service/service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/failure.h"
#include "snapshot/json.h"
#include "support/standin.h"
#include "support/temp_dir.h"
#include "unit/standin_service.h"

namespace corvane {
namespace {

using nlohmann::json;
using testing::proxy;
using testing::readFile;
using testing::serviceState;
using testing::writeFile;

mode_t modeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// A service object whose files live in a fresh directory and whose tool is the stand-in.
class Service : public testing::StandinService {};

TEST_F(Service, StorageCreatesTheDirectoryAndItsParentsPrivate) {
  const mode_t old = ::umask(0);
  service.storage();
  ::umask(old);
  EXPECT_EQ(modeOf(dataDir), 0700u);
  EXPECT_EQ(modeOf(dir / "Library"), 0700u);
  EXPECT_EQ(modeOf(dir / "Library/Application Support"), 0700u);
}

TEST_F(Service, StorageNarrowsAnExistingDirectoryAndLeavesParentsAlone) {
  std::filesystem::create_directories(dataDir);
  ASSERT_EQ(::chmod(dataDir.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir / "Library").c_str(), 0755), 0);
  service.storage();
  EXPECT_EQ(modeOf(dataDir), 0700u);
  EXPECT_EQ(modeOf(dir / "Library"), 0755u);
}

TEST_F(Service, StorageRefusesWhatIsNotRootsOwnRealDirectory) {
  std::filesystem::create_directories(dir / "Library/Application Support");
  const std::string real = dir / "real";
  ASSERT_EQ(::mkdir(real.c_str(), 0755), 0);

  ASSERT_EQ(::symlink(real.c_str(), dataDir.c_str()), 0);
  EXPECT_THROW(service.storage(), HelperFailure);
  EXPECT_EQ(modeOf(real), 0755u) << "the link's target must not be touched";
  ASSERT_EQ(::unlink(dataDir.c_str()), 0);

  writeFile(dataDir, "not a directory");
  EXPECT_ANY_THROW(service.storage());
  EXPECT_EQ(readFile(dataDir), "not a directory");
  ASSERT_EQ(::unlink(dataDir.c_str()), 0);

  ASSERT_EQ(::mkdir(dataDir.c_str(), 0755), 0);
  ASSERT_EQ(::chown(dataDir.c_str(), 501, 20), 0);
  EXPECT_THROW(service.storage(), HelperFailure);
  EXPECT_EQ(modeOf(dataDir), 0755u);
}

TEST_F(Service, StorageRefusesAParentThatAnotherUserMayChange) {
  const std::string support = dir / "Library/Application Support";
  const struct {
    const char* label;
    mode_t mode;
    uid_t owner;
    bool refused;
  } rows[] = {
      {"root's, 0755", 0755, 0, false},
      {"root's, sticky and writable by all", 01777, 0, false},
      {"writable by its group", 0775, 0, true},
      {"writable by others", 0757, 0, true},
      {"another user's", 0755, 501, true},
  };
  std::filesystem::create_directories(support);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_EQ(::chmod(support.c_str(), row.mode), 0);
    ASSERT_EQ(::chown(support.c_str(), row.owner, 0), 0);
    if (row.refused) {
      EXPECT_THROW(service.storage(), HelperFailure);
    } else {
      EXPECT_NO_THROW(service.storage());
    }
  }
  ASSERT_EQ(::rmdir(dataDir.c_str()), 0);
  ASSERT_EQ(::rename(support.c_str(), (dir / "real").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "real").c_str(), support.c_str()), 0);
  EXPECT_THROW(service.storage(), HelperFailure) << "a symbolic link among the parents";
}

TEST_F(Service, StoragePassesUpTheFileSystemsError) {
  writeFile(dir / "Library", "a file where a parent should be");
  EXPECT_THROW(service.storage(), std::system_error);
}

// Whether a snapshot is held is told only from a path that can be examined;
// any other error fails the request, so that status never answers OFF, and
// enable never captures again, over a snapshot that could not be seen.
TEST(ServiceHeld, AnErrorOtherThanAbsenceIsNoAnswer) {
  struct Row {
    const char* name;
    void (*arrange)(const std::string& dataDir, const std::string& snapshot);
    int error;  // held()'s errno; 0 when it answers
    bool held;  // its answer
  };
  const Row rows[] = {
      {"nothing there", [](const std::string&, const std::string&) {}, 0, false},
      {"a dangling link",
       [](const std::string& dir, const std::string& snapshot) {
         ASSERT_EQ(::symlink((dir + "/missing").c_str(), snapshot.c_str()), 0);
       },
       0, false},
      {"a file", [](const std::string&, const std::string& snapshot) { writeFile(snapshot, "[]"); },
       0, true},
      {"a link to itself",
       [](const std::string&, const std::string& snapshot) {
         ASSERT_EQ(::symlink(snapshot.c_str(), snapshot.c_str()), 0);
       },
       ELOOP, false},
      {"a file where the data directory should be",
       [](const std::string& dir, const std::string&) {
         std::filesystem::remove(dir);
         writeFile(dir, "not a directory");
       },
       ENOTDIR, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::TempDir dir;
    const std::string dataDir = dir / "data";
    std::filesystem::create_directories(dataDir);
    CorvaneProxyService service{501, {dataDir, dir / "run", testing::Standin::executable()}};
    row.arrange(dataDir, service.backup());
    if (row.error == 0) {
      EXPECT_EQ(service.held(), row.held);
    } else {
      try {
        service.held();
        ADD_FAILURE() << "answered";
      } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), row.error) << error.what();
      }
    }
  }
}

TEST_F(Service, CaptureReadsEveryEnabledServiceInListingOrder) {
  const Snapshot snapshot = service.capture();
  ASSERT_EQ(snapshot.size(), 2u);
  EXPECT_EQ(snapshot[0],
            ProxySnapshot("Wi-Fi", ProxyValues(true, "proxy.corp.example", 8080, false),
                          ProxyValues(true, "proxy.corp.example", 8443, false),
                          ProxyValues(false, "", 0, false), {"*.corp.example", "169.254/16"}, true,
                          false));
  const ProxyValues unset(false, "", 0, false);
  EXPECT_EQ(snapshot[1],
            ProxySnapshot("USB 10/100/1000 LAN", unset, unset, unset, {}, false, true));
  std::vector<std::vector<std::string>> expected = {{"-listallnetworkservices"}};
  for (const std::string name : {"Wi-Fi", "USB 10/100/1000 LAN"}) {
    for (const char* query :
         {"-getproxybypassdomains", "-getwebproxy", "-getsecurewebproxy", "-getsocksfirewallproxy",
          "-getautoproxyurl", "-getproxyautodiscovery"})
      expected.push_back({query, name});
  }
  EXPECT_EQ(standin.calls(), expected);
}

TEST_F(Service, CaptureStopsAtTheFirstFailedQueryAndReturnsNothing) {
  // Which run is the secure web query of the second service, measured from a
  // capture that succeeds.
  service.capture();
  const auto succeeded = standin.calls();
  const std::vector<std::string> failing = {"-getsecurewebproxy", "USB 10/100/1000 LAN"};
  const auto at = std::find(succeeded.begin(), succeeded.end(), failing);
  ASSERT_NE(at, succeeded.end());
  const std::size_t run = static_cast<std::size_t>(at - succeeded.begin()) + 1;
  ASSERT_LT(run, succeeded.size()) << "a run after it must be left out";

  json state = standin.state();
  state["faults"] = {{{"call", succeeded.size() + run}, {"action", "exit"}, {"status", 14}}};
  standin.writeState(state);
  try {
    service.capture();
    ADD_FAILURE() << "the capture went on past a failed query";
  } catch (const HelperFailure& refusal) {
    // The option and the service, whose name may be anyone's to see.
    EXPECT_EQ(refusal.reason(), testing::Standin::executable() +
                                    " -getsecurewebproxy exited with status 14 (service \"USB "
                                    "10/100/1000 LAN\")");
  }
  EXPECT_EQ(standin.calls().size(), succeeded.size() + run);
}

TEST_F(Service, SaveThenLoadGivesTheSameSnapshotInAPrivateRootFile) {
  const Snapshot snapshot = service.capture();
  standin.clearCalls();
  service.save(snapshot);
  EXPECT_EQ(readFile(service.backup()), encodeSnapshot(snapshot));
  EXPECT_EQ(modeOf(service.backup()), 0600u);
  EXPECT_EQ(modeOf(dataDir), 0700u);
  EXPECT_EQ(service.load(), snapshot);
  const std::vector<std::vector<std::string>> twoListings = {{"-listallnetworkservices"},
                                                             {"-listallnetworkservices"}};
  EXPECT_EQ(standin.calls(), twoListings) << "save and load validate once each";
}

TEST_F(Service, RefusedSaveLeavesAnExistingFileByteForByte) {
  const Snapshot snapshot = service.capture();
  service.save(snapshot);
  const std::string before = readFile(service.backup());
  ASSERT_EQ(::chmod(dataDir.c_str(), 0755), 0);

  EXPECT_THROW(service.save({}), HelperFailure);
  const Snapshot gone = {ProxySnapshot("Ethernet", ProxyValues(false, "", 0),
                                       ProxyValues(false, "", 0), ProxyValues(false, "", 0), {})};
  EXPECT_THROW(service.save(gone), HelperFailure);
  EXPECT_EQ(readFile(service.backup()), before);
  EXPECT_EQ(modeOf(dataDir), 0700u) << "the directory is prepared even for a refused snapshot";
}

TEST_F(Service, RefusedSaveCreatesNoFile) {
  EXPECT_THROW(service.save({}), HelperFailure);
  EXPECT_NE(::access(service.backup().c_str(), F_OK), 0);
  EXPECT_EQ(modeOf(dataDir), 0700u);
}

TEST_F(Service, LoadRefusesContentThatNoLongerValidatesAndChangesNothing) {
  service.storage();
  for (const std::string content :
       {"[]", "", "{\"name\":\"Wi-Fi\"}",
        R"([{"name":"Ethernet","web":{"enabled":false,"server":"","port":0},)"
        R"("secure":{"enabled":false,"server":"","port":0},)"
        R"("socks":{"enabled":false,"server":"","port":0},"bypass":[]}])"}) {
    writeFile(service.backup(), content);
    ASSERT_EQ(::chmod(service.backup().c_str(), 0600), 0);
    EXPECT_ANY_THROW(service.load()) << content;
    EXPECT_EQ(readFile(service.backup()), content);
  }
}

TEST_F(Service, SaveRefusesASnapshotTooBigToLoadBackAndKeepsTheOldFile) {
  json services = json::array();
  for (int i = 0; i < 32; ++i) services.push_back(serviceState("Service " + std::to_string(i)));
  standin.writeState({{"services", services}});
  // Within every limit, yet its JSON is larger than load accepts.
  const auto snapshotWith = [](std::size_t entryLength) {
    Snapshot snapshot;
    const std::vector<std::string> bypass(128, std::string(entryLength, 'd'));
    for (int i = 0; i < 32; ++i) {
      snapshot.emplace_back("Service " + std::to_string(i), ProxyValues(false, "", 0),
                            ProxyValues(false, "", 0), ProxyValues(false, "", 0), bypass);
    }
    return snapshot;
  };
  const Snapshot largest = snapshotWith(255);
  ASSERT_GT(encodeSnapshot(largest).size(), 999'999u);
  EXPECT_THROW(service.save(largest), HelperFailure);
  EXPECT_NE(::access(service.backup().c_str(), F_OK), 0);

  const Snapshot fitting = snapshotWith(200);
  ASSERT_LE(encodeSnapshot(fitting).size(), 999'999u);
  service.save(fitting);
  EXPECT_THROW(service.save(largest), HelperFailure);
  EXPECT_EQ(service.load(), fitting) << "the file written before stays whole and loadable";
}

TEST_F(Service, ValidationListsServicesFirstEvenForAnEmptySnapshot) {
  EXPECT_THROW(service.validated({}), HelperFailure);
  EXPECT_EQ(standin.calls().size(), 1u);

  json state = standin.state();
  state["faults"] = {{{"call", 2}, {"action", "exit"}, {"status", 14}}};
  standin.writeState(state);
  EXPECT_THROW(service.validated({}), HelperFailure);
}

TEST_F(Service, EnableThenRestorePutsTheOriginalSettingsBack) {
  const json before = standin.state();
  const Snapshot snapshot = service.capture();
  service.enable(snapshot);
  const json during = standin.state();
  for (const auto& entry : during["services"]) {
    if (entry["disabled"].get<bool>()) continue;
    for (const char* kind : {"web", "secure", "socks"})
      EXPECT_EQ(entry[kind], proxy(true, "127.0.0.1", 7897)) << entry["name"] << " " << kind;
    EXPECT_EQ(entry["bypass"], json({"localhost", "127.0.0.1", "*.local"}));
  }
  service.restore(snapshot);
  const json after = standin.state();
  for (std::size_t i = 0; i < 2; ++i) {
    for (const char* kind : {"web", "secure", "socks"}) {
      EXPECT_EQ(after["services"][i][kind]["enabled"], before["services"][i][kind]["enabled"]);
      if (!before["services"][i][kind]["server"].get<std::string>().empty()) {
        EXPECT_EQ(after["services"][i][kind], before["services"][i][kind]);
      }
    }
    EXPECT_EQ(after["services"][i]["bypass"], before["services"][i]["bypass"]);
  }
  EXPECT_EQ(after["services"][2], before["services"][2]) << "a disabled service is never touched";
}

}  // namespace
}  // namespace corvane
