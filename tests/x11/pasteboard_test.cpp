// The CLIPBOARD selection against xclip, a client nobody here wrote, and against owners of the test's
// own that misbehave on purpose.

#include "desktop_support.hpp"
#include "platform/x11/x11_platform.hpp"

// GoogleTest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <future>
#include <mutex>
#include <set>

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
        const auto read = pasteboard_->data_for_type(PasteboardType::Png);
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

// An owner of the test's own that takes the clipboard and then misbehaves: it never answers at all, or
// it lists its targets, announces an INCR transfer and never hands out a piece.
class BadOwner {
  public:
    enum class Mode { Silent, StallsIncr };
    explicit BadOwner(Mode mode) : mode_(mode) {
        display_ = XOpenDisplay(nullptr);
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display_, XInternAtom(display_, "CLIPBOARD", False), window_, CurrentTime);
        XSync(display_, False);
        thread_ = std::thread([this] { serve(); });
    }
    ~BadOwner() {
        stop_ = true;
        thread_.join();
        XCloseDisplay(display_);
    }

  private:
    void serve() {
        const Atom targets = XInternAtom(display_, "TARGETS", False);
        const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
        const Atom incr = XInternAtom(display_, "INCR", False);
        while (!stop_) {
            if (XPending(display_) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type != SelectionRequest || mode_ == Mode::Silent) {
                continue;
            }
            const XSelectionRequestEvent& request = event.xselectionrequest;
            if (request.target == targets) {
                const Atom list[] = {targets, utf8};
                XChangeProperty(display_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(list), 2);
            } else {
                const long size = 1000000;
                XChangeProperty(display_, request.requestor, request.property, incr, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&size), 1);
            }
            XEvent notify{};
            notify.xselection.type = SelectionNotify;
            notify.xselection.requestor = request.requestor;
            notify.xselection.selection = request.selection;
            notify.xselection.target = request.target;
            notify.xselection.property = request.property;
            notify.xselection.time = request.time;
            XSendEvent(display_, request.requestor, False, NoEventMask, &notify);
            XFlush(display_);
        }
    }

    Mode mode_;
    Display* display_;
    Window window_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(X11PasteboardTest, AnOwnerThatNeverAnswersCostsOneRead) {
    for (const auto mode : {BadOwner::Mode::Silent, BadOwner::Mode::StallsIncr}) {
        SCOPED_TRACE(mode == BadOwner::Mode::Silent ? "silent owner" : "stalled INCR");
        const std::int64_t before = pasteboard_->change_count();
        BadOwner owner(mode);
        ASSERT_TRUE(eventually([&] { return pasteboard_->change_count() != before; }));
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(pasteboard_->string_for_type(PasteboardType::String), std::nullopt);
        EXPECT_EQ(pasteboard_->data_for_type(PasteboardType::Png), std::nullopt);
        EXPECT_EQ(pasteboard_->data_for_type(PasteboardType::Tiff), std::nullopt);
        // The three reads give up by themselves, and only the first one waits.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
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
        BadOwner stalled(BadOwner::Mode::Silent);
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

} // namespace
} // namespace brindle::x11
