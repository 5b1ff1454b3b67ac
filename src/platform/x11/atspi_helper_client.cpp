/*
 * Keeps one accessibility helper process running while org.a11y.Bus has an owner, and carries
 * Brindle's calls to it over a datagram socket. The watcher thread follows the bus owner on the
 * session bus, starts a helper, waits for its greeting and publishes it in `current_` under
 * `lock_`; a change of owner, the helper's end or a dead socket retires it, and restarts follow a
 * doubling delay. `HelperConnection::call` sends numbered requests one at a time under
 * `call_lock_` and remembers the ones it gave up, so their late answers can have their handles
 * released. The destructor wakes the watcher through the eventfd and joins it.
 */
#include "platform/x11/atspi_helper_client.hpp"

#include "platform/x11/atspi_bus.hpp"
#include "platform/x11/x11_display.hpp"

#include <dbus/dbus.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so that the helper inherits Brindle's environment.
extern char** environ;

namespace brindle::x11 {

namespace {

// Together with the longest delay, the pauses between restarts run 1000, 2000, 4000, 8000 ms and
// then stay at 16000 ms.
constexpr std::uint64_t FIRST_RESTART_DELAY_MS = 1000;
constexpr std::uint64_t LONGEST_RESTART_DELAY_MS = 16000;
// A helper that ran this long was sound: the next one starts after the first delay again.
constexpr std::uint64_t STEADY_HELPER_MS = 10000;
// How long the watcher waits before it tries again to open the session bus after a failure.
constexpr std::uint64_t SESSION_RETRY_MS = 5000;
// When this many calls are kept, the entry with the lowest number is dropped before a new one is
// added.
constexpr std::size_t ABANDONED_CALLS_KEPT = 64;

// Only NameOwnerChanged signals whose first argument is the accessibility bus name are delivered.
constexpr const char* OWNER_CHANGES =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.a11y.Bus'";

// An element of an answer that came too late: its handle is released at once and it answers nothing.
class GoneElement final : public AxElement {
  public:
    // Each query answers with an invalid element, so any holder of this value treats it as an
    // element that has vanished.
    AxAttributeResult copy_attribute_value(std::string_view) override {
        return {AX_ERROR_INVALID_ELEMENT, {}};
    }
    AxAttributeResult copy_parameterized_attribute_value(std::string_view, const AxValue&) override {
        return {AX_ERROR_INVALID_ELEMENT, {}};
    }
    AxPidResult pid() override { return {AX_ERROR_INVALID_ELEMENT, 0}; }
};

// Clamped at 0: once the deadline has passed, poll returns at once instead of getting a negative
// timeout, which would mean waiting forever.
int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::int64_t>(left.count(), 0));
}

// The session bus, subscribed to the owner changes of org.a11y.Bus, and the owner now.
struct SessionWatch {
    // Owned by the watch and closed with close_session_bus.
    DBusConnection* bus = nullptr;
    std::string owner;
};

// Nothing when the bus cannot be opened or the owner cannot be asked; in the second case the bus
// is closed again.
std::optional<SessionWatch> open_session_watch() {
    auto session = open_session_bus();
    if (!session) {
        return std::nullopt;
    }
    // Subscribed first and asked after: every change after the answer arrives as a signal.
    dbus_bus_add_match(*session, OWNER_CHANGES, nullptr);
    auto owner = accessibility_bus_owner(*session);
    if (!owner) {
        close_session_bus(*session);
        return std::nullopt;
    }
    return SessionWatch{*session, *owner};
}

// Reads what the session bus sent; false when the connection is lost.
bool read_owner_changes(SessionWatch& watch) {
    // Timeout 0: takes in whatever has already arrived without blocking, then the loop pops every
    // queued message.
    dbus_connection_read_write(watch.bus, 0);
    while (DBusMessage* message = dbus_connection_pop_message(watch.bus)) {
        const char* name = nullptr;
        const char* old_owner = nullptr;
        const char* new_owner = nullptr;
        if (dbus_message_is_signal(message, "org.freedesktop.DBus", "NameOwnerChanged") &&
            dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &old_owner,
                                  DBUS_TYPE_STRING, &new_owner, DBUS_TYPE_INVALID) &&
            std::string_view(name) == A11Y_BUS_NAME) {
            // An empty new owner means the name was released; callers read an empty owner as "no
            // bus".
            watch.owner = new_owner;
        }
        dbus_message_unref(message);
    }
    return dbus_connection_get_is_connected(watch.bus) != 0;
}

void end_process(pid_t pid) {
    // SIGKILL cannot be caught, and the wait reaps the child, retrying after signals, so no zombie
    // is left.
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// The helper's first message: empty when it is connected, else why not.
std::optional<std::string> read_hello(int fd) {
    // The deadline is computed once, so retries after EINTR do not extend the helper's time to
    // answer.
    const auto deadline = std::chrono::steady_clock::now() + HELPER_START_LIMIT;
    std::vector<char> buffer(WIRE_MESSAGE_LIMIT);
    pollfd ready{fd, POLLIN, 0};
    int polled = 0;
    while ((polled = poll(&ready, 1, milliseconds_until(deadline))) < 0 && errno == EINTR) {
    }
    if (polled <= 0) {
        return "the accessibility helper did not answer";
    }
    const ssize_t size = recv(fd, buffer.data(), buffer.size(), 0);
    if (size <= 0) {
        return "the accessibility helper ended at its start";
    }
    WireReader reader({buffer.data(), static_cast<std::size_t>(size)});
    const auto id = reader.u32();
    const auto op = reader.u8();
    const auto version = reader.u32();
    auto error = reader.text();
    // The greeting must carry number 0, the Hello op and this build's WIRE_VERSION, or the helper
    // is refused.
    if (!id || *id != 0 || !op || *op != static_cast<std::uint8_t>(WireOp::Hello) || !version ||
        *version != WIRE_VERSION || !error) {
        return "the accessibility helper speaks another version";
    }
    return error;
}

} // namespace

HelperConnection::~HelperConnection() {
    // Runs when the last shared_ptr holder lets go, so a call in progress keeps the socket open.
    close(fd_);
}

void HelperConnection::release(std::uint64_t handle) {
    // Once the helper is gone, releases are dropped, because there is nobody to tell.
    if (!alive()) {
        return;
    }
    WireRequest request;
    request.op = WireOp::Release;
    request.element = handle;
    const auto bytes = encode_request(request);
    // A datagram goes whole or not at all, so this needs no lock against a call in flight.
    send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

std::optional<std::string> HelperConnection::call(WireRequest request) {
    std::lock_guard guard(call_lock_);
    if (!alive()) {
        return std::nullopt;
    }
    // Numbers wrap around at 2^32 and skip 0, which is reserved for the greeting.
    request.id = next_id_++;
    if (next_id_ == 0) {
        next_id_ = 1; // 0 is the helper's greeting
    }
    const auto bytes = encode_request(request);
    // A failed send means the socket is broken, so the connection is marked gone for every holder.
    if (send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) {
        mark_gone();
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + HELPER_CALL_LIMIT;
    std::vector<char>& buffer = buffer_;
    buffer.resize(WIRE_MESSAGE_LIMIT);
    for (;;) {
        pollfd ready{fd_, POLLIN, 0};
        const int polled = poll(&ready, 1, milliseconds_until(deadline));
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        // A poll error other than EINTR is handled like a timeout.
        if (polled <= 0) {
            // Kept for the few answers that may still come; one that never does is forgotten in time.
            if (abandoned_.size() >= ABANDONED_CALLS_KEPT) {
                abandoned_.erase(abandoned_.begin());
            }
            abandoned_[request.id] = request.op;
            return std::nullopt;
        }
        // With MSG_TRUNC, recv returns the datagram's full length even when it did not fit, so
        // oversized datagrams can be recognised below.
        const ssize_t size = recv(fd_, buffer.data(), buffer.size(), MSG_TRUNC);
        if (size < 0 && errno == EINTR) {
            continue;
        }
        if (size <= 0) {
            mark_gone();
            return std::nullopt;
        }
        if (static_cast<std::size_t>(size) > buffer.size() || size < 4) {
            continue; // never sent by the helper; not an answer
        }
        WireReader reader({buffer.data(), static_cast<std::size_t>(size)});
        const std::uint32_t id = *reader.u32();
        if (id == request.id) {
            // The answer is everything after the 4-byte number, which the caller decodes by its
            // own op.
            return std::string(buffer.data() + 4, static_cast<std::size_t>(size) - 4);
        }
        // Answers carrying any other number are late; the ones not kept in `abandoned_` are
        // ignored.
        drop_late_answer(id, reader);
    }
}

// Only the answers that can hand out handles are decoded: SystemWide carries one u64 (0 for none),
// and Attribute or Parameterized carry an error followed by a value whose element handles are each
// released. A late Pid answer is just forgotten.
void HelperConnection::drop_late_answer(std::uint32_t id, WireReader& reader) {
    const auto it = abandoned_.find(id);
    if (it == abandoned_.end()) {
        return;
    }
    const WireOp op = it->second;
    abandoned_.erase(it);
    if (op == WireOp::SystemWide) {
        if (const auto handle = reader.u64(); handle && *handle != 0) {
            release(*handle);
        }
    } else if (op == WireOp::Attribute || op == WireOp::Parameterized) {
        (void)reader.i32();
        (void)reader.value([this](std::uint64_t handle) {
            release(handle);
            return std::make_shared<GoneElement>();
        });
    }
}

AtspiHelperClient::AtspiHelperClient(std::string helper_path)
    : helper_path_(std::move(helper_path)), wake_fd_(eventfd(0, EFD_CLOEXEC)) {
    // The first answer is known before the constructor returns, so the start-up sees the bus as it is.
    if (auto watch = open_session_watch()) {
        // If the session bus cannot be reached, `bus_present_` stays false until the watcher
        // learns otherwise.
        bus_present_.store(!watch->owner.empty(), std::memory_order_release);
        close_session_bus(watch->bus);
    }
    // Started last, so the thread sees fully built members.
    watcher_ = std::thread([this] { watch(); });
}

void AtspiHelperClient::set_bus_present(bool present) {
    // The exchange makes sure only a real change is announced; repeated reports of the same state
    // stay silent.
    if (bus_present_.exchange(present, std::memory_order_acq_rel) != present) {
        bus_changes_.announce();
    }
}

AtspiHelperClient::~AtspiHelperClient() {
    const std::uint64_t one = 1;
    (void)!write(wake_fd_, &one, sizeof one);
    watcher_.join();
    close(wake_fd_);
}

std::shared_ptr<HelperConnection> AtspiHelperClient::connection() {
    std::lock_guard guard(lock_);
    // A helper that is marked gone but not yet retired is already reported as null.
    return current_ && current_->alive() ? current_ : nullptr;
}

pid_t AtspiHelperClient::helper_pid() {
    std::lock_guard guard(lock_);
    return current_ ? current_->pid() : 0;
}

std::shared_ptr<HelperConnection> AtspiHelperClient::start_helper(std::string& error) {
    int ends[2];
    // SOCK_SEQPACKET keeps message boundaries, so each send arrives as exactly one recv.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        error = "no socket for the accessibility helper";
        return nullptr;
    }
    // The helper's end becomes its standard input; kept off 0 here, so the move always happens.
    const int child_end = fcntl(ends[1], F_DUPFD_CLOEXEC, 3);
    close(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, child_end, STDIN_FILENO);
    char* argv[] = {helper_path_.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno, hence strerror(spawned).
    const int spawned = posix_spawn(&pid, helper_path_.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(child_end);
    if (spawned != 0) {
        close(ends[0]);
        error = "the accessibility helper " + helper_path_ + " cannot start: " + std::strerror(spawned);
        return nullptr;
    }
    // From here on, the connection owns `ends[0]` and closes it when it is destroyed.
    auto connection = std::make_shared<HelperConnection>(ends[0], pid);
    // A non-empty text is the helper's own reason for not connecting; the helper is then killed
    // and reaped.
    if (auto problem = read_hello(ends[0]); !problem || !problem->empty()) {
        error = problem ? *problem : "the accessibility helper did not answer";
        connection->mark_gone();
        end_process(pid);
        return nullptr;
    }
    return connection;
}

void AtspiHelperClient::watch() {
    pthread_setname_np(pthread_self(), "brindle-a11y-bus");
    std::optional<SessionWatch> session;
    std::uint64_t next_session_try = 0;
    std::shared_ptr<HelperConnection> helper; // the watcher's own copy of current_
    std::string helper_owner;                 // the bus owner the helper connected to
    int pidfd = -1;
    // In milliseconds, compared with STEADY_HELPER_MS when the helper ends.
    std::uint64_t helper_started = 0;
    // Starts at 0, so the first helper starts as soon as the bus has an owner.
    std::uint64_t restart_at = 0;
    std::uint64_t restart_delay = FIRST_RESTART_DELAY_MS;
    std::string last_error;

    // Ends the helper unless it has ended and been reaped already.
    const auto retire = [&](bool reaped) {
        if (!helper) {
            return;
        }
        helper->mark_gone();
        {
            std::lock_guard guard(lock_);
            current_.reset();
        }
        if (!reaped) {
            end_process(helper->pid());
        }
        helper.reset();
        if (pidfd >= 0) {
            close(pidfd);
            pidfd = -1;
        }
    };

    for (;;) {
        const std::uint64_t now = monotonic_ms();
        if (!session && now >= next_session_try) {
            session = open_session_watch();
            next_session_try = now + SESSION_RETRY_MS;
        }
        const std::string owner = session ? session->owner : std::string();
        set_bus_present(!owner.empty());
        if (helper && owner != helper_owner) {
            retire(false); // a new bus, or none: the helper's connection leads nowhere now
        }
        if (!helper && !owner.empty() && now >= restart_at) {
            std::string error;
            helper = start_helper(error);
            if (helper) {
                helper_owner = owner;
                helper_started = now;
                // pidfd_open can fail and give -1; the loop then falls back to checking the
                // helper's end once a second.
                pidfd = static_cast<int>(syscall(SYS_pidfd_open, helper->pid(), 0));
                std::lock_guard guard(lock_);
                current_ = helper;
                last_error.clear();
            } else {
                if (error != last_error) {
                    std::fprintf(stderr, "Brindle accessibility helper failed: %s\n", error.c_str());
                    last_error = error;
                }
                // For example, the first failure waits 1000 ms and raises the next pause to 2000
                // ms.
                restart_at = monotonic_ms() + restart_delay;
                restart_delay = std::min(restart_delay * 2, LONGEST_RESTART_DELAY_MS);
            }
        }

        // The wake descriptor is always entry 0, which the check after poll depends on.
        std::vector<pollfd> fds{{wake_fd_, POLLIN, 0}};
        if (session) {
            int fd = -1;
            dbus_connection_get_unix_fd(session->bus, &fd);
            fds.push_back({fd, POLLIN, 0});
        }
        if (pidfd >= 0) {
            fds.push_back({pidfd, POLLIN, 0});
        }
        // -1 means waiting without a limit; this happens only when no deadline below applies.
        int timeout = -1;
        const auto until = [&](std::uint64_t at) {
            const int left = static_cast<int>(at > monotonic_ms() ? at - monotonic_ms() : 0);
            timeout = timeout < 0 ? left : std::min(timeout, left);
        };
        if (!session) {
            until(next_session_try);
        }
        if (!helper && !owner.empty()) {
            until(restart_at);
        }
        if (helper && pidfd < 0) {
            until(monotonic_ms() + 1000); // no process descriptor: look for its end now and then
        }
        if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            until(monotonic_ms() + 1000);
        }
        if ((fds[0].revents & POLLIN) != 0) {
            break;
        }
        // Runs on every wake, whether or not the bus descriptor was readable; reading without a
        // timeout makes this cheap.
        if (session && !read_owner_changes(*session)) {
            close_session_bus(session->bus);
            session.reset();
        }
        // Reaps the helper if it has exited; `ended` tells retire not to kill and wait for it a
        // second time.
        const bool ended = helper && waitpid(helper->pid(), nullptr, WNOHANG) == helper->pid();
        if (helper && (ended || !helper->alive())) {
            // For example, a helper that ran 12 s resets the pause, so the next start comes 1000
            // ms later and the following pause is 2000 ms.
            const bool steady = monotonic_ms() - helper_started >= STEADY_HELPER_MS;
            retire(ended);
            if (steady) {
                restart_delay = FIRST_RESTART_DELAY_MS;
            }
            restart_at = monotonic_ms() + restart_delay;
            restart_delay = std::min(restart_delay * 2, LONGEST_RESTART_DELAY_MS);
        }
    }
    // On shutdown the running helper is killed and reaped, and the session bus is closed.
    retire(false);
    if (session) {
        close_session_bus(session->bus);
    }
}

} // namespace brindle::x11
