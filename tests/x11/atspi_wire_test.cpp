// The messages between Brindle and its accessibility helper: what is encoded decodes to the same, and a
// message cut short or out of its grammar decodes to nothing. No X server or bus is needed.

#include <gtest/gtest.h>

#include "platform/x11/atspi_wire.hpp"

namespace brindle::x11 {
namespace {

// An AxElement that carries only a handle, so an element can cross the wire as that number and be
// rebuilt from it; its attribute and pid queries return default results.
class HandleElement final : public AxElement {
  public:
    explicit HandleElement(std::uint64_t handle) : handle(handle) {}
    AxAttributeResult copy_attribute_value(std::string_view) override { return {}; }
    AxAttributeResult copy_parameterized_attribute_value(std::string_view, const AxValue&) override {
        return {};
    }
    AxPidResult pid() override { return {}; }
    std::uint64_t handle;
};

TEST(X11NoServerAtspiWire, ValuesAndRequestsComeBackAsTheyWent) {
    // The string is built with an explicit length of 12, so its embedded NUL and trailing x
    // survive; the range has length 0, the rect is marked as failing to decode, and the point and
    // size hold fractional and negative numbers.
    const AxValueRef value = AxValue::array({
        AxValue::string(std::string("AXTextArea\0x", 12)),
        AxValue::boolean(true),
        nullptr,
        AxValue::element(std::make_shared<HandleElement>(41)),
        AxValue::range({5, 0}),
        AxValue::rect({1.5, -2, 0, 18}, AxDecoding::Fails),
        AxValue::point({3, 4}),
        AxValue::size({-7, 30}),
        AxValue::other(),
    });
    WireWriter writer;
    // The writer turns each element into a number through this callback; here that is the handle
    // the element was built with, 41.
    writer.value(value, [&](const AxValueRef& element) {
        return static_cast<HandleElement*>(element->element_value())->handle;
    });
    const std::string bytes(writer.bytes().begin(), writer.bytes().end());
    WireReader reader(bytes);
    // The reverse callback builds a fresh HandleElement, so entry 3 is checked by its handle, not
    // by identity.
    const auto decoded =
        reader.value([](std::uint64_t handle) { return std::make_shared<HandleElement>(handle); });
    ASSERT_TRUE(decoded && *decoded);
    // Nothing may be left unread after one value.
    EXPECT_TRUE(reader.at_end());
    const auto& entries = *(*decoded)->array_entries();
    ASSERT_EQ(entries.size(), 9u);
    EXPECT_EQ(*entries[0]->string_value(), std::string("AXTextArea\0x", 12));
    EXPECT_EQ(entries[1]->boolean_value(), true);
    EXPECT_EQ(entries[2], nullptr);
    EXPECT_EQ(static_cast<HandleElement*>(entries[3]->element_value())->handle, 41u);
    EXPECT_EQ(entries[4]->range_value(), (AxRange{5, 0}));
    EXPECT_EQ(entries[5]->kind(), AxValue::Kind::Rect);
    EXPECT_FALSE(entries[5]->rect_value()); // a value that does not decode stays one that does not
    EXPECT_EQ(entries[6]->point_value()->y, 4);
    EXPECT_EQ(entries[7]->size_value()->width, -7);
    EXPECT_EQ(entries[8]->kind(), AxValue::Kind::Other);

    const WireRequest request{7, WireOp::Parameterized, 99, "AXBoundsForRange", AxRange{4, 1}};
    const auto encoded = encode_request(request);
    const auto back = decode_request({reinterpret_cast<const char*>(encoded.data()), encoded.size()});
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, 7u);
    EXPECT_EQ(back->op, WireOp::Parameterized);
    EXPECT_EQ(back->element, 99u);
    EXPECT_EQ(back->attribute, "AXBoundsForRange");
    EXPECT_EQ(back->range, (AxRange{4, 1}));
}

TEST(X11NoServerAtspiWire, MessagesCutShortOrOutOfGrammarDecodeToNothing) {
    WireWriter writer;
    // No element callback is given, since the array holds no element values.
    writer.value(AxValue::array({AxValue::string("role"), AxValue::rect({1, 2, 3, 4})}), {});
    const std::string bytes(writer.bytes().begin(), writer.bytes().end());
    const auto element_of = [](std::uint64_t handle) { return std::make_shared<HandleElement>(handle); };
    // Every proper prefix, from empty to one byte short, must fail; SCOPED_TRACE names the failing
    // length.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        SCOPED_TRACE(size);
        WireReader reader(std::string_view(bytes).substr(0, size));
        EXPECT_FALSE(reader.value(element_of));
    }
    // An array that claims more entries than the message holds, an unknown tag, nesting beyond any tree's.
    WireWriter claims;
    claims.u8(3);
    claims.u32(1u << 30);
    const std::string unknown(1, '\x7f');
    std::string deep;
    // Each level is one array holding one entry, 64 levels deep, closed by a single 0 byte: the
    // bytes are complete, so only the depth can make the reader refuse them.
    for (int i = 0; i < 64; ++i) {
        deep += std::string("\x03\x01\x00\x00\x00", 5);
    }
    deep += '\x00';
    for (const std::string& malformed :
         {std::string(claims.bytes().begin(), claims.bytes().end()), unknown, deep}) {
        WireReader reader(malformed);
        EXPECT_FALSE(reader.value(element_of));
    }

    auto request = encode_request({1, WireOp::Attribute, 2, "AXRole", std::nullopt});
    request[4] = 0x40; // no such operation
    EXPECT_FALSE(decode_request({reinterpret_cast<const char*>(request.data()), request.size()}));
    // A fresh encoding, so this case changes only one thing: one extra byte.
    request = encode_request({1, WireOp::Attribute, 2, "AXRole", std::nullopt});
    request.push_back(0); // trailing bytes
    // A request must fill the whole buffer; one extra byte is enough to refuse it.
    EXPECT_FALSE(decode_request({reinterpret_cast<const char*>(request.data()), request.size()}));
}

} // namespace
} // namespace brindle::x11
