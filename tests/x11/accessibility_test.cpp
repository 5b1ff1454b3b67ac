// The accessibility tree on the real accessibility bus, against zenity and a GTK text view: the caret is
// found where the application draws it, as the caret probe reads it.

// GoogleTest first: Xlib defines macros (None, Bool) that clash with its names.
#include <gtest/gtest.h>

#include "desktop_support.hpp"
#include "platform/ax_names.hpp"
#include "platform/x11/atspi_service.hpp"
#include "platform/x11/atspi_tree.hpp"
#include "platform/x11/caret_snapshot.hpp"
#include "platform/x11/x11_platform.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace brindle::x11 {
namespace {

using testing::Child;
using testing::eventually;
using testing::run;

std::optional<AxRect> rect_of(const AxAttributeResult& result) {
    return result.error == AX_SUCCESS && result.value ? result.value->rect_value() : std::nullopt;
}

AxElementRef element_of(const AxAttributeResult& result) {
    if (result.error != AX_SUCCESS || !result.value || result.value->kind() != AxValue::Kind::Element) {
        return nullptr;
    }
    // The array and element values hand out borrowed elements; keep the value alive with it.
    struct Holder {
        AxValueRef value;
    };
    auto holder = std::make_shared<Holder>(Holder{result.value});
    return AxElementRef(holder, holder->value->element_value());
}

std::string string_of(AxElement& element, std::string_view attribute) {
    const auto result = element.copy_attribute_value(attribute);
    if (result.error != AX_SUCCESS || !result.value || result.value->string_value() == nullptr) {
        return {};
    }
    return *result.value->string_value();
}

// The caret rectangle of the focused element, read the way the caret probe reads it: the bounds of the
// selected range whatever its length, else for an empty selection the bounds of the character before
// the caret (at its right edge) or at it.
struct Caret {
    AxRect rect;
    std::string role;
};

std::optional<AxRect> bounds_of(AxElement& element, AxRange range) {
    return rect_of(element.copy_parameterized_attribute_value(AX_BOUNDS_FOR_RANGE, *AxValue::range(range)));
}

std::optional<Caret> probe_caret(AccessibilityTree& tree) {
    const AxElementRef system = tree.create_system_wide_element();
    if (!system) {
        return std::nullopt;
    }
    const AxElementRef focused = element_of(system->copy_attribute_value(AX_FOCUSED_UI_ELEMENT));
    if (!focused) {
        return std::nullopt;
    }
    const auto selection = focused->copy_attribute_value(AX_SELECTED_TEXT_RANGE);
    if (selection.error != AX_SUCCESS || !selection.value || !selection.value->range_value()) {
        return std::nullopt;
    }
    const AxRange range = *selection.value->range_value();
    Caret caret{{}, string_of(*focused, AX_ROLE)};
    if (const auto bounds = bounds_of(*focused, range)) {
        caret.rect = {bounds->x, bounds->y, std::max(bounds->width, 1.0), bounds->height};
        return caret;
    }
    if (range.length > 0) {
        return std::nullopt;
    }
    if (range.location > 0) {
        if (const auto bounds = bounds_of(*focused, {range.location - 1, 1})) {
            caret.rect = {bounds->x + bounds->width, bounds->y, 1, bounds->height};
            return caret;
        }
    }
    if (const auto bounds = bounds_of(*focused, {range.location, 1})) {
        caret.rect = {bounds->x, bounds->y, 1, bounds->height};
        return caret;
    }
    return std::nullopt;
}

// A screen area's pixels, to find where an application really drew its caret.
struct Pixels {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::vector<unsigned long> values;
    unsigned long at(int px, int py) const { return values[static_cast<std::size_t>(py * width + px)]; }
};

Pixels grab(int x, int y, int width, int height) {
    Pixels pixels{x, y, width, height, {}};
    Display* display = XOpenDisplay(nullptr);
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    for (int py = 0; py < height; ++py) {
        for (int px = 0; px < width; ++px) {
            pixels.values.push_back(XGetPixel(image, px, py));
        }
    }
    XDestroyImage(image);
    XCloseDisplay(display);
    return pixels;
}

// The area once the application has finished drawing it: two grabs a moment apart that agree. None when
// it kept changing until the deadline.
std::optional<Pixels> settled_grab(int x, int y, int width, int height) {
    Pixels last = grab(x, y, width, height);
    std::optional<Pixels> settled;
    eventually([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Pixels now = grab(x, y, width, height);
        if (now.values == last.values) {
            settled = std::move(now);
            return true;
        }
        last = std::move(now);
        return false;
    });
    return settled;
}

// The GTK text target (gtk_text_target.py, with its widget's name when given), once it says it is ready;
// nothing when it did not start or did not get there.
std::optional<Child> start_text_target(const std::string& widget = {}) {
    std::vector<std::string> argv{testing::SYSTEM_PYTHON,
                                  std::string(BRINDLE_X11_TEST_DIR) + "/gtk_text_target.py"};
    if (!widget.empty()) {
        argv.push_back(widget);
    }
    auto target = Child::start(argv);
    if (!target || target->read_line() != "ready") {
        return std::nullopt;
    }
    return target;
}

class X11AccessibilityTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // A caret that blinks would come and go between two screen grabs.
        const char* config = std::getenv("XDG_CONFIG_HOME");
        ASSERT_NE(config, nullptr);
        const std::string folder = std::string(config) + "/gtk-3.0";
        mkdir(folder.c_str(), 0755);
        std::ofstream(folder + "/settings.ini") << "[Settings]\ngtk-cursor-blink=false\n";
    }
    void SetUp() override {
        auto made = make_x11_platform();
        ASSERT_TRUE(made) << made.error();
        platform_ = std::move(*made);
        ASSERT_FALSE(platform_->accessibility_error()) << *platform_->accessibility_error();
        tree_ = platform_->platform().accessibility_tree;
    }

    // Waits until the focused element is a text element of the given role.
    std::optional<Caret> caret_in(const std::string& role) {
        std::optional<Caret> caret;
        eventually([&] {
            caret = probe_caret(*tree_);
            return caret && caret->role == role;
        });
        return caret && caret->role == role ? caret : std::nullopt;
    }

    std::unique_ptr<X11Platform> platform_;
    AccessibilityTree* tree_ = nullptr;
};

// Where GTK itself says it draws the caret: "x y width height" from the target.
std::optional<AxRect> drawn_caret(Child& target) {
    target.write_input("caret\n");
    const auto drawn = target.read_line();
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    if (!drawn || std::sscanf(drawn->c_str(), "%d %d %d %d", &x, &y, &width, &height) != 4) {
        return std::nullopt;
    }
    return AxRect{static_cast<double>(x), static_cast<double>(y), static_cast<double>(width),
                  static_cast<double>(height)};
}

TEST_F(X11AccessibilityTest, FindsTheCaretOfGtkTextWhereGtkDrawsIt) {
    // The caret at the end of the text (where typing and pasting leave it), inside it, in an empty
    // field, and at the start of a line: right after a line break the caret stands on the next line,
    // not after the break.
    static const struct {
        const char* widget;
        int offset;
        const char* text; // "\n" for a line break
    } cases[] = {
        {"entry", 6, "note: "},
        {"entry", 3, "abcdef"},
        {"entry", 0, ""},
        {"view", 14, "first line\\nsecond"},
        {"view", 11, "first line\\n"},
        {"view", 0, ""},
        {"view", 7, "one\\ntwo"},
    };
    for (const auto& c : cases) {
        const std::string label =
            std::string(c.widget) + " \"" + c.text + "\" at " + std::to_string(c.offset);
        auto target = start_text_target(c.widget);
        ASSERT_TRUE(target) << label;
        ASSERT_TRUE(target->write_input("text " + std::to_string(c.offset) + " " + c.text + "\n"));
        ASSERT_EQ(target->read_line(), "ok") << label;
        const auto drawn = drawn_caret(*target);
        ASSERT_TRUE(drawn) << label;
        const std::string role(std::string(c.widget) == "entry" ? AX_ROLE_TEXT_FIELD : AX_ROLE_TEXT_AREA);
        std::optional<Caret> caret;
        // Until the focus events have named the new window's element, the last one may still answer.
        eventually([&] {
            caret = probe_caret(*tree_);
            return caret && caret->role == role && std::abs(caret->rect.y - drawn->y) <= 3 &&
                   std::abs(caret->rect.x - drawn->x) <= 3;
        });
        ASSERT_TRUE(caret && caret->role == role) << label << ": no caret in a " << role;
        EXPECT_NEAR(caret->rect.x, drawn->x, 3) << label;
        EXPECT_NEAR(caret->rect.y, drawn->y, 3) << label;
        EXPECT_NEAR(caret->rect.height, drawn->height, 4) << label;
    }
}

TEST_F(X11AccessibilityTest, FindsTheCaretOfZenitysEntryWhereItIsDrawn) {
    auto zenity =
        Child::start({"zenity", "--entry", "--title=brindle entry", "--text=Name", "--entry-text=caret here"},
                     Child::Errors::Hidden);
    ASSERT_TRUE(zenity);
    // zenity selects its text; End leaves an empty selection with the caret after the last letter. Where
    // the caret really is: the screen columns that change when it moves to the start of the text. Until
    // the dialog has settled (it selects its text again when it gets the focus) more changes than the
    // caret; then the whole measurement is made again.
    std::optional<Caret> caret;
    int drawn_at = -1;
    std::optional<double> start_x; // where Home left the caret the time before
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (drawn_at < 0 && std::chrono::steady_clock::now() < deadline) {
        // Pressed again until taken: a press before the dialog has the keyboard is lost.
        if (!eventually([&] {
                run({"xdotool", "key", "End"});
                caret = probe_caret(*tree_);
                return caret && caret->role == AX_ROLE_TEXT_FIELD && caret->rect.width == 1 &&
                       (!start_x || caret->rect.x > *start_x);
            })) {
            continue;
        }
        const int left = static_cast<int>(caret->rect.x) - 200;
        const int top = static_cast<int>(caret->rect.y) - 10;
        const int width = 260;
        const int height = static_cast<int>(caret->rect.height) + 20;
        const std::optional<Pixels> at_end = settled_grab(left, top, width, height);
        if (!at_end) {
            continue;
        }
        run({"xdotool", "key", "Home"});
        // The dialog has taken the key once the caret it reports has moved, and has drawn it once the
        // screen has changed and stopped changing.
        const double end_x = caret->rect.x;
        if (!eventually([&] {
                const auto moved = probe_caret(*tree_);
                if (moved && moved->role == AX_ROLE_TEXT_FIELD && moved->rect.x < end_x) {
                    start_x = moved->rect.x;
                    return true;
                }
                return false;
            })) {
            continue;
        }
        std::optional<Pixels> at_start;
        eventually([&] {
            at_start = settled_grab(left, top, width, height);
            return at_start && at_start->values != at_end->values;
        });
        if (!at_start) {
            continue;
        }
        std::vector<int> changed;
        for (int px = 0; px < width; ++px) {
            for (int py = 0; py < height; ++py) {
                if (at_end->at(px, py) != at_start->at(px, py)) {
                    changed.push_back(left + px);
                    break;
                }
            }
        }
        // Two carets of a few pixels each, and nothing else.
        if (!changed.empty() && changed.size() <= 8) {
            drawn_at = changed.back();
        }
    }
    ASSERT_GE(drawn_at, 0) << "the caret was never seen moving alone";
    EXPECT_NEAR(caret->rect.x, drawn_at, 3);
}

TEST_F(X11AccessibilityTest, AHangingTargetCostsOneProbeAndKeepsItsCaret) {
    auto target = start_text_target();
    ASSERT_TRUE(target);
    const auto before = caret_in(std::string(AX_ROLE_TEXT_AREA));
    ASSERT_TRUE(before);
    // The caret snapshot is read a moment after the focus arrived.
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * CARET_SNAPSHOT_DELAY_MS));

    kill(target->pid(), SIGSTOP);
    for (int probe = 0; probe < 3; ++probe) {
        const auto started = std::chrono::steady_clock::now();
        // A stopped application has not moved its caret: the last one it reported is the answer.
        const auto caret = probe_caret(*tree_);
        ASSERT_TRUE(caret) << "probe " << probe;
        EXPECT_EQ(caret->role, AX_ROLE_TEXT_AREA) << "probe " << probe;
        EXPECT_EQ(caret->rect.x, before->rect.x) << "probe " << probe;
        EXPECT_EQ(caret->rect.y, before->rect.y) << "probe " << probe;
        // Each call is bounded, and after the first the hanging target is not asked again for a while.
        EXPECT_LT(std::chrono::steady_clock::now() - started,
                  std::chrono::milliseconds(probe == 0 ? 1000 : 200))
            << "probe " << probe;
    }
    // Other reads of it fail at once meanwhile.
    const AxElementRef system = tree_->create_system_wide_element();
    const AxElementRef focused = element_of(system->copy_attribute_value(AX_FOCUSED_UI_ELEMENT));
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->copy_attribute_value(AX_CHILDREN).error, AX_ERROR_CANNOT_COMPLETE);
    kill(target->pid(), SIGCONT);
    // Once it answers again, so does the tree.
    EXPECT_TRUE(eventually([&] { return focused->copy_attribute_value(AX_CHILDREN).error == AX_SUCCESS; }));
}

TEST_F(X11AccessibilityTest, AnswersTheProbesOtherReads) {
    auto target = start_text_target();
    ASSERT_TRUE(target);
    ASSERT_TRUE(caret_in(std::string(AX_ROLE_TEXT_AREA)));
    // An application that let one call run out of time is refused for a while, and on a busy machine
    // that can befall the target too: each read is asked again until it is answered rather than refused.
    auto read = [](AxElement& element, std::string_view attribute) {
        AxAttributeResult result;
        eventually(
            [&] {
                result = element.copy_attribute_value(attribute);
                return result.error != AX_ERROR_CANNOT_COMPLETE;
            },
            std::chrono::seconds(30));
        return result;
    };
    auto string_read = [&](AxElement& element, std::string_view attribute) -> std::string {
        const auto result = read(element, attribute);
        return result.error == AX_SUCCESS && result.value && result.value->string_value()
                   ? *result.value->string_value()
                   : std::string();
    };
    const AxElementRef system = tree_->create_system_wide_element();
    const AxElementRef application = element_of(read(*system, AX_FOCUSED_APPLICATION));
    ASSERT_TRUE(application);
    EXPECT_EQ(string_read(*application, AX_ROLE), "AXApplication");
    AxPidResult pid;
    eventually(
        [&] {
            pid = application->pid();
            return pid.error != AX_ERROR_CANNOT_COMPLETE;
        },
        std::chrono::seconds(30));
    EXPECT_EQ(pid.pid, target->pid());
    const AxElementRef window = element_of(read(*application, AX_FOCUSED_WINDOW));
    ASSERT_TRUE(window);
    EXPECT_EQ(string_read(*window, AX_ROLE), "AXWindow");
    const auto frame = rect_of(read(*window, AX_FRAME));
    ASSERT_TRUE(frame);
    EXPECT_GE(frame->width, 300);
    const auto windows = read(*application, AX_WINDOWS);
    ASSERT_TRUE(windows.value && windows.value->array_entries());
    EXPECT_EQ(windows.value->array_entries()->size(), 1u);
    // The window reports the focused text view below it, which lies in it and knows its parent.
    const AxElementRef focused = element_of(read(*window, AX_FOCUSED_UI_ELEMENT));
    ASSERT_TRUE(focused);
    EXPECT_EQ(string_read(*focused, AX_ROLE), AX_ROLE_TEXT_AREA);
    const auto focused_flag = read(*focused, AX_FOCUSED);
    EXPECT_EQ(focused_flag.value ? focused_flag.value->boolean_value() : std::nullopt, true);
    EXPECT_TRUE(element_of(read(*focused, AX_PARENT)));
    const auto size = read(*focused, AX_SIZE);
    ASSERT_TRUE(size.value && size.value->size_value());
    EXPECT_GT(size.value->size_value()->height, 0);
    EXPECT_EQ(read(*focused, "AXNoSuchAttribute").error, AX_ERROR_ATTRIBUTE_UNSUPPORTED);
}

TEST_F(X11AccessibilityTest, AHelperThatDiesIsStartedAgain) {
    auto target = start_text_target();
    ASSERT_TRUE(target);
    ASSERT_TRUE(caret_in(std::string(AX_ROLE_TEXT_AREA)));
    const pid_t first = platform_->atspi_helper_pid();
    ASSERT_GT(first, 0);
    ASSERT_EQ(kill(first, SIGKILL), 0);
    EXPECT_TRUE(eventually([&] {
        const pid_t now = platform_->atspi_helper_pid();
        return now != 0 && now != first;
    }));
    EXPECT_TRUE(caret_in(std::string(AX_ROLE_TEXT_AREA)));
}

// The message sources libatspi's D-Bus connections have in `context`: one for each connection it has
// attached there, told from GLib's own sources by their functions lying in libatspi.
int libatspi_sources_in(GMainContext* context) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&atspi_get_a11y_bus), &info) == 0) {
        return -1;
    }
    const void* libatspi = info.dli_fbase;
    // Source ids count up in each context: a new source's id bounds all the earlier ones.
    GSource* marker = g_timeout_source_new_seconds(3600);
    const guint last = g_source_attach(marker, context);
    g_source_destroy(marker);
    g_source_unref(marker);
    int count = 0;
    for (guint id = 1; id < last; ++id) {
        GSource* source = g_main_context_find_source_by_id(context, id);
        if (source != nullptr && dladdr(source->source_funcs, &info) != 0 && info.dli_fbase == libatspi) {
            ++count;
        }
    }
    return count;
}

// The helper process's own tree, in this process: libatspi's connections stay off the default context.
TEST_F(X11AccessibilityTest, DispatchesEveryApplicationsConnectionOnTheAccessibilityThread) {
    auto target = start_text_target();
    ASSERT_TRUE(target);
    auto service = AtspiService::shared();
    ASSERT_TRUE(service) << service.error();
    AtspiTree local(*service);
    tree_ = &local;
    ASSERT_TRUE(caret_in(std::string(AX_ROLE_TEXT_AREA)));
    GMainContext* own = (*service)->core()->context;
    // Besides the accessibility bus, libatspi opens a connection of its own to the application once it
    // has asked for its address.
    EXPECT_TRUE(eventually([&] { return libatspi_sources_in(own) >= 2; }));
    EXPECT_EQ(libatspi_sources_in(g_main_context_default()), 0);
    // The main thread runs the default context, as the GTK shell does, while the target is read: with a
    // connection of libatspi's there, both threads would dispatch it at once.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int probes = 0;
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        while (reading.load()) {
            if (probe_caret(*tree_)) {
                ++probes;
            }
        }
    });
    while (std::chrono::steady_clock::now() < until) {
        g_main_context_iteration(g_main_context_default(), FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    reading.store(false);
    reader.join();
    EXPECT_GT(probes, 0);
    EXPECT_EQ(libatspi_sources_in(g_main_context_default()), 0);
}

// In a process of its own: the application is focused before Brindle listens for focus events at all,
// so only the walk of the active windows can find its element.
TEST(X11AccessibilityFallbackTest, FindsAnElementFocusedBeforeBrindleListened) {
    auto target = start_text_target();
    ASSERT_TRUE(target);
    auto made = make_x11_platform();
    ASSERT_TRUE(made) << made.error();
    AccessibilityTree& tree = *(*made)->platform().accessibility_tree;
    std::optional<Caret> caret;
    EXPECT_TRUE(eventually([&] {
        caret = probe_caret(tree);
        return caret && caret->role == AX_ROLE_TEXT_AREA;
    }));
}

// In a process of its own, for the same reason: an application whose window is endlessly wide and deep
// (hostile_atspi_app.py) comes first in the walk. The walk ends within its budget and passes that
// application by afterwards, so the focused text view behind it is found by the next probes.
TEST(X11AccessibilityFallbackTest, AHostileTreeCostsOneBoundedWalk) {
    auto hostile =
        Child::start({testing::SYSTEM_PYTHON, std::string(BRINDLE_X11_TEST_DIR) + "/hostile_atspi_app.py"});
    ASSERT_TRUE(hostile);
    ASSERT_EQ(hostile->read_line(), "ready");
    auto target = start_text_target();
    ASSERT_TRUE(target);
    auto made = make_x11_platform();
    ASSERT_TRUE(made) << made.error();
    AccessibilityTree& tree = *(*made)->platform().accessibility_tree;
    ASSERT_TRUE(eventually([&] { return tree.create_system_wide_element() != nullptr; }));

    const auto first = std::chrono::steady_clock::now();
    (void)probe_caret(tree);
    const auto spent = std::chrono::steady_clock::now() - first;
    EXPECT_LT(spent, std::chrono::seconds(1));

    // Without a budget the walk would hold the accessibility thread for tens of seconds, and every probe
    // meanwhile would find nothing.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::optional<Caret> caret;
    while (!(caret && caret->role == AX_ROLE_TEXT_AREA) && std::chrono::steady_clock::now() < until) {
        caret = probe_caret(tree);
    }
    EXPECT_TRUE(caret && caret->role == AX_ROLE_TEXT_AREA);
    hostile->write_input("calls\n");
    const auto calls = hostile->read_line();
    ASSERT_TRUE(calls);
    EXPECT_LT(std::stoi(*calls), 20000) << "calls the hostile application answered";
}

} // namespace
} // namespace brindle::x11
