#include "networksetup/listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/failure.h"

namespace corvane {
namespace {

using Names = std::vector<std::string>;

const std::string kHeader = "An asterisk (*) denotes that a network service is disabled.";

struct ListingCase {
  const char* label;
  std::string output;
  Names names;
};

const ListingCase kListingCases[] = {
    {"real listing",
     kHeader +
         "\nUSB 10/100/1000 LAN\nWi-Fi\niPhone USB\nBluetooth PAN\nThunderbolt Bridge\nSGB VPN\n",
     {"USB 10/100/1000 LAN", "Wi-Fi", "iPhone USB", "Bluetooth PAN", "Thunderbolt Bridge",
      "SGB VPN"}},
    {"disabled services left out, order kept",
     kHeader + "\nThunderbolt Ethernet\n*Bluetooth PAN\nWi-Fi\n*Bluetooth DUN\n",
     {"Thunderbolt Ethernet", "Wi-Fi"}},
    {"CRLF line ends",
     kHeader + "\r\nUSB 10/100/1G/2.5G LAN\r\nWi-Fi\r\n*Bluetooth PAN\r\n",
     {"USB 10/100/1G/2.5G LAN", "Wi-Fi"}},
    {"no trailing break", kHeader + "\nWi-Fi", {"Wi-Fi"}},
    {"no line break at all", "Wi-Fi", {"Wi-Fi"}},
    {"no line break at all, blanks around",
     " \tThunderbolt Bridge\xC2\xA0",
     {"Thunderbolt Bridge"}},
    {"blanks, tabs and space separators around names",
     kHeader +
         "\n  Wi-Fi  \n\tUSB LAN\t\n\xC2\xA0iPhone USB\xC2\xA0\n\xE3\x80\x80SGB VPN\xE2\x80\x83",
     {"Wi-Fi", "USB LAN", "iPhone USB", "SGB VPN"}},
    {"inner blanks, tabs and NBSP stay",
     "SGB  VPN\nUSB\t10/100 LAN\nBluetooth\xC2\xA0PAN",
     {"SGB  VPN", "USB\t10/100 LAN", "Bluetooth\xC2\xA0PAN"}},
    {"disabled mark after leading blanks still drops the line",
     kHeader + "\n  *Bluetooth PAN\n\t*iPhone USB\n\xC2\xA0*Wi-Fi\nSGB VPN",
     {"SGB VPN"}},
    {"asterisk inside or at the end of a name is kept", "Wi*Fi\nVPN *", {"Wi*Fi", "VPN *"}},
    {"header with leading blanks is dropped", "   " + kHeader + "\nWi-Fi", {"Wi-Fi"}},
    {"header words in other case are a name",
     "an asterisk (*) denotes that a network service is disabled.\nAN ASTERISK\nWi-Fi",
     {"an asterisk (*) denotes that a network service is disabled.", "AN ASTERISK", "Wi-Fi"}},
    {"anything beginning with the header words is dropped",
     "An asteriskless service\nWi-Fi",
     {"Wi-Fi"}},
    {"a message with status 0 is a name unless it begins with *",
     kHeader + "\nEthernet is not a recognized network service.\n** Error: The parameters were not "
               "valid.\nWi-Fi",
     {"Ethernet is not a recognized network service.", "Wi-Fi"}},
    {"duplicates kept", "Wi-Fi\nUSB LAN\nWi-Fi", {"Wi-Fi", "USB LAN", "Wi-Fi"}},
    {"empty and blank lines between names",
     "\n\nWi-Fi\n \t\n\xC2\xA0\n\r\nUSB LAN\n\n",
     {"Wi-Fi", "USB LAN"}},
    {"other controls neither split nor trim", "\x1Cw\x1Dx\xE2\x80\x8B", {"\x1Cw\x1Dx\xE2\x80\x8B"}},
};

TEST(ListingTest, NamesFromOutput) {
  for (const ListingCase& c : kListingCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(serviceNames(c.output), c.names);
  }
}

struct RefusedCase {
  const char* label;
  std::string output;
};

const RefusedCase kRefusedCases[] = {
    {"empty output", ""},
    {"only header", kHeader},
    {"only header and line end", kHeader + "\r\n"},
    {"only disabled services", kHeader + "\n*Wi-Fi\n*Bluetooth PAN\n"},
    {"only blanks and breaks", " \n\t\r\n\xC2\xA0\xE2\x80\xA8"},
    {"only an error line", "** Error: Command requires admin privileges.\n"},
};

TEST(ListingTest, NoNameIsRefused) {
  for (const RefusedCase& c : kRefusedCases) {
    SCOPED_TRACE(c.label);
    EXPECT_THROW(serviceNames(c.output), HelperFailure);
  }
}

// `count` distinct service lines, each surrounded by lines that do not count.
std::string listingOf(std::size_t count, Names* names = nullptr) {
  std::string output = kHeader + "\n";
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = "Service " + std::to_string(i);
    output += "  " + name + "\r\n*Disabled " + std::to_string(i) + "\n\n";
    if (names != nullptr) names->push_back(name);
  }
  return output;
}

// The limit of 32 is on what a snapshot saves, never on a listing that tells
// which services exist: a restore must find its services however many more
// there are, so every name is read.
TEST(ListingTest, AnyNumberOfNamesIsRead) {
  for (const std::size_t count : {32, 33, 100}) {
    SCOPED_TRACE(count);
    Names expected;
    EXPECT_EQ(serviceNames(listingOf(count, &expected)), expected);
  }
}

TEST(ListingTest, DuplicatesAreAllKept) {
  std::string output;
  for (int i = 0; i < 33; ++i) output += "Wi-Fi\n";
  EXPECT_EQ(serviceNames(output), Names(33, "Wi-Fi"));
}

// A report to the user shows every service, disabled ones marked, in the
// listed order, with no limit; nothing listed is an empty list.
TEST(ListingTest, ListedServicesKeepOrderAndDisabledMark) {
  const std::vector<ListedService> mixed = {{"Thunderbolt Ethernet", false},
                                            {"Bluetooth PAN", true},
                                            {"Wi-Fi", false},
                                            {"Bluetooth DUN", true}};
  EXPECT_EQ(listedServices(kHeader + "\r\n  Thunderbolt Ethernet\n*Bluetooth PAN\nWi-Fi\n\n"
                                     "\t*Bluetooth DUN\t\n"),
            mixed);
  EXPECT_EQ(listedServices(kHeader + "\n"), std::vector<ListedService>{});
  EXPECT_EQ(listedServices("*Wi-Fi"), (std::vector<ListedService>{{"Wi-Fi", true}}));
  Names names;
  const std::vector<ListedService> many = listedServices(listingOf(40, &names));
  ASSERT_EQ(many.size(), 80u);
  EXPECT_EQ(many[78], (ListedService{names[39], false}));
  EXPECT_EQ(many[79], (ListedService{"Disabled 39", true}));
}

}  // namespace
}  // namespace corvane
