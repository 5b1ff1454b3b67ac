#include "platform/x11/atspi_helper_server.hpp"

#include "platform/change_signal.hpp"
#include "platform/x11/atspi_service.hpp"
#include "platform/x11/atspi_tree.hpp"
#include "platform/x11/atspi_wire.hpp"

#include <glib-unix.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <sys/socket.h>
#include <unordered_map>

namespace brindle::x11 {

namespace {

// The bus's own report of its end wakes the helper at once; this look whether the connection still
// stands only backs it up, so it can be rare.
constexpr std::uint64_t BUS_CHECK_MS = 60'000;

class Server {
  public:
    Server(int fd, AtspiService& service) : fd_(fd), service_(service), tree_(&service) {}

    // Requests are read and answered on the AT-SPI thread itself, so each read runs there at once rather
    // than being handed over from another thread; this thread only watches the bus connection.
    int run() {
        GSource* source = g_unix_fd_source_new(fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
        g_source_set_callback(source, G_SOURCE_FUNC(&Server::on_readable), this, nullptr);
        g_source_attach(source, service_.core()->context);
        DBusConnection* bus = service_.bus();
        const bool filtered = bus != nullptr && service_.core()->run([&] {
            dbus_connection_add_filter(bus, &Server::on_bus_message, this, nullptr);
        });
        int outcome = -1;
        for (;;) {
            const std::uint64_t seen = wake_.count();
            if ((outcome = finished_.load(std::memory_order_acquire)) >= 0) {
                break;
            }
            if (!service_.connected()) {
                outcome = 0;
                break;
            }
            (void)wake_.wait_for_change(seen, BUS_CHECK_MS);
        }
        if (filtered) {
            (void)service_.core()->run(
                [&] { dbus_connection_remove_filter(bus, &Server::on_bus_message, this); });
        }
        g_source_destroy(source);
        g_source_unref(source);
        return outcome;
    }

    // On the AT-SPI thread: the connection's end, which libdbus reports as a message of its own.
    static DBusHandlerResult on_bus_message(DBusConnection*, DBusMessage* message, void* data) {
        if (dbus_message_is_signal(message, DBUS_INTERFACE_LOCAL, "Disconnected")) {
            static_cast<Server*>(data)->wake_.announce();
        }
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }

    static gboolean on_readable(gint fd, GIOCondition, gpointer data) {
        auto& server = *static_cast<Server*>(data);
        const ssize_t size = recv(fd, server.buffer_.data(), server.buffer_.size(), MSG_DONTWAIT);
        if (size < 0 && (errno == EINTR || errno == EAGAIN)) {
            return G_SOURCE_CONTINUE;
        }
        if (size <= 0) {
            server.finished_.store(size == 0 ? 0 : 1, std::memory_order_release); // 0: Brindle has gone
            server.wake_.announce();
            return G_SOURCE_REMOVE;
        }
        if (const auto request = decode_request({server.buffer_.data(), static_cast<std::size_t>(size)})) {
            server.answer(*request);
        }
        return G_SOURCE_CONTINUE;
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
    std::vector<char> buffer_ = std::vector<char>(WIRE_MESSAGE_LIMIT);
    std::atomic<int> finished_{-1}; // the exit status once the socket has closed
    ChangeSignal wake_;             // the socket closed, or the bus reported its end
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
