// The CLIPBOARD selection against xclip, a client nobody here wrote, and against owners of the test's
// own that misbehave on purpose.

// GoogleTest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include "desktop_support.hpp"
#include "platform/x11/clipboard_reader.hpp"
#include "platform/x11/x11_platform.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace brindle::x11 {
namespace {

using testing::Child;
using testing::eventually;
using testing::pattern_bytes;
using testing::run;

class X11PasteboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto made = make_x11_platform();
        ASSERT_TRUE(made) << made.error();
        platform_ = std::move(*made);
        ASSERT_FALSE(platform_->display_error()) << *platform_->display_error();
        pasteboard_ = platform_->platform().pasteboard;
    }

    // Starts xclip as the clipboard's owner of `bytes` under `target`, and waits until it owns it: the
    // owner is a window other than the one before (the change count alone could move because the
    // previous owner went away).
    Child copy_with_xclip(const std::string& bytes, const std::string& target = "UTF8_STRING") {
        const Window before = clipboard_owner();
        auto child = Child::start({"xclip", "-selection", "clipboard", "-quiet", "-i", "-t", target},
                                  Child::Errors::Hidden);
        EXPECT_TRUE(child);
        child->write_input(bytes);
        child->close_input();
        EXPECT_TRUE(eventually([&] {
            const Window now = clipboard_owner();
            return now != None && now != before;
        })) << "xclip never took the clipboard";
        return std::move(*child);
    }

    Window clipboard_owner() {
        if (display_ == nullptr) {
            display_ = XOpenDisplay(nullptr);
        }
        return XGetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD", False));
    }

    void TearDown() override {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }

    static std::string paste_with_xclip(const std::string& target = "UTF8_STRING") {
        const auto finished = run({"xclip", "-selection", "clipboard", "-o", "-t", target});
        EXPECT_EQ(finished.status, 0) << "xclip -o -t " << target;
        return finished.output;
    }

    std::unique_ptr<X11Platform> platform_;
    Pasteboard* pasteboard_ = nullptr;
    Display* display_ = nullptr;
};

TEST_F(X11PasteboardTest, ReadsTextAsValidUtf8) {
    static const struct {
        const char* name;
        std::string offered;
        std::string expected;
    } cases[] = {
        {"ascii", "plain words\n", "plain words\n"},
        {"multibyte",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xF0\x9F\x90\x88 \xE6\x97\xA5\xE6\x9C\xAC",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xF0\x9F\x90\x88 \xE6\x97\xA5\xE6\x9C\xAC"},
        // Each maximal invalid part becomes one U+FFFD; a truncated sequence at the end as well.
        {"invalid",
         "a\xFF"
         "b\xC3(c\xE6\x97",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD(c\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Child owner = copy_with_xclip(c.offered);
        EXPECT_EQ(pasteboard_->string_for_type(PasteboardType::String), c.expected);
    }
}

TEST_F(X11PasteboardTest, ReadsLatin1StringFromAnOwnerWithoutUtf8) {
    Child owner = copy_with_xclip("caf\xE9", "STRING");
    EXPECT_EQ(pasteboard_->string_for_type(PasteboardType::String), "caf\xC3\xA9");
}

TEST_F(X11PasteboardTest, WrittenTextIsServedToOtherClients) {
    const std::string text = "Brindle \xE2\x9C\x82 clip";
    pasteboard_->clear_contents();
    ASSERT_TRUE(pasteboard_->set_string(text, PasteboardType::String));
    EXPECT_EQ(paste_with_xclip("UTF8_STRING"), text);
    EXPECT_EQ(paste_with_xclip("STRING"), "Brindle ? clip"); // Latin-1 has no scissors
    const std::string targets = paste_with_xclip("TARGETS");
    EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;
    // Brindle's own content reads back through its own reader too.
    EXPECT_EQ(pasteboard_->string_for_type(PasteboardType::String), text);
}

TEST_F(X11PasteboardTest, ImagesRoundTripUnderTheirOwnTypeOnly) {
    const std::string png = pattern_bytes(5000, 1);
    {
        Child owner = copy_with_xclip(png, "image/png");
        EXPECT_EQ(pasteboard_->string_for_type(PasteboardType::String), std::nullopt);
        const auto read = pasteboard_->data_for_type(PasteboardType::Png);
        ASSERT_TRUE(read);
        EXPECT_EQ(std::string(read->begin(), read->end()), png);
        EXPECT_EQ(pasteboard_->data_for_type(PasteboardType::Tiff), std::nullopt);
    }
    const std::string tiff = pattern_bytes(7000, 2);
    pasteboard_->clear_contents();
    ASSERT_TRUE(pasteboard_->set_data(reinterpret_cast<const std::uint8_t*>(tiff.data()), tiff.size(),
                                      PasteboardType::Tiff));
    EXPECT_EQ(paste_with_xclip("image/tiff"), tiff);
    const std::string targets = paste_with_xclip("TARGETS");
    EXPECT_NE(targets.find("image/tiff"), std::string::npos) << targets;
    EXPECT_EQ(targets.find("image/png"), std::string::npos) << targets;
}

TEST_F(X11PasteboardTest, EightMegabytesTravelThroughIncrBothWays) {
    const std::string image = pattern_bytes(8388608, 3);
    {
        Child owner = copy_with_xclip(image, "image/png");
        // A read ends at its deadline however well the transfer goes, and 8 MiB take longer than the
        // product's budget on a loaded machine: this reader gets time enough for the transfer alone.
        auto reader = ClipboardReader::open(10000);
        ASSERT_TRUE(reader) << reader.error();
        const auto read = (*reader)->read_image(ImageType::Png, pasteboard_->change_count());
        ASSERT_TRUE(read) << "8 MiB from xclip";
        EXPECT_TRUE(std::string(read->begin(), read->end()) == image);
    }
    pasteboard_->clear_contents();
    ASSERT_TRUE(pasteboard_->set_data(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(),
                                      PasteboardType::Png));
    EXPECT_TRUE(paste_with_xclip("image/png") == image) << "8 MiB to xclip";
}

TEST_F(X11PasteboardTest, OffersAboveTheLimitsAreRefused) {
    {
        Child owner = copy_with_xclip(std::string(262144, 'a'));
        EXPECT_EQ(pasteboard_->string_for_type(PasteboardType::String)->size(), 262144u);
    }
    {
        Child owner = copy_with_xclip(std::string(262145, 'a'));
        EXPECT_EQ(pasteboard_->string_for_type(PasteboardType::String), std::nullopt);
    }
    {
        Child owner = copy_with_xclip(pattern_bytes(8388609, 4), "image/png");
        EXPECT_EQ(pasteboard_->data_for_type(PasteboardType::Png), std::nullopt);
    }
}

// A text over the limit is left out, and the owner is set free at once: xclip serves one transfer at a
// time and waits for its requestor to take every piece, so a transfer given up half way would leave it
// serving nobody else.
TEST_F(X11PasteboardTest, TextsOverTheLimitStayPasteableByOthers) {
    for (const std::size_t size : {std::size_t{1} << 20, std::size_t{8} << 20}) {
        SCOPED_TRACE(size);
        const std::string text(size, 'q');
        Child owner = copy_with_xclip(text);
        const auto started = std::chrono::steady_clock::now();
        pasteboard_->begin_read_pass();
        EXPECT_EQ(pasteboard_->string_for_type(PasteboardType::String), std::nullopt);
        pasteboard_->end_read_pass();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        const auto pasted = run({"xclip", "-selection", "clipboard", "-o"}, {}, std::chrono::seconds(20));
        EXPECT_EQ(pasted.status, 0);
        EXPECT_TRUE(pasted.output == text) << pasted.output.size() << " bytes pasted";
    }
}

TEST_F(X11PasteboardTest, ChangeCountMovesWithEveryNewOwner) {
    const std::int64_t start = pasteboard_->change_count();
    {
        Child first = copy_with_xclip("one");
        Child second = copy_with_xclip("two");
        // The count is kept by a thread of its own, a moment after the owner changed.
        EXPECT_TRUE(eventually([&] { return pasteboard_->change_count() >= start + 2; }));
    }
    const std::int64_t before_write = pasteboard_->change_count();
    pasteboard_->clear_contents();
    ASSERT_TRUE(pasteboard_->set_string("three", PasteboardType::String));
    EXPECT_TRUE(eventually([&] { return pasteboard_->change_count() > before_write; }));
}

// ---- Owners and clients that misbehave on purpose --------------------------------------------------

// A clipboard owner whose answers the test writes. Runs on a connection of the platform's kind, whose
// X errors are counted and ignored: a hostile owner keeps writing to windows that are gone.
class ScriptedOwner {
  public:
    using Answer = std::function<void(ScriptedOwner&, const XSelectionRequestEvent&)>;
    // Lists `targets` (with TARGETS itself) and answers every other request with `answer`; with no
    // targets, TARGETS goes to `answer` as well.
    ScriptedOwner(std::vector<std::string> targets, Answer answer)
        : connection_(std::move(*XConnection::open())), targets_(std::move(targets)),
          answer_(std::move(answer)) {
        Display* d = display();
        window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(d, atom("CLIPBOARD"), window_, CurrentTime);
        XSync(d, False);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedOwner() {
        stop_ = true;
        thread_.join();
    }

    Display* display() const { return connection_->display(); }
    Atom atom(const char* name) const { return connection_->atom(name); }
    std::string name(Atom atom) const {
        char* text = XGetAtomName(display(), atom);
        std::string out = text != nullptr ? text : "";
        XFree(text);
        return out;
    }
    // The targets asked for so far (TARGETS included).
    std::vector<std::string> requested() {
        std::lock_guard guard(lock_);
        return requested_;
    }

    // Answers with `bytes` under the target's own type.
    void reply(const XSelectionRequestEvent& request, const std::string& bytes, int format = 8) {
        XChangeProperty(display(), request.requestor, request.property, request.target, format,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<int>(bytes.size() / static_cast<std::size_t>(format / 8)));
        notify(request, true);
    }
    // Announces an INCR transfer of `bytes` (as `announced` bytes when given) and then hands out `piece`
    // bytes for every deletion, and an empty piece at the end.
    void drip(const XSelectionRequestEvent& request, std::string bytes, std::size_t piece,
              std::optional<long> announced = std::nullopt) {
        announce(request, announced.value_or(static_cast<long>(bytes.size())));
        // A new transfer into the same property ends one the requestor gave up on there.
        std::erase_if(drips_, [&](const Drip& drip) {
            return drip.requestor == request.requestor && drip.property == request.property;
        });
        drips_.push_back({request.requestor, request.property, request.target, std::move(bytes), 0, piece});
    }
    // Announces an INCR transfer and never hands out a piece.
    void announce(const XSelectionRequestEvent& request, long size) {
        XSelectInput(display(), request.requestor, PropertyChangeMask);
        XChangeProperty(display(), request.requestor, request.property, atom("INCR"), 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        notify(request, true);
    }
    void notify(const XSelectionRequestEvent& request, bool ok) {
        XEvent notify{};
        notify.xselection.type = SelectionNotify;
        notify.xselection.requestor = request.requestor;
        notify.xselection.selection = request.selection;
        notify.xselection.target = request.target;
        notify.xselection.property = ok ? request.property : None;
        notify.xselection.time = request.time;
        XSendEvent(display(), request.requestor, False, NoEventMask, &notify);
        XFlush(display());
    }

  private:
    struct Drip {
        Window requestor;
        Atom property;
        Atom type;
        std::string bytes;
        std::size_t offset;
        std::size_t piece;
    };

    void serve() {
        Display* d = display();
        while (!stop_) {
            if (XPending(d) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
                continue_drip(event.xproperty);
                continue;
            }
            if (event.type != SelectionRequest) {
                continue;
            }
            const XSelectionRequestEvent& request = event.xselectionrequest;
            {
                std::lock_guard guard(lock_);
                requested_.push_back(name(request.target));
            }
            if (request.target == atom("TARGETS") && !targets_.empty()) {
                std::vector<Atom> list{atom("TARGETS")};
                for (const auto& target : targets_) {
                    list.push_back(atom(target.c_str()));
                }
                XChangeProperty(d, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(list.data()),
                                static_cast<int>(list.size()));
                notify(request, true);
            } else {
                answer_(*this, request);
            }
        }
    }

    void continue_drip(const XPropertyEvent& event) {
        for (auto it = drips_.begin(); it != drips_.end();) {
            if (it->requestor != event.window || it->property != event.atom) {
                ++it;
                continue;
            }
            const std::size_t piece = std::min(it->bytes.size() - it->offset, it->piece);
            XChangeProperty(display(), it->requestor, it->property, it->type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(it->bytes.data() + it->offset),
                            static_cast<int>(piece));
            XFlush(display());
            it->offset += piece;
            // The empty piece ends the transfer: a later deletion of the property is not for it.
            it = piece == 0 ? drips_.erase(it) : std::next(it);
        }
    }

    std::unique_ptr<XConnection> connection_;
    std::vector<std::string> targets_;
    Answer answer_;
    Window window_ = 0;
    std::vector<Drip> drips_;
    std::mutex lock_;
    std::vector<std::string> requested_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(X11PasteboardTest, AnOwnerThatNeverAnswersCostsOneRead) {
    static const struct {
        const char* name;
        std::vector<std::string> targets;
        ScriptedOwner::Answer answer;
    } cases[] = {
        {"silent owner", {}, [](ScriptedOwner&, const XSelectionRequestEvent&) {}},
        {"stalled INCR",
         {"UTF8_STRING"},
         [](ScriptedOwner& o, const XSelectionRequestEvent& r) { o.announce(r, 1000000); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t before = pasteboard_->change_count();
        ScriptedOwner owner(c.targets, c.answer);
        ASSERT_TRUE(eventually([&] { return pasteboard_->change_count() != before; }));
        const auto started = std::chrono::steady_clock::now();
        pasteboard_->begin_read_pass();
        EXPECT_EQ(pasteboard_->string_for_type(PasteboardType::String), std::nullopt);
        EXPECT_EQ(pasteboard_->data_for_type(PasteboardType::Png), std::nullopt);
        EXPECT_EQ(pasteboard_->data_for_type(PasteboardType::Tiff), std::nullopt);
        pasteboard_->end_read_pass();
        // The three reads of the pass give up by themselves, on the pass's one deadline.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
        Child next = copy_with_xclip("after the stall");
        EXPECT_EQ(pasteboard_->string_for_type(PasteboardType::String), "after the stall");
    }
}

// The clipboard watcher's rule end to end: polls every 500 ms, each read on a fresh thread that the
// poller waits for at most 250 ms, a read refused while the previous one still runs.
TEST_F(X11PasteboardTest, CopiesAfterAStalledOwnerAreAllSeen) {
    std::mutex lock;
    std::set<std::string> seen;
    std::atomic<bool> reading{false};
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        std::int64_t last = pasteboard_->change_count();
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const std::int64_t count = pasteboard_->change_count();
            if (count == last || reading.exchange(true)) {
                last = count;
                continue;
            }
            last = count;
            auto result = std::make_shared<std::promise<std::optional<std::string>>>();
            auto future = result->get_future();
            std::thread([this, result, &reading] {
                result->set_value(pasteboard_->string_for_type(PasteboardType::String));
                reading = false;
            }).detach();
            if (future.wait_for(std::chrono::milliseconds(250)) == std::future_status::ready) {
                if (auto text = future.get()) {
                    std::lock_guard guard(lock);
                    seen.insert(*text);
                }
            }
        }
    });
    {
        ScriptedOwner stalled({}, [](ScriptedOwner&, const XSelectionRequestEvent&) {});
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        std::vector<Child> copies;
        for (int i = 0; i < 20; ++i) {
            copies.push_back(copy_with_xclip("copy " + std::to_string(i)));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
    stop = true;
    watcher.join();
    ASSERT_TRUE(eventually([&] { return !reading; })); // the last read thread has finished with us
    std::lock_guard guard(lock);
    int recorded = 0;
    for (int i = 0; i < 20; ++i) {
        recorded += seen.count("copy " + std::to_string(i)) > 0 ? 1 : 0;
    }
    EXPECT_GE(recorded, 18);
}

std::uint64_t resident_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stoull(line.substr(6)) / 1024;
        }
    }
    return 0;
}

// Floods every small input-only window of other clients (the reader's window is one, easy to find)
// with property changes and with events sent straight to it, finding replaced windows again as it goes.
class Flooder {
  public:
    Flooder() : connection_(std::move(*XConnection::open())) {
        thread_ = std::thread([this] { flood(); });
    }
    ~Flooder() {
        stop_ = true;
        thread_.join();
    }
    std::uint64_t sent() const { return sent_; }

  private:
    std::vector<Window> targets() {
        Display* d = connection_->display();
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        std::vector<Window> found;
        if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count) == 0) {
            return found;
        }
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(d, children[i], &attributes) != 0 && attributes.c_class == InputOnly &&
                attributes.width == 1 && attributes.height == 1) {
                found.push_back(children[i]);
            }
        }
        XFree(children);
        return found;
    }

    void flood() {
        Display* d = connection_->display();
        const Atom junk = connection_->atom("_FLOOD");
        const char byte = 'x';
        while (!stop_) {
            const auto windows = targets();
            for (int round = 0; round < 200 && !stop_; ++round) {
                for (const Window w : windows) {
                    XChangeProperty(d, w, junk, XA_STRING, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(&byte), 1);
                    XEvent event{};
                    event.xproperty.type = PropertyNotify;
                    event.xproperty.window = w;
                    event.xproperty.atom = junk;
                    event.xproperty.state = PropertyNewValue;
                    XSendEvent(d, w, False, NoEventMask, &event);
                    event = XEvent{};
                    event.xselection.type = SelectionNotify;
                    event.xselection.requestor = w;
                    event.xselection.selection = connection_->atom("CLIPBOARD");
                    event.xselection.target = connection_->atom("UTF8_STRING");
                    event.xselection.property = junk;
                    event.xselection.time = 1;
                    XSendEvent(d, w, False, NoEventMask, &event);
                    sent_ += 3;
                }
                XSync(d, False);
                // A breath for the server, so the clients the test needs still get their turn on a
                // loaded machine.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
    }

    std::unique_ptr<XConnection> connection_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sent_{0};
    std::thread thread_;
};

TEST_F(X11PasteboardTest, AFloodOnBrindlesWindowsLosesNoCopyAndCostsNoMemory) {
    const std::uint64_t before = resident_mb();
    {
        Flooder flood;
        ASSERT_TRUE(eventually([&] { return flood.sent() > 30000; }));
        for (int i = 0; i < 5; ++i) {
            const std::string text = "flooded " + std::to_string(i);
            Child owner = copy_with_xclip(text);
            pasteboard_->begin_read_pass();
            EXPECT_EQ(pasteboard_->string_for_type(PasteboardType::String), text);
            pasteboard_->end_read_pass();
        }
        // The owner's window is as easy to find; writes still go through.
        pasteboard_->clear_contents();
        EXPECT_TRUE(pasteboard_->set_string("written in the flood", PasteboardType::String));
        EXPECT_EQ(paste_with_xclip(), "written in the flood");
    }
    EXPECT_LT(resident_mb(), before + 64) << "the reader kept what the flood sent";
}

TEST_F(X11PasteboardTest, HostileAnswersCostOneReadAndNothingAfterIt) {
    static const struct {
        const char* name;
        ScriptedOwner::Answer answer;
    } cases[] = {
        {"drips an INCR transfer a byte at a time",
         [](ScriptedOwner& o, const XSelectionRequestEvent& r) { o.drip(r, std::string(100000, 'd'), 1); }},
        {"announces an absurd INCR size",
         [](ScriptedOwner& o, const XSelectionRequestEvent& r) { o.drip(r, "small", 65536, 0x7fffffff); }},
        {"answers text in 32-bit items",
         [](ScriptedOwner& o, const XSelectionRequestEvent& r) { o.reply(r, std::string(64, 'w'), 32); }},
        {"answers for another target",
         [](ScriptedOwner& o, const XSelectionRequestEvent& r) {
             XSelectionRequestEvent other = r;
             other.target = o.atom("image/png");
             o.notify(other, true);
         }},
        {"refuses", [](ScriptedOwner& o, const XSelectionRequestEvent& r) { o.notify(r, false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t count = pasteboard_->change_count();
        {
            ScriptedOwner owner({"UTF8_STRING"}, c.answer);
            ASSERT_TRUE(eventually([&] { return pasteboard_->change_count() != count; }));
            const auto started = std::chrono::steady_clock::now();
            pasteboard_->begin_read_pass();
            EXPECT_EQ(pasteboard_->string_for_type(PasteboardType::String), std::nullopt);
            EXPECT_EQ(pasteboard_->read_contents(), std::nullopt);
            pasteboard_->end_read_pass();
            // The budget, and the bounded wind-down of a transfer given up on.
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        }
        Child next = copy_with_xclip("after it");
        EXPECT_EQ(pasteboard_->string_for_type(PasteboardType::String), "after it");
    }
}

// An owner too slow once is asked again at the next look at the same content.
TEST_F(X11PasteboardTest, ASlowAnswerCostsOnlyItsOwnPass) {
    std::atomic<int> answers{0};
    const std::int64_t count = pasteboard_->change_count();
    ScriptedOwner owner({"UTF8_STRING"}, [&](ScriptedOwner& o, const XSelectionRequestEvent& r) {
        if (answers++ == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
        o.reply(r, "at last");
    });
    ASSERT_TRUE(eventually([&] { return pasteboard_->change_count() != count; }));
    pasteboard_->begin_read_pass();
    EXPECT_EQ(pasteboard_->string_for_type(PasteboardType::String), std::nullopt);
    pasteboard_->end_read_pass();
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the late answer is on its way
    pasteboard_->begin_read_pass();
    EXPECT_EQ(pasteboard_->string_for_type(PasteboardType::String), "at last");
    pasteboard_->end_read_pass();
}

// What an office suite offers comes back whole after a write of Brindle's own, less the targets that
// only describe the offer or act on the owner, which are never even asked for.
TEST_F(X11PasteboardTest, TheWholeClipboardIsKeptAndOfferedAgain) {
    const std::map<std::string, std::string> offered = {
        {"UTF8_STRING", "bold words"},
        {"text/html", "<b>bold</b> words"},
        {"application/rtf", "{\\rtf1 {\\b bold} words}"},
        {"application/x-openoffice-embed-source-xml;windows_formatname=\"Star Embed Source (XML)\"",
         pattern_bytes(300000, 5)},
    };
    std::vector<std::string> targets{"TIMESTAMP", "MULTIPLE", "DELETE", "SAVE_TARGETS"};
    for (const auto& [target, bytes] : offered) {
        targets.push_back(target);
    }
    std::optional<PasteboardContents> whole;
    {
        const std::int64_t count = pasteboard_->change_count();
        ScriptedOwner owner(targets, [&](ScriptedOwner& o, const XSelectionRequestEvent& r) {
            const auto it = offered.find(o.name(r.target));
            if (it == offered.end()) {
                o.notify(r, false);
            } else if (it->second.size() > 100000) {
                o.drip(r, it->second, 65536);
            } else {
                o.reply(r, it->second);
            }
        });
        ASSERT_TRUE(eventually([&] { return pasteboard_->change_count() != count; }));
        // A pass gives up at its budget rather than hand back part of the offer. On a busy machine the
        // dripped 300 kB may not fit in one, so passes are made until one gets all of it; each pass asks
        // the owner anew, as the next look at the same content does.
        std::optional<std::string> text;
        eventually(
            [&] {
                pasteboard_->begin_read_pass();
                whole = pasteboard_->read_contents();
                // The text of the same pass, from what it fetched.
                text = whole ? pasteboard_->string_for_type(PasteboardType::String) : std::nullopt;
                pasteboard_->end_read_pass();
                return whole.has_value();
            },
            std::chrono::seconds(30));
        EXPECT_EQ(text, "bold words");
        for (const auto& target : owner.requested()) {
            EXPECT_TRUE(target == "TARGETS" || offered.count(target) > 0) << target << " was asked for";
        }
    }
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->beyond_clip_forms);
    std::map<std::string, std::string> kept;
    for (const auto& item : whole->items) {
        kept[item.type] = std::string(item.bytes->begin(), item.bytes->end());
    }
    EXPECT_EQ(kept.size(), offered.size());
    for (const auto& [target, bytes] : offered) {
        EXPECT_TRUE(kept[target] == bytes) << target;
    }

    pasteboard_->clear_contents();
    ASSERT_TRUE(pasteboard_->set_contents(*whole));
    EXPECT_EQ(paste_with_xclip("text/html"), "<b>bold</b> words");
    EXPECT_EQ(paste_with_xclip("application/rtf"), "{\\rtf1 {\\b bold} words}");
    EXPECT_EQ(paste_with_xclip("UTF8_STRING"), "bold words");
    EXPECT_EQ(paste_with_xclip("TEXT"), "bold words");
    const std::string listed = paste_with_xclip("TARGETS");
    EXPECT_NE(listed.find("text/html"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("DELETE"), std::string::npos) << listed;
}

TEST_F(X11PasteboardTest, ThePasswordManagersMarkIsSeen) {
    {
        const std::int64_t count = pasteboard_->change_count();
        ScriptedOwner owner({"UTF8_STRING", "x-kde-passwordManagerHint"},
                            [](ScriptedOwner& o, const XSelectionRequestEvent& r) {
                                o.reply(r, o.name(r.target) == "UTF8_STRING" ? "hunter2" : "secret");
                            });
        ASSERT_TRUE(eventually([&] { return pasteboard_->change_count() != count; }));
        pasteboard_->begin_read_pass();
        EXPECT_TRUE(pasteboard_->content_is_concealed());
        // Kept whole for giving it back, the mark with it.
        const auto whole = pasteboard_->read_contents();
        pasteboard_->end_read_pass();
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->items.size(), 2u);
    }
    Child plain = copy_with_xclip("plain");
    EXPECT_FALSE(pasteboard_->content_is_concealed());
}

// Brindle's own reads of what it wrote do not count as the application's request for it.
TEST_F(X11PasteboardTest, TellsWhenAnotherApplicationAskedForTheWrite) {
    pasteboard_->clear_contents();
    ASSERT_TRUE(pasteboard_->set_string("the clip", PasteboardType::String));
    EXPECT_EQ(pasteboard_->string_for_type(PasteboardType::String), "the clip");
    EXPECT_FALSE(pasteboard_->wait_until_requested(100));
    auto late = std::async(std::launch::async, [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        return paste_with_xclip("UTF8_STRING");
    });
    EXPECT_TRUE(pasteboard_->wait_until_requested(5000));
    EXPECT_EQ(late.get(), "the clip");
    // A new write waits for a request of its own.
    ASSERT_TRUE(pasteboard_->set_string("the next clip", PasteboardType::String));
    EXPECT_FALSE(pasteboard_->wait_until_requested(100));
}

TEST_F(X11PasteboardTest, WaitsForTheNextOwner) {
    const std::int64_t seen = pasteboard_->change_count();
    EXPECT_FALSE(pasteboard_->wait_for_change(seen, 100));
    auto copied = std::async(std::launch::async, [] {
        return run({"sh", "-c", "printf next | xclip -selection clipboard -i -loops 1"}, {},
                   std::chrono::seconds(10));
    });
    EXPECT_TRUE(pasteboard_->wait_for_change(seen, 5000));
    EXPECT_EQ(paste_with_xclip(), "next");
    copied.get();
}

} // namespace
} // namespace brindle::x11
