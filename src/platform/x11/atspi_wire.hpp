#pragma once
// The messages between Brindle and its accessibility helper process (atspi_helper_server.hpp), one
// datagram each on a local sequenced-packet socket, in the machine's own byte order (both ends are the
// same build on the same machine).
//
// A request names an operation, the element it is about by a handle the helper gave out (0: none), an
// attribute name and, for a parameterised read, a range. Every request but a release is answered once,
// with the request's number first, so an answer that arrives after its caller gave up is told apart and
// dropped. Element values travel as handles; the helper keeps each element until it is released.
//
// Decoding never trusts the bytes: a short or malformed message decodes to nothing.

#include "platform/ax_element.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindle::x11 {

// The largest message either side sends or accepts; a larger answer is refused by the helper.
inline constexpr std::size_t WIRE_MESSAGE_LIMIT = 64 * 1024;
// Said in the helper's greeting: a helper of another build (left over from an update) is not used.
inline constexpr std::uint32_t WIRE_VERSION = 1;

enum class WireOp : std::uint8_t {
    Hello = 1, // the helper's first message: request number 0, WIRE_VERSION, the start error (empty: ready)
    SystemWide = 2, // answer: the handle of the system-wide element, 0 when there is none
    Attribute = 3,  // answer: error code and value
    Parameterized = 4,
    Pid = 5,     // answer: error code and process id
    Release = 6, // no answer
};

struct WireRequest {
    std::uint32_t id = 0;
    WireOp op = WireOp::Attribute;
    std::uint64_t element = 0;
    std::string attribute;
    std::optional<AxRange> range; // the parameter of a parameterised read when it is a range
};

std::vector<std::uint8_t> encode_request(const WireRequest& request);
std::optional<WireRequest> decode_request(std::string_view bytes);

// Writes into and reads out of one message.
class WireWriter {
  public:
    void u8(std::uint8_t value) { bytes_.push_back(value); }
    void u32(std::uint32_t value) { raw(&value, sizeof value); }
    void i32(std::int32_t value) { raw(&value, sizeof value); }
    void u64(std::uint64_t value) { raw(&value, sizeof value); }
    void i64(std::int64_t value) { raw(&value, sizeof value); }
    void f64(double value) { raw(&value, sizeof value); }
    void text(std::string_view value);
    // An attribute value; each element in it becomes the handle `handle_of` gives it.
    void value(const AxValueRef& value, const std::function<std::uint64_t(const AxValueRef&)>& handle_of);
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  private:
    void raw(const void* data, std::size_t size);
    std::vector<std::uint8_t> bytes_;
};

class WireReader {
  public:
    explicit WireReader(std::string_view bytes) : rest_(bytes) {}
    std::optional<std::uint8_t> u8();
    std::optional<std::uint32_t> u32();
    std::optional<std::int32_t> i32();
    std::optional<std::uint64_t> u64();
    std::optional<std::int64_t> i64();
    std::optional<double> f64();
    std::optional<std::string> text();
    // An attribute value (null included); each handle becomes the element `element_of` makes of it.
    // Nothing when the bytes are malformed or nest deeper than a tree's value ever does.
    std::optional<AxValueRef> value(const std::function<AxElementRef(std::uint64_t)>& element_of,
                                    int depth = 0);
    bool at_end() const { return rest_.empty(); }

  private:
    template <typename T> std::optional<T> raw();
    std::string_view rest_;
};

} // namespace brindle::x11
