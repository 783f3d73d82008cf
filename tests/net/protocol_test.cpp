// The messages' bytes: every message back as it went, hostile frames refused with their reason, and a
// stream cut into pieces of every size giving the same messages. The same messages are the fuzzer's
// seeds (tests/fuzz/corpus/net_message/), which must stay what the codec writes: run the test with
// ZIB_WRITE_NET_CORPUS=1 to write them again after a change of the messages.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "net/frame_reader.hpp"
#include "net/protocol.hpp"

using namespace net;
using voxel_grid::cube_template;

namespace {

// Two different cubes stacked in generated terrain, so the cells hold more than one kind. The
// chunk is generated at (-2, 0, 3), but only its cells are returned: each user sets the coordinate
// in its own chunk_data, which may be another one.
world_save::chunk_cells dug_terrain() {
    voxel_grid::data_chunk chunk;
    chunk.generate(voxel_grid::chunk_coord(-2, 0, 3));
    chunk.set(voxel_grid::intra_chunk_coord(3, 4, 5), cube_template("red_cube"));
    chunk.set(voxel_grid::intra_chunk_coord(3, 5, 5), cube_template("green_cube"));
    return world_save::cells_of(chunk);
}

// One or more of every message, with values at their bounds.
const std::vector<std::pair<std::string, message>>& samples() {
    // Built once, at the first call, so the returned reference stays good for the whole run. The
    // first of each pair is the trace name in a failure and also the name of the seed file in
    // TheFuzzSeedsAreWhatTheCodecWrites: a renamed or added entry needs its file written again.
    // Each message here must be one encode_frame accepts, since it throws on a value out of
    // bounds.
    static const std::vector<std::pair<std::string, message>> all = {
        {"hello", hello{}},
        {"hello_future", hello{7, 3}},
        {"login", login{"Ada Lovelace", "correct horse battery staple"}},
        {"login_longest", login{std::string(32, '~'), std::string(128, '\xff'), 32}},
        {"login_nearest", login{"Ada", "x", 1}},
        {"login_lands", login{"Ada", "x", 4, {{voxel_grid::land_kind::natural, 4294967295u},
                                              {voxel_grid::land_kind::classic, 1}}}},
        {"login_one_land", login{"Ada", "x", 4, {{voxel_grid::land_kind::natural, 2}}}},
        {"welcome", welcome{42, {0.5f, 30.0f, -1e6f}, 6}},
        {"welcome_natural", welcome{43, {0.5f, 30.0f, 0.5f}, 32, {voxel_grid::land_kind::natural, 0xfedcba9876543210u}, 7}},
        {"refusal", refusal{refusal_reason::wrong_password, "wrong password for Ada"}},
        {"refusal_empty", refusal{refusal_reason::shutting_down, ""}},
        {"refusal_new_names", refusal{refusal_reason::too_many_new_names, "too many new names from this address; wait 300 s"}},
        {"input", player_input{9, player_input::forward | player_input::jump, {0.6f, 0.0f, 0.8f}, {1.0f, -2.0f, 3.0f},
                               {0.0f, 4.9f, 8.0f}, false}},
        {"state", player_state{9, {1.0f, -2.0f, 3.0f}, {0.0f, -9.8f, 8.0f}, false}},
        {"edit_place", edit_request{1, {-2147483647 - 1, 0, 2147483647}, cube_template("red_cube")}},
        {"edit_dig", edit_request{2, {5, 6, 7}, cube_template()}},
        {"edit_result", edit_result{2, true, {5, 6, 7}, cube_template("white_cube")}},
        {"edit_by_other", edit_result{0, false, {-1, -1, -1}, cube_template()}},
        {"chunk_air", chunk_data{{0, 0, 0}, world_save::cells_of(voxel_grid::data_chunk())}},
        {"chunk_terrain", chunk_data{{-134217728, 0, 134217727}, dug_terrain()}},
        {"other_player", other_player{7, "Grace", {-5.0f, 10.0f, 5.0f}, {0.0f, -1.0f, 0.0f}}},
        {"leave", leave{}},
        {"player_left", player_left{7}},
    };
    return all;
}

// Takes ints so that numbers and character literals can stand in one list; each value keeps its
// low 8 bits.
std::vector<std::uint8_t> bytes_of(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (const int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// A frame around a payload given byte by byte, with the length it announces made right.
std::vector<std::uint8_t> frame(std::uint8_t type, std::vector<std::uint8_t> payload) {
    byte_writer out;
    // The length counts the type byte and the payload but not its own four bytes: an empty payload
    // of type 13 becomes 1, 0, 0, 0, 13.
    out.u32(static_cast<std::uint32_t>(payload.size() + 1));
    out.u8(type);
    out.raw(payload);
    return out.bytes;
}

// Overwrites four bytes in a copy, so the caller's frame stays as it was and the announced length
// stays right. The offset counts from the start of the frame: 5 passes the length and the type, 4
// more pass the leading u32. In a state, 5 + 4 is therefore the position's x and 5 + 4 + 12 the
// velocity's x; an input has its moves byte first, so its view starts at 5 + 4 + 1.
std::vector<std::uint8_t> with_float(std::vector<std::uint8_t> frame_bytes, std::size_t at, float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    // Lowest byte first, as the codec writes a float: 1.0f has the bits 0x3f800000 and is stored
    // as 00 00 80 3f.
    for (int i = 0; i < 4; ++i)
        frame_bytes[at + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return frame_bytes;
}

std::vector<std::uint8_t> appended(std::vector<std::uint8_t> frame_bytes, std::uint8_t extra) {
    frame_bytes.push_back(extra);
    // The length is made to include the extra byte, so the refusal must come from the message that
    // ends too early, not from a frame of the wrong size. A hello of 13 bytes grows to 14 and its
    // length from 9 to 10.
    const std::uint32_t length = static_cast<std::uint32_t>(frame_bytes.size() - 4);
    for (int i = 0; i < 4; ++i)
        frame_bytes[i] = static_cast<std::uint8_t>(length >> (8 * i));
    return frame_bytes;
}

// A login listing `lands` lands, the kinds in turn (a duplicate from the third on).
std::vector<std::uint8_t> login_lands_bytes(std::uint8_t lands) {
    byte_writer w;
    w.text("a");
    w.text("x");
    w.u8(4);
    // The count written matches the lands that follow, so a list that is too long is refused for
    // its count and not for ending early. With 0 the payload stops right after this byte.
    w.u8(lands);
    for (std::uint8_t i = 0; i < lands; ++i) {
        // The kind alternates between 0 and 1, so one land alone is a valid login of the classic
        // land. For 17 lands the expected reason is the count, which must therefore be judged
        // before the duplicates.
        w.u8(i % voxel_grid::land_kind_count);
        w.u32(1);
    }
    return frame(2, w.bytes);
}
} // namespace

TEST(NetProtocol, EveryMessageComesBackAsItWent) {
    for (const auto& [name, m] : samples()) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> bytes = encode_frame(m);
        // Checks the header against the real size, which decoding alone would not show to be the
        // same number.
        EXPECT_EQ(bytes.size() - frame_header_bytes, frame_length(std::span(bytes).first<4>()));
        EXPECT_EQ(bytes[4], type_of(m));
        EXPECT_EQ(decode_frame(bytes), m);
    }
}

TEST(NetProtocol, TheLayoutIsLittleEndianLengthThenType) {
    // A peer written in another language reads these bytes; they must not drift with the code.
    EXPECT_EQ(encode_frame(hello{1, 1}), bytes_of({9, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0}));
    // The length 17 is 1 for the type, 2 for the name with its length byte, 2 for the password, 1
    // for the view distance, 1 for the count of lands and 5 for each of the two lands: a kind byte
    // and a u32 version. The version 0x0203 comes out as 3, 2, 0, 0.
    EXPECT_EQ(encode_frame(login{"A", "p", 4, {{voxel_grid::land_kind::classic, 1}, {voxel_grid::land_kind::natural, 0x0203}}}),
              bytes_of({17, 0, 0, 0, 2, 1, 'A', 1, 'p', 4, 2, 0, 1, 0, 0, 0, 1, 3, 2, 0, 0}));
    // The length 31 is 1 for the type, 4 for the id, 12 for the position, 1 for the view distance,
    // 1 for the land, 8 for the seed and 4 for the generator's version. Each byte of the seed
    // differs, so a swap of its halves or of bytes within them would show.
    EXPECT_EQ(encode_frame(welcome{1, {0.0f, 0.0f, 0.0f}, 4, {voxel_grid::land_kind::natural, 0x0102030405060708u}, 9}),
              bytes_of({31, 0, 0, 0, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        0, 0, 0, 4, 1, 8, 7, 6, 5, 4, 3, 2, 1, 9, 0, 0, 0}));
    EXPECT_EQ(encode_frame(player_left{0x01020304}), bytes_of({5, 0, 0, 0, 12, 4, 3, 2, 1}));
}

TEST(NetProtocol, HostileFramesAreRefusedWithTheirReason) {
    // Valid frames that the cases below spoil in one place each. The rest must stay valid, or the
    // frame could be refused for another reason than the one expected.
    const std::vector<std::uint8_t> input = encode_frame(player_input{1, 0, {0.0f, 0.0f, -1.0f}});
    const std::vector<std::uint8_t> state = encode_frame(player_state{});
    const std::vector<std::uint8_t> grace = encode_frame(other_player{7, "Grace", {}, {0, 0, 1}});
    const std::vector<std::uint8_t> chunk = encode_frame(chunk_data{{0, 0, 0}, dug_terrain()});
    std::vector<std::uint8_t> chunk_far = chunk;
    // 5 passes the length and the type, 4 passes x, and 3 picks the highest byte of y.
    chunk_far[5 + 4 + 3] = 0x7f; // y = 0x7f000000, beyond the chunks of int cells
    std::vector<std::uint8_t> chunk_cut(chunk.begin(), chunk.end() - 2);
    // The header is lowered by the two bytes cut off, so the frame is whole and the fault is left
    // to the decoder of the cells. Only the low byte changes, with no borrow from the next one:
    // this needs a low byte of at least 2, so look here again if dug_terrain changes.
    chunk_cut[0] -= 2;
    // An all-air chunk as a world file saved before kinds had numbers keeps it: a table of names.
    const std::vector<std::uint8_t> chunk_named = frame(
        9, bytes_of({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 5, 'e', 'm', 'p', 't', 'y', 0, 0, 0, 0x10}));

    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // A piece of the text of the exception, not all of it. It ties each case to the check
        // meant for it: a frame refused by some other check fails the test.
        std::string reason;
    } cases[] = {
        {"oversized length", bytes_of({0xff, 0xff, 0xff, 0x7f, 1}), "more than the"},
        {"length just over the largest message",
         [] {
             byte_writer w;
             w.u32(static_cast<std::uint32_t>(max_frame_payload + 1));
             w.u8(9);
             return w.bytes;
         }(),
         "more than the"},
        {"zero length", bytes_of({0, 0, 0, 0}), "length 0"},
        {"truncated header", bytes_of({9, 0, 0}), "inside its length"},
        {"truncated payload", std::vector<std::uint8_t>(state.begin(), state.end() - 1),
         "before its announced"},
        {"truncated field", frame(1, {1, 0, 0, 0, 1, 0}), "ends inside the terrain generator version"},
        {"a login without its lands", frame(2, {1, 'a', 1, 'x', 4}), "ends inside a login's count of lands"},
        {"a login's land cut short", frame(2, {1, 'a', 1, 'x', 4, 1, 0, 1, 0}), "ends inside a generator version"},
        {"a login of a land no game knows", frame(2, {1, 'a', 1, 'x', 4, 1, 2, 1, 0, 0, 0}), "a land of number 2"},
        {"a login of a generator 0", frame(2, {1, 'a', 1, 'x', 4, 1, 1, 0, 0, 0, 0}), "generator of version 0"},
        {"a login of more lands than any game knows", login_lands_bytes(max_known_lands + 1), "lists 17 lands"},
        {"a login naming a land twice", frame(2, {1, 'a', 1, 'x', 4, 2, 1, 1, 0, 0, 0, 1, 2, 0, 0, 0}),
         "the natural land twice"},
        {"unknown type 0", frame(0, {}), "type 0 is unknown"},
        {"unknown type 13", frame(13, {}), "type 13 is unknown"},
        {"unknown type 255", frame(255, {1, 2, 3}), "type 255 is unknown"},
        {"trailing bytes in the payload", appended(encode_frame(hello{}), 0),
         "1 bytes follow the end of the message"},
        {"trailing bytes after the frame",
         [] {
             // The byte is added without touching the length, unlike in appended(): here the
             // message is complete and the surplus lies outside the frame.
             auto b = encode_frame(leave{});
             b.push_back(0);
             return b;
         }(),
         "1 bytes follow the end of the frame"},
        {"empty name", frame(2, bytes_of({0, 1, 'x'})), "a player name has 0 bytes"},
        {"name of 33",
         [] {
             // Braces make this one byte of value 33, the name's length; with parentheses it would
             // be 33 zero bytes. The letters come next. The payload stops after the password, with
             // no view distance, so the name must be refused before the later fields are read.
             std::vector<std::uint8_t> b{33};
             b.insert(b.end(), 33, 'a');
             b.insert(b.end(), {1, 'x'});
             return frame(2, b);
         }(),
         "a player name has 33 bytes"},
        {"name with a control byte", frame(2, bytes_of({3, 'a', '\n', 'b', 1, 'x'})), "printable ASCII"},
        {"name with a trailing space", frame(2, bytes_of({2, 'a', ' ', 1, 'x'})), "printable ASCII"},
        {"password with NUL", frame(2, bytes_of({1, 'a', 2, 'x', 0})), "NUL"},
        {"NaN float", with_float(input, 5 + 4 + 1, std::numeric_limits<float>::quiet_NaN()),
         "not a finite number"},
        {"infinite speed", with_float(state, 5 + 4 + 12, std::numeric_limits<float>::infinity()),
         "a velocity"},
        {"position beyond the world", with_float(state, 5 + 4, 3e9f), "a position"},
        {"zero view", with_float(with_float(grace, grace.size() - 4, 0.0f), grace.size() - 12, 0.0f),
         "unit length"},
        {"unknown move",
         [&] {
             // Offset 5 + 4 is the moves byte, right after the leading u32. The bit 0x20 belongs
             // to no known move.
             auto b = input;
             b[5 + 4] = 0x20;
             return b;
         }(),
         "unknown moves"},
        {"flag of 2",
         [&] {
             auto b = state;
             b.back() = 2;
             return b;
         }(),
         "not 0 or 1"},
        {"unknown refusal reason", frame(4, bytes_of({9, 0})), "reason 9 is unknown"},
        // What a hostile client sent when cubes went by name: a kind no game has, under any number.
        {"an edit to no kind",
         frame(7, bytes_of({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff})),
         "a cube of kind 65535"},
        {"a result of no kind",
         frame(8, bytes_of({0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01})),
         "a cube of kind 256"},
        {"a chunk of named kinds", chunk_named, "its version is 1, not 2"},
        {"chunk beyond the world", chunk_far, "outside the world"},
        {"chunk cut short", chunk_cut, "a chunk's cells are broken"},
    };
    // A case that is accepted or gives another reason is reported and the loop goes on. Only
    // protocol_error is caught: any other exception leaves the loop and fails the test, so a
    // hostile frame may not surface as a different error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            decode_frame(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const protocol_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

namespace {

// The bytes of messages as a peer that ignores the bounds would write them.
std::vector<std::uint8_t> login_bytes(const std::string& name, const std::string& password,
                                      std::uint8_t view_distance = 4) {
    // Written field by field because encode_frame throws on values out of bounds, which are just
    // what the edge cases need. The other fields stay valid, so the argument under test is the
    // only thing to refuse. The order must follow the codec's layout.
    byte_writer w;
    w.text(name);
    w.text(password);
    w.u8(view_distance);
    w.u8(1); // the classic land, generator 1
    w.u8(0);
    w.u32(1);
    return frame(2, w.bytes);
}
std::vector<std::uint8_t> welcome_bytes(std::uint8_t view_distance, std::uint8_t land = 0, std::uint64_t seed = 0,
                                        std::uint32_t generator = 1) {
    byte_writer w;
    w.u32(1);
    w.vec3({0.5f, 9.0f, 0.5f});
    w.u8(view_distance);
    w.u8(land);
    // The seed goes as two u32, low half first, which gives the same bytes as one little-endian
    // number of 64 bits: 0x0102030405060708 becomes 8, 7, 6, 5 and then 4, 3, 2, 1.
    w.u32(static_cast<std::uint32_t>(seed));
    w.u32(static_cast<std::uint32_t>(seed >> 32));
    w.u32(generator);
    return frame(3, w.bytes);
}
std::vector<std::uint8_t> refusal_bytes(std::uint8_t reason, const std::string& text) {
    byte_writer w;
    w.u8(reason);
    w.text(text);
    return frame(4, w.bytes);
}
// A template over the tag, so that cells and chunks, which are different coordinate types, share
// one layout: x, y, z as i32.
template <typename Tag> void put_coord(byte_writer& w, const voxel_grid::coord<Tag>& c) {
    w.i32(c.x);
    w.i32(c.y);
    w.i32(c.z);
}
std::vector<std::uint8_t> edit_bytes(const voxel_grid::world_coord& cell, std::size_t kind) {
    byte_writer w;
    w.u32(1);
    put_coord(w, cell);
    // Low byte first: kind 256 is written 0, 1. The parameter is a size_t so that a number past
    // the last kind can be passed as it is.
    w.u8(static_cast<std::uint8_t>(kind & 0xff));
    w.u8(static_cast<std::uint8_t>(kind >> 8));
    return frame(7, w.bytes);
}
std::vector<std::uint8_t> chunk_bytes(const voxel_grid::chunk_coord& coord) {
    byte_writer w;
    put_coord(w, coord);
    // The cells are plain air and valid, so only the coordinate can be at fault.
    w.raw(world_save::encode_chunk_blob(world_save::cells_of(voxel_grid::data_chunk())));
    return frame(9, w.bytes);
}
// The defaults put the player at rest at the origin, so a case about moves or view needs no more
// arguments. The view has no default, since a zero view is refused.
std::vector<std::uint8_t> input_bytes(std::uint8_t moves, const glm::vec3& view, const glm::vec3& position = {},
                                      const glm::vec3& velocity = {}) {
    byte_writer w;
    w.u32(1);
    w.u8(moves);
    w.vec3(view);
    w.vec3(position);
    w.vec3(velocity);
    w.u8(1);
    return frame(5, w.bytes);
}
std::vector<std::uint8_t> state_bytes(const glm::vec3& position, const glm::vec3& velocity) {
    byte_writer w;
    w.u32(1);
    w.vec3(position);
    w.vec3(velocity);
    w.u8(1);
    return frame(6, w.bytes);
}

// The very next float, so that a bound is tested without a gap: above(1000.0f) is about
// 1000.00006, and above(1073741824.0f) is 1073741952, as floats of that size are 128 apart. For a
// negative bound the callers negate the result.
float above(float bound) { return std::nextafter(bound, std::numeric_limits<float>::infinity()); }
// Steps towards zero, so it gives the next smaller float only for a positive bound.
float below(float bound) { return std::nextafter(bound, 0.0f); }

} // namespace

// Each bound of a message at its edge: the frame just inside it is a message, the one just past it is
// refused with the reason.
TEST(NetProtocol, EachBoundTakesItsEdgeAndRefusesJustPastIt) {
    // The world file's bound on positions (2^30) and the fastest a body may be said to move.
    const float p = 1073741824.0f, v = 1000.0f;
    const struct {
        const char* name;
        std::vector<std::uint8_t> inside;
        // Differs from a valid frame in one value. The view {2, 0.05, 0} has each component within
        // 2 but a length of about 2.0006, so it reaches the check of the length; a component above
        // 2 is refused earlier, with its own reason. In the name with DEL the literal is split
        // because a hex escape would take the following b as another digit.
        std::vector<std::uint8_t> past;
        std::string reason;
    } cases[] = {
        {"name of 32 and of 33", login_bytes(std::string(32, 'n'), "x"), login_bytes(std::string(33, 'n'), "x"),
         "a player name has 33 bytes"},
        {"name of 1 and of 0", login_bytes("n", "x"), login_bytes("", "x"), "a player name has 0 bytes"},
        {"name up to '~' and with DEL", login_bytes("a~b", "x"), login_bytes("a\x7f" "b", "x"), "printable ASCII"},
        {"name with a space inside and before its end", login_bytes("a b", "x"), login_bytes(" ab", "x"),
         "printable ASCII"},
        {"password of 128 and of 129", login_bytes("n", std::string(128, 'p')),
         login_bytes("n", std::string(129, 'p')), "a password has 129 bytes"},
        {"password of 1 and of 0", login_bytes("n", "p"), login_bytes("n", ""), "a password has 0 bytes"},
        {"asked view of 32 and of 33", login_bytes("n", "p", 32), login_bytes("n", "p", 33),
         "a view distance of 33 chunks"},
        {"asked view of 1 and of 0", login_bytes("n", "p", 1), login_bytes("n", "p", 0),
         "a view distance of 0 chunks"},
        {"granted view of 32 and of 33", welcome_bytes(32), welcome_bytes(33), "a view distance of 33 chunks"},
        {"granted view of 1 and of 0", welcome_bytes(1), welcome_bytes(0), "a view distance of 0 chunks"},
        {"refusal text of 200 and of 201", refusal_bytes(1, std::string(200, 't')),
         refusal_bytes(1, std::string(201, 't')), "a refusal's text has 201 bytes"},
        {"refusal reason 8 and 9", refusal_bytes(8, ""), refusal_bytes(9, ""), "reason 9 is unknown"},
        {"the last land and one past it", welcome_bytes(4, voxel_grid::land_kind_count - 1, 1),
         welcome_bytes(4, voxel_grid::land_kind_count), "a land of number 2, and there are 2"},
        {"the classic land without a seed and with one", welcome_bytes(4, 0, 0), welcome_bytes(4, 0, 1),
         "a seed for the classic land"},
        {"a generator of version 1 and of 0", welcome_bytes(4, 1, 5, 1), welcome_bytes(4, 1, 5, 0),
         "a generator of version 0"},
        {"a login of one land and of none", login_lands_bytes(1), login_lands_bytes(0), "lists 0 lands"},
        {"refusal reason 1 and 0", refusal_bytes(1, ""), refusal_bytes(0, ""), "reason 0 is unknown"},
        {"the last kind and one past it", edit_bytes({0, 0, 0}, voxel_grid::kind_count - 1),
         edit_bytes({0, 0, 0}, voxel_grid::kind_count), "a cube of kind " + std::to_string(voxel_grid::kind_count) + ", and there are " + std::to_string(voxel_grid::kind_count)},
        {"chunk at the world's last and beyond", chunk_bytes({134217727, -134217728, 0}),
         chunk_bytes({134217728, 0, 0}), "outside the world"},
        {"chunk at the world's first and before", chunk_bytes({0, -134217728, 0}),
         chunk_bytes({0, -134217728 - 1, 0}), "outside the world"},
        {"every move and one more", input_bytes(player_input::all_moves, {0, 0, -1}),
         input_bytes(player_input::all_moves + 1, {0, 0, -1}), "unknown moves"},
        {"view of length 0.5 and shorter", input_bytes(0, {0.5f, 0, 0}), input_bytes(0, {below(0.5f), 0, 0}),
         "unit length"},
        {"view of length 2 and longer", input_bytes(0, {2.0f, 0, 0}), input_bytes(0, {2.0f, 0.05f, 0}),
         "unit length"},
        {"view component of 2 and more", input_bytes(0, {0, -2.0f, 0}), input_bytes(0, {0, -above(2.0f), 0}),
         "not a finite number within 2"},
        {"position at the world's bound and past it", state_bytes({p, -p, p}, {}), state_bytes({0, -above(p), 0}, {}),
         "a position is not a finite number"},
        {"an input's claimed position at the world's bound and past it", input_bytes(0, {0, 0, -1}, {p, -p, p}),
         input_bytes(0, {0, 0, -1}, {above(p), 0, 0}), "a position"},
        {"an input's claimed speed at its bound and past it", input_bytes(0, {0, 0, -1}, {}, {-v, v, -v}),
         input_bytes(0, {0, 0, -1}, {}, {0, -above(v), 0}), "a velocity"},
        {"speed at its bound and past it", state_bytes({}, {v, -v, v}), state_bytes({}, {0, 0, above(v)}),
         "a velocity is not a finite number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Compares bytes after a round trip, so a field that decoding dropped or changed would
            // show, which a mere lack of an exception would not.
            EXPECT_EQ(encode_frame(decode_frame(c.inside)), c.inside);
        } catch (const protocol_error& e) {
            ADD_FAILURE() << "the frame just inside is refused: " << e.what();
        }
        // A try of its own, so the frame past the bound is still checked when the one inside was
        // wrongly refused.
        try {
            decode_frame(c.past);
            ADD_FAILURE() << "the frame just past is accepted";
        } catch (const protocol_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
    // The largest chunk, a run per cell, is taken whole. A frame may be longer, up to the bound, which
    // stays where a chunk of named kinds once needed it; one byte more is refused at its header,
    // before its body is awaited.
    voxel_grid::data_chunk every_cell_its_run;
    // Neighbours in cell order get different kinds, also where the modulo wraps from the last kind
    // to 0, so no two cells join into one run. That holds as long as there are at least two kinds.
    for (std::size_t i = 0; i < world_save::cells_per_chunk; ++i)
        every_cell_its_run.set_kind(world_save::cell_at(i), static_cast<voxel_grid::kind_id>(i % voxel_grid::kind_count));
    const chunk_data largest{{0, 0, 0}, world_save::cells_of(every_cell_its_run)};
    const std::vector<std::uint8_t> bytes = encode_frame(largest);
    // The 1 is the type byte and the 12 the chunk's three i32 coordinates. Equality shows that
    // max_numbered_blob_bytes is really reached, not just an upper estimate.
    EXPECT_EQ(bytes.size(), frame_header_bytes + 1 + 12 + world_save::max_numbered_blob_bytes);
    EXPECT_EQ(decode_frame(bytes), message(largest));
    std::vector<std::uint8_t> longer = bytes;
    longer.resize(frame_header_bytes + max_frame_payload + 1);
    for (std::size_t i = 0; i < frame_header_bytes; ++i)
        longer[i] = static_cast<std::uint8_t>((max_frame_payload + 1) >> (8 * i));
    try {
        // Only the header is fed, so the announced length alone must cause the refusal.
        frame_reader().feed(std::span(longer).first(frame_header_bytes));
        ADD_FAILURE() << "a frame one byte longer than the largest message is awaited";
    } catch (const protocol_error& e) {
        EXPECT_NE(std::string(e.what()).find("more than the"), std::string::npos) << e.what();
    }
}

TEST(NetProtocol, TheReaderGivesTheSameMessagesForPiecesOfAnySize) {
    std::vector<std::uint8_t> stream;
    std::vector<message> sent;
    for (const auto& [name, m] : samples()) {
        const auto bytes = encode_frame(m);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
        sent.push_back(m);
    }
    // Pieces of 1 and 3 are shorter than a header and so cut headers as well as bodies at shifting
    // places; the whole stream at once puts many frames into one feed. The sizes are spelled as
    // size_t because the list must have a single type.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, stream.size()}) {
        SCOPED_TRACE(piece);
        frame_reader reader;
        std::vector<message> received;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            // The last piece may be shorter: a stream of 10 bytes in pieces of 3 ends with one
            // byte at offset 9.
            reader.feed(std::span(stream).subspan(at, std::min(piece, stream.size() - at)));
            // A loop, because one feed can complete several frames; it ends when the reader holds
            // no whole frame.
            while (auto m = reader.next())
                received.push_back(std::move(*m));
        }
        EXPECT_EQ(received, sent);
        // No byte may be left over, or the reader would have lost its place between frames without
        // the messages showing it.
        EXPECT_EQ(reader.pending(), 0u);
    }
}

TEST(NetProtocol, TheReaderRefusesAHugeFrameAtItsHeaderAndStaysFailed) {
    frame_reader reader;
    const auto good = encode_frame(leave{});
    reader.feed(good);
    EXPECT_EQ(reader.next(), message(leave{}));
    // The fourth byte completes a header announcing 2 GiB: refused before the body is awaited or kept.
    reader.feed(bytes_of({0, 0, 0}));
    EXPECT_THROW(reader.feed(bytes_of({0x80})), protocol_error);
    EXPECT_TRUE(reader.failed());
    // The bytes of the refused header are dropped too, so a failed reader holds nothing.
    EXPECT_EQ(reader.pending(), 0u);
    EXPECT_THROW(reader.next(), protocol_error);
    // Even a valid frame is refused now: after a bad length there is no telling where the next
    // frame starts, so the failure is final for this reader.
    EXPECT_THROW(reader.feed(good), protocol_error);
}

TEST(NetProtocol, TheReaderFailsOnABadFrameAfterGoodOnes) {
    frame_reader reader;
    auto bytes = encode_frame(player_left{1});
    const auto bad = frame(99, {});
    bytes.insert(bytes.end(), bad.begin(), bad.end());
    // Does not throw, since the length of the bad frame is in order; its type is judged when
    // next() reaches it. The good message before it is therefore still delivered.
    reader.feed(bytes);
    EXPECT_EQ(reader.next(), message(player_left{1}));
    EXPECT_THROW(reader.next(), protocol_error);
    // The second call must fail as well: the reader does not step over the bad frame and carry on.
    EXPECT_THROW(reader.next(), protocol_error);
}

TEST(NetProtocol, MessagesNoPeerWouldTakeAreNotSent) {
    // The sender's own mistake is a std::invalid_argument, while bad bytes from a peer are a
    // protocol_error. The bounds are the ones the decoder keeps, so both sides must change
    // together.
    EXPECT_THROW(encode_frame(login{"", "x"}), std::invalid_argument);
    EXPECT_THROW(encode_frame(login{"Ada", ""}), std::invalid_argument);
    EXPECT_THROW(encode_frame(refusal{refusal_reason::bad_message, "line\nbreak"}), std::invalid_argument);
    EXPECT_THROW(encode_frame(login{"Ada", std::string(129, 'x')}), std::invalid_argument);
    EXPECT_THROW(encode_frame(login{std::string(33, 'n'), "x"}), std::invalid_argument);
    EXPECT_THROW(encode_frame(login{"Ada", "x", 0}), std::invalid_argument);
    EXPECT_THROW(encode_frame(login{"Ada", "x", 33}), std::invalid_argument);
    EXPECT_THROW(encode_frame(welcome{1, {}, 0}), std::invalid_argument);
    EXPECT_THROW(encode_frame(welcome{1, {}, 33}), std::invalid_argument);
    EXPECT_THROW(encode_frame(welcome{1, {}, 4, {voxel_grid::land_kind::classic, 1}}), std::invalid_argument);
    EXPECT_THROW(encode_frame(welcome{1, {}, 4, {static_cast<voxel_grid::land_kind>(2), 0}}), std::invalid_argument);
    EXPECT_THROW(encode_frame(welcome{1, {}, 4, {}, 0}), std::invalid_argument);
    // The explicit {} makes the list empty. A login that leaves the member out gets the default
    // list, which is accepted, as the other tests rely on.
    EXPECT_THROW(encode_frame(login{"Ada", "x", 4, {}}), std::invalid_argument);
    EXPECT_THROW(encode_frame(login{"Ada", "x", 4, std::vector<land_generator>(max_known_lands + 1)}),
                 std::invalid_argument);
    EXPECT_THROW(encode_frame(other_player{1, std::string(33, 'n'), {}, {0, 0, 1}}), std::invalid_argument);
    EXPECT_THROW(encode_frame(refusal{refusal_reason::bad_message, std::string(201, 't')}), std::invalid_argument);
    // A cube that is no kind has no number to send.
    for (const cube_template& cube : {cube_template("zzz_no_such_texture", false), cube_template("empty", false),
                                      cube_template("green_cube", true)}) {
        EXPECT_THROW(encode_frame(edit_request{1, {0, 0, 0}, cube}), std::invalid_argument) << cube.textureName;
        EXPECT_THROW(encode_frame(edit_result{1, true, {0, 0, 0}, cube}), std::invalid_argument) << cube.textureName;
    }
    // The cells are valid; y = 200000000 lies past the last chunk, 134217727.
    EXPECT_THROW(encode_frame(chunk_data{{0, 200000000, 0}, dug_terrain()}), std::invalid_argument);
}

TEST(NetProtocol, TheFuzzSeedsAreWhatTheCodecWrites) {
    const std::filesystem::path folder = std::filesystem::path(ZIB_FUZZ_CORPUS) / "net_message";
    // Only the presence of the variable counts: set to 0 or to nothing, it still makes the test
    // write.
    const bool write = std::getenv("ZIB_WRITE_NET_CORPUS") != nullptr;
    for (const auto& [name, m] : samples()) {
        SCOPED_TRACE(name);
        const auto bytes = encode_frame(m);
        if (write) {
            // Truncated, so that a message grown shorter leaves no tail of the old seed. The
            // folder must exist already, as the stream does not create it. The stream is closed at
            // the end of this block, before the file is read back below; moved out of it, the
            // bytes might not be on disk yet.
            std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        std::ifstream in(folder / name, std::ios::binary);
        // Ends the test at the first seed that cannot be opened, while a seed with other bytes is
        // reported and the loop goes on.
        ASSERT_TRUE(in) << "no seed " << (folder / name) << ": run with ZIB_WRITE_NET_CORPUS=1";
        const std::vector<std::uint8_t> seed{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(seed, bytes);
    }
}
