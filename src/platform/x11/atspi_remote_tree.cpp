/*
 * Proxies AX elements over a HelperConnection. Each RemoteElement holds a handle that the helper
 * issued and turns every attribute, parameterized attribute or pid read into one call carrying
 * that handle, then decodes the answer with WireReader. Elements found inside answers become new
 * RemoteElements on the same connection, and each one releases its handle when destroyed, so a
 * handle lives as long as its shared pointers. A missing or malformed answer becomes
 * AX_ERROR_CANNOT_COMPLETE.
 */
#include "platform/x11/atspi_remote_tree.hpp"

namespace brindle::x11 {

namespace {

class RemoteElement final : public AxElement {
  public:
    RemoteElement(std::shared_ptr<HelperConnection> connection, std::uint64_t handle)
        : connection_(std::move(connection)), handle_(handle) {}
    ~RemoteElement() override { connection_->release(handle_); }
    // Copying is deleted so the destructor releases each handle only once.
    RemoteElement(const RemoteElement&) = delete;
    RemoteElement& operator=(const RemoteElement&) = delete;

    AxAttributeResult copy_attribute_value(std::string_view attribute) override {
        return attribute_call({0, WireOp::Attribute, handle_, std::string(attribute), std::nullopt});
    }

    AxAttributeResult copy_parameterized_attribute_value(std::string_view attribute,
                                                         const AxValue& parameter) override {
        // Only a range parameter crosses the wire; any other parameter is sent as nothing.
        return attribute_call(
            {0, WireOp::Parameterized, handle_, std::string(attribute), parameter.range_value()});
    }

    AxPidResult pid() override {
        const auto answer = connection_->call({0, WireOp::Pid, handle_, {}, std::nullopt});
        if (!answer) {
            return {AX_ERROR_CANNOT_COMPLETE, 0};
        }
        WireReader reader(*answer);
        const auto error = reader.i32();
        const auto pid = reader.i32();
        // A field missing from the answer counts as a failed call, not as an error code from the
        // helper.
        if (!error || !pid) {
            return {AX_ERROR_CANNOT_COMPLETE, 0};
        }
        return {*error, *pid};
    }

  private:
    AxAttributeResult attribute_call(WireRequest request) {
        const auto answer = connection_->call(std::move(request));
        if (!answer) {
            return {AX_ERROR_CANNOT_COMPLETE, nullptr};
        }
        WireReader reader(*answer);
        const auto error = reader.i32();
        // Handles inside the answer are wrapped as RemoteElements sharing this connection, so
        // their releases go to the same helper.
        auto value = reader.value([this](std::uint64_t handle) -> AxElementRef {
            return std::make_shared<RemoteElement>(connection_, handle);
        });
        if (!error || !value) {
            return {AX_ERROR_CANNOT_COMPLETE, nullptr};
        }
        return {*error, std::move(*value)};
    }

    std::shared_ptr<HelperConnection> connection_;
    std::uint64_t handle_;
};

} // namespace

AxElementRef AtspiRemoteTree::create_system_wide_element() {
    auto connection = client_.connection();
    if (!connection) {
        return nullptr;
    }
    const auto answer = connection->call({0, WireOp::SystemWide, 0, {}, std::nullopt});
    if (!answer) {
        return nullptr;
    }
    WireReader reader(*answer);
    const auto handle = reader.u64();
    // Handle 0 is treated as no system-wide element.
    if (!handle || *handle == 0) {
        return nullptr;
    }
    return std::make_shared<RemoteElement>(std::move(connection), *handle);
}

} // namespace brindle::x11
