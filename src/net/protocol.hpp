#pragma once
// The messages between the game and the server that keeps one world for many players, as plain structs,
// and their bytes. They travel over TCP inside TLS 1.3 (tls_connection.hpp): TCP delivers them whole and
// in order, which edits and chunk transfers need anyway, so a message needs no sequence or checksum of
// its own, only a frame that says where it ends:
//
//   u32 length (of what follows: the type and the payload) | u8 type | payload, little-endian.
//
// Decoding treats every byte as hostile: the length is bounded before anything is allocated, every field
// is checked against what the world can use, an unknown type and bytes after the payload are refused.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "coord.hpp"
#include "net/wire.hpp"
#include "saving/chunk_blob.hpp"
#include "saving/world_file.hpp"
#include "voxel_grid.hpp"
#include "zib/body_step.hpp"

namespace net {

// Raised whenever a message changes meaning; a peer of another version is refused at its hello.
inline constexpr std::uint32_t protocol_version = 4;

// Names as the world file keeps them (its places table holds them too).
using world_save::max_player_name_bytes;
using world_save::is_player_name;
inline constexpr std::size_t max_password_bytes = 128;
inline constexpr std::size_t max_refusal_text_bytes = 200;
// Positions as the world file bounds them: the int cells derived from them cannot overflow.
inline constexpr float max_position = static_cast<float>(world_save::max_player_coordinate);
// A walking, jumping or falling body stays far below this; more would be a broken or lying peer.
inline constexpr float max_speed = 1000.0f;
// The most players a server takes at once (zib-server's --max-players): a game is never shown more others.
inline constexpr int max_players = 1000;
// The farthest view a game asks for and a server grants, in chunks around the player's chunk: the
// game's own --view-distance maximum.
inline constexpr int max_view_distance = 32;
// The range every player was kept before the range was agreed; a game asks for at least this much, so
// that the bodies shown around it stay as many as they were.
inline constexpr int kept_view_distance = 4;

inline bool is_view_distance(int distance) { return distance >= 1 && distance <= max_view_distance; }

// A land a game can generate, with its generator's version: a server's unchanged chunks are
// generated again by each game, so a game joins only a land it generates as the server does.
struct land_generator {
    voxel_grid::land_kind land = voxel_grid::land_kind::classic;
    std::uint32_t version = 1;
    bool operator==(const land_generator&) const = default;
};

// A login lists each land at most once; more lands than any game will know are a broken peer.
inline constexpr std::size_t max_known_lands = 16;

// The lands this game generates, each with its generator's version.
inline std::vector<land_generator> known_lands() {
    std::vector<land_generator> known;
    for (std::uint8_t k = 0; k < voxel_grid::land_kind_count; ++k) {
        const auto kind = static_cast<voxel_grid::land_kind>(k);
        known.push_back({kind, static_cast<std::uint32_t>(voxel_grid::generator_version(kind))});
    }
    return known;
}

// First from each side: the client's versions; the server answers with its own before it refuses.
// Its layout is the same in every version, so that a game and a server of any two versions hear that
// they differ. The terrain generator is the classic land's, as it was when every world was that land;
// which lands a game generates goes in its login, and the server compares the one of its own land there.
struct hello {
    std::uint32_t protocol = protocol_version;
    std::uint32_t terrain_generator = static_cast<std::uint32_t>(world_save::terrain_generator_version);
    bool operator==(const hello&) const = default;
};

// Claims the name at its first join, proves it at every later one. Any bytes but NUL. The view distance
// is the range the game asks to be kept for it: the server's changes and bodies within it. The lands are
// those the game generates, each with its generator's version, each once.
struct login {
    std::string name;
    std::string password;
    int view_distance = kept_view_distance;
    std::vector<land_generator> lands = known_lands();
    bool operator==(const login&) const = default;
};

// The view distance is what the server granted of the one asked for: the game draws no land beyond it,
// as the server sends no change made there.
// The land is the world's, with its generator's version: the game generates the chunks the server
// sends none of in it.
struct welcome {
    std::uint32_t player_id = 0;
    glm::vec3 position{0.0f};
    int view_distance = kept_view_distance;
    voxel_grid::land ground;
    std::uint32_t generator = 1;
    bool operator==(const welcome&) const = default;
};

enum class refusal_reason : std::uint8_t {
    version_mismatch = 1,
    wrong_password = 2,
    name_in_use = 3, // the name is playing already
    bad_message = 4,
    server_full = 5,
    shutting_down = 6,
    too_many_new_names = 7, // claiming a new name is limited per address, per network and in all
    unknown_land = 8,       // the game does not generate the server's land
};
inline constexpr std::uint8_t last_refusal_reason = 8;

// The server's no, before it closes the connection; `text` is for the player to read.
struct refusal {
    refusal_reason reason = refusal_reason::bad_message;
    std::string text;
    bool operator==(const refusal&) const = default;
};

// One step of the player's game, numbered 1, 2, 3, ...: the keys held and where they look, which the
// server runs through its own physics (zib::step_body), and the body the game predicted from them, the
// claim the server compares its own result with.
struct player_input {
    enum move_bit : std::uint8_t {
        forward = zib::move_forward,
        backward = zib::move_backward,
        left = zib::move_left,
        right = zib::move_right,
        jump = zib::move_jump
    };
    static constexpr std::uint8_t all_moves = zib::all_moves;

    std::uint32_t sequence = 0;
    std::uint8_t moves = 0;
    glm::vec3 view{0.0f, 0.0f, -1.0f};
    // The claim: the body after this step, as the game has it.
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};
    bool grounded = true;
    bool operator==(const player_input&) const = default;
};

// The server's word on the player's own body after the input numbered `sequence`.
struct player_state {
    std::uint32_t sequence = 0;
    glm::vec3 position{0.0f};
    glm::vec3 velocity{0.0f};
    bool grounded = true;
    bool operator==(const player_state&) const = default;
};

// A cube to put at a cell (or "empty" to dig it out); the server decides. Sent by kind number.
struct edit_request {
    std::uint32_t request_id = 0;
    voxel_grid::world_coord cell{0, 0, 0};
    voxel_grid::cube_template cube;
    bool operator==(const edit_request&) const = default;
};

// A cell as it now is: the answer to a request of this player (its id), or 0 for another player's edit.
struct edit_result {
    std::uint32_t request_id = 0;
    bool applied = false;
    voxel_grid::world_coord cell{0, 0, 0};
    voxel_grid::cube_template cube;
    bool operator==(const edit_result&) const = default;
};

// A whole chunk, as the world file keeps it (saving/chunk_blob.hpp, the version of kind numbers).
struct chunk_data {
    voxel_grid::chunk_coord coord{0, 0, 0};
    world_save::chunk_cells cells;
    bool operator==(const chunk_data&) const = default;
};

struct other_player {
    std::uint32_t player_id = 0;
    std::string name;
    glm::vec3 position{0.0f};
    glm::vec3 view{0.0f, 0.0f, -1.0f};
    bool operator==(const other_player&) const = default;
};

// The sender goes; the connection closes after it.
struct leave {
    bool operator==(const leave&) const = default;
};

struct player_left {
    std::uint32_t player_id = 0;
    bool operator==(const player_left&) const = default;
};

// The type byte of each message is its index here plus one; new messages go at the end.
using message = std::variant<hello, login, welcome, refusal, player_input, player_state, edit_request,
                             edit_result, chunk_data, other_player, leave, player_left>;
inline constexpr std::size_t message_types = std::variant_size_v<message>;

// The largest frame: a chunk with every cell its own kind under a longest name, the largest message.
inline constexpr std::size_t max_frame_payload = 1 + 12 + world_save::max_chunk_blob_bytes;
inline constexpr std::size_t frame_header_bytes = 4;

namespace detail {

template <typename Tag> void put_coord(byte_writer& out, const voxel_grid::coord<Tag>& c) {
    out.i32(c.x);
    out.i32(c.y);
    out.i32(c.z);
}
template <typename Tag> voxel_grid::coord<Tag> get_coord(byte_reader& in, const char* what) {
    const std::int32_t x = in.i32(what);
    const std::int32_t y = in.i32(what);
    const std::int32_t z = in.i32(what);
    return {x, y, z};
}

// A cube travels as its kind's number, a u16; what the kind is comes from the registry, never from the
// peer, so a number that is no kind is refused.
inline void put_cube(byte_writer& out, const voxel_grid::cube_template& cube) {
    if (!cube.is_known())
        throw std::invalid_argument("a cube no message can carry: " + cube.textureName);
    out.u8(static_cast<std::uint8_t>(cube.kind & 0xff));
    out.u8(static_cast<std::uint8_t>(cube.kind >> 8));
}
inline voxel_grid::cube_template get_cube(byte_reader& in) {
    const std::uint32_t low = in.u8("a cube's kind");
    const std::uint32_t number = low | std::uint32_t{in.u8("a cube's kind")} << 8;
    if (!voxel_grid::is_kind(number))
        throw protocol_error("a cube of kind " + std::to_string(number) + ", and there are " +
                             std::to_string(voxel_grid::kind_count));
    return voxel_grid::template_of(static_cast<voxel_grid::kind_id>(number));
}

inline void put_view_distance(byte_writer& out, int distance) {
    if (!is_view_distance(distance))
        throw std::invalid_argument("a view distance no message can carry: " + std::to_string(distance));
    out.u8(static_cast<std::uint8_t>(distance));
}
inline int get_view_distance(byte_reader& in) {
    const int distance = in.u8("a view distance");
    if (!is_view_distance(distance))
        throw protocol_error("a view distance of " + std::to_string(distance) + " chunks, not 1 to " +
                             std::to_string(max_view_distance));
    return distance;
}

inline void put_name(byte_writer& out, const std::string& name) {
    if (!is_player_name(name))
        throw std::invalid_argument("a player name no message can carry");
    out.text(name);
}
inline std::string get_name(byte_reader& in) {
    std::string name = in.text("a player name", 1, max_player_name_bytes);
    if (!is_player_name(name))
        throw protocol_error("a player name holds other than printable ASCII, or a space at an end");
    return name;
}

// A direction of about unit length, as the world file accepts one: a zero or huge vector has no
// direction the camera could use.
inline glm::vec3 get_view(byte_reader& in) {
    const glm::vec3 v = in.vec3("a view direction", 2.0f);
    const float length = glm::length(v);
    if (length < 0.5f || length > 2.0f)
        throw protocol_error("a view direction is not of about unit length");
    return v;
}

inline void put_land_kind(byte_writer& out, voxel_grid::land_kind kind) {
    if (!voxel_grid::land_numbered(static_cast<std::uint32_t>(kind)))
        throw std::invalid_argument("a land no message can carry");
    out.u8(static_cast<std::uint8_t>(kind));
}
inline voxel_grid::land_kind get_land_kind(byte_reader& in) {
    const std::uint8_t number = in.u8("a land");
    const auto kind = voxel_grid::land_numbered(number);
    if (!kind)
        throw protocol_error("a land of number " + std::to_string(number) + ", and there are " +
                             std::to_string(voxel_grid::land_kind_count));
    return *kind;
}
inline void put_generator(byte_writer& out, std::uint32_t version) {
    if (version == 0)
        throw std::invalid_argument("a generator version no message can carry");
    out.u32(version);
}
inline std::uint32_t get_generator(byte_reader& in) {
    const std::uint32_t version = in.u32("a generator version");
    if (version == 0)
        throw protocol_error("a generator of version 0, which none has");
    return version;
}

inline void encode_payload(byte_writer& out, const hello& m) {
    out.u32(m.protocol);
    out.u32(m.terrain_generator);
}
inline void put_lands(byte_writer& out, const std::vector<land_generator>& lands) {
    if (lands.empty() || lands.size() > max_known_lands)
        throw std::invalid_argument("a login's lands no message can carry");
    out.u8(static_cast<std::uint8_t>(lands.size()));
    for (const land_generator& g : lands) {
        put_land_kind(out, g.land);
        put_generator(out, g.version);
    }
}
inline std::vector<land_generator> get_lands(byte_reader& in) {
    const std::uint8_t count = in.u8("a login's count of lands");
    if (count == 0 || count > max_known_lands)
        throw protocol_error("a login lists " + std::to_string(count) + " lands, not 1 to " +
                             std::to_string(max_known_lands));
    std::vector<land_generator> lands;
    for (std::uint8_t i = 0; i < count; ++i) {
        land_generator g;
        g.land = get_land_kind(in);
        g.version = get_generator(in);
        for (const land_generator& before : lands)
            if (before.land == g.land)
                throw protocol_error("a login lists the " + std::string(voxel_grid::land_name(g.land)) +
                                     " land twice");
        lands.push_back(g);
    }
    return lands;
}
inline void encode_payload(byte_writer& out, const login& m) {
    put_name(out, m.name);
    if (m.password.empty() || m.password.size() > max_password_bytes ||
        m.password.find('\0') != std::string::npos)
        throw std::invalid_argument("a password no message can carry");
    out.text(m.password);
    put_view_distance(out, m.view_distance);
    put_lands(out, m.lands);
}
inline void encode_payload(byte_writer& out, const welcome& m) {
    out.u32(m.player_id);
    out.vec3(m.position);
    put_view_distance(out, m.view_distance);
    put_land_kind(out, m.ground.kind);
    if (m.ground.kind == voxel_grid::land_kind::classic && m.ground.seed != 0)
        throw std::invalid_argument("a seed for the classic land, which has none");
    for (int i = 0; i < 2; ++i)
        out.u32(static_cast<std::uint32_t>(m.ground.seed >> (32 * i)));
    put_generator(out, m.generator);
}
inline bool is_refusal_text(std::string_view text) {
    if (text.size() > max_refusal_text_bytes)
        return false;
    for (const char c : text)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

inline void encode_payload(byte_writer& out, const refusal& m) {
    if (!is_refusal_text(m.text))
        throw std::invalid_argument("a refusal's text no message can carry");
    out.u8(static_cast<std::uint8_t>(m.reason));
    out.text(m.text);
}
inline void encode_payload(byte_writer& out, const player_input& m) {
    out.u32(m.sequence);
    out.u8(m.moves);
    out.vec3(m.view);
    out.vec3(m.position);
    out.vec3(m.velocity);
    out.u8(m.grounded ? 1 : 0);
}
inline void encode_payload(byte_writer& out, const player_state& m) {
    out.u32(m.sequence);
    out.vec3(m.position);
    out.vec3(m.velocity);
    out.u8(m.grounded ? 1 : 0);
}
inline void encode_payload(byte_writer& out, const edit_request& m) {
    out.u32(m.request_id);
    put_coord(out, m.cell);
    put_cube(out, m.cube);
}
inline void encode_payload(byte_writer& out, const edit_result& m) {
    out.u32(m.request_id);
    out.u8(m.applied ? 1 : 0);
    put_coord(out, m.cell);
    put_cube(out, m.cube);
}
inline void encode_payload(byte_writer& out, const chunk_data& m) {
    if (!world_save::is_storable(m.coord))
        throw std::invalid_argument("a chunk outside the world");
    put_coord(out, m.coord);
    out.raw(world_save::encode_chunk_blob(m.cells));
}
inline void encode_payload(byte_writer& out, const other_player& m) {
    out.u32(m.player_id);
    put_name(out, m.name);
    out.vec3(m.position);
    out.vec3(m.view);
}
inline void encode_payload(byte_writer&, const leave&) {}
inline void encode_payload(byte_writer& out, const player_left& m) {
    out.u32(m.player_id);
}

inline hello decode_hello(byte_reader& in) {
    hello m;
    m.protocol = in.u32("the protocol version");
    m.terrain_generator = in.u32("the terrain generator version");
    return m;
}
inline login decode_login(byte_reader& in) {
    login m;
    m.name = get_name(in);
    m.password = in.text("a password", 1, max_password_bytes);
    if (m.password.find('\0') != std::string::npos)
        throw protocol_error("a password holds a NUL byte");
    m.view_distance = get_view_distance(in);
    m.lands = get_lands(in);
    return m;
}
inline welcome decode_welcome(byte_reader& in) {
    welcome m;
    m.player_id = in.u32("a player id");
    m.position = in.vec3("a position", max_position);
    m.view_distance = get_view_distance(in);
    m.ground.kind = get_land_kind(in);
    const std::uint64_t low = in.u32("a seed");
    m.ground.seed = low | std::uint64_t{in.u32("a seed")} << 32;
    if (m.ground.kind == voxel_grid::land_kind::classic && m.ground.seed != 0)
        throw protocol_error("a seed for the classic land, which has none");
    m.generator = get_generator(in);
    return m;
}
inline refusal decode_refusal(byte_reader& in) {
    refusal m;
    const std::uint8_t reason = in.u8("a refusal's reason");
    if (reason == 0 || reason > last_refusal_reason)
        throw protocol_error("a refusal's reason " + std::to_string(reason) + " is unknown");
    m.reason = static_cast<refusal_reason>(reason);
    m.text = in.text("a refusal's text", 0, max_refusal_text_bytes);
    if (!is_refusal_text(m.text))
        throw protocol_error("a refusal's text holds other than printable ASCII");
    return m;
}
inline player_input decode_player_input(byte_reader& in) {
    player_input m;
    m.sequence = in.u32("an input's sequence");
    m.moves = in.u8("an input's moves");
    if ((m.moves & ~player_input::all_moves) != 0)
        throw protocol_error("an input holds unknown moves");
    m.view = get_view(in);
    m.position = in.vec3("a position", max_position);
    m.velocity = in.vec3("a velocity", max_speed);
    m.grounded = in.flag("an input's ground contact");
    return m;
}
inline player_state decode_player_state(byte_reader& in) {
    player_state m;
    m.sequence = in.u32("a state's sequence");
    m.position = in.vec3("a position", max_position);
    m.velocity = in.vec3("a velocity", max_speed);
    m.grounded = in.flag("a state's ground contact");
    return m;
}
inline edit_request decode_edit_request(byte_reader& in) {
    edit_request m;
    m.request_id = in.u32("an edit's id");
    m.cell = get_coord<voxel_grid::world_tag>(in, "a cell");
    m.cube = get_cube(in);
    return m;
}
inline edit_result decode_edit_result(byte_reader& in) {
    edit_result m;
    m.request_id = in.u32("an edit's id");
    m.applied = in.flag("an edit's outcome");
    m.cell = get_coord<voxel_grid::world_tag>(in, "a cell");
    m.cube = get_cube(in);
    return m;
}
inline chunk_data decode_chunk_data(byte_reader& in) {
    chunk_data m;
    m.coord = get_coord<voxel_grid::chunk_tag>(in, "a chunk coordinate");
    if (!world_save::is_storable(m.coord))
        throw protocol_error("a chunk lies outside the world's int cells");
    const std::span<const std::uint8_t> blob = in.rest();
    // Only a blob of kind numbers: a table of names is for world files saved before them.
    if (!blob.empty() && blob[0] != world_save::chunk_blob_version)
        throw protocol_error("a chunk's cells are broken: its version is " + std::to_string(blob[0]) +
                             ", not " + std::to_string(world_save::chunk_blob_version));
    try {
        m.cells = world_save::decode_chunk_blob(blob);
    } catch (const world_save::chunk_blob_error& e) {
        throw protocol_error(std::string("a chunk's cells are broken: ") + e.what());
    }
    return m;
}
inline other_player decode_other_player(byte_reader& in) {
    other_player m;
    m.player_id = in.u32("a player id");
    m.name = get_name(in);
    m.position = in.vec3("a position", max_position);
    m.view = get_view(in);
    return m;
}
inline player_left decode_player_left(byte_reader& in) {
    player_left m;
    m.player_id = in.u32("a player id");
    return m;
}

} // namespace detail

inline std::uint8_t type_of(const message& m) {
    return static_cast<std::uint8_t>(m.index() + 1);
}

// The whole frame of a message. Throws std::invalid_argument for a message no decoder would take back
// (a bad name, a cube that is no kind): sending it would only get this peer refused.
inline std::vector<std::uint8_t> encode_frame(const message& m) {
    byte_writer out;
    out.u32(0); // the length, filled in below
    out.u8(type_of(m));
    std::visit([&out](const auto& body) { detail::encode_payload(out, body); }, m);
    const std::size_t length = out.bytes.size() - frame_header_bytes;
    if (length > max_frame_payload)
        throw std::invalid_argument("a message longer than a frame may be");
    for (int i = 0; i < 4; ++i)
        out.bytes[i] = static_cast<std::uint8_t>(length >> (8 * i));
    return std::move(out.bytes);
}

// One message from its type byte and payload; throws protocol_error unless the payload is exactly one
// valid message of that type.
inline message decode_message(std::uint8_t type, std::span<const std::uint8_t> payload) {
    byte_reader in(payload);
    // In the order of the variant: the type byte minus one is the index.
    using decoder = message (*)(byte_reader&);
    static constexpr decoder decoders[] = {
        [](byte_reader& r) { return message(detail::decode_hello(r)); },
        [](byte_reader& r) { return message(detail::decode_login(r)); },
        [](byte_reader& r) { return message(detail::decode_welcome(r)); },
        [](byte_reader& r) { return message(detail::decode_refusal(r)); },
        [](byte_reader& r) { return message(detail::decode_player_input(r)); },
        [](byte_reader& r) { return message(detail::decode_player_state(r)); },
        [](byte_reader& r) { return message(detail::decode_edit_request(r)); },
        [](byte_reader& r) { return message(detail::decode_edit_result(r)); },
        [](byte_reader& r) { return message(detail::decode_chunk_data(r)); },
        [](byte_reader& r) { return message(detail::decode_other_player(r)); },
        [](byte_reader&) { return message(leave{}); },
        [](byte_reader& r) { return message(detail::decode_player_left(r)); },
    };
    static_assert(std::size(decoders) == message_types, "every message needs its decoder");
    if (type == 0 || type > message_types)
        throw protocol_error("message type " + std::to_string(type) + " is unknown");
    message m = decoders[type - 1](in);
    in.expect_end("the message");
    return m;
}

// The length a frame's header announces, checked before anything is allocated for it.
inline std::size_t frame_length(std::span<const std::uint8_t, frame_header_bytes> header) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < 4; ++i)
        length |= std::size_t{header[i]} << (8 * i);
    if (length == 0)
        throw protocol_error("a frame announces no type byte (length 0)");
    if (length > max_frame_payload)
        throw protocol_error("a frame announces " + std::to_string(length) + " bytes, more than the " +
                             std::to_string(max_frame_payload) + " any message needs");
    return length;
}

// Exactly one frame, as a test or the fuzzer holds it; a stream goes through frame_reader.
inline message decode_frame(std::span<const std::uint8_t> frame) {
    if (frame.size() < frame_header_bytes)
        throw protocol_error("the frame ends inside its length");
    const std::size_t length = frame_length(frame.first<frame_header_bytes>());
    if (frame.size() - frame_header_bytes < length)
        throw protocol_error("the frame ends before its announced length");
    if (frame.size() - frame_header_bytes > length)
        throw protocol_error(std::to_string(frame.size() - frame_header_bytes - length) +
                             " bytes follow the end of the frame");
    return decode_message(frame[frame_header_bytes], frame.subspan(frame_header_bytes + 1));
}

} // namespace net
