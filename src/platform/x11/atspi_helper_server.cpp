#include "platform/x11/atspi_helper_server.hpp"

#include "platform/x11/atspi_service.hpp"
#include "platform/x11/atspi_tree.hpp"
#include "platform/x11/atspi_wire.hpp"

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <sys/socket.h>
#include <unordered_map>

namespace brindle::x11 {

namespace {

// How often the helper looks whether its accessibility bus connection still stands while idle.
constexpr int BUS_CHECK_MS = 500;

class Server {
  public:
    Server(int fd, AtspiService& service) : fd_(fd), service_(service), tree_(&service) {}

    int run() {
        std::vector<char> buffer(WIRE_MESSAGE_LIMIT);
        for (;;) {
            pollfd ready{fd_, POLLIN, 0};
            const int polled = poll(&ready, 1, BUS_CHECK_MS);
            if (polled < 0 && errno != EINTR) {
                return 1;
            }
            if (!service_.connected()) {
                return 0;
            }
            if (polled <= 0) {
                continue;
            }
            const ssize_t size = recv(fd_, buffer.data(), buffer.size(), 0);
            if (size == 0) {
                return 0; // Brindle has gone
            }
            if (size < 0) {
                if (errno == EINTR || errno == EAGAIN) {
                    continue;
                }
                return 1;
            }
            if (const auto request = decode_request({buffer.data(), static_cast<std::size_t>(size)})) {
                answer(*request);
            }
        }
    }

  private:
    void answer(const WireRequest& request) {
        if (request.op == WireOp::Release) {
            elements_.erase(request.element);
            return;
        }
        std::vector<std::uint64_t> given; // the handles this answer hands out
        const auto handle_of = [&](const AxValueRef& value) {
            const std::uint64_t handle = next_handle_++;
            elements_.emplace(handle, value);
            given.push_back(handle);
            return handle;
        };
        WireWriter writer;
        writer.u32(request.id);
        if (request.op == WireOp::SystemWide) {
            AxElementRef system = tree_.create_system_wide_element();
            writer.u64(system ? handle_of(AxValue::element(std::move(system))) : 0);
            send_answer(writer, given, request);
            return;
        }
        AxElement* element = find(request.element);
        if (request.op == WireOp::Pid) {
            const AxPidResult pid =
                element != nullptr ? element->pid() : AxPidResult{AX_ERROR_INVALID_ELEMENT, 0};
            writer.i32(pid.error);
            writer.i32(pid.pid);
            send_answer(writer, given, request);
            return;
        }
        AxAttributeResult result{AX_ERROR_INVALID_ELEMENT, nullptr};
        if (element != nullptr && request.op == WireOp::Attribute) {
            result = element->copy_attribute_value(request.attribute);
        } else if (element != nullptr) {
            const AxValueRef parameter = request.range ? AxValue::range(*request.range) : AxValue::other();
            result = element->copy_parameterized_attribute_value(request.attribute, *parameter);
        }
        writer.i32(result.error);
        writer.value(result.value, handle_of);
        send_answer(writer, given, request);
    }

    // Sends the answer; one too large for a message is answered as a read that could not complete, and
    // the handles it would have handed out are dropped again.
    void send_answer(const WireWriter& writer, const std::vector<std::uint64_t>& given,
                     const WireRequest& request) {
        if (writer.bytes().size() <= WIRE_MESSAGE_LIMIT) {
            send(fd_, writer.bytes().data(), writer.bytes().size(), MSG_NOSIGNAL);
            return;
        }
        for (const std::uint64_t handle : given) {
            elements_.erase(handle);
        }
        WireWriter refusal;
        refusal.u32(request.id);
        if (request.op == WireOp::SystemWide) {
            refusal.u64(0);
        } else {
            refusal.i32(AX_ERROR_CANNOT_COMPLETE);
            refusal.value(nullptr, {});
        }
        send(fd_, refusal.bytes().data(), refusal.bytes().size(), MSG_NOSIGNAL);
    }

    AxElement* find(std::uint64_t handle) {
        const auto it = elements_.find(handle);
        return it != elements_.end() ? it->second->element_value() : nullptr;
    }

    int fd_;
    AtspiService& service_;
    AtspiTree tree_;
    // Each handle keeps the element value it was made of, so an element borrowed from an array stays.
    std::unordered_map<std::uint64_t, AxValueRef> elements_;
    std::uint64_t next_handle_ = 1;
};

void send_hello(int fd, const std::string& error) {
    WireWriter writer;
    writer.u32(0);
    writer.u8(static_cast<std::uint8_t>(WireOp::Hello));
    writer.u32(WIRE_VERSION);
    writer.text(error);
    send(fd, writer.bytes().data(), writer.bytes().size(), MSG_NOSIGNAL);
}

} // namespace

int serve_accessibility_requests(int fd) {
    auto service = AtspiService::shared();
    if (!service) {
        send_hello(fd, service.error());
        return 1;
    }
    send_hello(fd, {});
    return Server(fd, **service).run();
}

} // namespace brindle::x11
