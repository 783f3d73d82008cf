// Server addresses as players type them: the good forms and what each bad one is told.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "client/server_address.hpp"

namespace {

// A name of 253 characters, the longest DNS allows, in labels of at most 63; and one character more.
const std::string longest_label(63, 'a');
// Three labels of 63, three dots and a last label of 61 make 189 + 3 + 61 = 253. These strings
// build on one another, so they must stay in this order: globals of one file are initialised from
// top to bottom.
const std::string longest_host = longest_label + "." + longest_label + "." + longest_label + "." + std::string(61, 'b');
// 255 characters as typed, so the length limit has to apply to the host once the port is cut off.
const std::string longest_host_port = longest_host + ":1";
// The last label grows to 62, still within 63, so only the total of 254 can get this name refused.
const std::string too_long_host = longest_host + "b";
// The reverse case: 68 characters in all, but a first label of 64.
const std::string too_long_label = std::string(64, 'a') + ".org";
const std::string longest_label_host = longest_label + ".org";
const std::string longest_label_shown = longest_label_host + ":28600";

// The pointers are borrowed: they point at literals or at the strings above, which outlive the
// tables in the tests.
struct good_case {
    const char* text;
    const char* host;
    std::uint16_t port;
    const char* shown; // text(): the pin's key
};

TEST(ServerAddress, GoodFormsGiveHostAndPort) {
    // An IPv6 host is kept without brackets, while text() adds them even if none were typed.
    // Without a port, 28600 is taken and shown.
    const good_case cases[] = {
        {"example.org", "example.org", 28600, "example.org:28600"},
        {"example.org:1234", "example.org", 1234, "example.org:1234"},
        {"127.0.0.1:65535", "127.0.0.1", 65535, "127.0.0.1:65535"},
        {"  my-host.lan:1 ", "my-host.lan", 1, "my-host.lan:1"},
        {"localhost", "localhost", 28600, "localhost:28600"},
        {"[::1]:28601", "::1", 28601, "[::1]:28601"},
        {"[2001:db8::7]", "2001:db8::7", 28600, "[2001:db8::7]:28600"},
        {"2001:db8::7", "2001:db8::7", 28600, "[2001:db8::7]:28600"},
        {"::ffff:10.0.0.1", "::ffff:10.0.0.1", 28600, "[::ffff:10.0.0.1]:28600"},
        {longest_host_port.c_str(), longest_host.c_str(), 1, longest_host_port.c_str()},
        {longest_label_host.c_str(), longest_label_host.c_str(), 28600, longest_label_shown.c_str()},
    };
    for (const good_case& c : cases) {
        SCOPED_TRACE(c.text);
        const client::server_address a = client::parse_server_address(c.text);
        EXPECT_EQ(a.host, c.host);
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(a.text(), c.shown);
    }
}

struct bad_case {
    const char* text;
    // Matched as a substring, so a row need only give the words that set its reason apart.
    const char* told; // part of the message
};

TEST(ServerAddress, BadFormsAreRefusedWithTheirReason) {
    // Ports just outside the range stand beside 123456, which cut to 16 bits would pass as 57920.
    // The fe80 row has nine groups, one too many for an IPv6 address.
    const bad_case cases[] = {
        {"", "no server address"},
        {"   ", "no server address"},
        {"host:", "the port \"\" is not a number from 1 to 65535"},
        {"host:0", "the port \"0\" is not"},
        {"host:65536", "the port \"65536\" is not"},
        {"host:123456", "the port \"123456\" is not"},
        {"host:-1", "the port \"-1\" is not"},
        {"host:+80", "the port \"+80\" is not"},
        {"host:80x", "the port \"80x\" is not"},
        {":80", "\"\" is not a host name"},
        {"bad host:80", "\"bad host\" is not a host name"},
        {"host_name", "is not a host name"},
        {"-host", "is not a host name"},
        {"host-", "is not a host name"},
        {"a..b", "is not a host name"},
        {".host", "is not a host name"},
        {"[::1", "has no ']'"},
        {"[::1]80", "only \":PORT\" may follow"},
        {"[::1]:", "the port \"\" is not"},
        {"[]:80", "\"\" is not an IPv6 address"},
        {"[example.org]:80", "\"example.org\" is not an IPv6 address"},
        {"fe80::1:2:3:4:5:6:7:8", "as [ADDRESS]:PORT"},
        {"host:1:2", "as [ADDRESS]:PORT"},
        {too_long_host.c_str(), "is not a host name"},
        {too_long_label.c_str(), "is not a host name"},
        {"host:99999", "the port \"99999\" is not"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.text);
        // Stays empty if nothing is thrown, which tells acceptance apart from a refusal with an
        // empty message.
        std::optional<std::string> message;
        try {
            client::parse_server_address(c.text);
        } catch (const std::invalid_argument& e) {
            message = e.what();
        }
        // Must be an ASSERT, as the lines below dereference the message; a failure here also skips
        // the remaining rows.
        ASSERT_TRUE(message) << "accepted";
        EXPECT_NE(message->find(c.told), std::string::npos) << *message;
        EXPECT_EQ(message->find('\n'), std::string::npos);
    }
}

} // namespace
